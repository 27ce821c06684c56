/*
 * Builds a Qt dialog from a resource template and carries what the user does back to the dialog's
 * objects. TDialog::Create makes the window and its widgets in template order, adjusts their boxes
 * in several passes that build on one another, and last binds the TControl objects in SetupWindow.
 * Signals from the widgets go to ControlActivity, which hands them to the bound object or else to
 * Notify; there an unhandled click on OK or Cancel ends the dialog. The items_ map, filled while
 * the widgets are made, is how ids are later turned into widgets.
 */
#include "platform/dialog.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPainter>
#include <QRadioButton>
#include <algorithm>

#include "base/window_codes.h"
#include "platform/bitmap.h"
#include "platform/bor_widgets.h"
#include "platform/controls.h"
#include "platform/focus_widgets.h"
#include "platform/keyboard_return.h"
#include "platform/window_frame.h"
#include "resources/resource_template.h"

namespace varnel {
namespace {

// The comparison ignores case, so a template may write "BUTTON" or "Button".
bool ClassIs(const char* cls, const char* name) {
  return QString::fromLatin1(cls).compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// The font a template asks for; the program's dialog font otherwise.
QFont DialogFont(const DialogTemplate& dialog, const QWidget* owner) {
  QFont font = owner != nullptr ? owner->font() : QFont();
  // Both the style bit and a face name are needed; otherwise the owner's font is used unchanged,
  // or Qt's default without an owner.
  if ((dialog.style & DS_SETFONT) != 0 && dialog.font_face != nullptr) {
    QString face = QString::fromLatin1(dialog.font_face);
    if (face == QLatin1String("Helv")) face = QStringLiteral("Helvetica");
    font.setFamily(face);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(dialog.font_points);
  }
  return font;
}

// Where the owner's client area starts on the screen.
QPoint ClientOrigin(QWidget* owner) {
  if (owner == nullptr) return QPoint(0, 0);
  // A main window's menu bar and tool bars lie above its central widget, so the window's own
  // origin would place the dialog too high.
  if (auto* main = qobject_cast<QMainWindow*>(owner); main != nullptr && main->centralWidget() != nullptr) {
    return main->centralWidget()->mapToGlobal(QPoint(0, 0));
  }
  return owner->mapToGlobal(QPoint(0, 0));
}

// Our fonts are not the ones the templates were laid out for: a text
// control whose text would be cut off grows to show it, within the
// dialog; a picture button grows around its picture.
void FitToContent(QWidget* widget, int dialog_width) {
  QRect box = widget->geometry();
  // Stays 0 for fields, lists and word buttons, which therefore leave by the early return with
  // their box as it was.
  int needed = 0;
  if (qobject_cast<QCheckBox*>(widget) != nullptr || qobject_cast<QRadioButton*>(widget) != nullptr) {
    needed = widget->sizeHint().width();
  } else if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && !label->text().isEmpty()) {
    needed = label->sizeHint().width();
  } else if (auto* button = qobject_cast<BorButton*>(widget);
             button != nullptr && button->GetFace() == BorButton::Face::kPicture) {
    // Leaves three pixels around the picture on each side. The box grows about its old middle but
    // not above the dialog's top: a button at 10 and 30 high has its middle at 24, and with a
    // picture 34 high it becomes 40 high and starts at 4.
    const QSize picture = QSize(button->Picture().GetSize().x(), button->Picture().GetSize().y()) + QSize(6, 6);
    box.setHeight(std::max(box.height(), picture.height()));
    box.moveTop(std::max(0, widget->geometry().center().y() - box.height() / 2));
    needed = picture.width();
  }
  // The box is set even when the width suffices, because a picture may have changed its height.
  if (needed <= box.width()) {
    widget->setGeometry(box);
    return;
  }
  const auto* label = qobject_cast<QLabel*>(widget);
  const bool centred =
      (label != nullptr && (label->alignment() & Qt::AlignHCenter)) || qobject_cast<BorButton*>(widget) != nullptr;
  const int grow = needed - box.width();
  // Centred content grows to both sides, other content to the right. A box that then passes the
  // right edge is shifted left at full width: in a dialog 200 wide, a box at 150 that needs 60
  // would end at 209, so it is moved to end at 197 and starts at 138. The last check moves just
  // the left edge, which shortens the box instead of shifting it.
  if (centred) box.moveLeft(box.left() - grow / 2);
  box.setWidth(needed);
  if (box.right() > dialog_width - 3) box.moveRight(dialog_width - 3);
  if (box.left() < 2) box.setLeft(2);
  widget->setGeometry(box);
}

// How far what a control shows reaches: its text for a label, its whole
// size hint for a check box or radio button, else just its box.
QRect ContentOf(const QWidget* widget) {
  const QRect box = widget->geometry();
  if (const auto* label = qobject_cast<const QLabel*>(widget); label != nullptr && !label->text().isEmpty()) {
    // Measured with the mnemonic flag so that an '&' adds no width. The result is never smaller
    // than the control's own box.
    const QSize text = label->fontMetrics().size(Qt::TextShowMnemonic, label->text());
    return QRect(box.topLeft(), QSize(std::max(box.width(), text.width()), std::max(box.height(), text.height())));
  }
  if (qobject_cast<const QCheckBox*>(widget) != nullptr || qobject_cast<const QRadioButton*>(widget) != nullptr) {
    return QRect(box.topLeft(), box.size().expandedTo(widget->sizeHint()));
  }
  return box;
}

// A frame keeps a little room inside its bevel around what it surrounds:
// where our font is bigger than the template's, the frame grows right and
// down, what lies below it moves down, and the dialog grows with it.
QSize GrowFramesAroundContents(const std::vector<QWidget*>& frames, const std::vector<QWidget*>& controls,
                               QSize dialog) {
  constexpr int kRoom = 4;  // bevel and a gap
  std::vector<QWidget*> ordered = frames;
  // Frames are handled from the top down, since growing one pushes down those below it, and each
  // geometry is read only when its turn comes. The pushes do not upset the order: the frames that
  // move all start below those that stay.
  std::sort(ordered.begin(), ordered.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
  for (QWidget* frame : ordered) {
    const QRect before = frame->geometry();
    // Kept so that a wider frame pushes the dialog's edge out with it. In a dialog 200 wide a
    // frame ending at 189 has a margin of 11; if it grows to 199, the dialog becomes 210 wide.
    const int right_margin = dialog.width() - before.right();
    QRect grown = before;
    for (QWidget* control : controls) {
      // A control belongs to the frame that holds its centre, so a text that already sticks out
      // past the bevel is still counted.
      if (!before.contains(control->geometry().center())) continue;
      // Only texts grow with the font; fields, lists and buttons keep
      // their template boxes.
      if (qobject_cast<QLabel*>(control) == nullptr && qobject_cast<QAbstractButton*>(control) == nullptr) continue;
      // A BorButton is also a QAbstractButton and passed the test above, so it has to be excluded
      // by itself.
      if (qobject_cast<BorButton*>(control) != nullptr) continue;
      const QRect content = ContentOf(control);
      grown.setRight(std::max(grown.right(), content.right() + kRoom));
      grown.setBottom(std::max(grown.bottom(), content.bottom() + kRoom));
    }
    if (grown == before) continue;
    const int down = grown.bottom() - before.bottom();
    frame->setGeometry(grown);
    if (down > 0) {
      for (QWidget* other : controls) {
        // Compared with the old bottom edge, so what stands beside or inside the frame stays put
        // and the gaps below it are kept.
        if (other->y() > before.bottom()) other->move(other->x(), other->y() + down);
      }
      for (QWidget* other : frames) {
        if (other->y() > before.bottom()) other->move(other->x(), other->y() + down);
      }
      dialog.rheight() += down;
    }
    dialog.setWidth(std::max(dialog.width(), grown.right() + right_margin));
  }
  return dialog;
}

// A frame the template lets reach the dialog's edge would cover the
// dialog's border: it stops a pixel short of the border's groove, as
// far inside it as the frames that keep their distance on the left, and
// what it surrounds keeps clear of its bevel.
void KeepFramesInsideTheBorder(const std::vector<QWidget*>& frames, const std::vector<QWidget*>& controls,
                               QSize dialog) {
  constexpr int kBevel = 2;
  // Needs the dialog's final size, so it follows GrowFramesAroundContents. For 200 by 100 the
  // face's inside ends at 195 and 95, and the frames may reach 194 and 94.
  const QRect inside = DialogFaceInside(QRect(QPoint(0, 0), dialog)).adjusted(1, 1, -1, -1);
  for (QWidget* frame : frames) {
    const QRect before = frame->geometry();
    QRect box = before;
    box.setRight(std::min(box.right(), inside.right()));
    box.setBottom(std::min(box.bottom(), inside.bottom()));
    if (box == before) continue;
    frame->setGeometry(box);
    // Two pixels of bevel and one of space: a frame cut back to end at 194 leaves its controls
    // room up to 191. Controls are shortened, not moved, and are matched against the frame's box
    // before the cut, which still holds the centres of those near the edge.
    const QRect room = box.adjusted(kBevel + 1, kBevel + 1, -kBevel - 1, -kBevel - 1);
    for (QWidget* control : controls) {
      if (!before.contains(control->geometry().center())) continue;
      QRect shrunk = control->geometry();
      shrunk.setRight(std::min(shrunk.right(), room.right()));
      shrunk.setBottom(std::min(shrunk.bottom(), room.bottom()));
      control->setGeometry(shrunk);
    }
  }
}

// Glyph-and-word buttons of one dialog all show the glyph the same way:
// above the word when any of them is too narrow to have it beside.
void StackButtonsAlike(const std::vector<BorButton*>& buttons) {
  // All buttons must be asked before the first SetStacked, because from then on Stacked() returns
  // the set value instead of measuring. An empty list does nothing.
  const bool any = std::any_of(buttons.begin(), buttons.end(), [](BorButton* b) { return b->Stacked(); });
  for (BorButton* button : buttons) button->SetStacked(any);
}

// Without WS_TABSTOP a control is skipped by Tab but can still take the focus by a click.
Qt::FocusPolicy FocusFor(uint32_t style) { return (style & WS_TABSTOP) != 0 ? Qt::StrongFocus : Qt::ClickFocus; }

}  // namespace

DialogWindow::DialogWindow(TDialog* dialog, QWidget* owner) : QDialog(owner), dialog_(dialog) {
  // CustomizeWindowHint drops the default title bar buttons, leaving the caption that is asked
  // for.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setPalette(DialogPalette());
  KeepFromMinimizing(this);
  ReturnKeyboardOnClose(this);
}

// Escape and closing the window arrive here through QDialog. They become a click on Cancel, so a
// dialog can refuse by handling that notification, and the window then stays open. CloseWindow
// ends the dialog with done(), which does not come back here.
void DialogWindow::reject() { dialog_->Notify(IDCANCEL, BN_CLICKED); }

void DialogWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  RequestCaptionOnlyFrame(this);
}

void DialogWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintDialogFace(painter, rect());
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && event->modifiers() == Qt::NoModifier) {
    // A focused push button takes Enter itself; otherwise the default
    // button, and without one the dialog hears button 1.
    if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused != nullptr && focused->autoDefault()) {
      focused->click();
      return;
    }
    for (QPushButton* button : findChildren<QPushButton*>()) {
      if (button->isDefault() && button->isVisible()) {
        // A disabled default button still uses up Enter: nothing is clicked and the dialog is not
        // told.
        if (button->isEnabled()) button->click();
        return;
      }
    }
    dialog_->Notify(IDOK, BN_CLICKED);
    return;
  }
  if (event->modifiers() == Qt::NoModifier && ActOnMnemonic(event->text())) return;
  // Escape gets its usual treatment here, which leads to reject().
  QDialog::keyPressEvent(event);
}

bool DialogWindow::ActOnMnemonic(const QString& typed) {
  // As in the old dialogs, a mnemonic letter works without Alt unless the
  // focus is in a field that takes the letter itself.
  if (typed.size() != 1 || !typed.front().isLetterOrNumber()) return false;
  QWidget* focused = focusWidget();
  if (qobject_cast<QLineEdit*>(focused) != nullptr || qobject_cast<QListWidget*>(focused) != nullptr) return false;
  const QChar letter = typed.front().toLower();
  // Compares the character after the first '&' in lower case, so "&Yes" answers to both y and Y.
  // An '&' at the very end matches nothing.
  auto matches = [letter](const QString& text) {
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    return at >= 0 && at + 1 < text.size() && text.at(at + 1).toLower() == letter;
  };
  // The first match wins, so a letter used twice reaches just one control. Hidden and disabled
  // controls are passed over and leave the letter to a later one.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isVisible() || !child->isEnabled()) continue;
    if (auto* button = qobject_cast<QAbstractButton*>(child); button != nullptr && matches(button->text())) {
      // The focus moves before the click, so the click's handler already finds it on the button.
      if (button->focusPolicy() != Qt::NoFocus) button->setFocus(Qt::ShortcutFocusReason);
      button->click();
      return true;
    }
    if (auto* label = qobject_cast<QLabel*>(child);
        label != nullptr && label->buddy() != nullptr && matches(label->text())) {
      label->buddy()->setFocus(Qt::ShortcutFocusReason);
      return true;
    }
  }
  return false;
}

// Reports a list's loss of focus, for which QListWidget has no signal. MakeListBox installs this
// filter on its lists with or without LBS_NOTIFY. The event itself goes on to the list.
bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    if (auto* list = qobject_cast<QListWidget*>(watched)) {
      const QVariant id = list->property("controlId");
      if (id.isValid()) dialog_->ControlActivity(id.toInt(), LBN_KILLFOCUS);
    }
  }
  return QDialog::eventFilter(watched, event);
}

TDialog::TDialog(QWidget* owner, int resource_id) : owner_(owner), resource_id_(resource_id) {}

TDialog::~TDialog() {
  // Orphan erases from children_, so the list is emptied into a local one first: a child that
  // calls Orphan while it is deleted cannot disturb the loop. The window goes last, as the
  // children hold pointers to its widgets.
  std::vector<TControl*> children;
  children.swap(children_);
  for (TControl* child : children) delete child;
  delete window_;
}

// From here on the destructor deletes the child, unless Orphan takes it off the list; Orphan
// itself deletes nothing and ignores a child it does not find.
void TDialog::Adopt(TControl* child) { children_.push_back(child); }

void TDialog::Orphan(TControl* child) {
  children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

// With two objects of the same id the one adopted first is found.
TControl* TDialog::FindChild(int id) const {
  for (TControl* child : children_) {
    if (child->GetId() == id) return child;
  }
  return nullptr;
}

// Null before Create and for an id the template lacks. Controls with id -1 are not in the map, and
// of two controls with the same id the one made last is found.
QWidget* TDialog::GetItem(int id) const {
  const auto found = items_.find(id);
  return found == items_.end() ? nullptr : found->second;
}

QWidget* TDialog::MakePushButton(const ControlTemplate& control) {
  const int id = control.id;
  BorButton::Face face = BorButton::FaceForId(id);
  // Compared with the whole constant, so all of its bits must be set. A picture replaces even the
  // face of a standard id.
  if ((control.style & BBS_BITMAP) == BBS_BITMAP) face = BorButton::Face::kPicture;
  auto* button = new BorButton(face, QString::fromUtf8(control.text), window_);
  if (face == BorButton::Face::kPicture) {
    // The bitmap's name is the id plus 1000: control 3000 shows "4000".
    button->SetPicture(TBitmap(std::to_string(id + 1000)));
    // A picture button never takes the focus, so a click leaves it where it was, and without
    // autoDefault Qt does not make it the default.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
  } else {
    button->setFocusPolicy(FocusFor(control.style));
    // keyPressEvent lets a focused button take Enter only when autoDefault is set.
    button->setAutoDefault(true);
  }
  // The default is recorded twice. Qt moves its own mark to the auto-default button that gains the
  // focus, and keyPressEvent searches by that mark; the template's choice stays fixed for
  // Emphasised.
  button->setDefault((control.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
  button->SetTemplateDefault((control.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
  QObject::connect(button, &QAbstractButton::clicked, window_, [this, id] { ControlActivity(id, BN_CLICKED); });
  return button;
}

QWidget* TDialog::MakeListBox(const ControlTemplate& control) {
  const int id = control.id;
  auto* list = new FocusList(window_);
  list->setFocusPolicy(FocusFor(control.style));
  list->setSortingEnabled((control.style & LBS_SORT) != 0);
  list->setVerticalScrollBarPolicy((control.style & WS_VSCROLL) != 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  list->setProperty("controlId", id);
  list->installEventFilter(window_);
  if ((control.style & LBS_NOTIFY) != 0) {
    // currentRowChanged also fires when the program sets the current row, so a handler must expect
    // calls the user did not cause.
    QObject::connect(list, &QListWidget::currentRowChanged, window_,
                     [this, id] { ControlActivity(id, LBN_SELCHANGE); });
    QObject::connect(list, &QListWidget::itemDoubleClicked, window_, [this, id] { ControlActivity(id, LBN_DBLCLK); });
  }
  return list;
}

QWidget* TDialog::MakeWidget(const ControlTemplate& control) {
  const QString text = QString::fromUtf8(control.text);
  const int id = control.id;
  if (ClassIs(control.cls, kStaticClass)) {
    auto* label = new QLabel(text, window_);
    label->setAlignment((control.style & SS_TYPEMASK) == SS_CENTER ? Qt::AlignHCenter | Qt::AlignTop
                                                                   : Qt::AlignLeft | Qt::AlignTop);
    return label;
  }
  if (ClassIs(control.cls, kBorShadeClass)) return new ShadeFrame(control.style == BSS_RAISED, window_);
  // The order of the button tests matters: push buttons and automatic radio buttons are taken out
  // first, and what remains of the button class becomes a check box.
  if (ClassIs(control.cls, kBorButtonClass) ||
      (ClassIs(control.cls, kButtonClass) && (control.style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON)) {
    return MakePushButton(control);
  }
  if (ClassIs(control.cls, kBorRadioClass) ||
      (ClassIs(control.cls, kButtonClass) && (control.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)) {
    auto* radio = new FocusRadioButton(text, window_);
    radio->setFocusPolicy(FocusFor(control.style));
    // clicked follows the user's clicks and click(), but not setChecked, so a state set by the
    // program is not reported.
    QObject::connect(radio, &QAbstractButton::clicked, window_, [this, id] { ControlActivity(id, BN_CLICKED); });
    return radio;
  }
  if (ClassIs(control.cls, kButtonClass)) {
    auto* box = new FocusCheckBox(text, window_);
    box->setFocusPolicy(FocusFor(control.style));
    QObject::connect(box, &QAbstractButton::clicked, window_, [this, id] { ControlActivity(id, BN_CLICKED); });
    return box;
  }
  if (ClassIs(control.cls, kEditClass)) {
    auto* edit = new FocusEdit(text, (control.style & WS_BORDER) != 0, window_);
    edit->setFocusPolicy(FocusFor(control.style));
    // Connected after the constructor has received the template's text, so that text raises no
    // EN_CHANGE; later changes by the program do.
    QObject::connect(edit, &QLineEdit::textChanged, window_, [this, id] { ControlActivity(id, EN_CHANGE); });
    return edit;
  }
  if (ClassIs(control.cls, kListBoxClass)) return MakeListBox(control);
  return nullptr;
}

QWidget* TDialog::MakeControl(const ControlTemplate& control, QWidget* previous) {
  QWidget* widget = MakeWidget(control);
  // Leaving before the buddy is set lets a label wait: Create keeps it as the previous widget, and
  // its mnemonic goes to the next control that can be made.
  if (widget == nullptr) return nullptr;
  // A label's mnemonic moves the focus to the control that follows it.
  if (auto* label = qobject_cast<QLabel*>(previous); label != nullptr && label->text().contains(QLatin1Char('&'))) {
    label->setBuddy(widget);
  }
  widget->setGeometry(DluRectToPixels(control.x, control.y, control.cx, control.cy, units_));
  widget->setProperty("controlId", control.id);
  if (control.id != -1) items_[control.id] = widget;
  return widget;
}

bool TDialog::Create() {
  const DialogTemplate* dialog = FindDialogTemplate(resource_id_);
  // A second call fails and leaves the existing window alone.
  if (dialog == nullptr || window_ != nullptr) return false;
  window_ = new DialogWindow(this, owner_);
  window_->setObjectName(QStringLiteral("dialog_%1").arg(resource_id_));
  window_->setWindowTitle(QString::fromUtf8(dialog->caption));
  // The font comes before the units, which are measured from it, and before the widgets, which
  // inherit it. Set later, boxes and texts would not match.
  window_->setFont(DialogFont(*dialog, owner_));
  units_ = BaseUnitsOf(window_->font());
  QWidget* previous = nullptr;
  std::vector<QWidget*> shades;
  for (const ControlTemplate& control : dialog->controls) {
    QWidget* widget = MakeControl(control, previous);
    if (widget == nullptr) continue;
    if (qobject_cast<ShadeFrame*>(widget) != nullptr) shades.push_back(widget);
    previous = widget;
  }
  // Frames lie behind the controls they surround.
  for (QWidget* shade : shades) shade->lower();
  const int width = DluToPixelsX(dialog->cx, units_);
  for (const auto& [id, widget] : items_) FitToContent(widget, width);
  // Labels with id -1 are missing from items_, so labels are looked up among the window's children
  // as well.
  for (QLabel* label : window_->findChildren<QLabel*>()) FitToContent(label, width);
  std::vector<QWidget*> controls;
  std::vector<BorButton*> glyph_buttons;
  for (QWidget* child : window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (qobject_cast<ShadeFrame*>(child) == nullptr) controls.push_back(child);
    auto* button = qobject_cast<BorButton*>(child);
    if (button != nullptr && button->GetFace() != BorButton::Face::kText &&
        button->GetFace() != BorButton::Face::kPicture)
      glyph_buttons.push_back(button);
  }
  // Follows the fitting, which needs the boxes from the template, and precedes the first painting,
  // so a row of buttons never shows mixed layouts.
  StackButtonsAlike(glyph_buttons);
  const QSize size = GrowFramesAroundContents(shades, controls, QSize(width, DluToPixelsY(dialog->cy, units_)));
  KeepFramesInsideTheBorder(shades, controls, size);
  window_->setFixedSize(size);
  // The template's position counts from the owner's client area, or from the screen's corner
  // without an owner.
  window_->move(ClientOrigin(owner_) + QPoint(DluToPixelsX(dialog->x, units_), DluToPixelsY(dialog->y, units_)));
  // Comes last, when the widgets exist and have their places. Until then HWindow() is null, and a
  // signal raised during the building goes to Notify.
  SetupWindow();
  return true;
}

void TDialog::SetupWindow() {
  // An object whose id has no widget is bound to null; activity under its id then goes straight to
  // Notify.
  for (TControl* child : children_) child->Bind(GetItem(child->GetId()));
}

// Returns what CloseWindow was given, or -1 at once when Create has not succeeded.
int TDialog::Execute() { return window_ != nullptr ? window_->exec() : -1; }

void TDialog::CloseWindow(int result) {
  // done() hides the window and ends exec() but does not delete it, so the controls can still be
  // read until the TDialog is destroyed.
  if (window_ != nullptr) window_->done(result);
}

long TDialog::SendDlgItemMessage(int id, unsigned message, uintptr_t wparam, intptr_t) {
  auto* button = qobject_cast<QAbstractButton*>(GetItem(id));
  if (button == nullptr) return 0;
  // A wparam of 1 checks the button and any other value clears it. Ids that are not buttons and
  // other messages give 0.
  if (message == BM_SETCHECK) SetButtonCheckQuietly(button, wparam == 1);
  if (message == BM_GETCHECK) return button->isChecked() ? 1 : 0;
  return 0;
}

// A bound object decides what becomes of the event. To pass it on it must call Notify: calling
// ControlActivity with its own id would come straight back to it.
void TDialog::ControlActivity(int id, int code) {
  if (TControl* child = FindChild(id); child != nullptr && child->HWindow() != nullptr) {
    child->Activity(code);
  } else {
    Notify(id, code);
  }
}

void TDialog::Notify(int id, int code) {
  // DispatchNotification sees every code first, and true means handled. An unhandled click on OK
  // closes the dialog and Execute returns IDOK; a dialog with a wrong entry stays open by
  // returning true.
  if (DispatchNotification(id, code) || code != BN_CLICKED) return;
  if (id == IDOK || id == IDCANCEL) CloseWindow(id);
}

// The base dialog handles nothing, so the closing by OK and Cancel in Notify applies.
bool TDialog::DispatchNotification(int, int) { return false; }

}  // namespace varnel
