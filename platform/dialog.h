#ifndef VARNEL_PLATFORM_DIALOG_H_
#define VARNEL_PLATFORM_DIALOG_H_

// Modal dialogs built from dialog templates, with their notification codes
// and messages.

#include <QDialog>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/dialog_units.h"

namespace varnel {

struct DialogTemplate;
class TControl;
class TDialog;

// Notification codes a control sends with its id.
inline constexpr int BN_CLICKED = 0;
inline constexpr int LBN_SELCHANGE = 1;
inline constexpr int LBN_DBLCLK = 2;
inline constexpr int LBN_KILLFOCUS = 5;
inline constexpr int EN_CHANGE = 0x0300;

// Messages SendDlgItemMessage understands.
inline constexpr unsigned BM_GETCHECK = 0x0400;
inline constexpr unsigned BM_SETCHECK = 0x0401;

// The window of a dialog: draws the grey face and passes Enter, Escape
// and close requests on to its TDialog as the buttons 1 and 2 would.
class DialogWindow : public QDialog {
  Q_OBJECT
 public:
  DialogWindow(TDialog* dialog, QWidget* owner);
  void reject() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A mnemonic letter typed without Alt; false when no control has it.
  bool ActOnMnemonic(const QString& typed);
  TDialog* dialog_;
};

// A modal dialog built from a dialog template. Control objects made in a
// subclass's constructor are bound to their controls by SetupWindow;
// the dialog owns them and the window, and destroys both with itself.
class TDialog {
 public:
  // owner: the window the dialog belongs to (null for none); resource_id:
  // the number of its template.
  TDialog(QWidget* owner, int resource_id);
  virtual ~TDialog();
  TDialog(const TDialog&) = delete;
  TDialog& operator=(const TDialog&) = delete;

  // Builds the window and its controls from the template, then runs
  // SetupWindow; false when there is no template of that number.
  bool Create();
  // Runs the created dialog modally; the result it was ended with.
  int Execute();
  // Ends the dialog with that result.
  void CloseWindow(int result);

  // BM_SETCHECK (wparam 1 or 0) and BM_GETCHECK straight to a button; the
  // button reports nothing. 0 for unknown ids and messages.
  long SendDlgItemMessage(int id, unsigned message, uintptr_t wparam, intptr_t lparam);

  // The control with that id, or null; -1 names no control.
  QWidget* GetItem(int id) const;
  DialogWindow* Window() const { return window_; }
  int ResourceId() const { return resource_id_; }
  DialogBaseUnits BaseUnits() const { return units_; }

  // A control reports a user action: its control object (if any) gets it
  // first, otherwise the dialog under the control's id.
  void ControlActivity(int id, int code);
  // A notification to the dialog: its table, then the default (id 1 ends
  // the dialog with IDOK, id 2 with IDCANCEL).
  void Notify(int id, int code);

  // A control object made for this dialog joins it (the dialog then owns
  // it) and leaves it when destroyed.
  void Adopt(TControl* child);
  void Orphan(TControl* child);

 protected:
  // Binds every control object to its control; a subclass runs this first
  // and then fills its controls.
  virtual void SetupWindow();
  // The dialog's own handlers; false leaves the notification to the default.
  virtual bool DispatchNotification(int id, int code);

 private:
  TControl* FindChild(int id) const;
  // The widget of one template control, in place and known by its id;
  // null for a class no template uses.
  QWidget* MakeControl(const struct ControlTemplate& control, QWidget* previous);
  // The widget alone, by the control's class and style, its activity
  // reported to ControlActivity.
  QWidget* MakeWidget(const struct ControlTemplate& control);
  QWidget* MakePushButton(const struct ControlTemplate& control);
  QWidget* MakeListBox(const struct ControlTemplate& control);

  QWidget* owner_;
  int resource_id_;
  DialogWindow* window_ = nullptr;
  DialogBaseUnits units_;
  std::vector<TControl*> children_;
  std::map<int, QWidget*> items_;
};

}  // namespace varnel

#endif  // VARNEL_PLATFORM_DIALOG_H_
