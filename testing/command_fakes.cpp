/*
 * Plays the user and the file system for a command under test. The window methods add what was
 * shown to one events record and take their answer from the front of a queue, so answers must be
 * queued in the order the command asks. The file methods first apply a requested fault or hook and
 * otherwise hand over to the real CommandFiles.
 */
#include "testing/command_fakes.h"

#include <cerrno>
#include <filesystem>
#include <utility>

#include "commands/conversion_commands.h"
#include "destination/default_name.h"
#include "engine/detection.h"
#include "resources/resource_ids.h"
#include "testing/commit_calls_fake.h"
#include "testing/saved_meanwhile.h"

namespace varnel::testing {

int ScriptedWindow::RunFileDialog(WindowHandle owner, int template_id, std::string& path) {
  std::string name = template_id == IDD_SOURCEFILE ? "source-dialog"
                     : template_id == IDD_DESTFILE ? "dest-dialog"
                                                   : "dialog " + std::to_string(template_id);
  // Recorded before the answer is applied, so the event holds the path the dialog opened with, not
  // the one picked.
  events.push_back(name + " " + path + Owner(owner));
  if (dialogs.empty()) return IDCANCEL;
  DialogAnswer answer = dialogs.front();
  dialogs.pop_front();
  if (answer.result == IDOK) path = answer.path;
  return answer.result;
}

int ScriptedWindow::ShowMessage(WindowHandle owner, const std::string& text, const std::string& caption_text,
                                unsigned style) {
  events.push_back((describe ? describe(text, caption_text, style) : text) + Owner(owner));
  messages.push_back(text);
  if (answers.empty()) return (style & MB_YESNO) ? unscripted_question : IDOK;
  int answer = answers.front();
  answers.pop_front();
  return answer;
}

void ScriptedWindow::Choose(const std::string& source, const std::string& dest) {
  // Assignment drops answers left from an earlier script. With an empty dest only one answer is
  // queued, so a second dialog finds the deque empty and gets IDCANCEL.
  dialogs = {{IDOK, source}};
  if (!dest.empty()) dialogs.push_back({IDOK, dest});
}

std::string ScriptedWindow::Owner(WindowHandle owner) const {
  if (owner == &main_) return " @main";
  if (owner == nullptr) return " @none";
  return owner == &focus_window_ ? " @focus" : " @other";
}

void ScriptedWindow::SetCursor(StockCursor shape) {
  if (shape == IDC_WAIT) events.push_back("convert");
  cursor = shape;
}

bool ScriptedFiles::Exists(const std::string& path) {
  return !unreadable.count(path) && (taken.count(path) || CommandFiles::Exists(path));
}

int64_t ScriptedFiles::SourceLength(const std::string& path) {
  return unreadable.count(path) ? 0 : CommandFiles::SourceLength(path);
}

int ScriptedFiles::OpenSource(const std::string& path) {
  ++source_opens;
  // The count is raised first, so 1 fails the first open and the default 0 matches none; opens
  // refused for an unreadable path count too.
  if (unreadable.count(path) || source_opens == fail_source_open) {
    errno = EACCES;
    return -1;
  }
  return CommandFiles::OpenSource(path);
}

std::unique_ptr<BlockFile> ScriptedFiles::SourceFile(int fd, bool owns_fd) {
  std::unique_ptr<BlockFile> file = CommandFiles::SourceFile(fd, owns_fd);
  // The exchange empties while_read as it is handed over, so only the first source file made after
  // it is set carries the hook.
  if (while_read) file = ActingBeforeRead(std::move(file), 2, std::exchange(while_read, nullptr));
  if (!source_faults) return file;
  return std::make_unique<FaultFile>(std::move(file), *source_faults);
}

LineEnding ScriptedFiles::Detect(const std::string& path, std::unique_ptr<InputStream>& opened) {
  // A path below a regular file can never be opened: the engine's own
  // failure.
  if (fail_detect || unreadable.count(path)) return DetectLineEnding(path + "/cannot-open", opened);
  if (before_detect) before_detect();
  LineEnding found = CommandFiles::Detect(path, opened);
  if (after_detect) after_detect();
  return found;
}

DestinationStatus ScriptedFiles::BeginDestination(SafeDestination& dest, const std::string& path) {
  if (before_begin) before_begin();
  if (create_error != 0) return {DestinationFault::kCreate, create_error};
  // Made once: it installs itself on construction, and its four failures last as long as lost_
  // holds it, even if lose_written_file is cleared.
  if (lose_written_file && !lost_) {
    // Whatever would put the written file in place finds it gone.
    lost_ = std::make_shared<RecordingCommitCalls>();
    for (const char* call : {"link", "rename without replacing", "exchange", "rename"}) lost_->Fail(call, ENOENT);
  }
  return CommandFiles::BeginDestination(dest, path);
}

std::unique_ptr<BlockFile> ScriptedFiles::DestinationFile(std::unique_ptr<BlockFile> file) {
  if (!dest_faults) return file;
  return std::make_unique<FaultFile>(std::move(file), *dest_faults);
}

// Other files can link to these only because the header declares them extern; const alone would
// keep them local.
const Command kFormat{"format", CmConvertFormat, kFormatMark};
const Command kLayout{"layout", CmConvertLayout, kLayoutMark};
const Command kBoth[2] = {kFormat, kLayout};

}  // namespace varnel::testing
