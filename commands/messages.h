#ifndef VARNEL_COMMANDS_MESSAGES_H_
#define VARNEL_COMMANDS_MESSAGES_H_

#include "engine/detection.h"

namespace varnel {

// The conversion commands' message texts and captions, blanks and line
// feeds as the user sees them. The blank counts differ on purpose.

inline constexpr char kFileExistsCaption[] = "File Exists ...";
inline constexpr auto& kFileErrorCaption = kCannotOpenSourceCaption;

// The default destination name is taken; the destination dialog follows.
inline constexpr char kDefaultNameInUseText[] =
    "The default name for the desti-\nnation file is already in use.\nPlease enter a new one.";
// The source cannot be opened or is empty: detection's own message.
inline constexpr auto& kSourceUnusableText = kCannotOpenSourceText;
// The question before an existing destination is replaced.
inline constexpr char kOverwriteQuestionText[] =
    "\n The destination file already exists.\nDo you want to overwrite it ?";
// Convert Format cannot open the source for the conversion (one blank).
inline constexpr char kFormatSourceOpenText[] = "\n Unable to open source file.\n\n        Operation aborted.";
// Convert Layout cannot open the source for the conversion (two blanks,
// the same text as detection's).
inline constexpr auto& kLayoutSourceOpenText = kCannotOpenSourceText;
// The destination cannot be created.
inline constexpr char kCannotCreateText[] = "\n   Unable to create new file.\n\n        Operation aborted.";
// Reading the source failed in the middle of the conversion.
inline constexpr char kReadFailedText[] = "\n  Unable to read source file.\n\n        Operation aborted.";
// Writing the destination failed (a full disk, an I/O error, the final flush).
inline constexpr char kWriteFailedText[] = "\n  Unable to write destination file.\n\n        Operation aborted.";

}  // namespace varnel

#endif  // VARNEL_COMMANDS_MESSAGES_H_
