#include "ui/file_dialog.h"

#include <limits.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include "base/window_codes.h"
#include "resources/resource_ids.h"

namespace varnel {
namespace {

// A name from the file system as the dialog shows it: in the locale's
// encoding, with each control character (a line feed, say) shown as '?'
// so that every name stays on one row.
QString Shown(const std::string& name) {
  QString shown = QFile::decodeName(QByteArray::fromStdString(name));
  for (QChar& c : shown) {
    if (c.category() == QChar::Other_Control) c = QLatin1Char('?');
  }
  return shown;
}

// The pattern as the name field shows it: in lower case.
std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Leaves a list with no entry picked. Going through the view also keeps
// the focus from picking the first entry, so Tab into a list changes
// nothing and the first arrow key picks the first entry.
void ClearSelection(QListWidget* list) {
  list->QAbstractItemView::setCurrentIndex(QModelIndex());
  list->clearSelection();
}

}  // namespace

TFileDialog::TFileDialog(QWidget* owner, int resource_id, std::string& path, ChooserDirectory& directory,
                         DirectoryReader& reader)
    : TDialog(owner, resource_id), path_(path), chooser_(directory, reader) {}

void TFileDialog::SetupWindow() {
  TDialog::SetupWindow();
  name_ = qobject_cast<QLineEdit*>(GetItem(IDC_FILENAME));
  files_ = qobject_cast<QListWidget*>(GetItem(IDC_FILELIST));
  directories_ = qobject_cast<QListWidget*>(GetItem(IDC_DIRLIST));
  if (name_ == nullptr || directories_ == nullptr) return;
  // Any path the system allows fits.
  name_->setMaxLength(PATH_MAX - 1);
  // The chooser sorts; the lists keep its order so rows match its entries.
  if (files_ != nullptr) files_->setSortingEnabled(false);
  directories_->setSortingEnabled(false);
  chooser_.Open(path_);
  ShowListing();
  HandleNameChange();
}

bool TFileDialog::DispatchNotification(int id, int code) {
  if (name_ == nullptr || directories_ == nullptr) return false;
  if (id == IDC_FILENAME && code == EN_CHANGE) {
    HandleNameChange();
  } else if (id == IDOK && code == BN_CLICKED) {
    HandleOk();
  } else if (id == IDC_FILELIST && files_ != nullptr) {
    HandleFileList(code);
  } else if (id == IDC_DIRLIST) {
    HandleDirList(code);
  } else {
    return false;
  }
  return true;
}

void TFileDialog::HandleNameChange() {
  if (QWidget* ok = GetItem(IDOK)) ok->setEnabled(!name_->text().isEmpty());
}

void TFileDialog::HandleOk() {
  // Enter reaches here even while the button is disabled.
  if (name_->text().isEmpty()) return;
  const bool directory_list_focused = Window()->focusWidget() == directories_;
  Conclude(chooser_.Ok(NameFieldBytes(), directory_list_focused));
}

void TFileDialog::HandleFileList(int code) {
  if (filling_) return;
  if (code == LBN_KILLFOCUS) {
    filling_ = true;
    ClearSelection(files_);
    filling_ = false;
    return;
  }
  const int row = files_->currentRow();
  if (row < 0 || static_cast<size_t>(row) >= chooser_.files().size()) return;
  if (code == LBN_SELCHANGE || code == LBN_DBLCLK) SetNameField(chooser_.files()[row]);
  if (code == LBN_DBLCLK) HandleOk();
}

void TFileDialog::HandleDirList(int code) {
  if (filling_) return;
  if (code == LBN_KILLFOCUS) {
    filling_ = true;
    ClearSelection(directories_);
    filling_ = false;
    return;
  }
  const int row = directories_->currentRow();
  if (row < 0) return;
  if (code == LBN_SELCHANGE && static_cast<size_t>(row) < chooser_.directories().size()) {
    SetNameField(chooser_.directories()[row] + "/" + LowerCase(chooser_.pattern()));
  }
  if (code == LBN_DBLCLK) Conclude(chooser_.OpenDirectoryEntry(row));
}

void TFileDialog::ShowListing() {
  filling_ = true;
  if (files_ != nullptr) {
    files_->clear();
    for (const std::string& name : chooser_.files()) files_->addItem(Shown(name));
    ClearSelection(files_);
  }
  directories_->clear();
  for (const std::string& name : chooser_.directories()) directories_->addItem(Shown(name) + QLatin1Char('/'));
  ClearSelection(directories_);
  filling_ = false;

  if (auto* line = qobject_cast<QLabel*>(GetItem(IDC_DIRECTORY))) {
    // A long directory keeps its end in view; the whole of it is the tip.
    const QString full = Shown(chooser_.directory());
    line->setText(line->fontMetrics().elidedText(full, Qt::ElideLeft, line->width()));
    line->setToolTip(full);
  }
  SetNameField(LowerCase(chooser_.pattern()));
  name_->selectAll();
  name_->setFocus();
}

void TFileDialog::SetNameField(const std::string& bytes) {
  shown_bytes_ = bytes;
  shown_text_ = Shown(bytes);
  name_->setText(shown_text_);
}

std::string TFileDialog::NameFieldBytes() const {
  const QString text = name_->text();
  return text == shown_text_ ? shown_bytes_ : QFile::encodeName(text).toStdString();
}

void TFileDialog::Conclude(OkOutcome outcome) {
  switch (outcome) {
    case OkOutcome::kAccepted:
      path_ = chooser_.accepted();
      CloseWindow(IDOK);
      break;
    case OkOutcome::kListed: ShowListing(); break;
    case OkOutcome::kRejected:
      QApplication::beep();
      name_->setFocus();
      break;
  }
}

int RunFileDialog(QWidget* owner, int template_id, std::string& path) {
  TFileDialog dialog(owner, template_id, path);
  if (!dialog.Create()) return IDCANCEL;
  return dialog.Execute() == IDOK ? IDOK : IDCANCEL;
}

}  // namespace varnel
