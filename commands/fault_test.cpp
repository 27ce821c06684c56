// The conversion commands against faults at every step: a full disk at any
// byte or at the close, a source that shrinks or vanishes, a destination
// directory that goes between the check and the write, sources that are no
// files, and awkward names. Whatever happens the user is told, the source
// stays as it was, an existing destination is kept whole, and no temporary
// file or descriptor is left behind.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/conversion_commands.h"
#include "commands/conversion_state.h"
#include "destination/default_name.h"
#include "commands/messages.h"
#include "destination/temporary_files.h"
#include "testing/child_process.h"
#include "testing/command_fakes.h"
#include "testing/test_files.h"

namespace varnel {
namespace {

using testing::Command;
using testing::Faults;
using testing::kBoth;
using testing::OpenDescriptors;
using testing::ReadFile;
using testing::ScriptedFiles;
using testing::ScriptedWindow;
using testing::TempDir;
using testing::WriteFile;
using Names = std::set<std::string>;

// Several stream blocks of short Unix lines.
std::string BigText() {
  std::string text;
  while (text.size() < 3 * kStreamBlockSize + 1000) text += "a short line\nof text\n";
  return text;
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override { Options = ConversionOptions{}; }
  void TearDown() override { EXPECT_FALSE(State.SourceStream) << "source slot left filled"; }
  // Runs command on source into dest ("" for the default name) and checks
  // what every run must keep, whatever it came to.
  void Run(const Command& command, const std::string& source, const std::string& dest) {
    Script(source, dest);
    const int descriptors = OpenDescriptors();
    command.run(window, files);
    EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor left open";
    for (const std::string& name : dir.List())
      EXPECT_EQ(name.find(".varnel-"), std::string::npos) << "left behind: " << name;
  }

  // The window picks source, then dest when a destination dialog comes
  // ("" cancels it), and answers every question Yes.
  void Script(const std::string& source, const std::string& dest) {
    window = ScriptedWindow();
    window.unscripted_question = IDYES;
    if (!source.empty()) window.Choose(source, dest);
  }
  // What the user was told, leaving out the questions about names in use.
  std::vector<std::string> Told() const {
    std::vector<std::string> told;
    for (const std::string& text : window.messages)
      if (text != kDefaultNameInUseText && text != kOverwriteQuestionText) told.push_back(text);
    return told;
  }

  TempDir dir;
  ScriptedWindow window;
  ScriptedFiles files;
};

// The disk fills before the first byte, inside the first block, at the
// start of the last block, one byte short of the end, or the close fails:
// the user hears of the failed write and an old destination is kept whole.
TEST_F(FaultTest, FullDiskAtEveryStageOfWriting) {
  const std::string text = BigText();
  WriteFile(dir / "src.txt", text);
  struct Case {
    const char* what;
    size_t room;
    bool short_of_end;  // room counts back from the end of the output
    int close_error;
  } cases[] = {
      {"no room at all", 0, false, 0},
      {"room for half a block", kStreamBlockSize / 2, false, 0},
      {"room up to the last block", 3 * kStreamBlockSize, false, 0},
      {"one byte short", 1, true, 0},
      {"close fails", SIZE_MAX, false, EIO},
  };
  for (const Command& command : kBoth) {
    // The converted size, from a run with room to spare.
    Run(command, dir / "src.txt", "");
    const std::string default_name = DefaultDestinationName(dir / "src.txt", command.mark);
    const size_t full_size = ReadFile(default_name).size();
    ASSERT_GT(full_size, 3 * kStreamBlockSize);
    for (const Case& c : cases) {
      for (bool existing : {false, true}) {
        SCOPED_TRACE(std::string(command.name) + ", " + c.what + (existing ? ", existing destination" : ""));
        const std::string dest = dir / "dest.txt";
        if (existing) WriteFile(dest, "the old content");
        const size_t room = c.short_of_end ? full_size - c.room : c.room;
        files.dest_faults = Faults{.limit = room, .error = ENOSPC, .close_error = c.close_error};
        Run(command, dir / "src.txt", dest);  // the default name is taken
        EXPECT_EQ(Told(), std::vector<std::string>{kWriteFailedText});
        EXPECT_EQ(ReadFile(dir / "src.txt"), text);
        EXPECT_EQ(ReadFile(dest), existing ? "the old content" : "<missing>");
        ::unlink(dest.c_str());
      }
    }
    files.dest_faults.reset();
    ::unlink(default_name.c_str());
  }
}

// Another program shortens the source, removes it while it is read, or
// removes it between detection and the conversion.
TEST_F(FaultTest, SourceThatShrinksOrVanishes) {
  const std::string text = BigText();
  const std::string source = dir / "src.txt";
  struct Case {
    const char* what;
    bool shrink, unlink_while_read, unlink_after_detect;
    bool converted;  // the whole text, still readable through the open file
  } cases[] = {
      {"shrinks while read", true, false, false, false},
      {"removed while read", false, true, false, true},
      {"removed after detection", false, false, true, false},
  };
  for (const Command& command : kBoth) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command.name) + ", " + c.what);
      WriteFile(source, text);
      WriteFile(dir / "dest.txt", "the old content");
      const std::string default_name = DefaultDestinationName(source, command.mark);
      WriteFile(default_name, "taken");
      bool once = false;
      files.source_faults = Faults{.on_read = [&] {
        if (once) return;
        once = true;
        int rc = 0;
        if (c.shrink) rc = ::truncate(source.c_str(), 1000);
        if (c.unlink_while_read) rc = ::unlink(source.c_str());
        EXPECT_EQ(rc, 0);
      }};
      files.after_detect = [&] {
        if (c.unlink_after_detect) ::unlink(source.c_str());
      };
      Run(command, source, dir / "dest.txt");
      if (c.converted) {
        EXPECT_TRUE(Told().empty());
        EXPECT_NE(ReadFile(dir / "dest.txt"), "the old content");
      } else {
        ASSERT_EQ(Told().size(), 1u);
        if (c.shrink) {
          EXPECT_EQ(Told()[0], kReadFailedText);
        } else {
          EXPECT_EQ(Told()[0], command.mark == kFormatMark ? kFormatSourceOpenText : kLayoutSourceOpenText);
        }
        EXPECT_EQ(ReadFile(dir / "dest.txt"), "the old content");
      }
      ::unlink(default_name.c_str());
      ::unlink(source.c_str());
    }
  }
}

// The destination's directory is removed, or replaced by a file, after
// the checks and before the file is made: nothing can be created.
TEST_F(FaultTest, DestinationDirectoryGoneBeforeTheWrite) {
  WriteFile(dir / "src.txt", "some\ntext\n");
  for (const Command& command : kBoth) {
    for (bool replaced_by_file : {false, true}) {
      SCOPED_TRACE(std::string(command.name) + (replaced_by_file ? ", replaced by a file" : ", removed"));
      ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
      const std::string default_name = DefaultDestinationName(dir / "src.txt", command.mark);
      WriteFile(default_name, "taken");
      files.before_begin = [&] {
        ASSERT_EQ(::rmdir((dir / "out").c_str()), 0);
        if (replaced_by_file) WriteFile(dir / "out", "a file");
      };
      Run(command, dir / "src.txt", dir / "out/dest.txt");
      EXPECT_EQ(Told(), std::vector<std::string>{kCannotCreateText});
      EXPECT_EQ(ReadFile(dir / "src.txt"), "some\ntext\n");
      Names expected = {"src.txt", default_name.substr(dir.path().size() + 1)};
      if (replaced_by_file) expected.insert("out");
      EXPECT_EQ(dir.List(), expected);
      ::unlink((dir / "out").c_str());
      ::unlink(default_name.c_str());
    }
  }
}

// A device, a FIFO nobody writes, a directory: none has a length to
// convert, so each is refused at once, without waiting and without
// writing anything.
TEST_F(FaultTest, SourceThatIsNoRegularFileIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  for (const Command& command : kBoth) {
    for (const std::string& source :
         {std::string("/dev/zero"), std::string("/dev/null"), dir / "fifo", dir / "folder"}) {
      SCOPED_TRACE(std::string(command.name) + " " + source);
      Run(command, source, dir / "dest.txt");
      EXPECT_EQ(Told(), std::vector<std::string>{kSourceUnusableText});
      EXPECT_EQ(dir.List(), (Names{"fifo", "folder"}));
    }
  }
}

// Names the shell would split, quote or take for an option, bytes that are
// no UTF-8, a name of the longest length a directory holds, and a path
// near the system's limit: each converts to its default name beside it.
TEST_F(FaultTest, AwkwardNamesConvertLikeAnyOther) {
  std::string deep = dir.path();
  const std::string part(200, 'd');
  while (deep.size() + part.size() + 1 < PATH_MAX - 300) {
    deep += "/" + part;
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0) << deep.size();
  }
  const std::string names[] = {
      dir / "two  blanks .txt",
      dir / "line\nbreak.txt",
      dir / "-n.txt",
      dir / "--force.txt",
      dir / "\xff\xfe\xc3(.txt",
      dir / std::string(NAME_MAX, 'n'),
      deep + "/" + std::string(NAME_MAX - 4, 'p') + ".txt",
  };
  for (const Command& command : kBoth) {
    for (const std::string& source : names) {
      SCOPED_TRACE(std::string(command.name) + " " + source.substr(dir.path().size()));
      WriteFile(source, "one\ntwo\n");
      const std::string dest = DefaultDestinationName(source, command.mark);
      ASSERT_NE(dest, source);
      Run(command, source, "");
      EXPECT_TRUE(Told().empty()) << Told().front();
      EXPECT_EQ(ReadFile(source), "one\ntwo\n");
      EXPECT_EQ(ReadFile(dest), command.mark == kFormatMark ? "one\r\ntwo\r\n" : "one two ");
      ::unlink(source.c_str());
      ::unlink(dest.c_str());
    }
  }
}

// A destination path so near the limit that no hidden name beside it
// would fit: the file is made relative to its directory, so it converts
// as a shell redirection could create it, without or with a name staged.
TEST_F(FaultTest, DestinationPathAtTheLimitConverts) {
  const std::string dest = testing::PathNearTheLimit(dir.path());
  ASSERT_EQ(dest.size(), static_cast<size_t>(PATH_MAX - 1));
  WriteFile(dir / "src.txt", "one\n");
  for (const Command& command : kBoth) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(command.name) + (existing ? ", replacing" : ""));
      if (existing) WriteFile(dest, "old");
      WriteFile(DefaultDestinationName(dir / "src.txt", command.mark), "taken");
      Run(command, dir / "src.txt", dest);
      EXPECT_TRUE(Told().empty());
      EXPECT_EQ(ReadFile(dest), command.mark == kFormatMark ? "one\r\n" : "one ");
      ::unlink(dest.c_str());
    }
  }
}

// A link put at the destination's name after the commands found it free,
// before the file is made or while the text is written: nothing goes
// through it, the link stays, and the user is told.
TEST_F(FaultTest, LinkPlantedAfterTheCheckRedirectsNothing) {
  const std::string text = BigText();
  WriteFile(dir / "src.txt", text);
  WriteFile(dir / "victim", "victim's");
  struct Case {
    const char* what;
    bool while_written;
    const char* dangling;  // the link names nothing yet, else the victim
    const char* told;
  } cases[] = {
      {"before the file is made", false, nullptr, kCannotCreateText},
      {"before the file is made, to nothing", false, "made", kCannotCreateText},
      {"while written", true, nullptr, kWriteFailedText},
      {"while written, to nothing", true, "made", kWriteFailedText},
  };
  for (const Command& command : kBoth) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command.name) + ", " + c.what);
      const std::string dest = DefaultDestinationName(dir / "src.txt", command.mark);
      const std::string target = c.dangling ? dir / c.dangling : dir / "victim";
      auto plant = [&] { ASSERT_EQ(::symlink(target.c_str(), dest.c_str()), 0); };
      bool once = false;
      files.before_begin = c.while_written ? std::function<void()>() : plant;
      files.source_faults.reset();
      if (c.while_written)
        files.source_faults = Faults{.on_read = [&] {
          if (!std::exchange(once, true)) plant();
        }};
      Run(command, dir / "src.txt", "");
      EXPECT_EQ(Told(), std::vector<std::string>{c.told});
      EXPECT_EQ(ReadFile(dir / "victim"), "victim's");
      EXPECT_EQ(ReadFile(dir / "made"), "<missing>");
      EXPECT_EQ(ReadFile(dir / "src.txt"), text);
      struct stat info;
      ASSERT_EQ(::lstat(dest.c_str(), &info), 0);
      EXPECT_TRUE(S_ISLNK(info.st_mode));
      ::unlink(dest.c_str());
    }
  }
  files.before_begin = nullptr;
  files.source_faults.reset();
}

// A FIFO nobody reads, chosen as the destination and agreed to: the window
// must not wait for a reader; the user hears at once that no file can be
// made. A hang ends this test program (alarm) instead of stalling.
TEST_F(FaultTest, FifoDestinationDoesNotBlock) {
  WriteFile(dir / "src.txt", "some\ntext\n");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ::alarm(60);
  for (const Command& command : kBoth) {
    SCOPED_TRACE(command.name);
    files.taken = {DefaultDestinationName(dir / "src.txt", command.mark)};
    Run(command, dir / "src.txt", dir / "fifo");
    EXPECT_EQ(Told(), std::vector<std::string>{kCannotCreateText});
  }
  ::alarm(0);
  EXPECT_EQ(dir.List(), (Names{"src.txt", "fifo"}));
}

// Under a file size limit the desktop program is not killed: as in
// varnel-cli the limit is a failed write, told as such, and the old
// destination stays whole. Run in a child, which takes the limit.
TEST_F(FaultTest, FileSizeLimitIsAFailedWrite) {
  const std::string text = BigText();
  WriteFile(dir / "src.txt", text);
  for (const Command& command : kBoth) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(command.name) + (existing ? ", replacing" : ""));
      if (existing) WriteFile(dir / "dest.txt", "the old content");
      int told[2];
      ASSERT_EQ(::pipe(told), 0);
      const pid_t pid = testing::StartInChild([&] {
        ::close(told[0]);
        PrepareSignalsForConversions();
        struct rlimit limit = {kStreamBlockSize + 100, kStreamBlockSize + 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        files.taken = {DefaultDestinationName(dir / "src.txt", command.mark)};
        Script(dir / "src.txt", dir / "dest.txt");
        command.run(window, files);
        for (const std::string& message : Told()) (void)!::write(told[1], message.data(), message.size());
        return 0;
      });
      ASSERT_GE(pid, 0);
      ::close(told[1]);
      std::string messages;
      char buffer[256];
      for (ssize_t got; (got = ::read(told[0], buffer, sizeof buffer)) > 0;) messages.append(buffer, got);
      ::close(told[0]);
      EXPECT_EQ(testing::WaitProgram(pid), 0) << "ended by a signal, or failed";
      EXPECT_EQ(messages, kWriteFailedText);
      EXPECT_EQ(ReadFile(dir / "dest.txt"), existing ? "the old content" : "<missing>");
      EXPECT_EQ(dir.List(), existing ? (Names{"src.txt", "dest.txt"}) : Names{"src.txt"});
      ::unlink((dir / "dest.txt").c_str());
    }
  }
}

// Files whose size is no length (/proc, /sys) convert like any other, read
// to their end; a truly empty disk file is still refused.
TEST_F(FaultTest, PseudoFilesConvertAndEmptyDiskFilesDoNot) {
  struct Case {
    const char* source;
    const char* as_dos;  // what Convert Format makes of it; null: refused
  } cases[] = {
      {"/proc/sys/kernel/ostype", "Linux\r\n"},
      {"/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", nullptr},
      {"empty", nullptr},
  };
  WriteFile(dir / "empty", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string source = c.source[0] == '/' ? std::string(c.source) : dir / c.source;
    std::string expected = c.as_dos ? c.as_dos : "";
    if (source.rfind("/sys/", 0) == 0) {
      // Its content differs between systems: what it reads, made DOS.
      const std::string raw = ReadFile(source);
      if (raw == "<missing>") continue;
      for (char ch : raw) expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    } else if (source.rfind("/proc/", 0) == 0 && ReadFile(source) == "<missing>") {
      continue;
    }
    files.taken = {DefaultDestinationName(source, kFormatMark)};
    Run(kBoth[0], source, dir / "dest.txt");
    if (expected.empty()) {
      EXPECT_EQ(Told(), std::vector<std::string>{kSourceUnusableText});
      EXPECT_EQ(ReadFile(dir / "dest.txt"), "<missing>");
    } else {
      EXPECT_TRUE(Told().empty());
      EXPECT_EQ(ReadFile(dir / "dest.txt"), expected);
    }
    ::unlink((dir / "dest.txt").c_str());
  }
}

}  // namespace
}  // namespace varnel
