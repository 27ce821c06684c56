#include "commands/conversion_commands.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

#include "destination/conversion_road.h"
#include "commands/conversion_state.h"
#include "destination/default_name.h"
#include "commands/desktop_conversions.h"
#include "commands/messages.h"
#include "engine/conversion_result.h"
#include "engine/text_units.h"

namespace varnel {

namespace {

// Set at the start of every run; 1 once the default name was found free.
int16_t DefaultNameFree = 0;
// The source's length as the length check of the latest run found it
// (-1: a file whose size is no length, read to its end).
int64_t SourceLength = 0;

void ShowError(CommandWindow& window, const char* text) {
  window.ShowMessage(window.Handle(), text, kFileErrorCaption, MB_ICONHAND);
}

// Steps shared by both commands: the source, the destination name and
// the checks before anything is written. True when the run goes on.
bool ChooseFiles(CommandWindow& window, CommandFiles& files, char mark) {
  window.LastAnswer = -1;
  DefaultNameFree = 0;

  window.SourcePath = "*.*";
  window.DialogResult = static_cast<int16_t>(window.RunFileDialog(window.Handle(), IDD_SOURCEFILE, window.SourcePath));
  if (window.DialogResult != IDOK) return false;

  window.DestPath = DefaultDestinationName(window.SourcePath, mark);
  if (files.Exists(window.DestPath)) {
    window.ShowMessage(window.GetFocus(), kDefaultNameInUseText, kFileExistsCaption, MB_ICONASTERISK);
  } else {
    DefaultNameFree = 1;
  }

  if (DefaultNameFree == 0) {
    window.DestPath = "*.TXT";
    window.DialogResult = static_cast<int16_t>(window.RunFileDialog(window.Handle(), IDD_DESTFILE, window.DestPath));
  }
  if (window.DialogResult != IDOK && DefaultNameFree != 1) return false;

  SourceLength = files.SourceLength(window.SourcePath);
  if (SourceLength == 0) {
    ShowError(window, kSourceUnusableText);
    return false;
  }

  if (files.Exists(window.DestPath)) {
    window.LastAnswer = static_cast<int16_t>(
        window.ShowMessage(window.Handle(), kOverwriteQuestionText, kFileExistsCaption, MB_ICONQUESTION | MB_YESNO));
  }
  return window.LastAnswer == -1 || window.LastAnswer == IDYES;
}

// The conversion of the chosen files. Only a Yes to the overwrite
// question lets an existing file go; a file that turns up unasked is kept.
// Opening the destination never waits: the window must stay responsive.
ConversionRequest Request(CommandWindow& window, CommandFiles& files) {
  ConversionRequest request;
  request.source = FileRef::Path(window.SourcePath);
  request.destination = FileRef::Path(window.DestPath);
  request.replace = window.LastAnswer == IDYES;
  request.in_place = std::filesystem::path(window.SourcePath).lexically_normal() ==
                     std::filesystem::path(window.DestPath).lexically_normal();
  request.may_wait = false;
  request.files = &files;
  return request;
}

// What the user hears of a run that stopped; open_text is the command's
// own wording of a source it cannot open.
void Report(CommandWindow& window, const ConversionOutcome& outcome, const char* open_text) {
  switch (outcome.stage) {
    case RoadStage::kNone:
    case RoadStage::kPrepare:  // detection has told the user
      return;
    case RoadStage::kSourceOpen:
    case RoadStage::kSourceReopen: ShowError(window, open_text); return;
    case RoadStage::kDestination:
    case RoadStage::kSameFile: ShowError(window, kCannotCreateText); return;
    case RoadStage::kRead:
    case RoadStage::kShrank:
    case RoadStage::kChangedWhileRead: ShowError(window, kReadFailedText); return;
    case RoadStage::kWrite:
    case RoadStage::kCommit:
    case RoadStage::kChanged: ShowError(window, kWriteFailedText); return;
  }
}

}  // namespace

void CmConvertFormat(CommandWindow& window, CommandFiles& files) {
  if (!ChooseFiles(window, files, kFormatMark)) return;

  // The road proves the source readable and makes the destination's new
  // file before detection reads the source.
  ConversionRequest request = Request(window, files);
  request.prepare = [&] {
    State.DetectedEnding = DetectLineEnding(window.Ui(), files, window.SourcePath);
    if (!State.SourceStream) return false;  // detection has told the user
    CloseSlot(State.SourceStream);
    return true;
  };
  request.engine = [&](InputStream& source, OutputStream& dest) {
    const TextUnits units = PeekUnits(source);
    if (Options.DosUnix == 1) return ConvertUnix(window.Ui(), source, dest, units);
    return ConvertMac(window.Ui(), source, dest, units);
  };
  Report(window, RunConversion(request), kFormatSourceOpenText);
}

void CmConvertLayout(CommandWindow& window, CommandFiles& files) {
  if (!ChooseFiles(window, files, kLayoutMark)) return;

  // The file detection reads is the one converted: taken before it reads.
  struct stat found;
  const bool seen = ::stat(window.SourcePath.c_str(), &found) == 0;
  State.DetectedEnding = DetectLineEnding(window.Ui(), files, window.SourcePath);
  if (!State.SourceStream) return;  // detection has told the user
  CloseSlot(State.SourceStream);

  ConversionRequest request = Request(window, files);
  if (seen) request.source_found = found;
  request.engine = [&](InputStream& source, OutputStream& dest) {
    return ConvertLayout(window.Ui(), source, dest, PeekUnits(source));
  };
  Report(window, RunConversion(request), kLayoutSourceOpenText);
}

void CmConvertFormat(CommandWindow& window) { CmConvertFormat(window, RealCommandFiles()); }

void CmConvertLayout(CommandWindow& window) { CmConvertLayout(window, RealCommandFiles()); }

}  // namespace varnel
