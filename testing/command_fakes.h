#ifndef VARNEL_TESTING_COMMAND_FAKES_H_
#define VARNEL_TESTING_COMMAND_FAKES_H_

// A scripted main window and a file system with faults on request, for the
// tests of the desktop's commands.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/command_files.h"
#include "commands/command_window.h"
#include "commands/conversion_ui.h"
#include "testing/fault_file.h"

namespace varnel::testing {

// The main window with scripted dialogs and message boxes. Everything the
// user is shown lands in `events`: "source-dialog *.* @main", "M1 @focus",
// "convert" when an engine starts, and so on; the texts of the messages
// also land in `messages`.
class ScriptedWindow : public CommandWindow, private ConversionUi {
 public:
  struct DialogAnswer {
    int result;
    std::string path;
  };
  // Names a message in `events`; without it the message's text.
  using Describer = std::function<std::string(const std::string& text, const std::string& caption, unsigned style)>;

  WindowHandle Handle() const override { return &main_; }
  WindowHandle GetFocus() const override { return no_focus ? nullptr : &focus_window_; }
  ConversionUi& Ui() override { return *this; }
  int RunFileDialog(WindowHandle owner, int template_id, std::string& path) override;
  int ShowMessage(WindowHandle owner, const std::string& text, const std::string& caption, unsigned style) override;

  // Picks source in the source dialog; then the destination dialog, if it
  // comes, answers with dest (Cancel when dest is empty).
  void Choose(const std::string& source, const std::string& dest = "");

  std::deque<DialogAnswer> dialogs;  // none left: Cancel
  std::deque<int> answers;           // none left: OK, or unscripted_question to a question
  int unscripted_question = IDNO;
  Describer describe;
  std::vector<std::string> events;
  std::vector<std::string> messages;
  bool no_focus = false;  // no window has the keyboard focus
  std::string caption = "Varnel for Windows";
  StockCursor cursor = IDC_ARROW;

 private:
  std::string Owner(WindowHandle owner) const;

  // The engine's side, on the same record.
  void SetWindowText(const std::string& text) override { caption = text; }
  void SetCursor(StockCursor shape) override;
  int ShowMessage(const std::string& text, const std::string& caption_text, unsigned style) override {
    return ShowMessage(&main_, text, caption_text, style);
  }

  char main_ = 0;
  char focus_window_ = 0;
};

// The real file system with faults and hooks on request, for what
// permission bits cannot show under root and for changes and failures in
// the middle of a run.
class ScriptedFiles : public CommandFiles {
 public:
  bool Exists(const std::string& path) override;
  int64_t SourceLength(const std::string& path) override;
  int OpenSource(const std::string& path) override;
  std::unique_ptr<BlockFile> SourceFile(int fd, bool owns_fd) override;
  LineEnding Detect(const std::string& path, std::unique_ptr<InputStream>& opened) override;
  DestinationStatus BeginDestination(SafeDestination& dest, const std::string& path) override;
  std::unique_ptr<BlockFile> DestinationFile(std::unique_ptr<BlockFile> file) override;

  std::set<std::string> unreadable;  // cannot be seen, measured or opened
  std::set<std::string> taken;       // names that count as in use
  int source_opens = 0;
  int fail_source_open = 0;        // which open of the source fails, 1 for the first
  bool fail_detect = false;        // detection cannot open the source
  int create_error = 0;            // the destination cannot be made, with this errno
  bool lose_written_file = false;  // the written file vanishes before it is put in place
  std::optional<Faults> source_faults;
  std::optional<Faults> dest_faults;
  std::function<void()> before_detect;
  std::function<void()> after_detect;
  // Runs once, before the second read of a conversion's source.
  std::function<void()> while_read;
  std::function<void()> before_begin;

 private:
  // The commit's calls failing, while lose_written_file has them so.
  std::shared_ptr<class RecordingCommitCalls> lost_;
};

// One of the two commands, with what differs between them.
struct Command {
  const char* name;
  void (*run)(CommandWindow&, CommandFiles&);
  char mark;
};
extern const Command kFormat;
extern const Command kLayout;
extern const Command kBoth[2];

}  // namespace varnel::testing

#endif  // VARNEL_TESTING_COMMAND_FAKES_H_
