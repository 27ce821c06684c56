#ifndef VARNEL_PLATFORM_HELP_PROGRAM_H_
#define VARNEL_PLATFORM_HELP_PROGRAM_H_

// The help file: where it is looked for and the window that shows it.

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace varnel {

// Help commands: open a help file at its index.
inline constexpr unsigned HELP_INDEX = 3;

// Object names of the help window and of its text, for tests.
inline constexpr char kHelpWindowName[] = "varnel_help";

// The directories a help file without a directory is looked for in, for
// the program in program_dir, in order: program_dir itself, its share/varnel
// (the build tree's copy), ../share/varnel from it (the installed tree,
// wherever its prefix is), then varnel/ under $XDG_DATA_HOME (or
// ~/.local/share) and under each of $XDG_DATA_DIRS (or
// /usr/local/share:/usr/share).
std::vector<std::string> HelpSearchDirsFor(const std::string& program_dir);

// The directory of the running executable, "" when it cannot be told.
std::string ProgramDir();

// HelpSearchDirsFor(ProgramDir()), or the directories set for tests.
std::vector<std::string> HelpSearchDirs();

// Replaces the search directories (tests); nullopt restores the usual ones.
void SetHelpSearchDirs(std::optional<std::vector<std::string>> dirs);

// The first dir/name that is a readable regular file, or "" when none is.
// A name with a directory is taken as it is.
std::string FindHelpFile(const std::string& name, const std::vector<std::string>& dirs);

// The help program: shows the named help file (HTML) in a help window of
// its own at its index, over owner. Without the file it says so in a
// message box and returns false; the caller goes on either way.
bool WinHelp(QWidget* owner, const std::string& file, unsigned command, unsigned long data);

}  // namespace varnel

#endif  // VARNEL_PLATFORM_HELP_PROGRAM_H_
