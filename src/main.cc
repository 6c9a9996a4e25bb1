// The program: the real host and the command-line arguments handed to the conversion.
#include <string>
#include <vector>

#include "conversion/program.h"
#include "host/host.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return morlack::conversion::RunProgram(morlack::host::RealHost(), arguments);
}
