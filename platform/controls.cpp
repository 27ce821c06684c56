/*
 * Links the objects a dialog's code works with to the widgets made from its template. Each object
 * registers with its dialog on construction and leaves it on destruction. A user's action enters
 * through Activity and ends in TDialog::Notify, under the control's own id or, for a click on a
 * grouped button, under the id of its group.
 */
#include "platform/controls.h"

#include <QAbstractButton>

#include "platform/dialog.h"

namespace varnel {

void SetButtonCheckQuietly(QAbstractButton* button, bool checked) {
  const bool exclusive = button->autoExclusive();
  button->setAutoExclusive(false);
  // setChecked emits toggled but not clicked, and clicked is what the dialog connects to.
  button->setChecked(checked);
  button->setAutoExclusive(exclusive);
}

TControl::TControl(TDialog* parent, int id) : parent_(parent), id_(id) { parent_->Adopt(this); }

TControl::~TControl() { parent_->Orphan(this); }

void TControl::Activity(int code) { parent_->Notify(id_, code); }

TCheckBox::TCheckBox(TDialog* parent, int id, TBGroupBox* group) : TControl(parent, id), group_(group) {}

int TCheckBox::GetCheck() const {
  const auto* button = qobject_cast<const QAbstractButton*>(HWindow());
  // An unbound object reads as clear.
  return button != nullptr && button->isChecked() ? 1 : 0;
}

void TCheckBox::SetCheck(int state) {
  if (auto* button = qobject_cast<QAbstractButton*>(HWindow())) SetButtonCheckQuietly(button, state == 1);
}

void TCheckBox::Activity(int code) {
  if (group_ != nullptr && code == BN_CLICKED) {
    group_->SelectionChanged(GetId());
  } else {
    TControl::Activity(code);
  }
}

TBRadioButton::TBRadioButton(TDialog* parent, int id, TBGroupBox* group) : TCheckBox(parent, id, group) {}

TBGroupBox::TBGroupBox(TDialog* parent, int id) : TControl(parent, id) {}

void TBGroupBox::SelectionChanged(int) { Parent()->Notify(GetId(), BN_CLICKED); }

}  // namespace varnel
