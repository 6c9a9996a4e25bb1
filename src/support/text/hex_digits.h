// The upper-case hexadecimal digits, for the listing's items and the report's address.
#pragma once

namespace morlack::support {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace morlack::support
