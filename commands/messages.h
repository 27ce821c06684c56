#ifndef VARNEL_COMMANDS_MESSAGES_H_
#define VARNEL_COMMANDS_MESSAGES_H_

// The desktop program's message texts and captions, blanks and line feeds
// as the user sees them. The blank counts differ on purpose.

namespace varnel {

// The application's name; the main window shows it as its caption whenever
// no conversion runs.
inline constexpr char kAppName[] = "Varnel for Windows";
// The main window's captions while a conversion runs.
inline constexpr char kToDosCaption[] = "Converting To DOS ...";
inline constexpr char kToUnixCaption[] = "Converting To UNIX ...";
inline constexpr char kToMacCaption[] = "Converting To MAC ...";
inline constexpr char kLayoutCaption[] = "Processing ... Please Wait !";

inline constexpr char kFileExistsCaption[] = "File Exists ...";
inline constexpr char kFileErrorCaption[] = "File Error ...";

// What detection shows when the source cannot be opened (or holds UTF-32).
inline constexpr char kCannotOpenSourceText[] = "\n  Unable to open source file.\n\n        Operation aborted.";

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
