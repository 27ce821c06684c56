// varnel-cli at home in a git repository: the pre-commit hooks of
// .pre-commit-hooks.yaml run through pre-commit itself (offline: the hooks
// come from a local repository of their own), each on a UTF-16 file with
// its mark, a file named -dash.txt and a binary file; and README's CI
// recipe over git ls-files on a repository with a submodule, tracked links
// (one dangling), dotfiles and UTF-16 resources.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_test_util.h"
#include "testing/cli_program.h"

namespace varnel::cli {
namespace {

using varnel::testing::CliProgram;
using varnel::testing::ChildOutcome;
using varnel::testing::RunProgram;
using varnel::testing::ChildSetup;
using varnel::testing::TempDir;

// The program's path where it is found on PATH, or "".
std::string Found(const std::string& program) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const std::string path = std::string(dir) + "/" + program;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// A child's environment that reads no configuration of the machine's
// users: git's and pre-commit's own under home, varnel-cli first on PATH.
std::vector<std::string> QuietEnvironment(const std::string& home) {
  const std::string cli_dir = std::filesystem::path(CliProgram()).parent_path();
  return {"PATH=" + cli_dir + ":/usr/bin:/bin", "HOME=" + home, "PRE_COMMIT_HOME=" + home + "/cache",
          "GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null", "LANG=C.UTF-8"};
}

ChildOutcome RunIn(const std::vector<std::string>& argv, const std::string& cwd, const std::string& home) {
  ChildSetup setup;
  setup.cwd = cwd;
  setup.environment = QuietEnvironment(home);
  return RunProgram(argv, setup);
}

std::string Git() { return Found("git"); }

void Commit(const std::string& dir, const std::string& home) {
  ASSERT_EQ(RunIn({Git(), "add", "-A"}, dir, home).status, 0);
  const ChildOutcome commit =
      RunIn({Git(), "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "files"}, dir, home);
  ASSERT_EQ(commit.status, 0) << commit.err;
}

std::string Le(const std::string& ascii) {
  std::string units = "\xFF\xFE";
  for (char c : ascii) units += std::string{c, '\0'};
  return units;
}

TEST(PreCommitHooksTest, EachHookTakesEveryFileThroughPreCommit) {
  if (Git().empty() || Found("pre-commit").empty()) GTEST_SKIP() << "needs git and pre-commit (tools/install-deps)";
  TempDir home;
  // The hooks as a repository of their own, as a project would name ours.
  const std::string hooks = home / "hooks", project = home / "project";
  std::filesystem::create_directories(hooks);
  std::filesystem::create_directories(project);
  std::filesystem::copy_file(std::string(VARNEL_SOURCE_DIR) + "/.pre-commit-hooks.yaml",
                             hooks + "/.pre-commit-hooks.yaml");
  ASSERT_EQ(RunIn({Git(), "init", "-q"}, hooks, home.path()).status, 0);
  Commit(hooks, home.path());
  const ChildOutcome rev = RunIn({Git(), "rev-parse", "HEAD"}, hooks, home.path());
  ASSERT_EQ(rev.status, 0);
  ASSERT_EQ(RunIn({Git(), "init", "-q"}, project, home.path()).status, 0);

  const std::string text = "a\r\nb \r\nc";
  const std::string binary = std::string("x\0y \n", 5);  // LF and a blank: every hook would touch it
  struct Case {
    const char* hook;
    int status;  // pre-commit's: 1 when a check fails or a fix changed a file
    std::vector<std::string> said;  // in what pre-commit shows
    std::string fixed;              // the text afterwards, in bytes or in UTF-16 units
  };
  const Case cases[] = {
      {"varnel-check-lf", 1, {"-dash.txt:1:2: CRLF line end, not LF (2 lines)", "uni.rc:1:2: CRLF line end"}, text},
      {"varnel-fix-lf", 1, {"files were modified by this hook"}, "a\nb \nc"},
      {"varnel-check-crlf", 0, {"Passed"}, text},
      {"varnel-fix-crlf", 0, {"Passed"}, text},
      {"varnel-check-mixed", 0, {"Passed"}, text},
      {"varnel-fix-final-eol", 1, {"files were modified by this hook"}, text + "\r\n"},
      {"varnel-fix-trailing", 1, {"files were modified by this hook"}, "a\r\nb\r\nc"},
      {"varnel-check-editorconfig", 1, {"-dash.txt:2:2: trailing blanks (1 line)", "uni.rc:2:2: trailing blanks"}, text},
      {"varnel-fix-editorconfig", 1, {"files were modified by this hook"}, "a\r\nb\r\nc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hook);
    auto write = [&](const std::string& name, const std::string& bytes) {
      std::ofstream(project + "/" + name, std::ios::binary) << bytes;
    };
    auto read = [&](const std::string& name) {
      std::ifstream in(project + "/" + name, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    write("-dash.txt", text);
    write("uni.rc", Le(text));
    write("bin.dat", binary);
    write(".editorconfig", "root = true\n[*]\ntrim_trailing_whitespace = true\n");
    write(".pre-commit-config.yaml", "repos:\n  - repo: " + hooks + "\n    rev: " +
                                         rev.out.substr(0, rev.out.find('\n')) + "\n    hooks:\n      - id: " +
                                         c.hook + "\n        exclude: '^\\.(pre-commit-config\\.yaml|editorconfig)$'\n");
    ASSERT_EQ(RunIn({Git(), "add", "-A"}, project, home.path()).status, 0);
    const ChildOutcome run = RunIn({Found("pre-commit"), "run", "--all-files", "--color", "never"}, project, home.path());
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    for (const std::string& said : c.said) EXPECT_NE(run.out.find(said), std::string::npos) << said << "\n" << run.out;
    EXPECT_EQ(read("-dash.txt"), c.fixed);
    EXPECT_EQ(read("uni.rc"), Le(c.fixed));  // UTF-16 in, UTF-16 out
    EXPECT_EQ(read("bin.dat"), binary);
  }
}

// A repository as people have them: a submodule, a tracked link to a file
// and a dangling one, dotfiles, a UTF-16 resource, -dash.txt.
struct Repository {
  TempDir home;
  std::string top = home / "project";

  Repository() {
    const std::string sub = home / "sub";
    std::filesystem::create_directories(sub);
    std::filesystem::create_directories(top + "/.github/workflows");
    std::ofstream(sub + "/inside.txt", std::ios::binary) << "sub\r\n";
    EXPECT_EQ(RunIn({Git(), "init", "-q"}, sub, home.path()).status, 0);
    Commit(sub, home.path());
    EXPECT_EQ(RunIn({Git(), "init", "-q"}, top, home.path()).status, 0);
    Write("a.txt", "a\r\nb\r\n");
    Write("-dash.txt", "dash\r\n");
    Write(".github/workflows/ci.yml", "on: push\r\n");
    Write(".clang-format", "BasedOnStyle: LLVM\r\n");
    Write("app.rc", Le("rc\r\n"));
    Write("bin.dat", std::string("x\0y\r\n", 5));
    EXPECT_EQ(::symlink("a.txt", (top + "/link.txt").c_str()), 0);
    EXPECT_EQ(::symlink("nowhere.txt", (top + "/dangling.txt").c_str()), 0);
    const ChildOutcome added = RunIn({Git(), "-c", "protocol.file.allow=always", "submodule", "add", "-q", sub, "lib"}, top,
                                home.path());
    EXPECT_EQ(added.status, 0) << added.err;
    Commit(top, home.path());
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(top + "/" + name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(top + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // README's recipe: git ls-files -z | varnel-cli ARGS --files-from - -0.
  ChildOutcome OverTracked(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/bin/sh", "-c", "git ls-files -z | \"$0\" \"$@\" --files-from - -0",
                                     CliProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunIn(argv, top, home.path());
  }
};

TEST(CiRecipeTest, TrackedFilesOfARealRepositoryAreCheckedAndFixed) {
  if (Git().empty()) GTEST_SKIP() << "needs git (tools/install-deps)";
  Repository repo;
  const ChildOutcome check = repo.OverTracked({"check", "--to", "lf"});
  EXPECT_EQ(check.status, 1) << check.err;
  EXPECT_EQ(check.out,
            "-dash.txt:1:5: CRLF line end, not LF (1 line)\n"
            ".clang-format:1:19: CRLF line end, not LF (1 line)\n"
            ".github/workflows/ci.yml:1:9: CRLF line end, not LF (1 line)\n"
            "a.txt:1:2: CRLF line end, not LF (2 lines)\n"
            "app.rc:1:3: CRLF line end, not LF (1 line)\n");
  // The links, the submodule and the binary file are notes, no failures.
  EXPECT_EQ(check.err,
            "varnel-cli: bin.dat: skipped: binary\nvarnel-cli: dangling.txt: skipped: symbolic link\n"
            "varnel-cli: lib: skipped: folder\nvarnel-cli: link.txt: skipped: symbolic link\n");
  const ChildOutcome fix = repo.OverTracked({"format", "--to", "lf", "-i"});
  EXPECT_EQ(fix.status, 0) << fix.err;
  EXPECT_EQ(repo.Read("a.txt"), "a\nb\n");
  EXPECT_EQ(repo.Read("app.rc"), Le("rc\n"));
  EXPECT_EQ(repo.Read("bin.dat"), std::string("x\0y\r\n", 5));
  EXPECT_EQ(repo.Read("lib/inside.txt"), "sub\r\n");  // not entered
  EXPECT_TRUE(std::filesystem::is_symlink(repo.top + "/link.txt"));
  const ChildOutcome again = repo.OverTracked({"check", "--to", "lf"});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(again.out, "");
}

// The pre-commit setup of docs/cli.md on the same repository: the fix hook makes
// every tracked text LF (a UTF-16 resource in its units, -dash.txt, the
// dotfiles), leaves the links, the submodule and the binary file, and the
// check hook then passes.
TEST(PreCommitHooksTest, ARealRepositoryIsFixedAndThenPasses) {
  if (Git().empty() || Found("pre-commit").empty()) GTEST_SKIP() << "needs git and pre-commit (tools/install-deps)";
  Repository repo;
  const std::string hooks = repo.home / "hooks";
  std::filesystem::create_directories(hooks);
  std::filesystem::copy_file(std::string(VARNEL_SOURCE_DIR) + "/.pre-commit-hooks.yaml",
                             hooks + "/.pre-commit-hooks.yaml");
  ASSERT_EQ(RunIn({Git(), "init", "-q"}, hooks, repo.home.path()).status, 0);
  Commit(hooks, repo.home.path());
  const ChildOutcome rev = RunIn({Git(), "rev-parse", "HEAD"}, hooks, repo.home.path());
  repo.Write(".pre-commit-config.yaml", "repos:\n  - repo: " + hooks + "\n    rev: " +
                                            rev.out.substr(0, rev.out.find('\n')) +
                                            "\n    hooks:\n      - id: varnel-fix-lf\n      - id: varnel-check-lf\n");
  ASSERT_EQ(RunIn({Git(), "add", "-A"}, repo.top, repo.home.path()).status, 0);
  const std::vector<std::string> run = {Found("pre-commit"), "run", "--all-files", "--color", "never"};
  const ChildOutcome first = RunIn(run, repo.top, repo.home.path());
  EXPECT_EQ(first.status, 1) << first.out;
  EXPECT_NE(first.out.find("files were modified by this hook"), std::string::npos) << first.out;
  EXPECT_EQ(repo.Read("-dash.txt"), "dash\n");
  EXPECT_EQ(repo.Read(".github/workflows/ci.yml"), "on: push\n");
  EXPECT_EQ(repo.Read("app.rc"), Le("rc\n"));
  EXPECT_EQ(repo.Read("bin.dat"), std::string("x\0y\r\n", 5));
  EXPECT_EQ(repo.Read("lib/inside.txt"), "sub\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(repo.top + "/link.txt"));
  ASSERT_EQ(RunIn({Git(), "add", "-A"}, repo.top, repo.home.path()).status, 0);
  const ChildOutcome second = RunIn(run, repo.top, repo.home.path());
  EXPECT_EQ(second.status, 0) << second.out;
}

// The names a run printed, each line's name before its first ": ", "./"
// taken off; notes as "NAME (why)".
std::set<std::string> Named(const ChildOutcome& run) {
  std::set<std::string> names;
  for (const std::string& text : {run.out, run.err}) {
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      std::string line = text.substr(at, end - at);
      if (line.starts_with("varnel-cli: ")) line.erase(0, 12);
      std::string name = line.substr(0, line.find(": "));
      if (name.starts_with("./")) name.erase(0, 2);
      const size_t skipped = line.find(": skipped: ");
      names.insert(skipped == std::string::npos ? name : name + " (" + line.substr(skipped + 11) + ")");
    }
  }
  return names;
}

// -r visits in a work tree exactly what git lists there, dotfiles
// included: its ignores (nested, negated, whole folders, info/exclude)
// are git's own, a submodule is one note, a link another.
TEST(WalkRulesTest, ARepositoryIsWalkedAsGitListsIt) {
  if (Git().empty()) GTEST_SKIP() << "needs git (tools/install-deps)";
  Repository repo;
  for (const char* folder : {"build/obj", "docs/api", "docs/keep", "tools"}) std::filesystem::create_directories(repo.top + "/" + folder);
  repo.Write(".gitignore", "build/\n*.log\n!important.log\n");
  repo.Write("docs/.gitignore", "api/\n*.tmp\n!keep/*.tmp\n");
  repo.Write("build/obj/x.o.txt", "x\r\n");
  repo.Write("debug.log", "x\r\n");
  repo.Write("important.log", "x\r\n");
  repo.Write("docs/api/index.txt", "x\r\n");
  repo.Write("docs/a.tmp", "x\r\n");
  repo.Write("docs/keep/b.tmp", "x\r\n");
  repo.Write("docs/readme.txt", "x\r\n");
  repo.Write("tools/.env", "x\r\n");
  repo.Write("tools/local.txt", "x\r\n");
  repo.Write(".git/info/exclude", "tools/local.txt\n");
  const ChildOutcome listed = RunIn({Git(), "ls-files", "--cached", "--others", "--exclude-standard"}, repo.top, repo.home.path());
  ASSERT_EQ(listed.status, 0);
  std::set<std::string> expected;
  for (size_t at = 0, end; (end = listed.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string path = listed.out.substr(at, end - at);
    if (!std::filesystem::exists(std::filesystem::symlink_status(repo.top + "/" + path))) continue;
    const auto status = std::filesystem::symlink_status(repo.top + "/" + path);
    expected.insert(std::filesystem::is_symlink(status)    ? path + " (symbolic link)"
                    : std::filesystem::is_directory(status) ? path + " (submodule)"
                                                            : path);
  }
  ASSERT_TRUE(expected.contains("lib (submodule)"));
  ASSERT_TRUE(expected.contains("docs/keep/b.tmp"));
  ASSERT_FALSE(expected.contains("debug.log"));
  const ChildOutcome walked = RunIn({CliProgram(), "detect", "-r", "."}, repo.top, repo.home.path());
  EXPECT_EQ(walked.status, 0) << walked.err;
  EXPECT_EQ(Named(walked), expected) << walked.out << walked.err;

  // A folder of it reached through a link is still git's: git starts from
  // where the link leads.
  const std::string link = repo.top + "/../link";
  ASSERT_EQ(::symlink((repo.top + "/docs").c_str(), link.c_str()), 0);
  const ChildOutcome linked =
      RunIn({CliProgram(), "detect", "-r", "link/keep", "link/api"}, repo.top + "/..", repo.home.path());
  EXPECT_EQ(linked.status, 0) << linked.err;
  EXPECT_EQ(Named(linked), std::set<std::string>{"link/keep/b.tmp"}) << linked.out << linked.err;

  // --no-ignore visits what git ignores; --exclude and --exclude-from leave
  // out what they name, at any depth with **.
  const ChildOutcome all = RunIn({CliProgram(), "detect", "-r", "--no-ignore", "."}, repo.top, repo.home.path());
  for (const char* ignored : {"debug.log", "build/obj/x.o.txt", "docs/api/index.txt", "docs/a.tmp", "tools/local.txt"})
    EXPECT_TRUE(Named(all).contains(ignored)) << ignored << "\n" << all.out;
  EXPECT_FALSE(Named(all).contains("lib/inside.txt"));  // a submodule is never entered
  repo.Write("../globs", "# generated\n\n**/*.tmp\n");
  const ChildOutcome excluded = RunIn({CliProgram(), "detect", "-r", "--exclude", "docs", "--exclude", "*.rc",
                                  "--exclude-from", "../globs", "--no-ignore", "."},
                                 repo.top, repo.home.path());
  for (const std::string& name : Named(excluded)) {
    EXPECT_FALSE(name.starts_with("docs")) << name;
    EXPECT_FALSE(name.ends_with(".rc") || name.ends_with(".tmp")) << name;
  }
  EXPECT_TRUE(Named(excluded).contains("a.txt"));
  EXPECT_EQ(RunIn({CliProgram(), "detect", "-r", "--exclude-from", "../none", "."}, repo.top, repo.home.path())
                .status,
            2);

  // Without git to ask, or where git refuses a repository another user
  // owns, nothing is ignored, and a note says so.
  ChildSetup no_git;
  no_git.cwd = repo.top;
  no_git.environment = std::vector<std::string>{"PATH=/nonexistent", "HOME=" + repo.home.path()};
  const ChildOutcome without = RunProgram({CliProgram(), "detect", "-r", "."}, no_git);
  EXPECT_EQ(without.status, 0);
  EXPECT_NE(without.err.find("varnel-cli: .: git cannot be run"), std::string::npos) << without.err;
  EXPECT_TRUE(Named(without).contains("debug.log"));
  if (::geteuid() == 0) {
    std::filesystem::path top(repo.top);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top))
      ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::lchown(top.c_str(), 65534, 65534), 0);
    const ChildOutcome refused = RunIn({CliProgram(), "detect", "-r", "."}, repo.top, repo.home.path());
    EXPECT_NE(refused.err.find("dubious ownership"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(": nothing is ignored there"), std::string::npos) << refused.err;
    EXPECT_TRUE(Named(refused).contains("debug.log"));
  }
}

// Outside a work tree, a folder with a .git of its own (a folder, or a
// file naming one) is another repository's: passed over with a note, none
// of its files visited, one that may be passed through but not read too.
TEST(WalkRulesTest, AFolderWithAGitOfItsOwnIsPassedOverOutsideAWorkTree) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string tree = dir / "tree";
  for (const char* folder : {"plain", "vendor/.git", "vendor/src", "mod", "locked/.git"})
    std::filesystem::create_directories(tree + "/" + folder);
  varnel::testing::WriteFile(tree + "/a.txt", "x\r\n");
  varnel::testing::WriteFile(tree + "/plain/b.txt", "x\r\n");
  varnel::testing::WriteFile(tree + "/vendor/src/c.txt", "x\r\n");
  varnel::testing::WriteFile(tree + "/mod/.git", "gitdir: ../somewhere\n");
  varnel::testing::WriteFile(tree + "/mod/d.txt", "x\r\n");
  varnel::testing::WriteFile(tree + "/locked/e.txt", "x\r\n");
  const std::set<std::string> expected{"a.txt", "plain/b.txt", "vendor (repository of its own)",
                                       "mod (repository of its own)", "locked (repository of its own)"};
  ChildSetup setup;
  setup.cwd = tree;
  const ChildOutcome run = RunProgram({CliProgram(), "detect", "-r", "."}, setup);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Named(run), expected) << run.out << run.err;
  if (::geteuid() != 0) return;
  // As a user who may pass through the last folder but not read it.
  ASSERT_EQ(::chmod((tree + "/locked").c_str(), 0311), 0);
  setup.uid = varnel::testing::kNobody;
  const ChildOutcome as_nobody = RunProgram({CliProgram(), "detect", "-r", "."}, setup);
  if (as_nobody.status == 126 || as_nobody.status == 127 || as_nobody.status < 0)
    GTEST_SKIP() << "the program cannot be run as nobody from here";
  EXPECT_EQ(as_nobody.status, 0) << as_nobody.err;
  EXPECT_EQ(Named(as_nobody), expected) << as_nobody.out << as_nobody.err;
}

}  // namespace
}  // namespace varnel::cli
