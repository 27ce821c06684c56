#ifndef VARNEL_PLATFORM_CONTROLS_H_
#define VARNEL_PLATFORM_CONTROLS_H_

// The object side of a dialog template's controls, bound to their widgets
// when the dialog's window is made.

class QWidget;
class QAbstractButton;

namespace varnel {

class TDialog;
class TBGroupBox;

// Sets a button's state without any notification, also where automatic
// radio buttons would otherwise refuse to clear or clear the others.
void SetButtonCheckQuietly(QAbstractButton* button, bool checked);

// The object side of one template control, made before the dialog's
// window exists and bound to its control by TDialog::SetupWindow. The
// dialog owns it.
class TControl {
 public:
  TControl(TDialog* parent, int id);
  virtual ~TControl();
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  int GetId() const { return id_; }
  // The bound control, null before SetupWindow.
  QWidget* HWindow() const { return window_; }
  TDialog* Parent() const { return parent_; }

  // The user acted on the control; by default the dialog hears of it
  // under the control's id.
  virtual void Activity(int code);
  // Binds the object to its control; the dialog does it in SetupWindow.
  void Bind(QWidget* window) { window_ = window; }

 private:
  TDialog* parent_;
  int id_;
  QWidget* window_ = nullptr;
};

// A check box of a template; a radio button is one with a group.
class TCheckBox : public TControl {
 public:
  TCheckBox(TDialog* parent, int id, TBGroupBox* group);
  // 1 when ticked or selected, 0 when clear.
  int GetCheck() const;
  // Ticks (1) or clears (0) the box; nothing is notified.
  void SetCheck(int state);
  void Check() { SetCheck(1); }
  void Uncheck() { SetCheck(0); }
  TBGroupBox* Group() const { return group_; }
  // A click goes to the group when there is one, else to the dialog.
  void Activity(int code) override;

 private:
  TBGroupBox* group_;
};

// A bordered radio button; its selections go to its group.
class TBRadioButton : public TCheckBox {
 public:
  TBRadioButton(TDialog* parent, int id, TBGroupBox* group);
};

// A shaded group box that reports its members' selections to the dialog
// under its own id.
class TBGroupBox : public TControl {
 public:
  TBGroupBox(TDialog* parent, int id);
  // A member was selected by the user.
  void SelectionChanged(int member_id);
};

}  // namespace varnel

#endif  // VARNEL_PLATFORM_CONTROLS_H_
