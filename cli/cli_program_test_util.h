#ifndef VARNEL_CLI_CLI_PROGRAM_TEST_UTIL_H_
#define VARNEL_CLI_CLI_PROGRAM_TEST_UTIL_H_

// The varnel-cli the tests run as a child, one that another user can run
// too, for the tests that drop to nobody.

#include <cstdlib>
#include <string>

#include "testing/test_files.h"

namespace varnel::cli {

// The varnel-cli the tests run: the one built beside them (VARNEL_CLI_PATH),
// or the copy VARNEL_TEST_CLI names where a run as nobody goes from copies;
// for root, one that nobody can run too.
inline const std::string& CliProgram() {
  static const std::string program = [] {
    const char* named = std::getenv("VARNEL_TEST_CLI");
    return ::varnel::testing::ReachableByNobody(named != nullptr && *named != '\0' ? named : VARNEL_CLI_PATH);
  }();
  return program;
}

// Whether nobody can run CliProgram(); only root can ask.
inline bool NobodyRunsCli() { return ::varnel::testing::NobodyCanRun(CliProgram()); }

}  // namespace varnel::cli

#endif  // VARNEL_CLI_CLI_PROGRAM_TEST_UTIL_H_
