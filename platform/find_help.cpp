// find_help PROGRAM [NAME]: prints the help file that the desktop program at
// PROGRAM finds (NAME, by default varnwin.hlp), or exits 1 when it finds
// none. The package check runs it for the program of an unpacked package.
#include <cstdio>
#include <string>

#include "platform/help_program.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: find_help PROGRAM [NAME]\n");
    return 2;
  }
  const std::string program = argv[1];
  const size_t slash = program.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : program.substr(0, slash);
  const std::string found = varnel::FindHelpFile(argc == 3 ? argv[2] : "varnwin.hlp", varnel::HelpSearchDirsFor(dir));
  if (found.empty()) return 1;
  std::printf("%s\n", found.c_str());
  return 0;
}
