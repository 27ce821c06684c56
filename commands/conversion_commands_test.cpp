/*
 * Runs both conversion commands from the source dialog to the finished destination, on real files
 * in a temporary folder but with a scripted window and scripted file operations. A test queues
 * dialog results and button answers, sets the faults it wants, runs a command and then compares
 * the window's event list, the folder's names and the bytes of the files. In the event list a
 * message stands as its short id and the window that owned it, and "convert" marks a conversion
 * that began. Options and State are globals shared by all tests, so the fixture resets the options
 * around each test and checks that no source stream is left in its slot.
 */
#include "commands/conversion_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/conversion_state.h"
#include "engine/detection.h"
#include "testing/command_fakes.h"
#include "testing/commit_calls_fake.h"
#include "testing/saved_meanwhile.h"
#include "testing/test_files.h"

namespace varnel {
namespace {

using testing::Command;
using testing::Faults;
using testing::kBoth;
using testing::kEverySave;
using testing::kFormat;
using testing::kLayout;
using testing::MakeOld;
using testing::ModeOf;
using testing::OpenDescriptors;
using testing::ReadFile;
using testing::RecordingCommitCalls;
using testing::Save;
using testing::SaveMeanwhile;
using testing::SaveName;
using testing::ScriptedFiles;
using testing::TempDir;
using testing::WriteFile;
using Names = std::set<std::string>;
using Events = std::vector<std::string>;

// Every message the commands may show, written out here byte for byte so
// that a changed blank shows up as an unknown message.
struct KnownMessage {
  const char* id;
  const char* text;
  const char* caption;
  // 0x10 is MB_ICONHAND, 0x40 is MB_ICONASTERISK, and 0x24 is MB_ICONQUESTION (0x20) together with
  // MB_YESNO (0x04).
  unsigned style;
};
// M2 and M3 differ by a single blank before "Unable", two against one. That blank is all that
// tells Convert Format's own failed open (M3) from the length check, detection and Convert Layout
// (M2), so the rows must not be tidied.
constexpr KnownMessage kKnownMessages[] = {
    {"M1", "The default name for the desti-\nnation file is already in use.\nPlease enter a new one.",
     "File Exists ...", 0x40},
    // Also Convert Layout's failed open, and detection's own message.
    {"M2", "\n  Unable to open source file.\n\n        Operation aborted.", "File Error ...", 0x10},
    {"Q1", "\n The destination file already exists.\nDo you want to overwrite it ?", "File Exists ...", 0x24},
    {"M3", "\n Unable to open source file.\n\n        Operation aborted.", "File Error ...", 0x10},
    {"M5", "\n   Unable to create new file.\n\n        Operation aborted.", "File Error ...", 0x10},
    {"READ", "\n  Unable to read source file.\n\n        Operation aborted.", "File Error ...", 0x10},
    {"WRITE", "\n  Unable to write destination file.\n\n        Operation aborted.", "File Error ...", 0x10},
};

// Text, caption and style must all match a row. Anything else comes back spelled out in full, so a
// failed event comparison prints the message that was really shown.
std::string Describe(const std::string& text, const std::string& caption, unsigned style) {
  for (const KnownMessage& known : kKnownMessages)
    if (text == known.text && caption == known.caption && style == known.style) return known.id;
  return "unknown message [" + caption + "|" + text + "|" + std::to_string(style) + "]";
}

// A Unix text and what each command makes of it under the default options.
const std::string kUnixText = "first line\nsecond  line\n\nlast\n";
// Each of the four LFs gains a CR, the one of the empty line included.
const std::string kAsDos = "first line\r\nsecond  line\r\n\r\nlast\r\n";
// The LF inside the paragraph becomes a blank, the double blank shrinks to one, the empty line
// becomes CR LF CR LF, and the last LF leaves a blank at the end.
const std::string kReflowed = "first line second line\r\n\r\nlast ";

// The mark tells the commands apart: '_' belongs to Convert Format, '$' to Convert Layout.
std::string Converted(const Command& command) { return command.mark == '_' ? kAsDos : kReflowed; }

// The scripted window naming every message it shows by its row above.
class Window : public testing::ScriptedWindow {
 public:
  Window() { describe = Describe; }
};

class ConversionCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset here and again in TearDown, because several tests change the options and the object
    // outlives the test.
    Options = ConversionOptions{};
    WriteFile(dir / "letter.txt", kUnixText);
  }
  void TearDown() override {
    Options = ConversionOptions{};
    // Detection leaves the stream it opened in State.SourceStream, and the command has to close
    // that slot on its way to the conversion; a filled slot would carry an open file into the next
    // test.
    EXPECT_FALSE(State.SourceStream) << "source slot left filled";
  }

  std::string Source() const { return dir / "letter.txt"; }
  // The default name puts the mark in place of the last character before the extension: letter.txt
  // gives lette_.txt or lette$.txt.
  std::string DefaultName(const Command& command) const { return dir / (std::string("lette") + command.mark + ".txt"); }
  void Run(const Command& command) { command.run(window, files); }

  TempDir dir;
  Window window;
  ScriptedFiles files;
};

TEST_F(ConversionCommandsTest, DefaultNameFreeConvertsWithoutAQuestion) {
  for (const Command& command : kBoth) {
    SCOPED_TRACE(command.name);
    window = Window();
    window.Choose(Source());
    Run(command);
    EXPECT_EQ(window.events, (Events{"source-dialog *.* @main", "convert"}));
    EXPECT_EQ(ReadFile(DefaultName(command)), Converted(command));
    EXPECT_EQ(ReadFile(Source()), kUnixText);
    EXPECT_EQ(window.DestPath, DefaultName(command));
    // ChooseFiles sets -1 at the start of a run and changes it only when the overwrite question is
    // asked, so -1 shows that no question came.
    EXPECT_EQ(window.LastAnswer, -1);
    EXPECT_EQ(window.DialogResult, IDOK);
    EXPECT_EQ(window.caption, "Varnel for Windows");
    EXPECT_EQ(window.cursor, IDC_ARROW);
  }
  // Each command has its own mark, so the second run still finds its default name free although
  // the first has left a file.
  EXPECT_EQ(dir.List(), (Names{"letter.txt", "lette_.txt", "lette$.txt"}));
}

// DosUnix equal to 1 selects the Unix engine, any other value the Macintosh one. The direction is
// no option: under the same options LF text turns into CR LF and CR LF text turns back, as the
// pairs of cases show.
TEST_F(ConversionCommandsTest, FormatEngineFollowsTheOptions) {
  struct Case {
    int16_t dos_unix, dos_mac;
    std::string source, expected;
  } cases[] = {
      {1, 0, "a\nb\n", "a\r\nb\r\n"},  // Unix to DOS
      {1, 0, "a\r\nb\r\n", "a\nb\n"},  // DOS to Unix
      {0, 1, "a\rb\r", "a\r\nb\r\n"},  // Macintosh to DOS
      {0, 1, "a\r\nb\r\n", "a\rb\r"},  // DOS to Macintosh
  };
  for (const Case& c : cases) {
    Options.DosUnix = c.dos_unix;
    Options.DosMac = c.dos_mac;
    // The result of the case before has to go as well, or the default name would be in use and the
    // run would turn to the destination dialog.
    WriteFile(Source(), c.source);
    ::unlink(DefaultName(kFormat).c_str());
    window.Choose(Source());
    Run(kFormat);
    EXPECT_EQ(ReadFile(DefaultName(kFormat)), c.expected) << c.dos_unix << c.dos_mac;
  }
}

// A text with a UTF-16 mark is converted in its code units, the mark kept:
// the byte rules would write a CR byte between each LF and its zero byte.
TEST_F(ConversionCommandsTest, Utf16TextIsConvertedInItsCodeUnits) {
  // Puts U+FEFF first and writes each unit in the byte order asked for: the mark becomes FF FE in
  // little endian and FE FF in big endian, and an LF becomes 0A 00 or 00 0A.
  auto utf16 = [](bool big_endian, const std::u16string& text) {
    std::string bytes;
    for (char16_t u : u"\uFEFF" + text) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      bytes += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
  };
  struct Case {
    const Command& command;
    int16_t dos_unix;
    // U+0D0A in the first case is a single letter whose big-endian bytes are 0D 0A. Rules working
    // on bytes would take it for a DOS line end; it has to come through unchanged.
    std::u16string source, expected;
  } cases[] = {
      {kFormat, 1, u"a\nb\u0D0A\n", u"a\r\nb\u0D0A\r\n"},
      {kFormat, 1, u"a\r\nb\r\n", u"a\nb\n"},
      {kFormat, 0, u"a\rb\r", u"a\r\nb\r\n"},
      {kFormat, 0, u"a\r\nb\r\n", u"a\rb\r"},
      {kLayout, 1, u"one\ntwo\n\n\tthree", u"one two\r\n\r\n three"},
  };
  for (bool big_endian : {false, true}) {
    for (const Case& c : cases) {
      Options.DosUnix = c.dos_unix;
      // Kept opposite to DosUnix, so that exactly one of the two conventions is chosen in each
      // case.
      Options.DosMac = !c.dos_unix;
      WriteFile(Source(), utf16(big_endian, c.source));
      ::unlink(DefaultName(c.command).c_str());
      window.Choose(Source());
      Run(c.command);
      EXPECT_EQ(ReadFile(DefaultName(c.command)), utf16(big_endian, c.expected))
          << c.command.name << " " << c.dos_unix << (big_endian ? " BE" : " LE");
    }
  }
}

// UTF-32 text (FF FE 00 00 is no UTF-16 mark) is a source neither
// command can convert: detection says so with its own message, and
// nothing is written.
TEST_F(ConversionCommandsTest, Utf32TextIsRefusedAsASourceNotConverted) {
  // The lengths are given because the texts hold zero bytes, at which a plain C string would end.
  // 16 bytes are the mark, 'a', CR and LF at four bytes each; 12 bytes are the mark, 'a' and LF.
  const std::string le = std::string("\xFF\xFE\0\0a\0\0\0\r\0\0\0\n\0\0\0", 16);
  const std::string be = std::string("\0\0\xFE\xFF\0\0\0a\0\0\0\n", 12);
  for (const std::string& text : {le, be}) {
    WriteFile(Source(), text);
    const Names before = dir.List();
    for (const Command& command : kBoth) {
      SCOPED_TRACE(command.name);
      window = Window();
      window.Choose(Source());
      Run(command);
      // One message only: Convert Format stops at RoadStage::kPrepare, for which Report stays
      // silent, and Convert Layout returns before it starts the road.
      EXPECT_EQ(window.events, (Events{"source-dialog *.* @main", "M2 @main"}));
      EXPECT_EQ(dir.List(), before);
      EXPECT_EQ(ReadFile(Source()), text);
    }
  }
}

TEST_F(ConversionCommandsTest, CancelInTheSourceDialogTouchesNothing) {
  for (const Command& command : kBoth) {
    window = Window();
    window.dialogs = {{IDCANCEL, "ignored"}};
    Run(command);
    EXPECT_EQ(window.events, (Events{"source-dialog *.* @main"})) << command.name;
    // On any result but IDOK the dialog leaves the path as it came, so the filter is still there
    // and the scripted "ignored" must not appear.
    EXPECT_EQ(window.SourcePath, "*.*");
    EXPECT_EQ(window.DialogResult, IDCANCEL);
  }
  EXPECT_EQ(dir.List(), (Names{"letter.txt"}));
}

TEST_F(ConversionCommandsTest, DefaultNameInUseAsksForAnotherName) {
  for (const Command& command : kBoth) {
    SCOPED_TRACE(command.name);
    WriteFile(DefaultName(command), "taken");
    // Cancel in the destination dialog: nothing more.
    window = Window();
    // Only the source is scripted, so the destination dialog that follows M1 ends without IDOK.
    // The default name is not free either, and ChooseFiles gives up before it looks at the
    // source's length.
    window.Choose(Source());
    Run(command);
    EXPECT_EQ(window.events, (Events{"source-dialog *.* @main", "M1 @focus", "dest-dialog *.TXT @main"}));
    EXPECT_EQ(window.DestPath, "*.TXT");
    // A free name there: converted into it, the default name untouched.
    window = Window();
    // M1 is the one message shown over the window with the focus rather than the main window. With
    // no focus its owner is null, which the event shows as "@none".
    window.no_focus = true;
    window.Choose(Source(), dir / (std::string("other") + command.mark));
    Run(command);
    EXPECT_EQ(window.events, (Events{"source-dialog *.* @main", "M1 @none", "dest-dialog *.TXT @main", "convert"}));
    EXPECT_EQ(ReadFile(dir / (std::string("other") + command.mark)), Converted(command));
    EXPECT_EQ(ReadFile(DefaultName(command)), "taken");
  }
  EXPECT_EQ(dir.List(), (Names{"letter.txt", "lette_.txt", "lette$.txt", "other_", "other$"}));
}

// The stem already ends in the mark, so lette_.txt is its own default name. The check for an
// existing file is what keeps the run from taking the source as its destination unasked.
TEST_F(ConversionCommandsTest, SourceNamedLikeItsDefaultNameAsksForAnother) {
  WriteFile(dir / "lette_.txt", kUnixText);
  window.Choose(dir / "lette_.txt", dir / "out.txt");
  Run(kFormat);
  EXPECT_EQ(window.events, (Events{"source-dialog *.* @main", "M1 @focus", "dest-dialog *.TXT @main", "convert"}));
  EXPECT_EQ(ReadFile(dir / "out.txt"), kAsDos);
  EXPECT_EQ(ReadFile(dir / "lette_.txt"), kUnixText);
}

// The é before the extension is the two bytes C3 A9. Replacing only the last byte would leave a
// lone C3, which is not valid UTF-8, so the mark has to replace both.
TEST_F(ConversionCommandsTest, NonAsciiNameGetsAValidDefaultName) {
  WriteFile(dir / "r\xC3\xA9sum\xC3\xA9.txt", kUnixText);
  window.Choose(dir / "r\xC3\xA9sum\xC3\xA9.txt");
  Run(kFormat);
  EXPECT_EQ(ReadFile(dir / "r\xC3\xA9sum_.txt"), kAsDos);
}

TEST_F(ConversionCommandsTest, UnusableSourceIsReportedBeforeAnythingIsWritten) {
  WriteFile(dir / "empty.txt", "");
  ASSERT_EQ(::mkdir((dir / "folder.d").c_str(), 0755), 0);
  WriteFile(dir / "secret.txt", "cannot be read");
  // Refused through the scripted files, since permission bits would not stop a test run as root.
  files.unreadable = {dir / "secret.txt"};
  const Names before = dir.List();
  for (const Command& command : kBoth) {
    for (const char* name : {"missing.txt", "empty.txt", "folder.d", "secret.txt"}) {
      SCOPED_TRACE(std::string(command.name) + " " + name);
      window = Window();
      window.Choose(dir / name);
      Run(command);
      // M2 rather than M3 shows that Convert Format stopped before the road, whose failed open of
      // the source would be reported with M3.
      EXPECT_EQ(window.events, (Events{"source-dialog *.* @main", "M2 @main"}));
      EXPECT_EQ(dir.List(), before);
    }
  }
}

// The source's length is checked only after the destination is settled. With ghos_.txt taken, the
// user therefore goes through M1 and the second dialog before hearing that ghost.txt is missing.
TEST_F(ConversionCommandsTest, MissingSourceAfterTheDestinationDialog) {
  WriteFile(dir / "ghos_.txt", "taken");
  window.Choose(dir / "ghost.txt", dir / "out.txt");
  Run(kFormat);
  EXPECT_EQ(window.events, (Events{"source-dialog *.* @main", "M1 @focus", "dest-dialog *.TXT @main", "M2 @main"}));
  EXPECT_EQ(dir.List(), (Names{"letter.txt", "ghos_.txt"}));
}

TEST_F(ConversionCommandsTest, OverwriteQuestionAnsweredBothWays) {
  for (const Command& command : kBoth) {
    SCOPED_TRACE(command.name);
    WriteFile(DefaultName(command), "taken");
    WriteFile(dir / "existing.txt", "keep me");
    // An unusual mode, readable by others but not by the group, so that a new file made with
    // common default permissions could not pass for one that kept the old mode.
    ASSERT_EQ(::chmod((dir / "existing.txt").c_str(), 0604), 0);
    const Events asked{"source-dialog *.* @main", "M1 @focus", "dest-dialog *.TXT @main", "Q1 @main"};

    window = Window();
    window.Choose(Source(), dir / "existing.txt");
    // Answers are used up in the order of the messages: IDOK closes M1, the second one answers Q1.
    window.answers = {IDOK, IDNO};
    Run(command);
    EXPECT_EQ(window.events, asked);
    EXPECT_EQ(window.LastAnswer, IDNO);
    EXPECT_EQ(ReadFile(dir / "existing.txt"), "keep me");

    window = Window();
    window.Choose(Source(), dir / "existing.txt");
    window.answers = {IDOK, IDYES};
    Run(command);
    Events converted = asked;
    converted.push_back("convert");
    EXPECT_EQ(window.events, converted);
    EXPECT_EQ(window.LastAnswer, IDYES);
    EXPECT_EQ(ReadFile(dir / "existing.txt"), Converted(command));
    EXPECT_EQ(ModeOf(dir / "existing.txt"), 0604);
  }
  EXPECT_EQ(dir.List(), (Names{"letter.txt", "lette_.txt", "lette$.txt", "existing.txt"}));
}

TEST_F(ConversionCommandsTest, SourceAsItsOwnDestinationConvertsInPlace) {
  for (const Command& command : kBoth) {
    SCOPED_TRACE(command.name);
    WriteFile(Source(), kUnixText);
    // Without this file the default name would be free, the destination dialog would not open, and
    // the source could not be chosen as its own destination.
    WriteFile(DefaultName(command), "taken");
    window = Window();
    window.Choose(Source(), Source());
    window.answers = {IDOK, IDYES};
    Run(command);
    EXPECT_EQ(window.events.back(), "convert");
    EXPECT_EQ(ReadFile(Source()), Converted(command));
  }
  EXPECT_EQ(dir.List(), (Names{"letter.txt", "lette_.txt", "lette$.txt"}));
}

TEST_F(ConversionCommandsTest, InPlaceGivesTheSameBytesAsANewFile) {
  // Larger than one stream block, with line ends across block borders.
  std::string text;
  for (int i = 0; text.size() < 3 * kStreamBlockSize; ++i)
    text += "line " + std::to_string(i) + (i % 7 == 0 ? "\n\n  indented" : " wrapped") + "\n";
  for (const Command& command : kBoth) {
    SCOPED_TRACE(command.name);
    WriteFile(Source(), text);
    ::unlink(DefaultName(command).c_str());
    window.Choose(Source());
    Run(command);
    // The first run, into a free default name, supplies the bytes that the run in place must
    // reproduce.
    const std::string fresh = ReadFile(DefaultName(command));
    window.Choose(Source(), Source());  // the default name now exists
    window.answers = {IDOK, IDYES};
    Run(command);
    EXPECT_EQ(ReadFile(Source()), fresh);
    // Guards against both runs agreeing merely because neither changed the text.
    EXPECT_NE(fresh, text);
  }
}

TEST_F(ConversionCommandsTest, SourceThatCannotBeOpenedToConvert) {
  struct Case {
    const Command* command;
    // Which open of the source fails, counted from 1. Detection opens through Detect and is not
    // counted, so 2 is the reopening that Convert Format needs after it.
    int failing_open;
    Events shown;
  } cases[] = {
      // Convert Format proves the source readable before it creates.
      {&kFormat, 1, {"source-dialog *.* @main", "M3 @main"}},
      // ... and opens it again after detection.
      {&kFormat, 2, {"source-dialog *.* @main", "M3 @main"}},
      // Convert Layout has detected first.
      {&kLayout, 1, {"source-dialog *.* @main", "M2 @main"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command->name) + " open " + std::to_string(c.failing_open));
    window = Window();
    files = ScriptedFiles();
    files.fail_source_open = c.failing_open;
    // State outlives a run, so a value left by the case before could pass for this run's
    // detection.
    State.DetectedEnding = LE_NONE;
    int descriptors = OpenDescriptors();
    window.Choose(Source());
    c.command->run(window, files);
    EXPECT_EQ(window.events, c.shown);
    EXPECT_EQ(dir.List(), (Names{"letter.txt"}));
    EXPECT_EQ(OpenDescriptors(), descriptors);
    // LE_LF shows that Convert Layout had read the source before its open failed.
    if (c.command == &kLayout) {
      EXPECT_EQ(State.DetectedEnding, LE_LF);
    }
  }
}

TEST_F(ConversionCommandsTest, DestinationThatCannotBeCreated) {
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  WriteFile(dir / "lette_.txt", "taken");
  WriteFile(dir / "lette$.txt", "taken");
  struct Case {
    std::string dest;
    // The refusals that depend on permissions or the kind of mount are scripted, because root
    // would not meet them on the real file system.
    int seam_error;  // 0: the real file system refuses
    bool asked;      // the name exists, so Q1 comes first
  } cases[] = {
      {dir / "missing/out.txt", 0, false},
      {dir / "folder", 0, false},                 // a folder is no existing file
      {dir / "readonly/out.txt", EACCES, false},  // a directory we may not write
      {dir / "lette_.txt", EROFS, true},          // an existing file we may not write
  };
  const Names before = dir.List();
  for (const Command& command : kBoth) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command.name) + " " + c.dest);
      window = Window();
      files = ScriptedFiles();
      files.create_error = c.seam_error;
      // Convert Format detects only in the road's prepare step, after the destination's new file
      // is made. When making it fails, LE_NONE must still stand here, while Convert Layout has
      // already found LE_LF.
      State.DetectedEnding = LE_NONE;
      window.Choose(Source(), c.dest);
      window.answers = {IDOK, IDYES};
      int descriptors = OpenDescriptors();
      Run(command);
      Events shown{"source-dialog *.* @main", "M1 @focus", "dest-dialog *.TXT @main"};
      if (c.asked) shown.push_back("Q1 @main");
      shown.push_back("M5 @main");
      EXPECT_EQ(window.events, shown);
      EXPECT_EQ(dir.List(), before);
      EXPECT_EQ(ReadFile(dir / "lette_.txt"), "taken");
      EXPECT_EQ(OpenDescriptors(), descriptors);
      // Only Convert Layout detects before it creates.
      EXPECT_EQ(State.DetectedEnding, command.mark == '$' ? LE_LF : LE_NONE);
    }
  }
}

TEST_F(ConversionCommandsTest, DetectionThatCannotOpenTheSource) {
  for (const Command& command : kBoth) {
    SCOPED_TRACE(command.name);
    window = Window();
    files = ScriptedFiles();
    // Detect leaves the stream empty, and that is how both commands learn of the failure. In
    // Convert Format the destination's new file already exists by then, so the folder check below
    // also proves that the road removes it.
    files.fail_detect = true;
    window.Choose(Source());
    int descriptors = OpenDescriptors();
    Run(command);
    // Detection's own message has the text and caption of M2.
    EXPECT_EQ(window.events, (Events{"source-dialog *.* @main", "M2 @main"}));
    EXPECT_EQ(dir.List(), (Names{"letter.txt"}));  // not even an empty destination
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(State.DetectedEnding, LE_NONE);
  }
}

TEST_F(ConversionCommandsTest, FailureInTheMiddleKeepsTheOldDestination) {
  // The text has to run past both limits of 100000 bytes, or no fault would strike. SIZE_MAX in a
  // case means that this side never fails.
  std::string text;
  while (text.size() < 2 * kStreamBlockSize) text += "wrapped text\nof a paragraph\n";
  WriteFile(Source(), text);
  struct Case {
    const char* what;
    size_t read_after, write_after;
    const char* message;
  } cases[] = {
      {"read error", 100000, SIZE_MAX, "READ"},
      {"full disk", SIZE_MAX, 100000, "WRITE"},
  };
  for (const Command& command : kBoth) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command.name) + " " + c.what);
      WriteFile(DefaultName(command), "taken");
      WriteFile(dir / "old.txt", "the old content");
      window = Window();
      files = ScriptedFiles();
      files.source_faults = Faults{.limit = c.read_after, .error = EIO};
      files.dest_faults = Faults{.limit = c.write_after, .error = ENOSPC};
      window.Choose(Source(), dir / "old.txt");
      window.answers = {IDOK, IDYES};
      int descriptors = OpenDescriptors();
      Run(command);
      EXPECT_EQ(window.events, (Events{"source-dialog *.* @main", "M1 @focus", "dest-dialog *.TXT @main", "Q1 @main",
                                       "convert", std::string(c.message) + " @main"}));
      EXPECT_EQ(ReadFile(dir / "old.txt"), "the old content");
      EXPECT_EQ(window.caption, "Varnel for Windows");
      EXPECT_EQ(OpenDescriptors(), descriptors);
      // A new destination is not left half written either.
      window = Window();
      // Only the window is made anew; files keeps its faults, so the same error now strikes a
      // destination that did not exist before.
      window.Choose(Source(), dir / "new.txt");
      Run(command);
      EXPECT_EQ(window.events.back(), std::string(c.message) + " @main");
      // Cuts the folder and the slash off the full path, since List gives bare names.
      EXPECT_EQ(dir.List(), (Names{"letter.txt", "old.txt", DefaultName(command).substr(dir.path().size() + 1)}));
      ::unlink(DefaultName(command).c_str());
    }
  }
}

TEST_F(ConversionCommandsTest, FailureToPutTheWrittenFileInPlace) {
  for (const Command& command : kBoth) {
    SCOPED_TRACE(command.name);
    WriteFile(DefaultName(command), "taken");
    WriteFile(dir / "old.txt", "the old content");
    window = Window();
    // Reading and writing go through without a fault, so the loss shows only when the finished
    // file should take the old one's place. Report words that stage like a failed write.
    files.lose_written_file = true;
    window.Choose(Source(), dir / "old.txt");
    window.answers = {IDOK, IDYES};
    Run(command);
    EXPECT_EQ(window.events.back(), "WRITE @main");
    EXPECT_EQ(ReadFile(dir / "old.txt"), "the old content");
  }
}

TEST_F(ConversionCommandsTest, DevicesAsDestination) {
  WriteFile(DefaultName(kFormat), "taken");
  struct Case {
    const char* device;
    Events tail;
  } cases[] = {
      {"/dev/null", {"Q1 @main", "convert"}},
      {"/dev/full", {"Q1 @main", "convert", "WRITE @main"}},  // a full disk, for real
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    // A system that lacks the device, or does not let the test write to it, skips the case.
    if (::access(c.device, W_OK) != 0) continue;
    window = Window();
    window.Choose(Source(), c.device);
    window.answers = {IDOK, IDYES};
    Run(kFormat);
    Events shown{"source-dialog *.* @main", "M1 @focus", "dest-dialog *.TXT @main"};
    shown.insert(shown.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(window.events, shown);
    struct stat info;
    ASSERT_EQ(::stat(c.device, &info), 0);
    // The device has to be written through. A finished file renamed over its name would leave a
    // regular file there.
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  }
  EXPECT_EQ(dir.List(), (Names{"letter.txt", "lette_.txt"}));
}

TEST_F(ConversionCommandsTest, SymbolicLinkAsDestination) {
  WriteFile(DefaultName(kLayout), "taken");
  WriteFile(dir / "target.txt", "old");
  // The target is relative to the link's own folder, so the link works wherever the temporary
  // folder lies.
  ASSERT_EQ(::symlink("target.txt", (dir / "link.txt").c_str()), 0);
  window.Choose(Source(), dir / "link.txt");
  window.answers = {IDOK, IDYES};
  Run(kLayout);
  EXPECT_EQ(window.events.back(), "convert");
  EXPECT_EQ(ReadFile(dir / "target.txt"), kReflowed);
  struct stat info;
  ASSERT_EQ(::lstat((dir / "link.txt").c_str(), &info), 0);
  // The result belongs in target.txt, with the link still a link; a rename onto link.txt would
  // have replaced the link and left the old text in its target.
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(dir.List(), (Names{"letter.txt", "lette$.txt", "target.txt", "link.txt"}));
}

TEST_F(ConversionCommandsTest, ManyRunsLeaveNoFileOpenAndNoFileBehind) {
  WriteFile(dir / "empty.txt", "");
  WriteFile(dir / "existing.txt", "x");
  const int descriptors = OpenDescriptors();
  // Eight kinds of run in turn, so 40 rounds give each command every kind five times.
  for (int round = 0; round < 40; ++round) {
    for (const Command& command : kBoth) {
      ::unlink(DefaultName(command).c_str());
      window = Window();
      files = ScriptedFiles();
      switch (round % 8) {
        case 0: window.Choose(Source()); break;            // converts
        case 1: window.dialogs = {{IDCANCEL, ""}}; break;  // cancelled
        case 2: window.Choose(dir / "empty.txt"); break;   // M2
        case 3:
          window.Choose(Source());
          // Rounds 3, 19 and 35 fail the first open, rounds 11 and 27 the second.
          files.fail_source_open = round % 16 == 3 ? 1 : 2;
          break;
        case 4:
          window.Choose(Source());
          files.create_error = EACCES;
          break;  // M5
        case 5:
          window.Choose(Source());
          files.fail_detect = true;
          break;
        case 6:  // full disk
          window.Choose(Source());
          files.dest_faults = Faults{.limit = 10, .error = ENOSPC};
          break;
        case 7:  // overwrite
          // Takes the default name so that the destination dialog opens. The unlink at the top of
          // the loop clears it again for the next round, and the two after the loop clear the last
          // ones.
          WriteFile(DefaultName(command), "taken");
          window.Choose(Source(), dir / "existing.txt");
          // Yes in rounds 7, 23 and 39, No in rounds 15 and 31.
          window.answers = {IDOK, round % 16 == 7 ? IDYES : IDNO};
          break;
      }
      Run(command);
      // Stops at the first leak, because each later count would be off by it as well.
      ASSERT_EQ(OpenDescriptors(), descriptors) << command.name << " round " << round;
    }
  }
  ::unlink(DefaultName(kFormat).c_str());
  ::unlink(DefaultName(kLayout).c_str());
  EXPECT_EQ(dir.List(), (Names{"letter.txt", "empty.txt", "existing.txt"}));
}

// The source chosen as its own destination and saved by another program
// meanwhile, at each stage from the first reading to the exchange: the
// save stays exactly as it is and the user hears that the destination
// could not be written.
TEST_F(ConversionCommandsTest, ASaveMadeMeanwhileInPlaceIsLeftAsItIs) {
  enum class Stage { kBeforeDetection, kAfterDetection, kDuringConversion, kBeforeExchange };
  const std::pair<Stage, const char*> stages[] = {{Stage::kBeforeDetection, "before detection"},
                                                  {Stage::kAfterDetection, "after detection"},
                                                  {Stage::kDuringConversion, "during the conversion"},
                                                  {Stage::kBeforeExchange, "between finish and exchange"}};
  // More than a stream block, so that the conversion reads twice.
  std::string text;
  while (text.size() < 2 * kStreamBlockSize) text += "a line of the letter\n";
  for (const Command& command : kBoth) {
    for (const auto& [stage, stage_name] : stages) {
      for (Save save : kEverySave) {
        SCOPED_TRACE(std::string(command.name) + ", " + stage_name + ", " + SaveName(save));
        WriteFile(Source(), text);
        MakeOld(Source());
        WriteFile(DefaultName(command), "taken");
        std::string saved;
        // Counts the saves, so that a hook that never fires, or fires twice, is reported as such
        // and not as a fault of the command.
        int acted = 0;
        auto act = [&] {
          saved = SaveMeanwhile(save, Source());
          ++acted;
        };
        // A new object also drops the hook of the stage before, which would otherwise save a
        // second time.
        files = ScriptedFiles();
        RecordingCommitCalls calls;
        if (stage == Stage::kBeforeDetection) files.before_detect = act;
        if (stage == Stage::kAfterDetection) files.after_detect = act;
        if (stage == Stage::kDuringConversion) files.while_read = act;
        if (stage == Stage::kBeforeExchange)
          calls.Before("exchange", [&](const std::string&) {
            act();
            return true;
          });
        window = Window();
        window.Choose(Source(), Source());
        // The Yes to Q1 allows the file chosen to be replaced, yet it does not cover what another
        // program saves there afterwards.
        window.answers = {IDOK, IDYES};
        Run(command);
        ASSERT_EQ(acted, 1) << "the save never came";
        // Report gives READ for a source that changed while it was read and WRITE for a
        // destination that changed. In place the file is both, and the user must hear the second.
        EXPECT_EQ(window.events.back(), "WRITE @main");
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both long texts on a failure.
        EXPECT_TRUE(ReadFile(Source()) == saved) << "the save is gone";
        EXPECT_EQ(dir.List(), (Names{"letter.txt", std::string("lette") + command.mark + ".txt"}));
        ::unlink(DefaultName(command).c_str());
      }
    }
  }
}

}  // namespace
}  // namespace varnel
