// varnel-cli at the machine's limits: worker threads the kernel refuses
// (ulimit -u), for every command.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_child.h"
#include "cli/cli_test_util.h"
#include "cli/parallel_file.h"
#include "testing/test_files.h"

namespace varnel::cli {
namespace {

using testing::Child;
using testing::TempDir;

// What one run left: its status, what it said, and every file of its tree.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
  std::map<std::string, std::string> files;
  bool operator==(const Result&) const = default;
};

// Small files of every kind (default names all different), one that is
// binary, and one large enough for several threads.
void MakeFiles(const std::string& dir) {
  const std::string texts[] = {
      "a\r\nb\r\n", "a\nb\n", "a\rb\r", "a\r\nb\nc", "x  y\r\n\r\nz\tw\r\n", std::string("\0\r\n", 3)};
  for (size_t i = 0; i < 12; ++i)
    varnel::testing::WriteFile(dir + "/" + std::to_string(i) + "text.txt", texts[i % std::size(texts)]);
  std::string large;
  while (large.size() < kParallelThreshold + 100000) large += "some words  and\ttabs\r\nmore words\r\n\r\n";
  varnel::testing::WriteFile(dir + "/large.txt", large);
}

// Runs varnel-cli in a fresh copy of the files under dir/t, as user, with
// at most `threads` processes of that user (RLIM_INFINITY: no limit).
Result RunOnFiles(const TempDir& dir, const std::vector<std::string>& args, uid_t user, rlim_t threads) {
  const std::string tree = dir / "t";
  std::filesystem::remove_all(tree);
  std::filesystem::create_directory(tree);
  ::chmod(tree.c_str(), 0777);
  MakeFiles(tree);
  for (const auto& entry : std::filesystem::directory_iterator(tree)) ::chmod(entry.path().c_str(), 0666);
  Child child;
  child.uid = user;
  child.process_limit = threads;
  child.output = dir / "out";
  std::vector<std::string> full;
  for (const std::string& arg : args) full.push_back(arg.starts_with("t/") ? dir / arg : arg);
  Result result;
  std::tie(result.status, result.err) = testing::RunChild(full, child);
  result.out = varnel::testing::ReadFile(dir / "out");
  for (const auto& entry : std::filesystem::directory_iterator(tree))
    result.files[entry.path().filename()] = varnel::testing::ReadFile(entry.path());
  return result;
}

// Where no worker thread may start, every command does with the threads
// it has, down to the calling one alone, what it does with all of them.
TEST(CliThreadLimitTest, EveryCommandDoesWithTheThreadsThatStartWhatItDoesWithAll) {
  // Root ignores the process limit: its runs go as nobody, where nobody can
  // reach the program.
  uid_t user = 0;
  if (::geteuid() == 0) {
    user = varnel::testing::kNobody;
    if (varnel::testing::RunAs(user, [] { return ::access(VARNEL_CLI_PATH, X_OK) == 0 ? 0 : 1; }) != 0)
      GTEST_SKIP() << "nobody cannot reach " << VARNEL_CLI_PATH << " (a build tree closed to others)";
  }
  std::vector<std::string> small;
  for (int i = 0; i < 12; ++i) small.push_back("t/" + std::to_string(i) + "text.txt");
  auto with = [&small](std::vector<std::string> args) {
    args.insert(args.end(), small.begin(), small.end());
    return args;
  };
  const std::vector<std::vector<std::string>> runs = {
      with({"format", "-j", "8", "--to", "lf", "-i"}),
      with({"format", "-j", "8", "--force"}),
      with({"layout", "-j", "8", "--force"}),
      with({"check", "-j", "8", "--to", "crlf"}),
      with({"detect", "-j", "8"}),
      with({"detect", "-j", "8", "--counts", "-r", "t"}),
      {"format", "-j", "8", "--to", "lf", "-o", "t/out.txt", "t/large.txt"},
      {"layout", "-j", "8", "-o", "t/out.txt", "t/large.txt"},
      {"format", "-j", "8", "-i", "--to", "crlf", "t/large.txt"},
  };
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Result all = RunOnFiles(dir, args, user, RLIM_INFINITY);
    EXPECT_NE(all.status, 134);
    EXPECT_LE(all.status, 1) << all.err;
    for (rlim_t threads : {rlim_t{0}, rlim_t{2}}) {
      const Result limited = RunOnFiles(dir, args, user, threads);
      EXPECT_TRUE(limited == all) << "under a limit of " << threads << ": status " << limited.status << ", "
                                  << limited.err;
    }
  }
}

}  // namespace
}  // namespace varnel::cli
