// Runs the built varnel-cli on temporary files and pipes.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "cli/cli_test_util.h"
#include "testing/cli_program.h"

// Drives the built program as a child process and judges it from outside: exit status, the two
// output streams, and the files left in a temporary directory. A typical test writes its sources,
// runs the program directly or under a shell that sets up descriptors, limits or redirections,
// then compares contents and the directory listing, so that a leftover unfinished file fails the
// test as surely as a wrong byte. Status 1 stands for a source or destination that failed, 2 for a
// command line that was refused. Where many option sets are tried, the expected bytes come from a
// reference conversion computed in the test process. Tests share only constants and helpers, so
// they can run in any order.
extern char** environ;

namespace varnel::cli {
namespace {

using varnel::testing::CliProgram;
using testing::AllOptionSets;
using testing::ReferenceOutput;
using varnel::testing::TempDir;

using varnel::testing::Fed;
using varnel::testing::In;
using varnel::testing::OnTerminal;
using varnel::testing::ChildOutcome;
using varnel::testing::RunProgram;
using varnel::testing::RunCli;
using varnel::testing::ChildSetup;

// Puts dir in place of each "$D", so "$D/sub" with dir "/tmp/t" becomes "/tmp/t/sub". The search
// starts again from the beginning after each replacement, so dir must not hold "$D" itself, or the
// loop would not end.
std::string Substitute(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, dir);
  return text;
}

// Two lines ended by CRLF. As the first line end is CRLF, a plain format turns this text to LF.
constexpr char kLetter[] = "Dear Sir,\r\nthank you.\r\n";
// What a plain format makes of kLetter: the same words, each CRLF now a single LF.
constexpr char kLetterUnix[] = "Dear Sir,\nthank you.\n";

// Runs each command line in a directory of its own and compares the whole of standard error, so an
// additional line fails as well as a missing one. Each case must also leave the listing, the
// source and the existing destination as they were.
TEST(CliTest, EachFailureIsOneLineNamingTheFileAndTouchesNothing) {
  struct Case {
    // May hold $D like the expected message; both are filled in once the case's directory exists.
    std::vector<std::string> args;
    int status;
    const char* err;  // $D stands for the directory
  } cases[] = {
      {{"format", "$D/nope.txt"}, 1, "varnel-cli: $D/nope.txt: No such file or directory\n"},
      {{"layout", "$D/sub"}, 1, "varnel-cli: $D/sub: Is a directory\n"},
      {{"detect", "$D/sub"}, 1, "varnel-cli: $D/sub: Is a directory\n"},
      // The default name of taken.txt is in use.
      {{"format", "$D/taken.txt"}, 1, "varnel-cli: $D/take_.txt: destination exists (use --force to replace it)\n"},
      {{"format", "-o", "$D/take_.txt", "$D/letter.txt"},
       1,
       "varnel-cli: $D/take_.txt: destination exists (use --force to replace it)\n"},
      // The source as its own destination, without --force.
      {{"layout", "-o", "$D/letter.txt", "$D/letter.txt"},
       1,
       "varnel-cli: $D/letter.txt: destination exists (use --force to replace it)\n"},
      {{"format", "--force", "-o", "$D/sub", "$D/letter.txt"}, 1, "varnel-cli: $D/sub: Is a directory\n"},
      {{"format", "-o", "$D/no/such/dir.txt", "$D/letter.txt"},
       1,
       "varnel-cli: $D/no/such/dir.txt: cannot create: No such file or directory\n"},
      // The reason is the system's own, whatever the name looks like.
      {{"format", "-o", "$D/missing-dir/", "$D/letter.txt"},
       1,
       "varnel-cli: $D/missing-dir/: cannot create: No such file or directory\n"},
      {{"format", "-o", "$D/loop", "$D/letter.txt"},
       1,
       "varnel-cli: $D/loop: cannot create: Too many levels of symbolic links\n"},
      {{"format", "--force", "-o", "$D/loop", "$D/letter.txt"},
       1,
       "varnel-cli: $D/loop: cannot create: Too many levels of symbolic links\n"},
      // Written in place, the source as its own output would grow without end.
      {{"format", "-o", "/dev/fd/3", "$D/letter.txt"}, 1, "varnel-cli: $D/letter.txt: input file is output file\n"},
      {{"format", "-o", "/dev/full", "$D/letter.txt"},
       1,
       "varnel-cli: /dev/full: write failed: No space left on device\n"},
      {{"format"}, 2, "varnel-cli: missing SOURCE\nTry 'varnel-cli format --help' for more information.\n"},
      {{"layout", "--mac", "$D/letter.txt"},
       2,
       "varnel-cli: unknown option '--mac'\nTry 'varnel-cli layout --help' for more information.\n"},
      {{"format", "-o", "$D/x", "$D/letter.txt", "$D/taken.txt"},
       2,
       "varnel-cli: -o takes exactly one SOURCE\nTry 'varnel-cli format --help' for more information.\n"},
      {{}, 2, "varnel-cli: missing command\nTry 'varnel-cli --help' for more information.\n"},
      {{"detect", "--unix", "$D/letter.txt"},
       2,
       "varnel-cli: unknown option '--unix'\nTry 'varnel-cli detect --help' for more information.\n"},
      {{"convert", "$D/letter.txt"},
       2,
       "varnel-cli: unknown command 'convert'\nTry 'varnel-cli --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    // New for each case, so that a case which wrongly writes something cannot change what the next
    // one finds.
    TempDir dir;
    dir.Write("letter.txt", kLetter);
    dir.Write("taken.txt", kLetter);
    // The default destination replaces the last letter before the extension with "_", so taken.txt
    // leads to this file. Its text "old" shows afterwards whether anything wrote over it.
    dir.Write("take_.txt", "old");
    dir.Write("empty.txt", "");
    ::mkdir((dir / "sub").c_str(), 0755);
    // A link that names itself: following it never arrives, and the system reports too many levels
    // of symbolic links.
    ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
    // Taken after the whole setup, so that the comparison below sees only what the program added
    // or removed.
    const std::set<std::string> before = dir.List();
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(Substitute(arg, dir.path()));
    // The source, open for appending as descriptor 3.
    const std::string shell = "exec 3>>\"$0\"; exec \"$@\"";
    // After sh -c and the script, the first word becomes $0 and the rest "$@". So $0 is
    // letter.txt, opened as descriptor 3, and "$@" is the program with its arguments. The shell's
    // exec makes the exit status the program's own.
    std::vector<std::string> argv = {"/bin/sh", "-c", shell, dir / "letter.txt", CliProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOutcome outcome = RunProgram(argv);
    const std::string shown = ::testing::PrintToString(args);
    EXPECT_EQ(outcome.status, c.status) << shown;
    EXPECT_EQ(outcome.err, Substitute(c.err, dir.path())) << shown;
    EXPECT_EQ(outcome.out, "") << shown;
    EXPECT_EQ(dir.List(), before) << shown;
    // This matters most for /dev/fd/3: that descriptor appends to letter.txt, so any output let
    // through would make the source longer.
    EXPECT_EQ(dir.Read("letter.txt"), kLetter) << shown;
    EXPECT_EQ(dir.Read("take_.txt"), "old") << shown;
  }
}

// An empty file is text that needs nothing: every conversion writes an
// empty copy, every check passes it.
TEST(CliTest, AnEmptyFileGivesAnEmptyCopyAndPassesEveryCheck) {
  const std::vector<std::vector<std::string>> conversions = {
      {"format"},
      {"format", "--mac"},
      {"format", "--to", "crlf"},
      {"format", "--to", "auto"},
      {"format", "--final-eol", "add", "--trim-trailing", "--bom", "add"},
      {"format", "--final-eol", "remove", "--bom", "remove"},
      {"layout"},
      {"layout", "--no-maintain-layout", "--final-eol", "add"},
  };
  // A copy, not a reference: the body edits args into three command lines in turn, for the default
  // name, standard output and in place.
  for (std::vector<std::string> args : conversions) {
    // A directory per conversion, because the default names repeat: empt_.txt from one round would
    // make the next format fail with "destination exists".
    TempDir dir;
    dir.Write("empty.txt", "");
    const std::string shown = ::testing::PrintToString(args);
    // The source stays last from here on; the edits below count back from the end and rely on it.
    args.push_back("empty.txt");
    const ChildOutcome named = RunCli(args, In(dir.path()));
    EXPECT_EQ(named.status, 0) << shown << ": " << named.err;
    EXPECT_EQ(named.err, "") << shown;
    // The two commands mark their default names differently: empty.txt gives empt$.txt under
    // layout and empt_.txt under format.
    const std::string written = args[0] == "layout" ? "empt$.txt" : "empt_.txt";
    EXPECT_EQ(dir.List(), (std::set<std::string>{"empty.txt", written})) << shown;
    EXPECT_EQ(dir.Read(written), "") << shown;
    // Goes in just before the source: "format empty.txt" becomes "format -o - empty.txt".
    args.insert(args.end() - 1, {"-o", "-"});
    const ChildOutcome out = RunCli(args, In(dir.path()));
    EXPECT_EQ(out.status, 0) << shown << ": " << out.err;
    EXPECT_EQ(out.out, "") << shown;
    // Takes out the two words "-o" and "-" again and keeps the source, so that -i can go in at the
    // same place.
    args.erase(args.end() - 3, args.end() - 1);
    args.insert(args.end() - 1, "-i");
    EXPECT_EQ(RunCli(args, In(dir.path())).status, 0) << shown;
    EXPECT_EQ(dir.Read("empty.txt"), "") << shown;
  }
  const std::vector<std::vector<std::string>> checks = {
      {"--to", "lf"},           {"--to", "crlf"},         {"--to", "auto"},    {"--mixed"},
      {"--final-eol", "add"},   {"--final-eol", "remove"}, {"--trim-trailing"}, {"--bom", "add"},
      {"--bom", "remove"},
  };
  TempDir dir;
  dir.Write("empty.txt", "");
  for (const std::vector<std::string>& options : checks) {
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("empty.txt");
    const ChildOutcome checked = RunCli(args, In(dir.path()));
    EXPECT_EQ(checked.status, 0) << ::testing::PrintToString(args);
    // Joined, so that one comparison asks for silence on both streams.
    EXPECT_EQ(checked.out + checked.err, "") << ::testing::PrintToString(args);
  }
}

// With mode 0 the open fails for an ordinary user. The listing at the end shows that no
// destination was made for a source that could not be read.
TEST(CliTest, UnreadableSourceIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  TempDir dir;
  dir.Write("secret.txt", kLetter);
  ::chmod((dir / "secret.txt").c_str(), 0);
  ChildOutcome outcome = RunCli({"format", dir / "secret.txt"});
  EXPECT_EQ(outcome.status, 1);
  // The / binds tighter than +, so the path is put together first and then joined to the message.
  EXPECT_EQ(outcome.err, "varnel-cli: " + dir / "secret.txt" + ": Permission denied\n");
  EXPECT_EQ(dir.List(), std::set<std::string>{"secret.txt"});
}

TEST(CliTest, GoesOnWithTheNextSourceAfterAFailure) {
  TempDir dir;
  dir.Write("letter.txt", kLetter);
  dir.Write("notes.txt", "a\nb\n");
  // The missing file comes first, so the two results below can exist only if the program went on.
  // One failure is enough for status 1, though the other sources were converted.
  ChildOutcome outcome = RunCli({"format", dir / "nope.txt", dir / "letter.txt", dir / "notes.txt"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "varnel-cli: " + dir / "nope.txt" + ": No such file or directory\n");
  EXPECT_EQ(dir.Read("lette_.txt"), kLetterUnix);
  // The direction is chosen for each file: letter.txt went from CRLF to LF, while notes.txt, which
  // starts with LF, goes to CRLF in the same run.
  EXPECT_EQ(dir.Read("note_.txt"), "a\r\nb\r\n");

  // Without the missing file the status is 0. The names with $ do not meet the files with _ from
  // the first run, so no --force is needed.
  outcome = RunCli({"layout", dir / "letter.txt", dir / "notes.txt"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  // A single line end becomes a blank, the last one too, hence the blank at the end.
  EXPECT_EQ(dir.Read("lette$.txt"), "Dear Sir, thank you. ");
  EXPECT_EQ(dir.Read("note$.txt"), "a b ");
}

TEST(CliTest, ForceReplacesAtomicallyAndKeepsPermissionBits) {
  TempDir dir;
  dir.Write("letter.txt", kLetter);
  dir.Write("lette_.txt", "old");
  ::chmod((dir / "lette_.txt").c_str(), 0640);
  // Whoever had the old file open still reads it whole: it was renamed
  // over, not truncated and rewritten.
  int old_fd = ::open((dir / "lette_.txt").c_str(), O_RDONLY);
  ASSERT_GE(old_fd, 0);

  ChildOutcome outcome = RunCli({"format", "--force", dir / "letter.txt"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(dir.Read("lette_.txt"), kLetterUnix);
  struct stat info;
  ASSERT_EQ(::stat((dir / "lette_.txt").c_str(), &info), 0);
  // 0640 was set on the old destination, so the new file must have taken its bits over. The mask
  // cuts off the file type, which st_mode also holds.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // Opening through /proc/self/fd reaches the file behind the descriptor, even though its name now
  // belongs to another file. It has to happen before the descriptor is closed.
  EXPECT_EQ(varnel::testing::ReadFile("/proc/self/fd/" + std::to_string(old_fd)), "old");
  ::close(old_fd);
  EXPECT_EQ(dir.List(), (std::set<std::string>{"letter.txt", "lette_.txt"}));
}

TEST(CliTest, FileSizeLimitFailsTheWriteAndKeepsTheOldDestination) {
  TempDir dir;
  std::string big;
  while (big.size() < 200000) big += "a line of text\r\n";
  // The text is 12500 lines of 16 bytes, 200000 in all; with LF ends 187500 remain, still far over
  // the limit set below.
  dir.Write("bigger.txt", big);
  dir.Write("bigge_.txt", "old");
  // The limit of 8 blocks is a few KiB at most. Passing it normally raises SIGXFSZ, which ends a
  // process, so status 1 with a message also shows that the program outlives the signal and
  // reports the failed write.
  ChildOutcome outcome = RunProgram(
      {"/bin/sh", "-c", "ulimit -f 8 && exec \"$0\" \"$@\"", CliProgram(), "format", "--force", dir / "bigger.txt"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "varnel-cli: " + dir / "bigge_.txt" + ": write failed: File too large\n");
  // A write that fails halfway must not have touched the old text.
  EXPECT_EQ(dir.Read("bigge_.txt"), "old");
  EXPECT_EQ(dir.List(), (std::set<std::string>{"bigger.txt", "bigge_.txt"}));
}

// A text long enough to span several stream blocks, with every kind of
// line end and runs of blanks and tabs.
std::string LongText(const std::string& first_line_end) {
  // The chosen line end comes first in the text, ahead of the random ones, so it settles the
  // direction wherever the first line end decides.
  std::string text = "head" + first_line_end;
  // A fixed seed, so a failure can be repeated. The generator lives across the loop, so the pieces
  // differ from each other.
  std::mt19937 rng(7);
  while (text.size() < 400000) text += testing::RandomText(rng, 60) + "word ";
  return text;
}

TEST(CliTest, InPlaceConversionGivesTheSameBytesAsANewFile) {
  TempDir dir;
  for (const char* line_end : {"\r\n", "\n", "\r"}) {
    const std::string text = LongText(line_end);
    for (const testing::OptionSet& set : AllOptionSets()) {
      // Written anew for each option set, because the in-place run of the round before has
      // replaced it.
      dir.Write("src.txt", text);
      std::vector<std::string> to_new = set.flags;
      // The run to a new file has to come first, while src.txt still holds the original text. From
      // the second round on new.txt exists, hence --force.
      to_new.insert(to_new.end(), {"-o", dir / "new.txt", "--force", dir / "src.txt"});
      std::vector<std::string> in_place = set.flags;
      in_place.insert(in_place.end(), {"-o", dir / "src.txt", "--force", dir / "src.txt"});
      ASSERT_EQ(RunCli(to_new).status, 0);
      ChildOutcome outcome = RunCli(in_place);
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      // Comparing both files with the reference, not just with each other, also catches an error
      // the two ways have in common.
      const std::string expected = ReferenceOutput(set.options, text);
      ASSERT_EQ(dir.Read("new.txt"), expected) << ::testing::PrintToString(set.flags);
      ASSERT_EQ(dir.Read("src.txt"), expected) << ::testing::PrintToString(set.flags);
    }
  }
  EXPECT_EQ(dir.List(), (std::set<std::string>{"src.txt", "new.txt"}));
}

TEST(CliTest, SymbolicLinkDestinationHasItsTargetReplaced) {
  TempDir dir;
  dir.Write("letter.txt", kLetter);
  dir.Write("target.txt", "old");
  ASSERT_EQ(::symlink("target.txt", (dir / "link.txt").c_str()), 0);

  // The link counts as an existing destination, so without --force the program refuses and its
  // target keeps its text.
  ChildOutcome refused = RunCli({"format", "-o", dir / "link.txt", dir / "letter.txt"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "varnel-cli: " + dir / "link.txt" + ": destination exists (use --force to replace it)\n");
  EXPECT_EQ(dir.Read("target.txt"), "old");

  ChildOutcome outcome = RunCli({"format", "--force", "-o", dir / "link.txt", dir / "letter.txt"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  struct stat info;
  // lstat looks at the link itself; stat would follow it to target.txt and could not tell whether
  // the link had been replaced by a plain file.
  ASSERT_EQ(::lstat((dir / "link.txt").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(dir.Read("target.txt"), kLetterUnix);
  EXPECT_EQ(dir.List(), (std::set<std::string>{"letter.txt", "target.txt", "link.txt"}));
}

TEST(CliTest, DeviceDestinationIsWrittenDirectly) {
  TempDir dir;
  dir.Write("letter.txt", kLetter);
  for (const char* flag : {"format", "layout"}) {
    ChildOutcome outcome = RunCli({flag, "-o", "/dev/null", dir / "letter.txt"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
  }
  struct stat info;
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  // Renaming a finished file over the name would have left a regular file here. The runs above
  // also pass without --force, though the destination exists.
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(dir.List(), std::set<std::string>{"letter.txt"});
}

TEST(CliTest, StandardInputToStandardOutput) {
  TempDir dir;
  dir.Write("letter.txt", kLetter);
  // The input is fed to standard input; where a file is named it is empty, and the text must come
  // from the file. In the first layout case "a\nb\n\nc" gives "a b\r\n\r\nc": the single line end
  // becomes a blank, while the paragraph break stays and turns to CRLF.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
  } cases[] = {
      {{"format", "-"}, kLetter, kLetterUnix},
      {{"format", "--mac", "-"}, "a\rb\r", "a\r\nb\r\n"},
      {{"layout", "-"}, "a\nb\n\nc", "a b\r\n\r\nc"},
      {{"format", "-"}, "", ""},
      {{"layout", "-"}, "", ""},
      {{"format", "-o", "-", dir / "letter.txt"}, "", kLetterUnix},
      {{"detect", "-"}, "ab\rc\n", "-: CR\n"},
      {{"detect", "-"}, "", "-: none\n"},
  };
  for (const Case& c : cases) {
    ChildOutcome outcome = RunCli(c.args, Fed(c.input));
    EXPECT_EQ(outcome.status, 0) << ::testing::PrintToString(c.args);
    EXPECT_EQ(outcome.out, c.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(outcome.err, "");
  }
  // Standard input to a file.
  ChildOutcome outcome = RunCli({"format", "-o", dir / "out.txt", "-"}, Fed("x\ny\n"));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(dir.Read("out.txt"), "x\r\ny\r\n");
}

// Standard output by name, as a shell hands it over: a pipe, a file the
// shell opened with text before and after, an append. The text goes where
// the shell's descriptor stands; nothing is renamed over. The source as its
// own output is refused when written in place and converted when replaced.
TEST(CliTest, StandardOutputByName) {
  struct Case {
    const char* what;
    const char* script;  // $V the program, $S the source, $D the directory
    int status;
    const char* report;  // what $D/report.txt holds afterwards
    const char* source;  // what the source holds afterwards
    const char* err;
  } cases[] = {
      {"a pipe", "\"$V\" format -o /dev/stdout \"$S\" | cat > \"$D/report.txt\"", 0, "a\nb\n", "a\r\nb\r\n", ""},
      {"a file, text around", "{ echo header; \"$V\" format -o /dev/stdout \"$S\"; echo footer; } > \"$D/report.txt\"",
       0, "header\na\nb\nfooter\n", "a\r\nb\r\n", ""},
      {"an append", "echo first > \"$D/report.txt\"; \"$V\" format -o /dev/stdout \"$S\" >> \"$D/report.txt\"", 0,
       "first\na\nb\n", "a\r\nb\r\n", ""},
      {"another descriptor", "echo first > \"$D/report.txt\"; \"$V\" format -o /dev/fd/4 \"$S\" 4>> \"$D/report.txt\"",
       0, "first\na\nb\n", "a\r\nb\r\n", ""},
      {"the source by -", "\"$V\" format -o - \"$S\" >> \"$S\"", 1, "<none>", "a\r\nb\r\n",
       "varnel-cli: $S: input file is output file\n"},
      {"the source by name", "\"$V\" format -o /dev/stdout \"$S\" >> \"$S\"", 1, "<none>", "a\r\nb\r\n",
       "varnel-cli: $S: input file is output file\n"},
      {"the source replaced", "\"$V\" format --force -o \"$S\" \"$S\"", 0, "<none>", "a\nb\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("src.txt", "a\r\nb\r\n");
    // Names the shell's $0, $1 and $2, so the scripts in the table can use readable letters. The
    // quotes keep paths whole.
    const std::string script = std::string("V=\"$0\"; S=\"$1\"; D=\"$2\"; ") + c.script;
    ChildOutcome outcome = RunProgram({"/bin/sh", "-c", script, CliProgram(), dir / "src.txt", dir.path()});
    // This is the shell's status. For the pipe it is that of cat, and for the braces that of the
    // last echo, so in those cases the report and the empty standard error tell whether the
    // program did its work.
    EXPECT_EQ(outcome.status, c.status);
    std::string err = c.err;
    for (size_t at; (at = err.find("$S")) != std::string::npos;) err.replace(at, 2, dir / "src.txt");
    EXPECT_EQ(outcome.err, err);
    EXPECT_EQ(dir.Read("src.txt"), c.source);
    const std::set<std::string> names = dir.List();
    if (std::string(c.report) == "<none>") {
      EXPECT_EQ(names, std::set<std::string>{"src.txt"});
    } else {
      EXPECT_EQ(dir.Read("report.txt"), c.report);
      EXPECT_EQ(names, (std::set<std::string>{"src.txt", "report.txt"}));
    }
  }
}

// Through a pipe and through files, every option combination gives what
// the rules say; the engine's own tests go much further.
TEST(CliTest, PipesAndFilesAgreeWithTheRules) {
  TempDir dir;
  std::mt19937 rng(42);
  // Beside the long texts, short edges: a CR as the very last byte, which could still have been
  // half of a CRLF, and a text that begins with empty lines followed by blanks.
  std::vector<std::string> texts = {LongText("\r\n"), LongText("\n"), "x\r", "\r\n\r\n  a"};
  for (int i = 0; i < 6; ++i) texts.push_back(testing::RandomText(rng, 200));
  for (const std::string& text : texts) {
    dir.Write("src.txt", text);
    for (const testing::OptionSet& set : AllOptionSets()) {
      const std::string expected = ReferenceOutput(set.options, text);
      std::vector<std::string> piped = set.flags;
      // With "-" as the source and no -o, the result goes to standard output.
      piped.push_back("-");
      ChildOutcome outcome = RunCli(piped, Fed(text));
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      ASSERT_EQ(outcome.out, expected) << ::testing::PrintToString(set.flags);

      std::vector<std::string> filed = set.flags;
      // From the second round on out.txt is there already, so --force is needed.
      filed.insert(filed.end(), {"--force", "-o", dir / "out.txt", dir / "src.txt"});
      ASSERT_EQ(RunCli(filed).status, 0);
      ASSERT_EQ(dir.Read("out.txt"), expected) << ::testing::PrintToString(set.flags);
    }
  }
}

TEST(CliTest, DoubleDashLetsAFileStartWithADash) {
  TempDir dir;
  dir.Write("-x.txt", kLetter);
  // Run inside the directory, so that the argument really starts with a dash; a full path would
  // start with a slash and never look like an option.
  ChildOutcome refused = RunCli({"format", "-x.txt"}, In(dir.path()));
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "varnel-cli: unknown option '-x'\nTry 'varnel-cli format --help' for more information.\n");

  ChildOutcome outcome = RunCli({"format", "--", "-x.txt"}, In(dir.path()));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  // The last letter before the extension is replaced as usual: "-x" becomes "-_".
  EXPECT_EQ(dir.Read("-_.txt"), kLetterUnix);
}

TEST(CliTest, DetectPrintsOneLinePerFile) {
  TempDir dir;
  // The first three files mix two kinds of line end, and the answer expected for each is the kind
  // that comes first.
  dir.Write("dos.txt", "a\r\nb\n");
  dir.Write("unix.txt", "a\nb\r\n");
  dir.Write("mac.txt", "a\rb\r\n");
  dir.Write("none.txt", "abc");
  ChildOutcome outcome =
      RunCli({"detect", dir / "dos.txt", dir / "unix.txt", dir / "nope.txt", dir / "mac.txt", dir / "none.txt"});
  // The missing file in the middle sets the status, yet the files after it still get their lines.
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, dir / "dos.txt" + ": CRLF\n" + dir / "unix.txt" + ": LF\n" + dir / "mac.txt" + ": CR\n" +
                             dir / "none.txt" + ": none\n");
  EXPECT_EQ(outcome.err, "varnel-cli: " + dir / "nope.txt" + ": No such file or directory\n");

  // Both streams to one place, as `2>&1 | less` has them: in the files'
  // order, though standard output's lines go out several at a time.
  outcome = RunProgram({"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh", CliProgram(), "detect", dir / "dos.txt",
                     dir / "unix.txt", dir / "nope.txt", dir / "mac.txt"});
  // The error line stands between those of unix.txt and mac.txt, so lines held back for standard
  // output must have gone out before the error was written.
  EXPECT_EQ(outcome.out, dir / "dos.txt" + ": CRLF\n" + dir / "unix.txt" + ": LF\n" + "varnel-cli: " + dir / "nope.txt" +
                             ": No such file or directory\n" + dir / "mac.txt" + ": CR\n");
}

TEST(CliTest, HelpAndVersionGoToStandardOutput) {
  for (const char* command : {"format", "layout", "detect"}) {
    ChildOutcome outcome = RunCli({command, "--help"});
    EXPECT_EQ(outcome.status, 0);
    // rfind from position 0 can match only at the very start, which makes this a test for a
    // prefix; the rest of the help text is free to change.
    EXPECT_EQ(outcome.out.rfind(std::string("Usage: varnel-cli ") + command, 0), 0u) << outcome.out;
    EXPECT_EQ(outcome.err, "");
  }
  ChildOutcome help = RunCli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("varnel-cli detect [--counts]"), std::string::npos);
  ChildOutcome version = RunCli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("varnel-cli ", 0), 0u);
}

// A single write may take only part of the bytes, so it goes on from where the last one stopped.
// On an error or a count of zero it returns silently, and the caller cannot tell how much arrived.
void WriteAll(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (put <= 0) return;
    at += put;
  }
}

TEST(CliTest, InterruptRemovesTheUnfinishedDestination) {
  TempDir dir;
  dir.Write("out.txt", "old");
  ChildSetup setup;
  bool under_way = false;
  // Called with the child's pid and the descriptor that feeds it. It captures dir and under_way by
  // reference, so both must outlive the RunCli call below. The interrupt is sent even if the wait
  // fails, so that the child is not left running.
  setup.feed = [&dir, &under_way](pid_t pid, int fd) {
    const std::string chunk = std::string(1 << 20, 'a') + "\r\n";
    WriteAll(fd, chunk);
    // The unfinished file in out.txt's directory shows that the conversion runs.
    under_way = varnel::testing::WaitForUnfinished(pid, dir.path());
    // The program now waits on the quiet pipe: the interrupt ends it all
    // the same.
    ::kill(pid, SIGINT);
  };
  ChildOutcome outcome = RunCli({"format", "--force", "-o", dir / "out.txt", "-"}, setup);
  // Checked only after the run has returned. Otherwise a conversion that never started could pass
  // below, as an untouched out.txt is what those checks ask for.
  ASSERT_TRUE(under_way) << "the conversion never started";
  // SIGINT is 2, so this is 130, the number a shell gives for a program ended by that signal.
  EXPECT_EQ(outcome.status, 128 + SIGINT);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(dir.Read("out.txt"), "old");
  EXPECT_EQ(dir.List(), std::set<std::string>{"out.txt"});
}

// A large source shows a bar only on a terminal and without --quiet.
TEST(CliTest, ProgressBarOnlyOnATerminal) {
  TempDir dir;
  int fd = ::open((dir / "big.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // 64 MiB, large enough for the bar to be shown on a terminal.
  ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);  // sparse: cheap to make
  ::close(fd);
  const std::vector<std::string> args = {"format", "-o", "/dev/null", dir / "big.txt"};

  // No terminal here: the same large source must leave standard error empty.
  ChildOutcome plain = RunCli(args);
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");

  ChildOutcome shown = RunCli(args, OnTerminal());
  // A status of -1 is taken to mean that the terminal could not be set up, so the test is skipped,
  // not failed.
  if (shown.status == -1) GTEST_SKIP() << "no pseudo terminal here";
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.err.find(dir / "big.txt" + " ["), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("100%"), std::string::npos) << shown.err;

  std::vector<std::string> quiet = args;
  // Put after the first word, which has to stay the command: "format --quiet -o ...".
  quiet.insert(quiet.begin() + 1, "--quiet");
  ChildOutcome silent = RunCli(quiet, OnTerminal());
  EXPECT_EQ(silent.status, 0);
  EXPECT_EQ(silent.err, "");

  dir.Write("small.txt", kLetter);
  // A terminal but a small source: no bar, so the size counts as well as the terminal.
  ChildOutcome small = RunCli({"format", "-o", "/dev/null", dir / "small.txt"}, OnTerminal());
  EXPECT_EQ(small.status, 0);
  EXPECT_EQ(small.err, "");
}

}  // namespace
}  // namespace varnel::cli
