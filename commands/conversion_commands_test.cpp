#include "commands/conversion_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/test_files.h"
#include "engine/conversion_settings.h"
#include "engine/detection.h"

namespace varnel {
namespace {

using testing::ModeOf;
using testing::OpenDescriptors;
using testing::ReadFile;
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
  unsigned style;
};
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

std::string Describe(const std::string& text, const std::string& caption, unsigned style) {
  for (const KnownMessage& known : kKnownMessages)
    if (text == known.text && caption == known.caption && style == known.style) return known.id;
  return "unknown message [" + caption + "|" + text + "|" + std::to_string(style) + "]";
}

// The main window with scripted dialogs and message boxes. Everything the
// user is shown lands in `events`: "source-dialog *.*", "M1 @focus",
// "convert" when an engine starts, and so on.
class ScriptedWindow : public CommandWindow, private ConversionUi {
 public:
  struct DialogAnswer {
    int result;
    std::string path;
  };

  WindowHandle Handle() const override { return &main_; }
  WindowHandle GetFocus() const override { return no_focus ? nullptr : &focus_window_; }
  ConversionUi& Ui() override { return *this; }

  int RunFileDialog(WindowHandle owner, int template_id, std::string& path) override {
    std::string name = template_id == IDD_SOURCEFILE ? "source-dialog"
                       : template_id == IDD_DESTFILE ? "dest-dialog"
                                                     : "dialog " + std::to_string(template_id);
    events.push_back(name + " " + path + Owner(owner));
    if (dialogs.empty()) return IDCANCEL;
    DialogAnswer answer = dialogs.front();
    dialogs.pop_front();
    if (answer.result == IDOK) path = answer.path;
    return answer.result;
  }

  int ShowMessage(WindowHandle owner, const std::string& text, const std::string& caption,
                  unsigned style) override {
    events.push_back(Describe(text, caption, style) + Owner(owner));
    if (answers.empty()) return (style & MB_YESNO) ? IDNO : IDOK;
    int answer = answers.front();
    answers.pop_front();
    return answer;
  }

  // Picks file in the source dialog; then the destination dialog, if it
  // comes, answers with dest (Cancel when dest is empty).
  void Choose(const std::string& source, const std::string& dest = "") {
    dialogs = {{IDOK, source}};
    if (!dest.empty()) dialogs.push_back({IDOK, dest});
  }

  std::deque<DialogAnswer> dialogs;
  std::deque<int> answers;
  Events events;
  bool no_focus = false;  // no window has the keyboard focus
  std::string caption = "Varnel for Windows";
  StockCursor cursor = IDC_ARROW;

 private:
  std::string Owner(WindowHandle owner) const {
    if (owner == &main_) return " @main";
    if (owner == nullptr) return " @none";
    return owner == &focus_window_ ? " @focus" : " @other";
  }

  // The engine's side, on the same record.
  void SetWindowText(const std::string& text) override { caption = text; }
  void SetCursor(StockCursor shape) override {
    if (shape == IDC_WAIT) events.push_back("convert");
    cursor = shape;
  }
  int ShowMessage(const std::string& text, const std::string& caption_text, unsigned style) override {
    return ShowMessage(&main_, text, caption_text, style);
  }

  char main_ = 0;
  char focus_window_ = 0;
};

// A block file that fails with `error` once `limit` bytes have passed.
class FailingFile : public BlockFile {
 public:
  FailingFile(std::unique_ptr<BlockFile> inner, size_t limit, int error)
      : inner_(std::move(inner)), limit_(limit), error_(error) {}
  long ReadBlock(uint8_t* buffer, size_t n) override {
    if (moved_ >= limit_) return Fail();
    long got = inner_->ReadBlock(buffer, std::min(n, limit_ - moved_));
    if (got > 0) moved_ += static_cast<size_t>(got);
    return got;
  }
  long WriteBlock(const uint8_t* data, size_t n) override {
    if (moved_ >= limit_) return Fail();
    long put = inner_->WriteBlock(data, std::min(n, limit_ - moved_));
    if (put > 0) moved_ += static_cast<size_t>(put);
    return put;
  }
  int Close() override { return inner_->Close(); }

 private:
  long Fail() {
    errno = error_;
    return -1;
  }
  std::unique_ptr<BlockFile> inner_;
  size_t limit_;
  int error_;
  size_t moved_ = 0;
};

// The real file system with faults on request, for what permission bits
// cannot show under root and for failures in the middle of a run.
class ScriptedFiles : public CommandFiles {
 public:
  bool Exists(const std::string& path) override {
    return !unreadable.count(path) && CommandFiles::Exists(path);
  }
  int64_t SourceLength(const std::string& path) override {
    return unreadable.count(path) ? 0 : CommandFiles::SourceLength(path);
  }
  int OpenSource(const std::string& path) override {
    ++source_opens;
    if (unreadable.count(path) || source_opens == fail_source_open) {
      errno = EACCES;
      return -1;
    }
    return CommandFiles::OpenSource(path);
  }
  std::unique_ptr<BlockFile> SourceFile(int fd, bool owns_fd) override {
    std::unique_ptr<BlockFile> file = CommandFiles::SourceFile(fd, owns_fd);
    if (read_fails_after == SIZE_MAX) return file;
    return std::make_unique<FailingFile>(std::move(file), read_fails_after, EIO);
  }
  LineEnding Detect(ConversionUi& ui, const std::string& path) override {
    // A path below a regular file can never be opened: the engine's own
    // failure, message included.
    if (fail_detect || unreadable.count(path)) return DetectLineEnding(ui, path + "/cannot-open");
    return CommandFiles::Detect(ui, path);
  }
  DestinationStatus BeginDestination(SafeDestination& dest, const std::string& path) override {
    if (create_error != 0) return {DestinationFault::kCreate, create_error};
    // The written file gets a name, so that it can vanish before it is put
    // in place.
    if (lose_written_file) dest.set_staging(SafeDestination::Staging::kHidden);
    DestinationStatus begun = CommandFiles::BeginDestination(dest, path);
    if (lose_written_file) {
      for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        if (entry.path().filename().string().find(".varnel-") != std::string::npos)
          std::filesystem::remove(entry.path());
    }
    return begun;
  }
  std::unique_ptr<BlockFile> DestinationFile(std::unique_ptr<BlockFile> file) override {
    if (write_fails_after == SIZE_MAX) return file;
    return std::make_unique<FailingFile>(std::move(file), write_fails_after, ENOSPC);
  }

  std::set<std::string> unreadable;
  int source_opens = 0;
  int fail_source_open = 0;  // which open of the source fails, 1 for the first
  bool fail_detect = false;
  int create_error = 0;
  bool lose_written_file = false;
  size_t read_fails_after = SIZE_MAX;
  size_t write_fails_after = SIZE_MAX;
};

// One of the two commands, with what differs between them.
struct Command {
  const char* name;
  void (*run)(CommandWindow&, CommandFiles&);
  char mark;
};
const Command kFormat{"format", CmConvertFormat, '_'};
const Command kLayout{"layout", CmConvertLayout, '$'};
const Command kBoth[] = {kFormat, kLayout};

// A Unix text and what each command makes of it under the default options.
const std::string kUnixText = "first line\nsecond  line\n\nlast\n";
const std::string kAsDos = "first line\r\nsecond  line\r\n\r\nlast\r\n";
const std::string kReflowed = "first line second line\r\n\r\nlast ";

std::string Converted(const Command& command) { return command.mark == '_' ? kAsDos : kReflowed; }

class ConversionCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options = ConversionOptions{};
    WriteFile(dir / "letter.txt", kUnixText);
  }
  void TearDown() override {
    Options = ConversionOptions{};
    EXPECT_FALSE(State.SourceStream) << "source slot left filled";
    EXPECT_FALSE(State.DestStream) << "destination slot left filled";
  }

  std::string Source() const { return dir / "letter.txt"; }
  std::string DefaultName(const Command& command) const {
    return dir / (std::string("lette") + command.mark + ".txt");
  }
  void Run(const Command& command) { command.run(window, files); }

  TempDir dir;
  ScriptedWindow window;
  ScriptedFiles files;
};

TEST_F(ConversionCommandsTest, DefaultNameFreeConvertsWithoutAQuestion) {
  for (const Command& command : kBoth) {
    SCOPED_TRACE(command.name);
    window = ScriptedWindow();
    window.Choose(Source());
    Run(command);
    EXPECT_EQ(window.events, (Events{"source-dialog *.* @main", "convert"}));
    EXPECT_EQ(ReadFile(DefaultName(command)), Converted(command));
    EXPECT_EQ(ReadFile(Source()), kUnixText);
    EXPECT_EQ(window.DestPath, DefaultName(command));
    EXPECT_EQ(window.LastAnswer, -1);
    EXPECT_EQ(window.DialogResult, IDOK);
    EXPECT_EQ(window.caption, "Varnel for Windows");
    EXPECT_EQ(window.cursor, IDC_ARROW);
  }
  EXPECT_EQ(dir.List(), (Names{"letter.txt", "lette_.txt", "lette$.txt"}));
}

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
    WriteFile(Source(), c.source);
    ::unlink(DefaultName(kFormat).c_str());
    window.Choose(Source());
    Run(kFormat);
    EXPECT_EQ(ReadFile(DefaultName(kFormat)), c.expected) << c.dos_unix << c.dos_mac;
  }
}

TEST_F(ConversionCommandsTest, CancelInTheSourceDialogTouchesNothing) {
  for (const Command& command : kBoth) {
    window = ScriptedWindow();
    window.dialogs = {{IDCANCEL, "ignored"}};
    Run(command);
    EXPECT_EQ(window.events, (Events{"source-dialog *.* @main"})) << command.name;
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
    window = ScriptedWindow();
    window.Choose(Source());
    Run(command);
    EXPECT_EQ(window.events, (Events{"source-dialog *.* @main", "M1 @focus", "dest-dialog *.TXT @main"}));
    EXPECT_EQ(window.DestPath, "*.TXT");
    // A free name there: converted into it, the default name untouched.
    window = ScriptedWindow();
    window.no_focus = true;
    window.Choose(Source(), dir / (std::string("other") + command.mark));
    Run(command);
    EXPECT_EQ(window.events,
              (Events{"source-dialog *.* @main", "M1 @none", "dest-dialog *.TXT @main", "convert"}));
    EXPECT_EQ(ReadFile(dir / (std::string("other") + command.mark)), Converted(command));
    EXPECT_EQ(ReadFile(DefaultName(command)), "taken");
  }
  EXPECT_EQ(dir.List(), (Names{"letter.txt", "lette_.txt", "lette$.txt", "other_", "other$"}));
}

TEST_F(ConversionCommandsTest, SourceNamedLikeItsDefaultNameAsksForAnother) {
  WriteFile(dir / "lette_.txt", kUnixText);
  window.Choose(dir / "lette_.txt", dir / "out.txt");
  Run(kFormat);
  EXPECT_EQ(window.events, (Events{"source-dialog *.* @main", "M1 @focus", "dest-dialog *.TXT @main", "convert"}));
  EXPECT_EQ(ReadFile(dir / "out.txt"), kAsDos);
  EXPECT_EQ(ReadFile(dir / "lette_.txt"), kUnixText);
}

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
  files.unreadable = {dir / "secret.txt"};
  const Names before = dir.List();
  for (const Command& command : kBoth) {
    for (const char* name : {"missing.txt", "empty.txt", "folder.d", "secret.txt"}) {
      SCOPED_TRACE(std::string(command.name) + " " + name);
      window = ScriptedWindow();
      window.Choose(dir / name);
      Run(command);
      EXPECT_EQ(window.events, (Events{"source-dialog *.* @main", "M2 @main"}));
      EXPECT_EQ(dir.List(), before);
    }
  }
}

TEST_F(ConversionCommandsTest, MissingSourceAfterTheDestinationDialog) {
  WriteFile(dir / "ghos_.txt", "taken");
  window.Choose(dir / "ghost.txt", dir / "out.txt");
  Run(kFormat);
  EXPECT_EQ(window.events,
            (Events{"source-dialog *.* @main", "M1 @focus", "dest-dialog *.TXT @main", "M2 @main"}));
  EXPECT_EQ(dir.List(), (Names{"letter.txt", "ghos_.txt"}));
}

TEST_F(ConversionCommandsTest, OverwriteQuestionAnsweredBothWays) {
  for (const Command& command : kBoth) {
    SCOPED_TRACE(command.name);
    WriteFile(DefaultName(command), "taken");
    WriteFile(dir / "existing.txt", "keep me");
    ASSERT_EQ(::chmod((dir / "existing.txt").c_str(), 0604), 0);
    const Events asked{"source-dialog *.* @main", "M1 @focus", "dest-dialog *.TXT @main", "Q1 @main"};

    window = ScriptedWindow();
    window.Choose(Source(), dir / "existing.txt");
    window.answers = {IDOK, IDNO};
    Run(command);
    EXPECT_EQ(window.events, asked);
    EXPECT_EQ(window.LastAnswer, IDNO);
    EXPECT_EQ(ReadFile(dir / "existing.txt"), "keep me");

    window = ScriptedWindow();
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
    WriteFile(DefaultName(command), "taken");
    window = ScriptedWindow();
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
    const std::string fresh = ReadFile(DefaultName(command));
    window.Choose(Source(), Source());  // the default name now exists
    window.answers = {IDOK, IDYES};
    Run(command);
    EXPECT_EQ(ReadFile(Source()), fresh);
    EXPECT_NE(fresh, text);
  }
}

TEST_F(ConversionCommandsTest, SourceThatCannotBeOpenedToConvert) {
  struct Case {
    const Command* command;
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
    window = ScriptedWindow();
    files = ScriptedFiles();
    files.fail_source_open = c.failing_open;
    State.DetectedEnding = LE_NONE;
    int descriptors = OpenDescriptors();
    window.Choose(Source());
    c.command->run(window, files);
    EXPECT_EQ(window.events, c.shown);
    EXPECT_EQ(dir.List(), (Names{"letter.txt"}));
    EXPECT_EQ(OpenDescriptors(), descriptors);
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
    int seam_error;  // 0: the real file system refuses
    bool asked;      // the name exists, so Q1 comes first
  } cases[] = {
      {dir / "missing/out.txt", 0, false},
      {dir / "folder", 0, false},               // a folder is no existing file
      {dir / "readonly/out.txt", EACCES, false},  // a directory we may not write
      {dir / "lette_.txt", EROFS, true},          // an existing file we may not write
  };
  const Names before = dir.List();
  for (const Command& command : kBoth) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command.name) + " " + c.dest);
      window = ScriptedWindow();
      files = ScriptedFiles();
      files.create_error = c.seam_error;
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
    window = ScriptedWindow();
    files = ScriptedFiles();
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
      window = ScriptedWindow();
      files = ScriptedFiles();
      files.read_fails_after = c.read_after;
      files.write_fails_after = c.write_after;
      window.Choose(Source(), dir / "old.txt");
      window.answers = {IDOK, IDYES};
      int descriptors = OpenDescriptors();
      Run(command);
      EXPECT_EQ(window.events, (Events{"source-dialog *.* @main", "M1 @focus", "dest-dialog *.TXT @main",
                                       "Q1 @main", "convert", std::string(c.message) + " @main"}));
      EXPECT_EQ(ReadFile(dir / "old.txt"), "the old content");
      EXPECT_EQ(window.caption, "Varnel for Windows");
      EXPECT_EQ(OpenDescriptors(), descriptors);
      // A new destination is not left half written either.
      window = ScriptedWindow();
      window.Choose(Source(), dir / "new.txt");
      Run(command);
      EXPECT_EQ(window.events.back(), std::string(c.message) + " @main");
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
    window = ScriptedWindow();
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
    if (::access(c.device, W_OK) != 0) continue;
    window = ScriptedWindow();
    window.Choose(Source(), c.device);
    window.answers = {IDOK, IDYES};
    Run(kFormat);
    Events shown{"source-dialog *.* @main", "M1 @focus", "dest-dialog *.TXT @main"};
    shown.insert(shown.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(window.events, shown);
    struct stat info;
    ASSERT_EQ(::stat(c.device, &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  }
  EXPECT_EQ(dir.List(), (Names{"letter.txt", "lette_.txt"}));
}

TEST_F(ConversionCommandsTest, SymbolicLinkAsDestination) {
  WriteFile(DefaultName(kLayout), "taken");
  WriteFile(dir / "target.txt", "old");
  ASSERT_EQ(::symlink("target.txt", (dir / "link.txt").c_str()), 0);
  window.Choose(Source(), dir / "link.txt");
  window.answers = {IDOK, IDYES};
  Run(kLayout);
  EXPECT_EQ(window.events.back(), "convert");
  EXPECT_EQ(ReadFile(dir / "target.txt"), kReflowed);
  struct stat info;
  ASSERT_EQ(::lstat((dir / "link.txt").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(dir.List(), (Names{"letter.txt", "lette$.txt", "target.txt", "link.txt"}));
}

TEST_F(ConversionCommandsTest, ManyRunsLeaveNoFileOpenAndNoFileBehind) {
  WriteFile(dir / "empty.txt", "");
  WriteFile(dir / "existing.txt", "x");
  const int descriptors = OpenDescriptors();
  for (int round = 0; round < 40; ++round) {
    for (const Command& command : kBoth) {
      ::unlink(DefaultName(command).c_str());
      window = ScriptedWindow();
      files = ScriptedFiles();
      switch (round % 8) {
        case 0: window.Choose(Source()); break;                                      // converts
        case 1: window.dialogs = {{IDCANCEL, ""}}; break;                            // cancelled
        case 2: window.Choose(dir / "empty.txt"); break;                             // M2
        case 3: window.Choose(Source()); files.fail_source_open = round % 16 == 3 ? 1 : 2; break;
        case 4: window.Choose(Source()); files.create_error = EACCES; break;         // M5
        case 5: window.Choose(Source()); files.fail_detect = true; break;
        case 6: window.Choose(Source()); files.write_fails_after = 10; break;        // full disk
        case 7:                                                                       // overwrite
          WriteFile(DefaultName(command), "taken");
          window.Choose(Source(), dir / "existing.txt");
          window.answers = {IDOK, round % 16 == 7 ? IDYES : IDNO};
          break;
      }
      Run(command);
      ASSERT_EQ(OpenDescriptors(), descriptors) << command.name << " round " << round;
    }
  }
  ::unlink(DefaultName(kFormat).c_str());
  ::unlink(DefaultName(kLayout).c_str());
  EXPECT_EQ(dir.List(), (Names{"letter.txt", "empty.txt", "existing.txt"}));
}

}  // namespace
}  // namespace varnel
