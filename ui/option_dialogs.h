#ifndef VARNEL_UI_OPTION_DIALOGS_H_
#define VARNEL_UI_OPTION_DIALOGS_H_

// The two option dialogs, each writing its options as the user changes
// them.

#include "platform/controls.h"
#include "platform/dialog.h"

namespace varnel {

// Layout Conversion Options: three check boxes, each writing its option
// the moment the user changes it.
class TLayoutDialog : public TDialog {
 public:
  TLayoutDialog(QWidget* parent, int resource_id);

  TCheckBox* MaintainLayoutBox;
  TCheckBox* CutBlanksBox;
  TCheckBox* KeepTabsBox;

  void HandleMaintainLayout();
  void HandleCutBlanks();
  void HandleKeepTabs();

 protected:
  void SetupWindow() override;
  bool DispatchNotification(int id, int code) override;
};

// Format Conversion Options: the DOS and Unix or DOS and Macintosh pair,
// two radio buttons reporting through their group box.
class TFormatDialog : public TDialog {
 public:
  TFormatDialog(QWidget* parent, int resource_id);

  TBGroupBox* FormatGroup;
  TBRadioButton* DosUnixButton;
  TBRadioButton* DosMacButton;

  void HandleFormatGroup();

 protected:
  void SetupWindow() override;
  bool DispatchNotification(int id, int code) override;
};

}  // namespace varnel

#endif  // VARNEL_UI_OPTION_DIALOGS_H_
