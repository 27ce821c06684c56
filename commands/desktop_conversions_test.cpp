#include "commands/desktop_conversions.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_files.h"
#include "commands/conversion_state.h"
#include "engine/format_conversion.h"
#include "testing/recording_ui.h"
#include "testing/test_files.h"
#include "testing/test_support.h"

namespace varnel {
namespace {

using testing::RecordingUi;

constexpr char kCannotOpenMessage[] =
    "message File Error ...|\n  Unable to open source file.\n\n        Operation aborted.|0x10";

// What a conversion run through the window gave: the bytes and the calls.
struct Busy {
  std::string bytes;
  ConversionResult result;
};

template <typename Convert>
Busy RunBusy(Convert convert, const std::string& text, RecordingUi& ui, testing::Faults write = {}) {
  auto in = testing::MemoryInput(text);
  auto sink = std::make_shared<testing::MemoryFile::Shared>();
  OutputStream out(std::make_unique<testing::MemoryFile>(sink, 1 << 20, write));
  Busy run;
  run.result = convert(ui, *in, out);
  EXPECT_FALSE(in->is_open());
  EXPECT_FALSE(out.is_open());
  run.bytes = sink->data;
  return run;
}

// Detection as the desktop runs it opens the source into the run state's
// slot, and says so when it cannot: a file it cannot open and UTF-32 text
// alike.
TEST(DesktopDetectionTest, FillsTheSlotOrTellsTheUser) {
  testing::TempDir dir;
  testing::WriteFile(dir / "detect.txt", "ab\r\ncd");
  testing::WriteFile(dir / "wide.txt", std::string("\xFF\xFE\0\0\r\0\0\0\n\0\0\0", 12));
  testing::WriteFile(dir / "wide-be.txt", std::string("\0\0\xFE\xFF\0\0\0\n", 8));
  const struct {
    std::string path;
    LineEnding kind;
    bool told;
  } cases[] = {
      {dir / "detect.txt", LE_CRLF, false},
      {"/nonexistent/varnel.txt", LE_NONE, true},
      {dir / "wide.txt", LE_NONE, true},
      {dir / "wide-be.txt", LE_NONE, true},
  };
  for (const auto& c : cases) {
    RecordingUi ui;
    EXPECT_EQ(DetectLineEnding(ui, RealCommandFiles(), c.path), c.kind) << c.path;
    EXPECT_EQ(static_cast<bool>(State.SourceStream), !c.told) << c.path;
    if (c.told) {
      ASSERT_EQ(ui.calls.size(), 1u) << c.path;
      EXPECT_EQ(ui.calls[0], kCannotOpenMessage);
    } else {
      EXPECT_TRUE(ui.calls.empty()) << c.path;
      EXPECT_EQ(State.SourceStream->Read(), 'c');
    }
    CloseSlot(State.SourceStream);
  }
}

// The cursor and caption frame every conversion: the wait cursor and the
// conversion's caption, then the arrow and the program's name.
TEST(DesktopConversionsTest, FrameSetsCursorAndCaptionsInOrder) {
  using Convert = ConversionResult (*)(ConversionUi&, InputStream&, OutputStream&, TextUnits);
  struct Frame {
    Convert convert;
    LineEnding kind;
    const char* caption;
  };
  const Frame frames[] = {
      {ConvertUnix, LE_CRLF, "Converting To UNIX ..."},
      {ConvertUnix, LE_LF, "Converting To DOS ..."},
      {ConvertUnix, LE_CR, "Converting To DOS ..."},
      {ConvertUnix, LE_NONE, "Converting To DOS ..."},
      {ConvertMac, LE_CRLF, "Converting To MAC ..."},
      {ConvertMac, LE_CR, "Converting To DOS ..."},
      {ConvertMac, LE_LF, "Converting To DOS ..."},
      {ConvertMac, LE_NONE, "Converting To DOS ..."},
      {ConvertLayout, LE_CRLF, "Processing ... Please Wait !"},
  };
  for (const Frame& f : frames) {
    RecordingUi ui;
    State.DetectedEnding = f.kind;
    auto convert = [&](ConversionUi& u, InputStream& in, OutputStream& out) {
      return f.convert(u, in, out, TextUnits::kBytes);
    };
    EXPECT_TRUE(RunBusy(convert, "x\r\n", ui).result.ok());
    const std::vector<std::string> expected = {"cursor wait", std::string("caption ") + f.caption, "cursor arrow",
                                               "caption Varnel for Windows"};
    EXPECT_EQ(ui.calls, expected);
  }
  // A failed write ends the conversion in the same frame.
  RecordingUi ui;
  State.DetectedEnding = LE_CRLF;
  auto mac = [](ConversionUi& u, InputStream& in, OutputStream& out) { return ConvertMac(u, in, out); };
  Busy failed = RunBusy(mac, std::string(1000, 'a'), ui, testing::Faults{.limit = 10, .error = ENOSPC});
  EXPECT_EQ(failed.result.error, ENOSPC);
  EXPECT_EQ(ui.calls.back(), "caption Varnel for Windows");
}

// The desktop's conversions take the kind from the run state and the
// layout's options from the desktop's options.
TEST(DesktopConversionsTest, NamesReadTheRunStateAndTheOptions) {
  RecordingUi ui;
  auto unix = [](ConversionUi& u, InputStream& in, OutputStream& out) { return ConvertUnix(u, in, out); };
  auto mac = [](ConversionUi& u, InputStream& in, OutputStream& out) { return ConvertMac(u, in, out); };
  auto layout = [](ConversionUi& u, InputStream& in, OutputStream& out) { return ConvertLayout(u, in, out); };
  State.DetectedEnding = LE_LF;
  EXPECT_EQ(RunBusy(unix, "a\nb", ui).bytes, "a\r\nb");
  State.DetectedEnding = LE_CR;
  EXPECT_EQ(RunBusy(mac, "a\rb", ui).bytes, "a\r\nb");
  Options = ConversionOptions{0, 1, 0, 1, 0};
  EXPECT_EQ(RunBusy(layout, "a\r\rb", ui).bytes, "a  b");
  Options = ConversionOptions{};
  State.DetectedEnding = LE_CRLF;
}

}  // namespace
}  // namespace varnel
