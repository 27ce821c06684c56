#ifndef VARNEL_COMMANDS_COMMAND_WINDOW_H_
#define VARNEL_COMMANDS_COMMAND_WINDOW_H_

// The main window as the desktop's conversion commands see it, so that
// they run and are tested without a screen.

#include <cstdint>
#include <string>

#include "commands/conversion_ui.h"
#include "resources/resource_ids.h"  // the file dialogs' templates

namespace varnel {

// Identifies a window without saying what it is; null means none.
using WindowHandle = const void*;

// The main window as the conversion commands see it: the dialogs and
// message boxes they run over it, its ConversionUi, and the four fields a
// run keeps. The desktop window implements it; tests script it.
class CommandWindow {
 public:
  virtual ~CommandWindow() = default;

  // The window itself, owner of the file dialogs and most messages.
  virtual WindowHandle Handle() const = 0;
  // Runs a modal file dialog with the given template over owner. path comes
  // in holding a filter ("*.*", "*.TXT"); on IDOK it holds the chosen full
  // path, on any other result it is left as it came.
  virtual int RunFileDialog(WindowHandle owner, int template_id, std::string& path) = 0;
  // Modal message box over owner (which may be null); returns the button
  // pressed (IDOK, IDYES, IDNO).
  virtual int ShowMessage(WindowHandle owner, const std::string& text, const std::string& caption, unsigned style) = 0;
  // The window that has the keyboard focus now, or null.
  virtual WindowHandle GetFocus() const = 0;
  // Caption, cursor and messages for detection and the conversions.
  virtual ConversionUi& Ui() = 0;

  // -1 while no overwrite question was asked in this run, else its answer.
  int16_t LastAnswer = -1;
  // Result of the latest file dialog of the run (IDOK, IDCANCEL).
  int16_t DialogResult = 0;
  // The chosen source; any path the system allows, bytes as given.
  std::string SourcePath;
  // The default destination name, or the one chosen in the dialog.
  std::string DestPath;
};

}  // namespace varnel

#endif  // VARNEL_COMMANDS_COMMAND_WINDOW_H_
