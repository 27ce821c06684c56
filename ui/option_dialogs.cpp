/*
 * Loads the shared Options into the controls of two dialogs and writes each change straight back.
 * SetupWindow sets the controls from Options; later a BN_CLICKED code reaches
 * DispatchNotification, which looks the control id up in that dialog's table to run a handler. The
 * handlers store to Options at once and keep no former values, so nothing here can undo a change.
 */
#include "ui/option_dialogs.h"

#include <array>

#include "commands/conversion_state.h"
#include "platform/response_table.h"
#include "resources/resource_ids.h"

namespace varnel {
namespace {

constexpr std::array<ResponseEntry<TLayoutDialog>, 3> kLayoutTable{{
    {IDC_MAINTAINLAYOUT, &TLayoutDialog::HandleMaintainLayout},
    {IDC_CUTBLANKS, &TLayoutDialog::HandleCutBlanks},
    {IDC_KEEPTABS, &TLayoutDialog::HandleKeepTabs},
}};

constexpr std::array<ResponseEntry<TFormatDialog>, 1> kFormatTable{{
    {IDC_FORMATGROUP, &TFormatDialog::HandleFormatGroup},
}};

}  // namespace

TLayoutDialog::TLayoutDialog(QWidget* parent, int resource_id)
    : TDialog(parent, resource_id),
      MaintainLayoutBox(new TCheckBox(this, IDC_MAINTAINLAYOUT, nullptr)),
      CutBlanksBox(new TCheckBox(this, IDC_CUTBLANKS, nullptr)),
      KeepTabsBox(new TCheckBox(this, IDC_KEEPTABS, nullptr)) {}

void TLayoutDialog::SetupWindow() {
  TDialog::SetupWindow();
  // Boxes are only ever checked here, so an option that isn't 1 leaves its box as it was created.
  if (Options.MaintainLayout == 1) MaintainLayoutBox->Check();
  if (Options.CutMultipleBlanks == 1) CutBlanksBox->Check();
  if (Options.KeepTabs == 1) KeepTabsBox->Check();
}

bool TLayoutDialog::DispatchNotification(int id, int code) {
  return code == BN_CLICKED && DispatchById<TLayoutDialog>(*this, kLayoutTable, id);
}

void TLayoutDialog::HandleMaintainLayout() { Options.MaintainLayout = MaintainLayoutBox->GetCheck() == 1 ? 1 : 0; }

void TLayoutDialog::HandleCutBlanks() { Options.CutMultipleBlanks = CutBlanksBox->GetCheck() == 1 ? 1 : 0; }

void TLayoutDialog::HandleKeepTabs() { Options.KeepTabs = KeepTabsBox->GetCheck() == 1 ? 1 : 0; }

// The buttons take FormatGroup as an argument, so it must stay declared before them in the class:
// members are initialized in declaration order.
TFormatDialog::TFormatDialog(QWidget* parent, int resource_id)
    : TDialog(parent, resource_id),
      FormatGroup(new TBGroupBox(this, IDC_FORMATGROUP)),
      DosUnixButton(new TBRadioButton(this, IDC_DOSUNIX, FormatGroup)),
      DosMacButton(new TBRadioButton(this, IDC_DOSMAC, FormatGroup)) {}

void TFormatDialog::SetupWindow() {
  TDialog::SetupWindow();
  if (Options.DosUnix == 1) {
    SendDlgItemMessage(IDC_DOSUNIX, BM_SETCHECK, 1, 0);
    SendDlgItemMessage(IDC_DOSMAC, BM_SETCHECK, 0, 0);
  }
  // Runs after the DosUnix test, so if both options were 1, DosMac would win; if neither is, no
  // button is set.
  if (Options.DosMac == 1) {
    SendDlgItemMessage(IDC_DOSMAC, BM_SETCHECK, 1, 0);
    SendDlgItemMessage(IDC_DOSUNIX, BM_SETCHECK, 0, 0);
  }
}

bool TFormatDialog::DispatchNotification(int id, int code) {
  return code == BN_CLICKED && DispatchById<TFormatDialog>(*this, kFormatTable, id);
}

// Only DosUnixButton is read: any state but 1 selects DosMac. Either way one option ends as 1 and
// the other as 0.
void TFormatDialog::HandleFormatGroup() {
  if (DosUnixButton->GetCheck() == 1) {
    Options.DosUnix = 1;
    Options.DosMac = 0;
    SendDlgItemMessage(IDC_DOSMAC, BM_SETCHECK, 0, 0);
  } else {
    Options.DosMac = 1;
    Options.DosUnix = 0;
    SendDlgItemMessage(IDC_DOSUNIX, BM_SETCHECK, 0, 0);
  }
}

}  // namespace varnel
