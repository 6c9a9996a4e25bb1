# Sourced by the script tests: the version this build is, a scratch folder removed at
# exit, and fail, which notes a failure and goes on.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$MORLACK_BINARY_DIR/CMakeCache.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
