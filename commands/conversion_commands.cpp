#include "commands/conversion_commands.h"

#include <cstdint>

#include "commands/default_name.h"
#include "commands/messages.h"
#include "commands/safe_destination.h"
#include "engine/conversion_result.h"
#include "engine/conversion_settings.h"
#include "engine/format_conversion.h"
#include "engine/layout_conversion.h"

namespace varnel {

namespace {

// Set at the start of every run; 1 once the default name was found free.
int16_t DefaultNameFree = 0;
// The source's length as the length check of the latest run found it.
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
    window.LastAnswer = static_cast<int16_t>(window.ShowMessage(
        window.Handle(), kOverwriteQuestionText, kFileExistsCaption, MB_ICONQUESTION | MB_YESNO));
  }
  return window.LastAnswer == -1 || window.LastAnswer == IDYES;
}

// Makes the destination's new file into State.DestStream; when it cannot,
// says so and closes the source. True when the run goes on.
bool CreateDestination(CommandWindow& window, CommandFiles& files, SafeDestination& dest) {
  if (files.BeginDestination(dest, window.DestPath, State.DestStream).ok()) return true;
  ShowError(window, kCannotCreateText);
  CloseSlot(State.SourceStream);
  CloseSlot(State.DestStream);
  return false;
}

// Runs engine over the two filled slots, then keeps the destination only
// when everything was read and written; otherwise the user hears why.
void Convert(CommandWindow& window, SafeDestination& dest,
             ConversionResult (*engine)(ConversionUi&, InputStream&, OutputStream&)) {
  ConversionResult result = engine(window.Ui(), *State.SourceStream, *State.DestStream);
  // A source that another program shortened while we read it would give
  // a destination that looks complete but lacks its end.
  if (result.ok() && State.SourceStream->position() < static_cast<uint64_t>(SourceLength))
    result = {IoFault::kRead, EIO};
  CloseSlot(State.SourceStream);
  CloseSlot(State.DestStream);
  if (!result.ok()) {
    dest.Abandon();
    ShowError(window, result.fault == IoFault::kRead ? kReadFailedText : kWriteFailedText);
    return;
  }
  if (!dest.Commit().ok()) ShowError(window, kWriteFailedText);
}

// Only a Yes to the overwrite question lets an existing file go; a file
// that turns up unasked is kept.
SafeDestination::Existing ExistingFile(const CommandWindow& window) {
  return window.LastAnswer == IDYES ? SafeDestination::Existing::kReplace : SafeDestination::Existing::kKeep;
}

}  // namespace

void CmConvertFormat(CommandWindow& window, CommandFiles& files) {
  if (!ChooseFiles(window, files, kFormatMark)) return;

  // Prove the source readable, then make the destination's new file.
  State.SourceStream = files.OpenSource(window.SourcePath);
  if (!State.SourceStream) {
    ShowError(window, kFormatSourceOpenText);
    return;
  }
  SafeDestination dest(ExistingFile(window));
  if (!CreateDestination(window, files, dest)) return;
  CloseSlot(State.SourceStream);

  State.DetectedEnding = files.Detect(window.Ui(), window.SourcePath);
  if (!State.SourceStream) {
    // Detection has told the user; the unfinished destination goes.
    CloseSlot(State.DestStream);
    dest.Abandon();
    return;
  }
  CloseSlot(State.SourceStream);
  State.SourceStream = files.OpenSource(window.SourcePath);
  if (!State.SourceStream) {
    CloseSlot(State.DestStream);
    dest.Abandon();
    ShowError(window, kFormatSourceOpenText);
    return;
  }

  if (Options.DosUnix == 1) {
    Convert(window, dest, ConvertUnix);
  } else {
    Convert(window, dest, ConvertMac);
  }
}

void CmConvertLayout(CommandWindow& window, CommandFiles& files) {
  if (!ChooseFiles(window, files, kLayoutMark)) return;

  State.DetectedEnding = files.Detect(window.Ui(), window.SourcePath);
  if (!State.SourceStream) return;  // detection has told the user
  CloseSlot(State.SourceStream);
  State.SourceStream = files.OpenSource(window.SourcePath);
  if (!State.SourceStream) {
    ShowError(window, kLayoutSourceOpenText);
    return;
  }

  SafeDestination dest(ExistingFile(window));
  if (!CreateDestination(window, files, dest)) return;
  Convert(window, dest, ConvertLayout);
}

void CmConvertFormat(CommandWindow& window) { CmConvertFormat(window, RealCommandFiles()); }

void CmConvertLayout(CommandWindow& window) { CmConvertLayout(window, RealCommandFiles()); }

}  // namespace varnel
