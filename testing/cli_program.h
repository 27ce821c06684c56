#ifndef VARNEL_TESTING_CLI_PROGRAM_H_
#define VARNEL_TESTING_CLI_PROGRAM_H_

// varnel-cli run by the tests as a child process, through the test kit's
// one way to run one (child_process). For the tests built with
// VARNEL_CLI_PATH, the program beside them.

#include <sys/types.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "testing/child_process.h"
#include "testing/test_files.h"

namespace varnel::testing {

// The varnel-cli the tests run: the one built beside them (VARNEL_CLI_PATH),
// or the copy VARNEL_TEST_CLI names where a run as nobody goes from copies;
// for root, one that nobody can run too.
inline const std::string& CliProgram() {
  static const std::string program = [] {
    const char* named = std::getenv("VARNEL_TEST_CLI");
    return ReachableByNobody(named != nullptr && *named != '\0' ? named : VARNEL_CLI_PATH);
  }();
  return program;
}

// Whether nobody can run CliProgram(); only root can ask.
inline bool NobodyRunsCli() { return NobodyCanRun(CliProgram()); }

// CliProgram() followed by args: the argv of one run.
inline std::vector<std::string> CliArgv(std::vector<std::string> args) {
  args.insert(args.begin(), CliProgram());
  return args;
}

// Runs varnel-cli with args to its end.
inline ChildOutcome RunCli(std::vector<std::string> args, const ChildSetup& setup = {}) {
  return RunProgram(CliArgv(std::move(args)), setup);
}

// Starts varnel-cli with args for a test to act on while it runs, its
// standard error to the file err_path. The pid, or -1; WaitProgram ends it.
inline pid_t StartCli(std::vector<std::string> args, const std::string& err_path, ChildSetup setup = {}) {
  setup.err_path = err_path;
  return StartProgram(CliArgv(std::move(args)), setup);
}

}  // namespace varnel::testing

#endif  // VARNEL_TESTING_CLI_PROGRAM_H_
