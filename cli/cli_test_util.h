#ifndef VARNEL_CLI_CLI_TEST_UTIL_H_
#define VARNEL_CLI_CLI_TEST_UTIL_H_

// What the tests of the command line share: the reference output of every
// option set, random texts, a folder of their own and varnel-cli as a child.

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cli/options.h"
#include "testing/child_process.h"
#include "testing/reference_conversions.h"
#include "testing/test_files.h"

#ifdef VARNEL_CLI_PATH
#include "cli/cli_program_test_util.h"
#endif

namespace varnel::cli::testing {

// What the plain reading of the rules makes of source under options.
inline std::string ReferenceOutput(const CliOptions& options, const std::string& source) {
  LineEnding kind = reference::Detect(source);
  if (options.command == Command::kLayout) {
    ConversionOptions flags;
    flags.MaintainLayout = options.maintain_layout;
    flags.CutMultipleBlanks = options.cut_blanks;
    flags.KeepTabs = options.keep_tabs;
    return reference::ConvertLayout(source, flags, kind);
  }
  return options.mac ? reference::ConvertMac(source, kind) : reference::ConvertUnix(source, kind);
}

// Every option combination of the two converting commands, with the flags
// that give it on the command line.
struct OptionSet {
  CliOptions options;
  std::vector<std::string> flags;
};
inline std::vector<OptionSet> AllOptionSets() {
  std::vector<OptionSet> sets;
  for (bool mac : {false, true}) {
    OptionSet set;
    set.options.command = Command::kFormat;
    set.options.mac = mac;
    set.flags = {"format", mac ? "--mac" : "--unix"};
    sets.push_back(set);
  }
  for (int bits = 0; bits < 8; ++bits) {
    OptionSet set;
    set.options.command = Command::kLayout;
    set.flags = {"layout"};
    if (bits & 1) set.options.maintain_layout = false, set.flags.push_back("--no-maintain-layout");
    if (bits & 2) set.options.cut_blanks = false, set.flags.push_back("--no-cut-blanks");
    if (bits & 4) set.options.keep_tabs = true, set.flags.push_back("--keep-tabs");
    sets.push_back(set);
  }
  return sets;
}

// Short texts made mostly of the bytes that matter: line ends, blanks, tabs.
inline std::string RandomText(std::mt19937& rng, size_t max_length) {
  static constexpr char kAlphabet[] = {'\r', '\n', ' ', '\t', 'a', 'b', '\xff', '\0'};
  std::uniform_int_distribution<size_t> length(1, max_length);
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 1);
  std::string text(length(rng), ' ');
  for (char& c : text) c = kAlphabet[pick(rng)];
  return text;
}

// A fresh directory under the system's temporary one, removed with all it
// holds at the end of the test.
class TempDir : public ::varnel::testing::TempDir {
 public:
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(*this / name, std::ios::binary) << bytes;
  }
  // The bytes of name; "" when it cannot be read.
  std::string Read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The names in the directory: shows a temporary file left behind.
  std::set<std::string> Names() const { return List(); }
};

// The size of the unfinished file that program pid writes in dir, or -1.
inline long UnfinishedSize(pid_t pid, const TempDir& dir) { return ::varnel::testing::UnfinishedSize(pid, dir.path()); }

using ::varnel::testing::WaitFor;

#ifdef VARNEL_CLI_PATH
using ::varnel::cli::CliProgram;

// varnel-cli as a child process, through the test kit's one way to run one.
using Outcome = ::varnel::testing::ChildOutcome;
using RunSetup = ::varnel::testing::ChildSetup;
using Child = ::varnel::testing::ChildSetup;

inline RunSetup Fed(std::string input) {
  RunSetup setup;
  setup.input = std::move(input);
  return setup;
}
inline RunSetup In(std::string cwd) {
  RunSetup setup;
  setup.cwd = std::move(cwd);
  return setup;
}
inline RunSetup OnTerminal() {
  RunSetup setup;
  setup.stderr_terminal = true;
  return setup;
}

inline std::vector<std::string> CliArgv(std::vector<std::string> args) {
  args.insert(args.begin(), CliProgram());
  return args;
}

// Runs varnel-cli with args to its end.
inline Outcome RunCli(std::vector<std::string> args, const RunSetup& setup = {}) {
  return ::varnel::testing::RunProgram(CliArgv(std::move(args)), setup);
}
// Runs argv (a path first) to its end.
inline Outcome RunArgv(const std::vector<std::string>& argv, const RunSetup& setup = {}) {
  return ::varnel::testing::RunProgram(argv, setup);
}
// Runs varnel-cli to its end: the exit status and what it said on
// standard error.
inline std::pair<int, std::string> RunChild(std::vector<std::string> args, const Child& child = {}) {
  Outcome outcome = RunCli(std::move(args), child);
  return {outcome.status, outcome.err};
}
// Starts varnel-cli with args, standard error to err_path, or to err_fd
// when err_path is empty. The pid, or -1.
inline pid_t Start(std::vector<std::string> args, const std::string& err_path, Child child = {}, int err_fd = -1) {
  child.err_path = err_path;
  child.err_fd = err_path.empty() ? err_fd : -1;
  return ::varnel::testing::StartProgram(CliArgv(std::move(args)), child);
}
// Exit status, or 128 + the signal that ended it.
inline int Wait(pid_t pid) { return ::varnel::testing::WaitProgram(pid); }
#endif

}  // namespace varnel::cli::testing

#endif  // VARNEL_CLI_CLI_TEST_UTIL_H_
