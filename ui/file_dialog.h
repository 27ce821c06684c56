#ifndef VARNEL_UI_FILE_DIALOG_H_
#define VARNEL_UI_FILE_DIALOG_H_

// The source and destination file dialogs, showing what the file chooser
// decides.

#include <QString>
#include <string>

#include "commands/file_chooser.h"
#include "platform/dialog.h"

class QLineEdit;
class QListWidget;
class QWidget;

namespace varnel {

// The source (IDD_SOURCEFILE) or destination (IDD_DESTFILE) file dialog:
// shows what its FileChooser lists and passes the user's actions on. The
// destination template has no file list; the dialog then keeps none.
class TFileDialog : public TDialog {
 public:
  // path comes in holding the filter listed first; on IDOK it holds the
  // chosen full path, otherwise it is left alone.
  TFileDialog(QWidget* owner, int resource_id, std::string& path,
              ChooserDirectory& directory = ProcessChooserDirectory(),
              DirectoryReader& reader = SystemDirectoryReader());

 protected:
  void SetupWindow() override;
  bool DispatchNotification(int id, int code) override;

 private:
  void HandleNameChange();
  void HandleOk();
  void HandleFileList(int code);
  void HandleDirList(int code);
  // Refills both lists and the directory line, puts the pattern into the
  // name field and gives it the focus.
  void ShowListing();
  // Acts on what the chooser decided.
  void Conclude(OkOutcome outcome);
  // Shows a name from the file system in the name field.
  void SetNameField(const std::string& bytes);
  // The name field as a path: a name the dialog put there keeps its exact
  // bytes, even those that are not valid UTF-8.
  std::string NameFieldBytes() const;

  std::string& path_;
  FileChooser chooser_;
  QLineEdit* name_ = nullptr;
  QListWidget* files_ = nullptr;  // null in the destination dialog
  QListWidget* directories_ = nullptr;
  bool filling_ = false;     // lists being refilled: their changes are ours
  std::string shown_bytes_;  // what SetNameField put in, as given
  QString shown_text_;       // and as shown
};

// Runs the file dialog of template IDD_SOURCEFILE or IDD_DESTFILE over
// owner. path comes in holding a filter; IDOK leaves the chosen full path
// in it, IDCANCEL leaves it as it came.
int RunFileDialog(QWidget* owner, int template_id, std::string& path);

}  // namespace varnel

#endif  // VARNEL_UI_FILE_DIALOG_H_
