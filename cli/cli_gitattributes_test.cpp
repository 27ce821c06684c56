// check and format --gitattributes against git's own round trip: each
// repository of the table is copied, the copy's files added (to an index
// that never held them), committed, deleted and checked out by git, and
// what git wrote is what format must write and what check must ask for.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_test_util.h"
#include "testing/cli_program.h"
#include "testing/test_files.h"

namespace varnel::cli {
namespace {

using varnel::testing::ChildOutcome;
using varnel::testing::RunProgram;
using varnel::testing::RunCli;
using varnel::testing::ChildSetup;
using varnel::testing::TempDir;

namespace fs = std::filesystem;

// The texts every repository holds, named for what they show.
const std::pair<const char*, std::string> kTexts[] = {
    {"crlf", "a\r\nb\r\n"},
    {"lf", "a\nb\n"},
    {"mixed", "a\r\nb\nc\r\nd\n"},
    {"lone-cr", "a\rb\r\nc\n"},
    {"cr-crlf", "a\r\r\nb\n"},
    {"cr-crlf-only", "a\r\r\nb\r\n"},
    {"nul", std::string("a\0\nb\r\n", 6)},
    {"no-final", "a\r\nb"},
    {"empty", ""},
    {"unprintable", "\x01\x02\nb\r\n"},
    {"ctrl-z", "a\r\nb\n\x1a"},
    {"cr-last", "a\nb\r"},
};

// One repository: its .gitattributes by folder ("" the top), what
// .git/info/attributes and the global core.attributesFile hold, its
// configuration, and the folders the texts go in.
struct Form {
  // The name is also the repository's folder under the test's TempDir, so each row of kForms needs
  // its own, and none may be "home", which GitEnv uses.
  const char* name;
  // The key is put straight before ".gitattributes", so a folder needs its final slash: "sub/"
  // gives sub/.gitattributes, "" gives the one at the top.
  std::map<std::string, std::string> attributes;
  // Empty means that no such file is written, here and for global.
  std::string info;
  std::string global;
  std::vector<std::pair<std::string, std::string>> config;
  // Final slashes again, as the names of the texts are appended directly. Left out, the texts go
  // to the top folder; an explicit {} puts in no texts at all, which tests with files of their own
  // use.
  std::vector<std::string> folders = {""};
};

// No row states an expected result, since git's round trip supplies it; a new row needs only its
// settings. Several rows turn on which setting wins: autocrlf=input over core.eol, -text over
// eol=crlf, info/attributes over .gitattributes, and .gitattributes over the global file. In
// "patterns", "folder/" matches the folder itself and not the files in it, so the texts there stay
// without attributes. Patterns such as "*" also match the .gitattributes files, which are
// therefore converted and compared like the texts.
const Form kForms[] = {
    {"auto", {{"", "* text=auto\n"}}, "", "", {}},
    {"auto-crlf", {{"", "* text=auto eol=crlf\n"}}, "", "", {}},
    {"auto-lf-over-autocrlf", {{"", "* text=auto eol=lf\n"}}, "", "", {{"core.autocrlf", "true"}}},
    {"auto-core-eol-crlf", {{"", "* text=auto\n"}}, "", "", {{"core.eol", "crlf"}}},
    {"text-core-eol-crlf", {{"", "* text\n"}}, "", "", {{"core.eol", "crlf"}}},
    {"text-autocrlf-input", {{"", "* text\n"}}, "", "", {{"core.autocrlf", "input"}, {"core.eol", "crlf"}}},
    {"text-lf", {{"", "* text eol=lf\n"}}, "", "", {}},
    {"text-crlf", {{"", "* text eol=crlf\n"}}, "", "", {}},
    {"eol-alone", {{"", "* eol=crlf\n"}}, "", "", {}},
    {"binary", {{"", "* binary\n"}}, "", "", {{"core.autocrlf", "true"}}},
    {"minus-text", {{"", "* -text eol=crlf\n"}}, "", "", {}},
    {"unspecified", {{"", "* text eol=crlf\n*.txt !text !eol\n"}}, "", "", {}},
    {"unspecified-autocrlf", {{"", "* text eol=lf\n*.txt !text !eol\n"}}, "", "", {{"core.autocrlf", "true"}}},
    {"nothing", {}, "", "", {}},
    {"nothing-autocrlf", {}, "", "", {{"core.autocrlf", "true"}}},
    {"macro", {{"", "[attr]windows text eol=crlf\n* windows\n"}}, "", "", {}},
    {"macro-unsets", {{"", "[attr]raw -text\n* text eol=crlf\n*.txt raw\n"}}, "", "", {}},
    {"old-crlf", {{"", "* crlf\nsub/* -crlf\ninput/* crlf=input\n"}}, "", "", {{"core.eol", "crlf"}},
     {"", "sub/", "input/"}},
    {"subfolder-overrides",
     {{"", "* text eol=lf\n"}, {"sub/", "* eol=crlf\n"}, {"sub/deeper/", "*.txt -text\n"}},
     "",
     "",
     {},
     {"", "sub/", "sub/deeper/"}},
    {"info-attributes", {{"", "* text eol=lf\n"}}, "* text eol=crlf\n", "", {}, {"", "sub/"}},
    {"global-attributes", {{"sub/", "* text eol=lf\n"}}, "", "* text=auto eol=crlf\n", {}, {"", "sub/"}},
    {"patterns",
     {{"", "/*.txt text eol=crlf\n**/deep/* text eol=crlf\nlf/** text eol=lf\nfolder/ text eol=crlf\n"}},
     "",
     "",
     {},
     {"", "a/", "a/deep/", "lf/x/", "folder/"}},
};

// git with the test's own home (no global configuration but the test's)
// and no system configuration; its status and output.
struct GitEnv {
  // This folder is shared by the repositories of one test, and Build rewrites its .gitconfig. A
  // repository must therefore be checked and formatted before the next one is built.
  std::string home;
  std::vector<std::string> Environment() const {
    // LC_ALL=C keeps git's messages in English, because a test below searches for the words
    // "dubious ownership". PATH is passed on so that the program under test can find git; Git()
    // below names git by its full path and does not depend on it.
    return {"HOME=" + home, "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
            "GIT_CONFIG_NOSYSTEM=1", "LC_ALL=C"};
  }
  // A working folder is needed only where a test passes relative names such as "."; the other
  // callers give absolute paths.
  ChildSetup Setup(const std::string& cwd = {}) const {
    ChildSetup setup;
    setup.environment = Environment();
    setup.cwd = cwd;
    return setup;
  }
  ChildOutcome Git(const std::string& repo, std::vector<std::string> args) const {
    // Git's own options must stand before the subcommand, hence the insertion at the front. The
    // name and address are given here because commit needs an identity and the test's home
    // configures none.
    args.insert(args.begin(), {"/usr/bin/git", "-c", "user.name=t", "-c", "user.email=t@t", "-C", repo});
    return RunProgram(args, Setup());
  }
};

// Every file below root that is not git's, by its path from root.
std::set<std::string> FilesBelow(const std::string& root) {
  // Paths are relative to root, so the sets and maps made from a repository and from its copy can
  // be compared key by key.
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(entry.path(), root).string();
    // The slash in ".git/" matters: without it .gitattributes would be dropped as well. The walk
    // still goes down into .git, and each entry there is passed over.
    if (rel == ".git" || rel.starts_with(".git/")) continue;
    if (entry.is_regular_file()) files.insert(rel);  // the attributes files too: the walk visits them
  }
  return files;
}

// Builds the repository of form at repo with the texts in its folders.
void Build(const GitEnv& env, const Form& form, const std::string& repo) {
  fs::create_directories(repo);
  // init comes first, since config needs a repository and .git/info, where the info attributes go,
  // is made by it. A failed ASSERT returns from Build alone, not from the test that called it.
  ASSERT_EQ(env.Git(repo, {"init", "-q"}).status, 0);
  for (const auto& [key, value] : form.config) ASSERT_EQ(env.Git(repo, {"config", key, value}).status, 0);
  for (const auto& [folder, text] : form.attributes) {
    fs::create_directories(repo + "/" + folder);
    ::varnel::testing::WriteFile(repo + "/" + folder + ".gitattributes", text);
  }
  if (!form.info.empty()) ::varnel::testing::WriteFile(repo + "/.git/info/attributes", form.info);
  if (!form.global.empty()) {
    ::varnel::testing::WriteFile(env.home + "/attributes", form.global);
    ::varnel::testing::WriteFile(env.home + "/.gitconfig", "[core]\n\tattributesFile = " + env.home + "/attributes\n");
  } else {
    // Without this the previous form's global attributes would still hold: "patterns" follows
    // "global-attributes" in the table, and its unmatched files would become text=auto eol=crlf.
    // Removing a file that is not there is no error.
    fs::remove(env.home + "/.gitconfig");
  }
  for (const std::string& folder : form.folders) {
    fs::create_directories(repo + "/" + folder);
    // The .txt ending is what lets forms with *.txt patterns reach the texts.
    // "subfolder-overrides", with three folders, gets 36 texts beside its three .gitattributes
    // files.
    for (const auto& [name, text] : kTexts) ::varnel::testing::WriteFile(repo + "/" + folder + name + ".txt", text);
  }
}

// What git's round trip makes of every file of repo, in a copy of it.
std::map<std::string, std::string> RoundTrip(const GitEnv& env, const std::string& repo, const std::string& copy) {
  // A plain copy rather than a clone, because a clone would leave behind .git/config and
  // .git/info/attributes, which decide the result. It also keeps the index of repo itself empty of
  // the files.
  fs::copy(repo, copy, fs::copy_options::recursive);
  std::map<std::string, std::string> out;
  // The map is filled only after the last git command has succeeded, so an empty result means that
  // a step failed; callers must assert on it before they compare.
  if (env.Git(copy, {"add", "-A"}).status != 0) return out;
  if (env.Git(copy, {"commit", "-q", "-m", "x"}).status != 0) return out;
  // The list is taken before the deletion, as it also says what to read back afterwards.
  const std::set<std::string> files = FilesBelow(copy);
  // Checkout leaves a file alone that still matches the index, so without the deletion the old
  // line ends would stay and be taken for git's. The .gitattributes files go too; git then takes
  // the attributes from the index.
  for (const std::string& f : files) fs::remove(copy + "/" + f);
  if (env.Git(copy, {"checkout", "--", "."}).status != 0) return out;
  for (const std::string& f : files) out[f] = ::varnel::testing::ReadFile(copy + "/" + f);
  return out;
}

void MakeOld(const std::string& path) {
  // Both times, access and modification, go far into the past, so that a rewrite shows as a new
  // time even when it follows within the file system's clock step.
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

struct timespec ModifiedOf(const std::string& path) {
  struct stat info = {};
  ::stat(path.c_str(), &info);
  // If stat fails the time is zero, which differs from the one MakeOld sets.
  return info.st_mtim;
}

// Each test gets a fresh folder and home, so no configuration passes from one test to another.
class GitAttributesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same path that GitEnv::Git runs. A skip here returns at once and keeps the test's body
    // from running, so env_.home is never used unset.
    if (::access("/usr/bin/git", X_OK) != 0) GTEST_SKIP() << "no git";
    env_.home = dir_ / "home";
    fs::create_directories(env_.home);
  }
  TempDir dir_;
  GitEnv env_;
};

// For each file the bytes of git's copy decide everything. Under "text-lf", crlf.txt differs, so
// check must return 1 with output and format must rewrite it to "a\nb\n"; lf.txt is the same, so
// check must return 0 in silence and format must leave even its modification time.
TEST_F(GitAttributesTest, EachFileIsJudgedAndFixedExactlyAsGitsRoundTrip) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    const std::string repo = dir_ / form.name;
    Build(env_, form, repo);
    // This must come before the first format, which changes the files of repo in place.
    const std::map<std::string, std::string> git = RoundTrip(env_, repo, repo + ".git-copy");
    ASSERT_FALSE(git.empty());
    // The map is sorted, so a folder's .gitattributes comes before its texts. Where a form gives
    // that file CR LF ends, the texts after it are judged by attributes already rewritten with CR
    // LF.
    for (const auto& [file, wanted] : git) {
      SCOPED_TRACE(file);
      const std::string path = repo + "/" + file;
      const std::string before = ::varnel::testing::ReadFile(path);
      const bool differs = before != wanted;
      ChildOutcome check = RunCli({"check", "--gitattributes", path}, env_.Setup());
      EXPECT_EQ(check.status, differs ? 1 : 0) << check.out << check.err;
      EXPECT_EQ(check.out.empty(), !differs) << check.out;

      MakeOld(path);
      // Read back rather than assumed, in case the file system stores the time more coarsely than
      // it was given.
      const struct timespec old = ModifiedOf(path);
      ChildOutcome format = RunCli({"format", "--gitattributes", "-i", path}, env_.Setup());
      EXPECT_EQ(format.status, 0) << format.err;
      EXPECT_EQ(::varnel::testing::ReadFile(path), wanted);
      // What already is git's is not written again.
      const struct timespec now = ModifiedOf(path);
      // This holds in both directions: a file that differed must have a new time, and one that did
      // not must keep the old one to the nanosecond.
      EXPECT_EQ(now.tv_sec == old.tv_sec && now.tv_nsec == old.tv_nsec, !differs);
      ChildOutcome again = RunCli({"check", "--gitattributes", path}, env_.Setup());
      // A CR before a CR LF loses one CR a trip: git's next round trip
      // takes the next.
      if (before.find("\r\r\n") == std::string::npos) {
        // With cr-crlf under text eol=lf, "a\r\r\nb\n" becomes "a\r\nb\n", as git has it, yet that
        // again holds a CR LF which a second check reports. So a clean second check is asked only
        // of files without that sequence.
        EXPECT_EQ(again.status, 0) << again.out;
      }
    }
  }
}

// The per-file test passes names one by one; here the program walks the tree itself, so this also
// shows that the walk finds the files in subfolders and reports nothing inside .git.
TEST_F(GitAttributesTest, WholeTreeNamesExactlyTheFilesGitWouldChange) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    const std::string repo = dir_ / form.name;
    Build(env_, form, repo);
    const std::map<std::string, std::string> git = RoundTrip(env_, repo, repo + ".git-copy");
    ASSERT_FALSE(git.empty());
    // Collected before the format below, which would otherwise leave nothing to differ.
    std::set<std::string> differing;
    for (const auto& [file, wanted] : git)
      if (::varnel::testing::ReadFile(repo + "/" + file) != wanted) differing.insert(file);

    ChildOutcome check = RunCli({"check", "--gitattributes", "-r", "."}, env_.Setup(repo));
    EXPECT_EQ(check.status, differing.empty() ? 0 : 1) << check.err;
    std::set<std::string> named;
    // Takes the file's name from each line of output: "./sub/crlf.txt:1:2: ..." gives
    // "sub/crlf.txt". Cutting at the first colon works because no file of the table has one in its
    // name. Several lines about one file count once in the set, and a last line without a newline
    // is still read, as substr stops at the end of the text.
    for (size_t at = 0; at < check.out.size();) {
      const size_t end = check.out.find('\n', at);
      const std::string line = check.out.substr(at, end - at);
      at = end == std::string::npos ? check.out.size() : end + 1;
      std::string file = line.substr(0, line.find(':'));
      if (file.starts_with("./")) file.erase(0, 2);
      named.insert(file);
    }
    // Set equality catches both a file wrongly named and one passed over.
    EXPECT_EQ(named, differing) << check.out;

    ChildOutcome format = RunCli({"format", "--gitattributes", "-i", "-r", "."}, env_.Setup(repo));
    EXPECT_EQ(format.status, 0) << format.err;
    // This goes over the unchanged files too, so format must not have touched their bytes.
    for (const auto& [file, wanted] : git) EXPECT_EQ(::varnel::testing::ReadFile(repo + "/" + file), wanted) << file;
  }
}

// A UTF-16 working-tree-encoding: git's line ends in its code units, as
// git writes them; without one a UTF-16 text under text is left, with a
// note, where git's rule for bytes would break it.
TEST_F(GitAttributesTest, Utf16IsFixedInItsUnitsOnlyWithItsEncoding) {
  // Writes ASCII as UTF-16LE, each character followed by a zero byte, after the byte order mark if
  // asked: le("a\n", true) is FF FE 61 00 0A 00. A CR put in by git's rule for bytes would make
  // that FF FE 61 00 0D 0A 00, an odd length with the units after it shifted.
  auto le = [](const std::string& ascii, bool mark) {
    std::string out = mark ? "\xFF\xFE" : "";
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
  };
  const std::string repo = dir_ / "utf16";
  fs::create_directories(repo);
  ASSERT_EQ(env_.Git(repo, {"init", "-q"}).status, 0);
  ::varnel::testing::WriteFile(repo + "/.gitattributes",
                     "enc.txt text working-tree-encoding=UTF-16 eol=crlf\n"
                     "le.txt text working-tree-encoding=UTF-16LE eol=lf\n"
                     "auto.txt text=auto working-tree-encoding=UTF-16LE-BOM eol=crlf\n"
                     "bare.txt text eol=crlf\n");
  ::varnel::testing::WriteFile(repo + "/enc.txt", le("a\nb\r\nc\n", true));
  ::varnel::testing::WriteFile(repo + "/le.txt", le("a\r\nb\r\n", false));
  ::varnel::testing::WriteFile(repo + "/auto.txt", le("a\nb\n", true));
  ::varnel::testing::WriteFile(repo + "/bare.txt", le("a\nb\n", true));
  const std::map<std::string, std::string> git = RoundTrip(env_, repo, repo + ".git-copy");
  ASSERT_EQ(git.size(), 5u);  // .gitattributes too
  // One of git's results is spelled out, so that the comparisons below rest on a conversion known
  // to have happened. The line that already ended in CR LF does not gain a second CR.
  EXPECT_EQ(git.at("enc.txt"), le("a\r\nb\r\nc\r\n", true));
  // bare.txt is not in this list because there the program departs from git on purpose.
  for (const char* name : {"enc.txt", "le.txt", "auto.txt"}) {
    SCOPED_TRACE(name);
    const std::string path = repo + "/" + name;
    EXPECT_EQ(RunCli({"check", "--gitattributes", path}, env_.Setup()).status, 1);
    ChildOutcome format = RunCli({"format", "--gitattributes", "-i", path}, env_.Setup());
    EXPECT_EQ(format.status, 0) << format.err;
    EXPECT_EQ(::varnel::testing::ReadFile(path), git.at(name));
  }
  const std::string bare = repo + "/bare.txt";
  ChildOutcome check = RunCli({"check", "--gitattributes", bare}, env_.Setup());
  // The text does have LF ends under eol=crlf, but it is left with a note on standard error, which
  // is not a shortfall, so the status is 0.
  EXPECT_EQ(check.status, 0);
  EXPECT_NE(check.err.find("UTF-16 text without a working-tree-encoding"), std::string::npos) << check.err;
  ChildOutcome format = RunCli({"format", "--gitattributes", "-i", bare}, env_.Setup());
  EXPECT_EQ(format.status, 0);
  EXPECT_EQ(::varnel::testing::ReadFile(bare), le("a\nb\n", true));
}

// Outside a work tree, or in a repository git refuses (another user's),
// each file gets one error line and no verdict; the others are judged.
TEST_F(GitAttributesTest, FilesGitCannotJudgeGetOneErrorEachAndNoVerdict) {
  const std::string repo = dir_ / "repo";
  Build(env_, {"mine", {{"", "* text eol=lf\n"}}, "", "", {}}, repo);
  // git searches the parent folders for a repository, so this holds only while the TempDir does
  // not itself lie in a work tree.
  const std::string outside = dir_ / "outside";
  fs::create_directories(outside);
  ::varnel::testing::WriteFile(outside + "/o.txt", "a\r\n");
  const std::string mine = repo + "/crlf.txt";
  ChildOutcome check = RunCli({"check", "--gitattributes", outside + "/o.txt", mine}, env_.Setup());
  // One file has an error and the other a shortfall; the error's 2 wins over the 1 that the
  // shortfall alone would give.
  EXPECT_EQ(check.status, 2);
  EXPECT_NE(check.err.find("o.txt: not in a git work tree\n"), std::string::npos) << check.err;
  EXPECT_NE(check.out.find("crlf.txt:1:2: CRLF line end, not LF (git: text eol=lf) (2 lines)\n"), std::string::npos)
      << check.out;
  ChildOutcome format = RunCli({"format", "--gitattributes", "-i", outside + "/o.txt"}, env_.Setup());
  // format reports a file it cannot judge with 1, where check uses 2.
  EXPECT_EQ(format.status, 1);
  EXPECT_EQ(::varnel::testing::ReadFile(outside + "/o.txt"), "a\r\n");
  // Without git to ask, no file of a work tree has a verdict either.
  ChildSetup no_git = env_.Setup();
  // PATH now names a folder that does not exist, so the search for git ends in the "No such file
  // or directory" expected below.
  for (std::string& entry : *no_git.environment)
    if (entry.starts_with("PATH=")) entry = "PATH=" + (dir_ / "nothing-here");
  ChildOutcome without = RunCli({"check", "--gitattributes", mine}, no_git);
  EXPECT_EQ(without.status, 2);
  EXPECT_NE(without.err.find("crlf.txt: cannot run git: No such file or directory\n"), std::string::npos)
      << without.err;
  EXPECT_EQ(without.out, "");

  // What was expected above has already been tested by now; only the part with another user's
  // repository is skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a repository to another user";
  const std::string theirs = dir_ / "theirs";
  // Build has to run before the change of owner, as git would refuse its own commands in the
  // repository afterwards.
  Build(env_, {"theirs", {{"", "* text eol=lf\n"}}, "", "", {}}, theirs);
  for (const auto& entry : fs::recursive_directory_iterator(theirs))
    ASSERT_EQ(::lchown(entry.path().c_str(), ::varnel::testing::kPlanter, ::varnel::testing::kPlanter), 0);
  // The recursive walk yields what is below the folder but not the folder itself, so that is
  // changed separately.
  ASSERT_EQ(::lchown(theirs.c_str(), ::varnel::testing::kPlanter, ::varnel::testing::kPlanter), 0);
  // Their configuration would run a program: git's refusal stands first.
  ::varnel::testing::WriteFile(theirs + "/.git/config", "[core]\n\tfsmonitor = /bin/false\n");
  ChildOutcome refused = RunCli({"check", "--gitattributes", "-r", theirs, mine}, env_.Setup());
  EXPECT_EQ(refused.status, 2);
  size_t errors = 0;
  // The loop's ++at steps past each hit, without which find would return the same place for ever.
  for (size_t at = 0; (at = refused.err.find("dubious ownership", at)) != std::string::npos; ++at) ++errors;
  // At least one refusal for each text; the .gitattributes file in the same tree can add its own,
  // hence no exact count.
  EXPECT_GE(errors, std::size(kTexts)) << refused.err;
  EXPECT_EQ(refused.out.find(theirs), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("crlf.txt:1:2: CRLF line end, not LF"), std::string::npos) << refused.out;
  ChildOutcome kept = RunCli({"format", "--gitattributes", "-i", "-r", theirs}, env_.Setup());
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(::varnel::testing::ReadFile(theirs + "/crlf.txt"), "a\r\nb\r\n");
}

// A repository's configuration that would start a program (git runs an
// fsmonitor as it reads the index for the attributes) starts none, and a
// calling hook's GIT_DIR and GIT_INDEX_FILE, naming another repository,
// do not decide whose attributes a file gets.
TEST_F(GitAttributesTest, RepositoryConfigurationStartsNothingAndTheFileDecidesItsRepository) {
  const std::string repo = dir_ / "repo";
  Build(env_, {"repo", {{"", "* text eol=lf\n"}}, "", "", {}}, repo);
  const std::string marker = dir_ / "ran";
  const std::string program = dir_ / "monitor";
  ::varnel::testing::WriteFile(program, "#!/bin/sh\ntouch '" + marker + "'\necho 0\n");
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  // Set only after Build, so that init and the other configuration run without the monitor.
  ASSERT_EQ(env_.Git(repo, {"config", "core.fsmonitor", program}).status, 0);
  // This gives the repository an index with an entry, so there is something to read when the
  // attributes are asked for.
  ASSERT_EQ(env_.Git(repo, {"add", ".gitattributes"}).status, 0);
  ASSERT_EQ(env_.Git(repo, {"commit", "-q", "-m", "x"}).status, 0);
  // The add and commit above may have run the monitor themselves. The marker has to go here, or
  // the last expectation would fail for their sake.
  fs::remove(marker);
  const std::string other = dir_ / "other";
  // The opposite attributes, and no texts. If this repository decided, -text would leave crlf.txt
  // alone and the check below would return 0 instead of 1.
  Build(env_, {"other", {{"", "* -text\n"}}, "", "", {}, {}}, other);

  ChildSetup setup = env_.Setup(repo);
  setup.environment->push_back("GIT_DIR=" + other + "/.git");
  setup.environment->push_back("GIT_WORK_TREE=" + other);
  setup.environment->push_back("GIT_INDEX_FILE=" + other + "/.git/index");
  ChildOutcome check = RunCli({"check", "--gitattributes", "-r", "."}, setup);
  EXPECT_EQ(check.status, 1) << check.err;
  EXPECT_NE(check.out.find("crlf.txt:1:2: CRLF line end, not LF (git: text eol=lf)"), std::string::npos) << check.out;
  EXPECT_FALSE(fs::exists(marker)) << "the repository's fsmonitor ran";
}

// Both sources: git's attributes decide the line ends wherever they or
// core.autocrlf speak, EditorConfig's end_of_line elsewhere, and its other
// properties everywhere.
TEST_F(GitAttributesTest, WithEditorConfigGitDecidesTheLineEndsWhereItSpeaks) {
  const std::string repo = dir_ / "both";
  Build(env_, {"both", {{"", "git.txt text eol=lf\nraw.txt -text\n"}}, "", "", {}, {}}, repo);
  ::varnel::testing::WriteFile(repo + "/.editorconfig", "root = true\n[*]\nend_of_line = crlf\ninsert_final_newline = true\n");
  ::varnel::testing::WriteFile(repo + "/git.txt", "a\r\nb");
  ::varnel::testing::WriteFile(repo + "/raw.txt", "a\nb");
  ::varnel::testing::WriteFile(repo + "/free.txt", "a\nb");
  // The three files cover the three sources of a line end. Git decides for git.txt, so the added
  // final end is LF despite end_of_line = crlf. For raw.txt git says to leave the ends, so
  // EditorConfig's crlf is not applied and the added end is LF like the one already there. Git
  // says nothing on free.txt, which therefore becomes CR LF throughout.
  const struct {
    const char* file;
    const char* shortfall;
    const char* fixed;
  } cases[] = {
      {"git.txt", "git.txt:1:2: CRLF line end, not LF (git: text eol=lf) (1 line)\n", "a\nb\n"},
      {"raw.txt", "raw.txt:2:2: no final line end\n", "a\nb\n"},
      {"free.txt", "free.txt:1:2: LF line end, not CRLF (1 line)\n", "a\r\nb\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = repo + "/" + c.file;
    ChildOutcome check = RunCli({"check", "--gitattributes", "--editorconfig", path}, env_.Setup());
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find(c.shortfall), std::string::npos) << check.out;
    // Asked of all three files, as insert_final_newline holds whoever decides the line ends.
    EXPECT_NE(check.out.find(":2:2: no final line end\n"), std::string::npos) << check.out;
    if (std::string(c.file) == "raw.txt") {
      // With -text neither source may complain about the kind of line end.
      EXPECT_EQ(check.out.find("line end, not"), std::string::npos) << check.out;
    }
    ChildOutcome format = RunCli({"format", "--gitattributes", "--editorconfig", "-i", path}, env_.Setup());
    EXPECT_EQ(format.status, 0) << format.err;
    EXPECT_EQ(::varnel::testing::ReadFile(path), c.fixed);
  }
}

// EditorConfig's inline markers exempt lines from EditorConfig's checks
// and fixes only: git's line ends hold on every line.
TEST_F(GitAttributesTest, EditorConfigMarkersExemptOnlyFromEditorConfig) {
  const std::string repo = dir_ / "markers";
  Build(env_, {"markers", {{"", "*.txt text eol=crlf\n"}}, "", "", {}, {}}, repo);
  ::varnel::testing::WriteFile(repo + "/.editorconfig", "root = true\n[*]\ntrim_trailing_whitespace = true\n");
  const std::string path = repo + "/m.txt";
  // The two blanks at the end are what trim_trailing_whitespace would remove if the marker did not
  // exempt the line.
  const std::string marked = "b # editorconfig-checker-disable-line  ";
  ::varnel::testing::WriteFile(path, "a  \n" + marked + "\nc\r\n");
  ChildOutcome check = RunCli({"check", "--gitattributes", "--editorconfig", path}, env_.Setup());
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("m.txt:1:4: LF line end, not CRLF (git: text eol=crlf) (2 lines)\n"), std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("m.txt:1:2: trailing blanks (1 line)\n"), std::string::npos) << check.out;
  ChildOutcome format = RunCli({"format", "--gitattributes", "--editorconfig", "-i", path}, env_.Setup());
  EXPECT_EQ(format.status, 0) << format.err;
  EXPECT_EQ(::varnel::testing::ReadFile(path), "a\r\n" + marked + "\r\nc\r\n");
}

TEST_F(GitAttributesTest, DetectTellsWhatGitWritesForEachFile) {
  const std::string repo = dir_ / "detect";
  Build(env_, {"detect", {{"", "*.txt text=auto eol=crlf\nraw* -text\n"}}, "", "", {}, {""}}, repo);
  ::varnel::testing::WriteFile(repo + "/raw", "a\r\n");
  ChildOutcome detect =
      RunCli({"detect", "--gitattributes", "lf.txt", "nul.txt", "raw", "--counts"}, env_.Setup(repo));
  // detect only describes: the status is 0 even though lf.txt has other line ends than git would
  // write.
  EXPECT_EQ(detect.status, 0) << detect.err;
  // The lines follow the order of the arguments. nul.txt, "a\0\nb\r\n", has one end of each kind,
  // and its NUL makes it binary under text=auto, so git leaves it although eol=crlf is set.
  EXPECT_EQ(detect.out,
            "lf.txt: first LF; CRLF 0, LF 2, CR 0; git writes CRLF (text=auto eol=crlf)\n"
            "nul.txt: first LF; CRLF 1, LF 1, CR 0; mixed; binary; git leaves it (text=auto eol=crlf: binary)\n"
            "raw: first CRLF; CRLF 1, LF 0, CR 0; git leaves it (-text)\n");
}

}  // namespace
}  // namespace varnel::cli
