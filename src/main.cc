// The program: the real host and the command-line arguments handed to the conversion.
#include "conversion/program.h"
#include "host/host.h"

int main(int argc, char** argv) {
  return morlack::conversion::RunProgram(morlack::host::RealHost(),
                                         morlack::host::CommandLineArguments(argc, argv));
}
