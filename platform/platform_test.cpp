/*
 * Checks the platform layer by driving real Qt widgets: dialogs built from resource templates,
 * message boxes, the help window, bitmaps and the main window. Input goes in as simulated clicks
 * and keys, and results are read from return values, widget state, recorded notifications or
 * grabbed pixels. Calls that block in a modal loop need a ModalAnswer created before them, whose
 * callback acts on the open dialog. Tests that depend on keyboard focus first wait for their
 * window to become active. RecordingDialog, HelpProgram and CountingWindow hold the setup and the
 * records that several tests share.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBrowser>
#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

#include "base/window_codes.h"
#include "platform/application.h"
#include "platform/bitmap.h"
#include "platform/bor_widgets.h"
#include "platform/controls.h"
#include "platform/cursor.h"
#include "platform/dialog.h"
#include "platform/dialog_units.h"
#include "platform/focus_widgets.h"
#include "platform/help_program.h"
#include "platform/message_box.h"
#include "platform/response_table.h"
#include "platform/window.h"
#include "resources/resource_ids.h"
#include "resources/resource_template.h"
#include "testing/child_process.h"
#include "testing/modal_answer.h"
#include "testing/test_files.h"

namespace varnel {
namespace {

using testing::ControlOf;
using testing::ModalAnswer;

// --- Dialog units ---------------------------------------------------------

TEST(DialogUnits, ConvertWithTheFontsBaseUnits) {
  // A horizontal unit is a quarter of cx and a vertical one an eighth of cy. With units {7, 15}, 3
  // gives 3 * 7 / 4 = 5.25 across and 3 * 15 / 8 = 5.625 down, so x and y need expected values of
  // their own.
  struct Case {
    int dlu;
    DialogBaseUnits units;
    int x, y;
  };
  const std::array<Case, 5> cases{{
      {4, {8, 16}, 8, 8},  // the classic system font: 2 pixels a unit
      {128, {8, 16}, 256, 256},
      {0, {7, 15}, 0, 0},
      {3, {7, 15}, 5, 6},     // 5.25 and 5.625 round to nearest
      {-2, {6, 13}, -3, -3},  // halves round away from zero
  }};
  for (const Case& c : cases) {
    EXPECT_EQ(DluToPixelsX(c.dlu, c.units), c.x) << c.dlu;
    EXPECT_EQ(DluToPixelsY(c.dlu, c.units), c.y) << c.dlu;
  }
  // With units {8, 16} both directions come to 2 pixels a unit, so position and size simply
  // double: 21 becomes 42 and 104 becomes 208.
  EXPECT_EQ(DluRectToPixels(21, 18, 128, 104, {8, 16}), QRect(42, 36, 256, 208));
}

TEST(DialogUnits, BaseUnitsFollowTheFont) {
  QFont small = QApplication::font();
  // Sizes are set in pixels so that the result does not hang on the screen's resolution. The
  // height must match the font metrics exactly, while the width is only compared between the two
  // sizes, since it varies with the font family.
  small.setPixelSize(10);
  QFont large = small;
  large.setPixelSize(20);
  const DialogBaseUnits a = BaseUnitsOf(small);
  const DialogBaseUnits b = BaseUnitsOf(large);
  EXPECT_GT(a.cx, 0);
  EXPECT_EQ(a.cy, QFontMetrics(small).height());
  EXPECT_GT(b.cx, a.cx);
  EXPECT_GT(b.cy, a.cy);
}

// --- Response tables ------------------------------------------------------

struct Recorder {
  // The handlers' numbers in the order they ran, which shows both which handler was chosen and
  // that an unknown id ran none.
  std::vector<int> calls;
  void One() { calls.push_back(1); }
  void Two() { calls.push_back(2); }
};

TEST(ResponseTable, DispatchesByIdAndReportsUnknownIds) {
  // The second entry is asked for first, so a lookup that always took the first entry, or went by
  // position, would leave the wrong order in calls.
  constexpr std::array<ResponseEntry<Recorder>, 2> table{{{110, &Recorder::One}, {555, &Recorder::Two}}};
  Recorder recorder;
  EXPECT_TRUE(DispatchById<Recorder>(recorder, table, 555));
  EXPECT_TRUE(DispatchById<Recorder>(recorder, table, 110));
  EXPECT_FALSE(DispatchById<Recorder>(recorder, table, 105));
  EXPECT_EQ(recorder.calls, (std::vector<int>{2, 1}));
}

// --- Dialogs from templates -----------------------------------------------

// A dialog that records every notification that reaches its table.
class RecordingDialog : public TDialog {
 public:
  using TDialog::TDialog;
  // Pairs of control id and notification code, in order of arrival. Tests compare the whole list,
  // so an extra notification fails them as surely as a missing one.
  std::vector<std::pair<int, int>> heard;
  // What DispatchNotification answers. False lets the dialog go on with its own handling, such as
  // closing on OK; true claims the notification and keeps that from happening.
  bool handle_all = false;

 protected:
  bool DispatchNotification(int id, int code) override {
    heard.emplace_back(id, code);
    return handle_all;
  }
};

TEST(TemplateDialog, EveryTemplateBuildsItsControlsInOrder) {
  for (const int id : {IDD_ABOUT, IDD_LAYOUTOPTIONS, IDD_FORMATOPTIONS, IDD_SOURCEFILE, IDD_DESTFILE}) {
    SCOPED_TRACE(id);
    const DialogTemplate* shape = FindDialogTemplate(id);
    ASSERT_NE(shape, nullptr);
    RecordingDialog dialog(nullptr, id);
    ASSERT_TRUE(dialog.Create());
    QDialog* window = dialog.Window();
    EXPECT_EQ(window->windowTitle().toStdString(), shape->caption);
    const DialogBaseUnits units = dialog.BaseUnits();
    // The template's size, grown only where our font needs room.
    const QSize planned(DluToPixelsX(shape->cx, units), DluToPixelsY(shape->cy, units));
    EXPECT_GE(window->width(), planned.width());
    EXPECT_GE(window->height(), planned.height());
    // Growth is bounded to two character widths and one character height, so a layout that swells
    // beyond what a wider font explains is caught. The lower bounds above catch one that shrinks.
    EXPECT_LE(window->width(), planned.width() + units.cx * 2);
    EXPECT_LE(window->height(), planned.height() + units.cy);
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowSystemMenuHint);

    // Tab visits the tab stops in template order.
    std::vector<int> tab_order;
    // The focus chain is a ring through the window itself, so the walk ends when it comes back
    // there. It also passes helper widgets inside controls; those without a controlId, or not
    // reachable by Tab, are left out.
    for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain()) {
      const QVariant control = w->property("controlId");
      if (control.isValid() && w->focusPolicy() == Qt::StrongFocus) tab_order.push_back(control.toInt());
    }
    std::vector<int> expected;
    for (const ControlTemplate& control : shape->controls) {
      if ((control.style & WS_TABSTOP) != 0) expected.push_back(control.id);
    }
    EXPECT_EQ(tab_order, expected);
    for (const ControlTemplate& control : shape->controls) {
      // Controls with this id cannot be told apart by it, so GetItem could not say which one is
      // meant.
      if (control.id == IDC_STATIC) continue;
      QWidget* item = dialog.GetItem(control.id);
      ASSERT_NE(item, nullptr) << control.id;
      const bool tab_stop = (control.style & WS_TABSTOP) != 0;
      EXPECT_EQ(item->focusPolicy() == Qt::StrongFocus, tab_stop) << control.id;
    }
    // Shade frames keep the template's corner and at least its size, but
    // for the pixels a frame would otherwise draw over the dialog's border
    // and the one pixel it keeps clear of it.
    const QRect clear = DialogFaceInside(window->rect()).adjusted(1, 1, -1, -1);
    for (const ControlTemplate& control : shape->controls) {
      if (QString::fromLatin1(control.cls) != QLatin1String(kBorShadeClass)) continue;
      auto* shade = qobject_cast<ShadeFrame*>(dialog.GetItem(control.id));
      ASSERT_NE(shade, nullptr);
      const QRect planned_frame = DluRectToPixels(control.x, control.y, control.cx, control.cy, units);
      EXPECT_EQ(shade->geometry().topLeft().x(), planned_frame.x());
      EXPECT_GE(shade->geometry().top(), planned_frame.top());
      // QRect::right() is the last column inside, hence the + 1 to get a width. A frame planned at
      // x 10 in an area whose last column is 97 may be cut to 88 pixels, but no further.
      EXPECT_GE(shade->width(), std::min(planned_frame.width(), clear.right() - planned_frame.x() + 1));
      // Measured from the frame's actual top, not the planned one, because the frame may have been
      // moved down and then has less height left.
      EXPECT_GE(shade->height(), std::min(planned_frame.height(), clear.bottom() - shade->geometry().top() + 1));
      EXPECT_EQ(shade->Raised(), control.style == BSS_RAISED);
    }
  }
}

// What a text control shows lies inside the frame around it, clear of the
// frame's two-pixel bevel and a pixel more to the right and below, where
// a longer text reaches, and inside the dialog.
TEST(TemplateDialog, TextsFitTheirFrames) {
  for (const int id : {IDD_ABOUT, IDD_LAYOUTOPTIONS, IDD_FORMATOPTIONS, IDD_SOURCEFILE, IDD_DESTFILE}) {
    SCOPED_TRACE(id);
    RecordingDialog dialog(nullptr, id);
    ASSERT_TRUE(dialog.Create());
    QDialog* window = dialog.Window();
    const auto frames = window->findChildren<ShadeFrame*>();
    for (QWidget* control : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // The area the words take up, not the widget's geometry: a label may be wider than its text,
      // or too narrow for it, and only the text shows whether something is cut off.
      QRect shown;
      if (auto* label = qobject_cast<QLabel*>(control); label != nullptr && !label->text().isEmpty()) {
        // TextShowMnemonic measures the text as drawn, with the ampersand of a mnemonic not
        // counted as a character.
        shown = QRect(label->pos(), label->fontMetrics().size(Qt::TextShowMnemonic, label->text()));
        if (label->alignment() & Qt::AlignHCenter)
          shown.moveCenter(QPoint(label->geometry().center().x(), shown.center().y()));
      } else if (qobject_cast<QCheckBox*>(control) != nullptr || qobject_cast<QRadioButton*>(control) != nullptr) {
        shown = QRect(control->pos(), control->sizeHint());
      } else {
        continue;
      }
      EXPECT_TRUE(window->rect().contains(shown)) << control->property("controlId").toInt();
      for (ShadeFrame* frame : frames) {
        // A control belongs to a frame when its centre lies in it. Testing the whole rectangle
        // instead would skip the very controls that stick out.
        if (!frame->geometry().contains(control->geometry().center())) continue;
        // For a frame 100 pixels wide starting at 0 this leaves columns 2 to 96: the bevel has 98
        // and 99 on the right, and 97 stays empty.
        const QRect inside = frame->geometry().adjusted(2, 2, -3, -3);
        EXPECT_TRUE(inside.contains(shown))
            << qPrintable(control->property("text").toString()) << " in frame " << frame->property("controlId").toInt();
      }
    }
  }
}

// The face's border is its edge and its groove, which end next to what
// DialogFaceInside gives.
TEST(TemplateDialog, TheFaceIsPlainInsideItsBorder) {
  const QRect rect(0, 0, 120, 90);
  QImage face(rect.size(), QImage::Format_RGB32);
  // A colour the face does not use, so pixels the painting leaves out cannot pass for part of it.
  face.fill(Qt::magenta);
  QPainter painter(&face);
  PaintDialogFace(painter, rect);
  painter.end();
  const QRect inside = DialogFaceInside(rect);
  // The centre stands for the plain face. Pixels inside must equal it, and those just outside must
  // differ, so DialogFaceInside can be neither too large nor too small.
  const QRgb plain = face.pixel(rect.center());
  for (int y = 0; y < rect.height(); ++y) {
    for (int x = 0; x < rect.width(); ++x) {
      if (inside.contains(x, y)) {
        ASSERT_EQ(face.pixel(x, y), plain) << x << "," << y;
      }
    }
  }
  // The groove lies right next to it on every side.
  const QPoint middle = inside.center();
  EXPECT_NE(face.pixel(inside.left() - 1, middle.y()), plain);
  EXPECT_NE(face.pixel(inside.right() + 1, middle.y()), plain);
  EXPECT_NE(face.pixel(middle.x(), inside.top() - 1), plain);
  EXPECT_NE(face.pixel(middle.x(), inside.bottom() + 1), plain);
}

// Nothing of a dialog is drawn over its border, nor right next to it: a
// frame the template lets reach the edge stops a pixel short of it, and
// what lies in a frame stays clear of the frame's bevel.
TEST(TemplateDialog, NothingCoversTheBorder) {
  for (const int id : {IDD_ABOUT, IDD_LAYOUTOPTIONS, IDD_FORMATOPTIONS, IDD_SOURCEFILE, IDD_DESTFILE}) {
    SCOPED_TRACE(id);
    RecordingDialog dialog(nullptr, id);
    ASSERT_TRUE(dialog.Create());
    QDialog* window = dialog.Window();
    // grab() renders the dialog with its child widgets into a picture, without the window having
    // to be shown.
    const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // An empty face of the same size is the reference: where the two pictures differ outside
    // kept_clear, a control has drawn on the border or on the pixel next to it.
    QImage face(shown.size(), QImage::Format_RGB32);
    QPainter painter(&face);
    PaintDialogFace(painter, face.rect());
    painter.end();
    const QRect kept_clear = DialogFaceInside(face.rect()).adjusted(1, 1, -1, -1);
    // Differing pixels are counted rather than asserted one by one, so a failure is a single
    // message that tells how much is covered.
    int covered = 0;
    for (int y = 0; y < face.height(); ++y) {
      for (int x = 0; x < face.width(); ++x) {
        if (!kept_clear.contains(x, y) && shown.pixel(x, y) != face.pixel(x, y)) ++covered;
      }
    }
    EXPECT_EQ(covered, 0);
    const auto frames = window->findChildren<ShadeFrame*>();
    for (QWidget* control : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      for (ShadeFrame* frame : frames) {
        if (control == frame || !frame->geometry().contains(control->geometry().center())) continue;
        // Here the widget's whole rectangle must clear the two-pixel bevel on all sides. The text
        // test asks for one pixel more to the right and below, but only of the words.
        EXPECT_TRUE(frame->geometry().adjusted(2, 2, -2, -2).contains(control->geometry()))
            << control->property("controlId").toInt() << " in frame " << frame->property("controlId").toInt();
      }
    }
  }
}

TEST(TemplateDialog, MapsClassesToTheirControls) {
  RecordingDialog format(nullptr, IDD_FORMATOPTIONS);
  ASSERT_TRUE(format.Create());
  EXPECT_NE(qobject_cast<QRadioButton*>(format.GetItem(IDC_DOSUNIX)), nullptr);
  auto* ok = qobject_cast<BorButton*>(format.GetItem(IDOK));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->GetFace(), BorButton::Face::kOk);
  EXPECT_TRUE(ok->isDefault());

  RecordingDialog about(nullptr, IDD_ABOUT);
  ASSERT_TRUE(about.Create());
  auto* picture = qobject_cast<BorButton*>(about.GetItem(IDC_ABOUTPICTURE));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->GetFace(), BorButton::Face::kPicture);
  // The picture is a BorButton like OK, but must not take the focus, or Tab would stop at it.
  EXPECT_EQ(picture->focusPolicy(), Qt::NoFocus);

  RecordingDialog source(nullptr, IDD_SOURCEFILE);
  ASSERT_TRUE(source.Create());
  EXPECT_EQ(qobject_cast<BorButton*>(source.GetItem(IDCANCEL))->GetFace(), BorButton::Face::kCancel);
  // A label's mnemonic leads to the control after it.
  for (QLabel* label : source.Window()->findChildren<QLabel*>()) {
    if (label->text() == QLatin1String("File&name:")) {
      EXPECT_EQ(label->buddy(), source.GetItem(IDC_FILENAME));
    }
    if (label->text() == QLatin1String("&Files :")) {
      EXPECT_EQ(label->buddy(), source.GetItem(IDC_FILELIST));
    }
  }
}

TEST(TemplateDialog, UnknownTemplateIsReportedByExecDialog) {
  TApplication application("Test");
  RecordingDialog lone(nullptr, 999);
  // Create() reports the missing template only through its result. No ModalAnswer is waiting here,
  // so a message box at this point would block the test.
  EXPECT_FALSE(lone.Create());
  // ExecDialog is different: it tells the user in a message box with the application's name as
  // caption. This callback closes that box, after which ExecDialog returns -1.
  ModalAnswer answer([](QDialog* box) { box->done(IDOK); });
  EXPECT_EQ(application.ExecDialog(new RecordingDialog(nullptr, 999)), -1);
  EXPECT_EQ(answer.Caption(), "Test");
}

// How a dialog ends: each way, with the result ExecDialog returns.
TEST(TemplateDialog, EndsByOkEnterEscapeAndCloseRequest) {
  // One way to end a dialog: act does it to the open window, and result is what ExecDialog must
  // then return. Closing the window counts as Cancel, just like Escape.
  struct Case {
    const char* how;
    std::function<void(QDialog*)> act;
    int result;
  };
  const std::vector<Case> cases = {
      {"OK clicked", [](QDialog* d) { QTest::mouseClick(ControlOf<QWidget>(d, IDOK), Qt::LeftButton); }, IDOK},
      {"Enter", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, IDOK},
      {"Escape", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, IDCANCEL},
      {"close request", [](QDialog* d) { d->close(); }, IDCANCEL},
  };
  TApplication application("Test");
  for (const Case& c : cases) {
    // Made anew for each case and before ExecDialog, which does not return until the dialog has
    // ended.
    ModalAnswer answer(c.act);
    EXPECT_EQ(application.ExecDialog(new RecordingDialog(nullptr, IDD_LAYOUTOPTIONS)), c.result) << c.how;
    // The action itself must have ended the dialog; a result that came about in another way would
    // not show that the key or click works.
    EXPECT_FALSE(answer.LeftOpen()) << c.how;
  }
}

TEST(TemplateDialog, OwnHandlerCanKeepTheDialogOpen) {
  RecordingDialog dialog(nullptr, IDD_LAYOUTOPTIONS);
  ASSERT_TRUE(dialog.Create());
  // Set after Create(), so only the click below is answered with true. The dialog then stays
  // visible although OK was pressed, and the click is still heard exactly once.
  dialog.handle_all = true;
  dialog.Window()->show();
  QTest::mouseClick(dialog.GetItem(IDOK), Qt::LeftButton);
  EXPECT_TRUE(dialog.Window()->isVisible());
  EXPECT_EQ(dialog.heard, (std::vector<std::pair<int, int>>{{IDOK, BN_CLICKED}}));
}

// The OK and Cancel of one dialog show glyph and word the same way, even
// where their templates give them different sizes.
TEST(TemplateDialog, GlyphButtonsOfADialogAreAlike) {
  for (const int id : {IDD_SOURCEFILE, IDD_DESTFILE}) {
    RecordingDialog dialog(nullptr, id);
    ASSERT_TRUE(dialog.Create());
    auto* ok = qobject_cast<BorButton*>(dialog.GetItem(IDOK));
    auto* cancel = qobject_cast<BorButton*>(dialog.GetItem(IDCANCEL));
    ASSERT_TRUE(ok && cancel);
    // Compared with each other and not with a fixed layout, since which one is used depends on the
    // sizes and the font.
    EXPECT_EQ(ok->Stacked(), cancel->Stacked()) << id;
  }
}

// --- Keyboard and focus ----------------------------------------------------

// Tab and Shift+Tab from the control that has the focus when the dialog
// opens: the ids visited, until the focus comes back.
std::vector<int> TabRound(QDialog* window, Qt::KeyboardModifiers modifiers) {
  std::vector<int> visited;
  QWidget* start = window->focusWidget();
  // Twenty steps are the limit, so a focus that gets caught in a loop without the starting control
  // ends the round instead of hanging the test. A window without a focused control gives an empty
  // list.
  for (QWidget* focus = start; focus != nullptr && visited.size() < 20;) {
    visited.push_back(focus->property("controlId").toInt());
    // The key goes to the control that has the focus now, as a real one would. Qt treats Tab with
    // Shift as a step back.
    QTest::keyClick(focus, Qt::Key_Tab, modifiers);
    focus = window->focusWidget();
    if (focus == start) break;
  }
  return visited;
}

// Every tab stop of a template is one, also each of a pair of radio
// buttons; the focus starts on the first.
TEST(Keyboard, TabVisitsEveryTabStopFromTheFirst) {
  struct Case {
    int id;
    std::vector<int> forward;
  };
  const Case cases[] = {
      {IDD_ABOUT, {IDOK}},
      {IDD_LAYOUTOPTIONS, {IDC_MAINTAINLAYOUT, IDC_CUTBLANKS, IDC_KEEPTABS}},
      {IDD_FORMATOPTIONS, {IDC_DOSUNIX, IDC_DOSMAC}},
      {IDD_SOURCEFILE, {IDC_FILENAME, IDC_FILELIST, IDC_DIRLIST}},
      {IDD_DESTFILE, {IDC_FILENAME, IDC_DIRLIST, IDOK, IDCANCEL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    RecordingDialog dialog(nullptr, c.id);
    ASSERT_TRUE(dialog.Create());
    dialog.Window()->show();
    dialog.Window()->activateWindow();
    // The first control gets the focus only once the window is active, and TabRound starts from
    // whatever has it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.Window()));
    EXPECT_EQ(TabRound(dialog.Window(), Qt::NoModifier), c.forward);
    std::vector<int> backward = {c.forward.front()};
    // Going back also starts at the first control and then takes the others from the end: {A, B,
    // C} becomes {A, C, B}. With a single tab stop the inserted range is empty and the list stays
    // {A}.
    backward.insert(backward.end(), c.forward.rbegin(), c.forward.rend() - 1);
    EXPECT_EQ(TabRound(dialog.Window(), Qt::ShiftModifier), backward);
  }
}

// The arrow keys move along the radio buttons and select the one they reach.
TEST(Keyboard, ArrowKeysSelectTheNextRadioButton) {
  RecordingDialog dialog(nullptr, IDD_FORMATOPTIONS);
  ASSERT_TRUE(dialog.Create());
  dialog.Window()->show();
  // Selects the first button through a message, which is not reported, so that heard holds only
  // what the arrow keys cause.
  dialog.SendDlgItemMessage(IDC_DOSUNIX, BM_SETCHECK, 1, 0);
  dialog.GetItem(IDC_DOSUNIX)->setFocus();
  // Each step starts where the one before landed. The second Down goes from the last button round
  // to the first, and the Up after it goes round the other way.
  const std::pair<Qt::Key, int> keys[] = {{Qt::Key_Down, IDC_DOSMAC},
                                          {Qt::Key_Down, IDC_DOSUNIX},
                                          {Qt::Key_Up, IDC_DOSMAC},
                                          {Qt::Key_Left, IDC_DOSUNIX},
                                          {Qt::Key_Right, IDC_DOSMAC}};
  for (const auto& [key, lands] : keys) {
    QTest::keyClick(dialog.Window()->focusWidget(), key);
    EXPECT_EQ(dialog.Window()->focusWidget()->property("controlId").toInt(), lands);
    // Both buttons are asked after each key: the one reached must be on and the other off, so
    // selection and focus move together.
    EXPECT_EQ(dialog.SendDlgItemMessage(IDC_DOSUNIX, BM_GETCHECK, 0, 0), lands == IDC_DOSUNIX ? 1 : 0);
    EXPECT_EQ(dialog.SendDlgItemMessage(IDC_DOSMAC, BM_GETCHECK, 0, 0), lands == IDC_DOSMAC ? 1 : 0);
  }
  EXPECT_EQ(dialog.heard.size(), 5u);  // each selection reported
}

// Whether an image holds a run of dots: at least eight pixels in a row or
// column alternating between black and something else.
bool HasDottedRun(const QImage& image) {
  auto black = [&](int x, int y) { return image.pixelColor(x, y) == QColor(Qt::black); };
  for (int y = 0; y < image.height(); ++y) {
    int run = 0;
    for (int x = 1; x < image.width(); ++x) {
      // The run counts changes between neighbours, so eight of them span nine pixels in strict
      // alternation. Two equal neighbours set it back to 0, which keeps solid lines and most
      // lettering from being taken for dots.
      run = black(x, y) != black(x - 1, y) ? run + 1 : 0;
      if (run >= 8) return true;
    }
  }
  for (int x = 0; x < image.width(); ++x) {
    int run = 0;
    for (int y = 1; y < image.height(); ++y) {
      run = black(x, y) != black(x, y - 1) ? run + 1 : 0;
      if (run >= 8) return true;
    }
  }
  return false;
}

// The focused control shows the dotted focus frame from the moment the
// dialog opens, whatever brought the focus; the others show none.
TEST(Focus, TheFocusedControlShowsADottedFrameFromTheStart) {
  for (const int id : {IDD_ABOUT, IDD_LAYOUTOPTIONS, IDD_FORMATOPTIONS, IDD_DESTFILE}) {
    SCOPED_TRACE(id);
    RecordingDialog dialog(nullptr, id);
    ASSERT_TRUE(dialog.Create());
    dialog.Window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.Window()));
    QWidget* focused = dialog.Window()->focusWidget();
    ASSERT_NE(focused, nullptr);
    for (QWidget* control : dialog.Window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // Only buttons, check boxes and radio buttons are looked at; lists and the name field show
      // their focus in other ways and have tests of their own.
      if (qobject_cast<QAbstractButton*>(control) == nullptr) continue;
      // Comparing the two truth values covers both directions: the focused button must have dots,
      // and one without the focus must not.
      EXPECT_EQ(HasDottedRun(control->grab().toImage()), control == focused) << control->property("controlId").toInt();
    }
  }
}

// A default button is drawn with the thick frame only where its template
// makes it the default or it has the focus; a disabled one never, and its
// word turns grey.
TEST(Focus, DefaultAndDisabledButtonsAreDrawnSo) {
  RecordingDialog source(nullptr, IDD_SOURCEFILE);
  RecordingDialog dest(nullptr, IDD_DESTFILE);
  ASSERT_TRUE(source.Create());
  ASSERT_TRUE(dest.Create());
  source.Window()->show();
  dest.Window()->show();
  auto* source_ok = qobject_cast<BorButton*>(source.GetItem(IDOK));
  auto* dest_ok = qobject_cast<BorButton*>(dest.GetItem(IDOK));
  auto* dest_cancel = qobject_cast<BorButton*>(dest.GetItem(IDCANCEL));
  ASSERT_TRUE(source_ok && dest_ok && dest_cancel);
  // This button is thick without being asked for the focus, because its template makes it the
  // default. The other dialog's OK has neither reason.
  EXPECT_TRUE(source_ok->Emphasised());
  EXPECT_FALSE(dest_ok->Emphasised());  // that template has no default button
  dest.Window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dest.Window()));
  // Moving the focus to Cancel must thicken Cancel alone. Qt can make a focused push button the
  // default for the time being, and OK must not be drawn as if it were that.
  dest_cancel->setFocus();
  EXPECT_TRUE(dest_cancel->Emphasised());
  EXPECT_FALSE(dest_ok->Emphasised());

  // Dark neutral pixels inside the frame: the word's ink (the glyph is green).
  auto word_pixels = [](BorButton* button) {
    const QImage image = button->grab().toImage();
    int dark = 0;
    // Six pixels are left out on each side so that the frame's own dark lines are not counted.
    // What is left counts only when its three channels are equal and below 0x50.
    for (int y = 6; y < image.height() - 6; ++y) {
      for (int x = 6; x < image.width() - 6; ++x) {
        const QColor c = image.pixelColor(x, y);
        dark += c.red() == c.green() && c.green() == c.blue() && c.red() < 0x50;
      }
    }
    return dark;
  };
  // Ink must be found while the button is enabled; otherwise the count of 0 after disabling would
  // prove nothing.
  EXPECT_GT(word_pixels(source_ok), 0);
  source_ok->setEnabled(false);
  EXPECT_FALSE(source_ok->Emphasised());
  EXPECT_EQ(word_pixels(source_ok), 0);
}

// --- Check boxes, radio buttons, group boxes -----------------------------

class ControlsDialog : public RecordingDialog {
 public:
  explicit ControlsDialog(int id) : RecordingDialog(nullptr, id) {}
};

TEST(Controls, CheckBoxReportsClicksUnderItsIdButNotSetCheck) {
  ControlsDialog dialog(IDD_LAYOUTOPTIONS);
  // The object is made before the dialog's window exists, so HWindow() is null until Create() ties
  // it to the control with the same id.
  auto* box = new TCheckBox(&dialog, IDC_CUTBLANKS, nullptr);
  EXPECT_EQ(box->HWindow(), nullptr);
  ASSERT_TRUE(dialog.Create());
  dialog.Window()->show();
  ASSERT_EQ(box->HWindow(), dialog.GetItem(IDC_CUTBLANKS));
  EXPECT_EQ(box->GetCheck(), 0);
  box->Check();
  EXPECT_EQ(box->GetCheck(), 1);
  box->SetCheck(0);
  EXPECT_EQ(box->GetCheck(), 0);
  // Neither Check() nor SetCheck() may notify: a dialog filling in its controls would otherwise
  // react to its own changes.
  EXPECT_TRUE(dialog.heard.empty());

  QTest::mouseClick(box->HWindow(), Qt::LeftButton);
  EXPECT_EQ(box->GetCheck(), 1);  // the box changed before the dialog heard
  box->HWindow()->setFocus();
  // Space on the focused box must act and report just as the mouse does, hence two equal entries
  // in heard.
  QTest::keyClick(box->HWindow(), Qt::Key_Space);
  EXPECT_EQ(box->GetCheck(), 0);
  EXPECT_EQ(dialog.heard, (std::vector<std::pair<int, int>>{{IDC_CUTBLANKS, BN_CLICKED}, {IDC_CUTBLANKS, BN_CLICKED}}));
}

TEST(Controls, RadioButtonsReportThroughTheirGroupBox) {
  ControlsDialog dialog(IDD_FORMATOPTIONS);
  // The group box object is handed to both radio buttons; their clicks then arrive under its id,
  // and the dialog asks GetCheck() which button is on.
  auto* group = new TBGroupBox(&dialog, IDC_FORMATGROUP);
  auto* unix_button = new TBRadioButton(&dialog, IDC_DOSUNIX, group);
  auto* mac_button = new TBRadioButton(&dialog, IDC_DOSMAC, group);
  ASSERT_TRUE(dialog.Create());
  dialog.Window()->show();
  unix_button->Check();
  QTest::mouseClick(mac_button->HWindow(), Qt::LeftButton);
  QTest::mouseClick(mac_button->HWindow(), Qt::LeftButton);  // already selected: still reported
  EXPECT_EQ(dialog.heard,
            (std::vector<std::pair<int, int>>{{IDC_FORMATGROUP, BN_CLICKED}, {IDC_FORMATGROUP, BN_CLICKED}}));
  EXPECT_EQ(mac_button->GetCheck(), 1);
  EXPECT_EQ(unix_button->GetCheck(), 0);
}

TEST(Controls, RadioWithoutObjectReportsUnderItsOwnId) {
  ControlsDialog dialog(IDD_FORMATOPTIONS);
  ASSERT_TRUE(dialog.Create());
  dialog.Window()->show();
  // No TBRadioButton was made for this control, so there is no group to report through and the
  // click keeps the button's own id.
  QTest::mouseClick(dialog.GetItem(IDC_DOSMAC), Qt::LeftButton);
  EXPECT_EQ(dialog.heard, (std::vector<std::pair<int, int>>{{IDC_DOSMAC, BN_CLICKED}}));
}

TEST(Controls, SendDlgItemMessageSetsAnyStateSilently) {
  ControlsDialog dialog(IDD_FORMATOPTIONS);
  ASSERT_TRUE(dialog.Create());
  dialog.Window()->show();
  // Automatic radio buttons would neither clear the selected one nor
  // allow two; the message does both, as it is told.
  EXPECT_EQ(dialog.SendDlgItemMessage(IDC_DOSUNIX, BM_SETCHECK, 1, 0), 0);
  // The first button stays on, as the next two lines show. A radio button in automatic mode would
  // have switched it off.
  dialog.SendDlgItemMessage(IDC_DOSMAC, BM_SETCHECK, 1, 0);
  EXPECT_EQ(dialog.SendDlgItemMessage(IDC_DOSUNIX, BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(dialog.SendDlgItemMessage(IDC_DOSMAC, BM_GETCHECK, 0, 0), 1);
  dialog.SendDlgItemMessage(IDC_DOSUNIX, BM_SETCHECK, 0, 0);
  dialog.SendDlgItemMessage(IDC_DOSMAC, BM_SETCHECK, 0, 0);
  EXPECT_EQ(dialog.SendDlgItemMessage(IDC_DOSUNIX, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(dialog.SendDlgItemMessage(IDC_DOSMAC, BM_GETCHECK, 0, 0), 0);
  // An id the dialog does not have is answered with 0 and changes nothing.
  EXPECT_EQ(dialog.SendDlgItemMessage(4711, BM_SETCHECK, 1, 0), 0);
  EXPECT_TRUE(dialog.heard.empty());
  // The buttons stay automatic for the user afterwards.
  QTest::mouseClick(dialog.GetItem(IDC_DOSUNIX), Qt::LeftButton);
  // The second click must switch the first button off again, which shows that setting states by
  // message has not left the pair without its exclusive behaviour.
  QTest::mouseClick(dialog.GetItem(IDC_DOSMAC), Qt::LeftButton);
  EXPECT_EQ(dialog.SendDlgItemMessage(IDC_DOSUNIX, BM_GETCHECK, 0, 0), 0);
}

// --- Message boxes ---------------------------------------------------------

TEST(MessageBox, ButtonsAnswerWithTheirCodes) {
  // The style given, the face of the button to press, the code ShowMessage must return, and how
  // many buttons the box must have. The count catches an extra button that pressing the right one
  // would not reveal.
  struct Case {
    unsigned style;
    BorButton::Face press;
    int result;
    size_t buttons;
  };
  const std::array<Case, 4> cases{{
      {MB_ICONHAND, BorButton::Face::kOk, IDOK, 1},
      {MB_ICONASTERISK, BorButton::Face::kOk, IDOK, 1},
      {MB_ICONQUESTION | MB_YESNO, BorButton::Face::kYes, IDYES, 2},
      {MB_ICONQUESTION | MB_YESNO, BorButton::Face::kNo, IDNO, 2},
  }};
  for (const Case& c : cases) {
    size_t seen = 0;
    ModalAnswer answer([&](QDialog* box) {
      // The buttons are collected before the click, because that click ends the box. They are told
      // apart by face and not by position.
      const auto buttons = box->findChildren<BorButton*>();
      seen = buttons.size();
      for (BorButton* button : buttons) {
        if (button->GetFace() == c.press) QTest::mouseClick(button, Qt::LeftButton);
      }
    });
    EXPECT_EQ(ShowMessage(nullptr, "text", "Caption", c.style), c.result) << c.style;
    EXPECT_EQ(seen, c.buttons);
    EXPECT_EQ(answer.Caption(), "Caption");
  }
}

TEST(MessageBox, KeepsTheTextExactly) {
  // The blank line and the leading spaces are what is at stake here: text taken as rich text would
  // lose both.
  const std::string text = "\n   Unable to create new file.\n\n        Operation aborted.";
  std::string shown;
  std::string name;
  ModalAnswer answer([&](QDialog* box) {
    name = box->objectName().toStdString();
    // The label is found by the object name the message box gives it; the icon and the buttons are
    // separate widgets.
    shown = box->findChild<QLabel*>(QStringLiteral("text"))->text().toStdString();
    box->done(IDOK);
  });
  ShowMessage(nullptr, text, "File Error ...", MB_ICONHAND);
  EXPECT_EQ(shown, text);
  EXPECT_EQ(name, kMessageBoxName);
}

TEST(MessageBox, EscapeAnswersOkButNotAQuestion) {
  ModalAnswer ok_box([](QDialog* box) { QTest::keyClick(box, Qt::Key_Escape); });
  EXPECT_EQ(ShowMessage(nullptr, "x", "OK box", MB_ICONASTERISK), IDOK);
  EXPECT_FALSE(ok_box.LeftOpen());

  bool still_open = false;
  // The order matters: both ways out are tried first and the state is noted, and only then is the
  // question answered. Without that last key ShowMessage would never return.
  ModalAnswer question([&](QDialog* box) {
    QTest::keyClick(box, Qt::Key_Escape);
    box->close();
    still_open = box->isVisible();
    // A close request was just refused, so the box is made active again before it gets the
    // answering key.
    QApplication::setActiveWindow(box);
    QTest::keyClick(box, Qt::Key_N, Qt::AltModifier);
  });
  EXPECT_EQ(ShowMessage(nullptr, "x", "Question", MB_ICONQUESTION | MB_YESNO), IDNO);
  EXPECT_TRUE(still_open);
}

// A button's letter answers with or without Alt; a letter no button has
// does nothing.
TEST(MessageBox, LettersAnswerAsInTheDialogs) {
  struct Case {
    // Keys sent one after the other to the same box; all but the last must leave it open.
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
    int result;
  };
  const Case cases[] = {
      {{{Qt::Key_Y, Qt::NoModifier}}, IDYES},
      {{{Qt::Key_N, Qt::NoModifier}}, IDNO},
      {{{Qt::Key_Y, Qt::AltModifier}}, IDYES},
      {{{Qt::Key_N, Qt::AltModifier}}, IDNO},
      {{{Qt::Key_Q, Qt::NoModifier}, {Qt::Key_N, Qt::NoModifier}}, IDNO},
  };
  for (const Case& c : cases) {
    std::vector<bool> open_after;
    ModalAnswer answer([&](QDialog* box) {
      for (const auto& [key, modifiers] : c.keys) {
        QTest::keyClick(box, key, modifiers);
        open_after.push_back(box->isVisible());
      }
    });
    EXPECT_EQ(ShowMessage(nullptr, "x", "Question", MB_ICONQUESTION | MB_YESNO), c.result);
    // Open after every key but the last, so for Q and then N the box must report {true, false}.
    // That tells a letter ignored from one that answers.
    std::vector<bool> expected(c.keys.size(), true);
    expected.back() = false;
    EXPECT_EQ(open_after, expected);
  }
}

TEST(MessageBox, EnterPressesTheFirstButton) {
  // Yes is the default button of a question, so Enter answers IDYES without any button being
  // chosen.
  ModalAnswer answer([](QDialog* box) { QTest::keyClick(box, Qt::Key_Return); });
  EXPECT_EQ(ShowMessage(nullptr, "x", "Question", MB_ICONQUESTION | MB_YESNO), IDYES);
}

// --- Cursors ----------------------------------------------------------------

TEST(Cursor, WaitAndArrowDoNotStack) {
  // Qt keeps override cursors on a stack, where one restore takes off one cursor. Two waits
  // followed by one arrow must still leave the stack empty, so the second wait may not push again.
  SetStockCursor(IDC_WAIT);
  SetStockCursor(IDC_WAIT);
  EXPECT_EQ(CurrentStockCursor(), IDC_WAIT);
  SetStockCursor(IDC_ARROW);
  EXPECT_EQ(CurrentStockCursor(), IDC_ARROW);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // Setting the arrow when no wait cursor is active must be harmless too.
  SetStockCursor(IDC_ARROW);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// --- Help program ---------------------------------------------------------

class HelpProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    // mkdir makes one level at a time, so /c comes before the entry inside it. That entry is a
    // directory with the help file's name, which the search has to pass over.
    for (const char* dir : {"/a", "/b", "/c", "/c/varnwin.hlp"}) mkdir((root_ + dir).c_str(), 0755);
  }
  // The search directories are global to the program, so a list left behind would reach the tests
  // that run after this one.
  void TearDown() override { SetHelpSearchDirs(std::nullopt); }
  // The path is relative to root_ and its directory must exist. The temporary stream is closed at
  // the end of the statement, so the file is complete when the next line reads it.
  void Write(const std::string& path, const std::string& text) { std::ofstream(root_ + path) << text; }

  // Holds the temporary directory that root_ names, and has to live as long as the test uses files
  // there.
  varnel::testing::TempDir dir_;
  std::string root_;
};

TEST_F(HelpProgram, FindsTheFirstDirectoryHoldingTheFile) {
  Write("/b/varnwin.hlp", "b");
  Write("/a/other.hlp", "a");
  // A missing directory, one where the name is a directory, and one with only another file all
  // come before /b, and none of them may stop the search.
  const std::vector<std::string> dirs = {root_ + "/missing", root_ + "/c", root_ + "/a", root_ + "/b"};
  // c holds a directory of that name, which is no help file.
  EXPECT_EQ(FindHelpFile("varnwin.hlp", dirs), root_ + "/b/varnwin.hlp");
  // With the file now in /a as well, the earlier directory wins, though its file was written
  // later.
  Write("/a/varnwin.hlp", "a");
  EXPECT_EQ(FindHelpFile("varnwin.hlp", dirs), root_ + "/a/varnwin.hlp");
  EXPECT_EQ(FindHelpFile("nothing.hlp", dirs), "");
  EXPECT_EQ(FindHelpFile("varnwin.hlp", {}), "");
  // A name that has a directory is found without any search list.
  EXPECT_EQ(FindHelpFile(root_ + "/b/varnwin.hlp", {}), root_ + "/b/varnwin.hlp");
}

TEST_F(HelpProgram, SearchesBesideTheProgramThenDataDirectories) {
  const char* home = std::getenv("XDG_DATA_HOME");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  // Copied into strings, because setenv below may make the pointers from getenv invalid.
  const std::string saved_home = home != nullptr ? home : "";
  const std::string saved_dirs = dirs != nullptr ? dirs : "";
  setenv("XDG_DATA_HOME", "/home/x/data", 1);
  // The empty entry between the two colons must be dropped; otherwise a plain "/varnel" would
  // stand among the last three directories.
  setenv("XDG_DATA_DIRS", "/opt/share::/usr/share", 1);
  std::vector<std::string> found = HelpSearchDirs();
  // Three places beside the program, the data home and two data directories make six. The check
  // also comes first because the next lines index into the list and count back from its end.
  ASSERT_GE(found.size(), 6u);
  EXPECT_EQ(found[0], QCoreApplication::applicationDirPath().toStdString());
  EXPECT_EQ(std::vector<std::string>(found.end() - 3, found.end()),
            (std::vector<std::string>{"/home/x/data/varnel", "/opt/share/varnel", "/usr/share/varnel"}));
  unsetenv("XDG_DATA_DIRS");
  found = HelpSearchDirs();
  EXPECT_EQ(std::vector<std::string>(found.end() - 2, found.end()),
            (std::vector<std::string>{"/usr/local/share/varnel", "/usr/share/varnel"}));
  // An empty saved value is treated as a variable that was not set. XDG_DATA_DIRS has already been
  // removed above, so it only needs putting back when it had a value.
  saved_home.empty() ? unsetenv("XDG_DATA_HOME") : setenv("XDG_DATA_HOME", saved_home.c_str(), 1);
  if (!saved_dirs.empty()) setenv("XDG_DATA_DIRS", saved_dirs.c_str(), 1);
}

TEST_F(HelpProgram, FindsTheHelpOfAnInstalledTreeOrABuildTreeWhereverItLies) {
  // The program's folder, and where its help lies relative to root_.
  struct Case {
    // All three are below root_. The expected path keeps its "..", since the search joins names
    // without tidying them; this is why /usr/bin finds /usr/bin/../share/varnel.
    const char* program_dir;
    const char* help;
    const char* found;
  } cases[] = {
      {"/usr/bin", "/usr/share/varnel", "/usr/bin/../share/varnel"},
      {"/opt/v/bin", "/opt/v/share/varnel", "/opt/v/bin/../share/varnel"},
      {"/build", "/build/share/varnel", "/build/share/varnel"},
      {"/build/ui", "/build/share/varnel", "/build/ui/../share/varnel"},
      {"/portable", "/portable", "/portable"},
  };
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  const std::string saved_dirs = dirs != nullptr ? dirs : "";
  // Points the data directories at a place that does not exist, so a help file installed on the
  // machine cannot be found there instead.
  setenv("XDG_DATA_DIRS", (root_ + "/none").c_str(), 1);
  for (const Case& c : cases) {
    // The program's folder has to exist as well: a path through "bin/.." resolves only when bin is
    // there.
    ASSERT_EQ(::varnel::testing::RunShell("mkdir -p " + root_ + c.program_dir + " " + root_ + c.help).status, 0);
    Write(std::string(c.help) + "/varnwin.hlp", "help");
    EXPECT_EQ(FindHelpFile("varnwin.hlp", HelpSearchDirsFor(root_ + c.program_dir)), root_ + c.found + "/varnwin.hlp")
        << c.program_dir;
    // Clears the tree after each case. Two of them share /build, and a help file left there could
    // make the next case pass by itself.
    ASSERT_EQ(
        ::varnel::testing::RunShell("rm -rf " + root_ + "/usr " + root_ + "/opt " + root_ + "/build " + root_ + "/portable").status,
        0);
  }
  saved_dirs.empty() ? unsetenv("XDG_DATA_DIRS") : setenv("XDG_DATA_DIRS", saved_dirs.c_str(), 1);
}

TEST_F(HelpProgram, ShowsTheFileAtItsIndexInOneWindow) {
  Write("/a/varnwin.hlp", "<html><body><h1><a name=\"index\">Index</a></h1><p>Convert Format</p></body></html>");
  SetHelpSearchDirs(std::vector<std::string>{root_ + "/a"});
  QWidget owner;
  EXPECT_TRUE(WinHelp(&owner, "varnwin.hlp", HELP_INDEX, 0));
  // The second call must use the window that is already open; the count of one below would be two
  // if it made another.
  EXPECT_TRUE(WinHelp(&owner, "varnwin.hlp", HELP_INDEX, 0));
  const auto windows = owner.findChildren<QWidget*>(QString::fromLatin1(kHelpWindowName));
  ASSERT_EQ(windows.size(), 1);
  EXPECT_TRUE(windows.front()->isVisible());
  auto* text = windows.front()->findChild<QTextBrowser*>();
  EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Convert Format")));
}

// Contents goes to the index; Back, Alt+Left and Backspace return to
// where the reader was before, and Back is only enabled when there is
// somewhere to go back to.
TEST_F(HelpProgram, ContentsAndBack) {
  Write("/a/varnwin.hlp",
        "<html><body><h1><a name=\"index\">Index</a></h1><p><a href=\"other.html\">Other</a></p></body></html>");
  Write("/a/other.html", "<html><body><p>The other page</p></body></html>");
  SetHelpSearchDirs(std::vector<std::string>{root_ + "/a"});
  QWidget owner;
  ASSERT_TRUE(WinHelp(&owner, "varnwin.hlp", HELP_INDEX, 0));
  QWidget* window = owner.findChild<QWidget*>(QString::fromLatin1(kHelpWindowName));
  ASSERT_NE(window, nullptr);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  auto* text = window->findChild<QTextBrowser*>(QStringLiteral("text"));
  auto* back = window->findChild<QPushButton*>(QStringLiteral("back"));
  auto* contents = window->findChild<QPushButton*>(QStringLiteral("contents"));
  ASSERT_TRUE(text && back && contents);
  // The page is opened through its address rather than by clicking the link, which gives the same
  // entry in the browser's history without having to find the link on screen.
  const QUrl other = QUrl::fromLocalFile(QString::fromStdString(root_ + "/a/other.html"));
  EXPECT_FALSE(back->isEnabled());

  // Three ways to do the same thing, called in turn by the loop below. They capture the widgets by
  // reference, so they are valid only while the window lives.
  const std::vector<std::pair<const char*, std::function<void()>>> ways_back = {
      {"Back", [&] { QTest::mouseClick(back, Qt::LeftButton); }},
      {"Alt+Left", [&] { QTest::keyClick(text, Qt::Key_Left, Qt::AltModifier); }},
      {"Backspace", [&] { QTest::keyClick(text, Qt::Key_Backspace); }},
  };
  for (const auto& [how, go_back] : ways_back) {
    text->setSource(other);
    EXPECT_TRUE(back->isEnabled()) << how;
    // A mouse click on Back may take the focus, and the key cases need it in the text.
    text->setFocus();
    go_back();
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Index"))) << how;
    // Back at the first page there is nothing earlier, so the button turns off again. This also
    // gives the next round the same starting point.
    EXPECT_FALSE(back->isEnabled()) << how;
  }
  text->setSource(other);
  // Going to the index is itself a step in the history and does not clear it, so the Backspace
  // further down leads to the other page.
  QTest::mouseClick(contents, Qt::LeftButton);
  EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Index")));
  EXPECT_EQ(text->source().fragment(), QStringLiteral("index"));
  QTest::keyClick(text, Qt::Key_Backspace);  // back to where Contents was pressed
  EXPECT_EQ(text->source(), other);
}

// Tab and Shift+Tab reach a link the reader sees: the text scrolls to it,
// and after a jump to a topic, or back, they start from the part shown
// rather than from a link left out of view.
TEST_F(HelpProgram, TabReachesALinkInView) {
  std::string filler;
  // 120 paragraphs are meant to outgrow the window, so the far topic and the last link start out
  // of view and reaching them takes scrolling.
  for (int i = 0; i < 120; ++i) filler += "<p>Filler " + std::to_string(i) + "</p>";
  Write("/a/varnwin.hlp",
        "<html><body><h1><a name=\"index\">Index</a></h1>"
        "<p><a href=\"#far\">To the far topic</a></p><p><a href=\"#index\">Again</a></p>" +
            filler + "<h2><a name=\"far\">Far</a></h2><p><a href=\"#index\">Up</a></p>" + filler +
            "<p><a href=\"#index\">Last</a></p></body></html>");
  SetHelpSearchDirs(std::vector<std::string>{root_ + "/a"});
  QWidget owner;
  ASSERT_TRUE(WinHelp(&owner, "varnwin.hlp", HELP_INDEX, 0));
  QWidget* window = owner.findChild<QWidget*>(QString::fromLatin1(kHelpWindowName));
  ASSERT_NE(window, nullptr);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  auto* text = window->findChild<QTextBrowser*>(QStringLiteral("text"));
  ASSERT_NE(text, nullptr);
  text->setFocus();
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* focused;  // the link with the focus afterwards; null: not looked at
  };
  // Following the first link leads down to Far, and from there Shift+Tab must take Up, not a link
  // near the top that is no longer shown. After Backspace, Tab goes on to Again and does not
  // return to the link that was followed.
  const std::vector<Step> steps = {
      {Qt::Key_Tab, Qt::NoModifier, "To the far topic"},
      {Qt::Key_Return, Qt::NoModifier, nullptr},  // down to the far topic
      {Qt::Key_Backtab, Qt::ShiftModifier, "Up"},
      {Qt::Key_Tab, Qt::NoModifier, "Last"},         // scrolled down to it
      {Qt::Key_Backspace, Qt::NoModifier, nullptr},  // back to the index
      {Qt::Key_Tab, Qt::NoModifier, "Again"},
      {Qt::Key_Tab, Qt::NoModifier, "Up"},        // scrolled down to it
      {Qt::Key_Return, Qt::NoModifier, nullptr},  // up to the index
      {Qt::Key_Tab, Qt::NoModifier, "To the far topic"},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    QTest::keyClick(text, step.key, step.modifiers);
    // Steps that jump leave no link to look at; they only set the place from which the next Tab
    // starts.
    if (step.focused == nullptr) continue;
    SCOPED_TRACE("step " + std::to_string(i));
    // QTextBrowser selects the link that has the focus, so the selected text names it.
    const QTextCursor cursor = text->textCursor();
    EXPECT_EQ(cursor.selectedText().toStdString(), step.focused);
    QTextCursor start = cursor;
    // Only the start of the link is tested for being in view. Moving a copy of the cursor leaves
    // the browser's own selection as it is.
    start.setPosition(cursor.selectionStart());
    EXPECT_TRUE(text->viewport()->rect().contains(text->cursorRect(start))) << "the link is out of view";
  }
}

TEST_F(HelpProgram, WithoutTheFileItSaysSoAndReturns) {
  // The directory exists but holds no help file in this test, so the search comes back empty.
  SetHelpSearchDirs(std::vector<std::string>{root_ + "/a"});
  QWidget owner;
  std::string text;
  ModalAnswer answer([&](QDialog* box) {
    // The message is read before done() ends the box, since the label goes away with it. It must
    // name the file that was asked for.
    text = box->findChild<QLabel*>(QStringLiteral("text"))->text().toStdString();
    box->done(IDOK);
  });
  EXPECT_FALSE(WinHelp(&owner, "varnwin.hlp", HELP_INDEX, 0));
  EXPECT_EQ(answer.Caption(), "Varnel Help");
  EXPECT_NE(text.find("varnwin.hlp"), std::string::npos);
  // A failed call may not leave an empty help window behind.
  EXPECT_TRUE(owner.findChildren<QWidget*>(QString::fromLatin1(kHelpWindowName)).isEmpty());
}

// --- Bitmaps ----------------------------------------------------------------

// What a bitmap leaves on a device of that pixel ratio, in device pixels.
QImage DrawnAt(const TBitmap& bitmap, qreal ratio) {
  const QPoint size = bitmap.GetSize();
  // Size in device pixels: a 40 x 30 bitmap at ratio 2 gets an 80 x 60 image. With the ratio set
  // on the image, the painter still works in the bitmap's own units.
  QImage image(QSize(size.x(), size.y()) * ratio, QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  // Pixels that Draw() does not cover stay magenta, so a picture drawn too small fails the
  // comparison.
  image.fill(Qt::magenta);
  QPainter painter(&image);
  bitmap.Draw(painter, 0, 0);
  painter.end();
  image.setDevicePixelRatio(1);
  return image;
}

// The logo and the About picture: their own pixels on a plain screen, the
// ones drawn twice as large on a screen of twice the density, never the
// plain ones scaled up.
TEST(Bitmap, ADenseScreenGetsThePictureDrawnTwiceAsLarge) {
  for (const char* name : {"FACE_BMP", "4000"}) {
    SCOPED_TRACE(name);
    const TBitmap bitmap(name);
    // Both pictures get the format DrawnAt uses, because images in different formats do not
    // compare equal.
    const QImage plain = bitmap.Pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage sharp = bitmap.SharpPixmap().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(plain.isNull());
    ASSERT_EQ(sharp.size(), plain.size() * 2);
    // Twice the pixels, yet the same size on screen: the sharp picture carries a ratio of 2 and
    // takes up no more room than the plain one.
    EXPECT_EQ(bitmap.SharpPixmap().deviceIndependentSize(), QSizeF(plain.size()));
    EXPECT_EQ(DrawnAt(bitmap, 1), plain);
    EXPECT_EQ(DrawnAt(bitmap, 2), sharp);
    // Rules out a sharp picture made by doubling the pixels of the plain one.
    EXPECT_NE(sharp, plain.scaled(plain.size() * 2));
  }
}

// --- Focus frames -----------------------------------------------------------

// The dotted frame of a focused list, also without entries: where the first
// entry stands (or would stand), drawn on the list.
TEST(FocusList, FramesTheFirstPlaceAlsoWhenEmpty) {
  QWidget dialog;
  auto* list = new FocusList(&dialog);
  auto* other = new QPushButton(QStringLiteral("other"), &dialog);
  list->setGeometry(10, 10, 120, 80);
  other->setGeometry(10, 100, 60, 20);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // The list must start without the focus, so that its picture without a frame can be taken for
  // comparison and its frame rectangle is empty.
  other->setFocus();
  const QImage unfocused = list->viewport()->grab().toImage();
  EXPECT_TRUE(list->FocusFrameRect().isEmpty());

  list->setFocus();
  const QRect empty_frame = list->FocusFrameRect();
  EXPECT_EQ(empty_frame.topLeft(), QPoint(0, 0));
  EXPECT_EQ(empty_frame.width(), list->viewport()->width());
  const QImage focused = list->viewport()->grab().toImage();
  // With no entries and the same contents, the only thing that may change the picture is the focus
  // frame.
  EXPECT_NE(focused, unfocused) << "no frame drawn on the empty list";
  EXPECT_EQ(focused.pixelColor(empty_frame.topLeft()), QColor(Qt::black));

  // An entry added takes exactly that place.
  list->addItem(QStringLiteral("first"));
  EXPECT_EQ(list->FocusFrameRect(), list->visualItemRect(list->item(0)));
  // The frame measured while the list was empty must match the row that now stands there, so the
  // height assumed for a missing entry has to be that of a real one.
  EXPECT_EQ(empty_frame, list->visualItemRect(list->item(0)));
}

// The pixels of the outermost ring of a widget's picture.
std::vector<QRgb> Ring(const QImage& image) {
  std::vector<QRgb> ring;
  for (int x = 0; x < image.width(); ++x)
    ring.insert(ring.end(), {image.pixel(x, 0), image.pixel(x, image.height() - 1)});
  // The rows above already hold the corners, so the columns run from the second row to the last
  // but one. An image of 4 x 3 gives 8 + 2 = 10 pixels. The fixed order lets rings of equally
  // large images be compared directly.
  for (int y = 1; y + 1 < image.height(); ++y) {
    ring.insert(ring.end(), {image.pixel(0, y), image.pixel(image.width() - 1, y)});
  }
  return ring;
}

// The name field keeps its frame, the lists' outline, when it takes the
// focus: the caret and the selection show it.
TEST(FocusEdit, TheFocusLeavesTheFrameAsTheListsHaveIt) {
  QWidget dialog;
  auto* edit = new FocusEdit(QStringLiteral("*.txt"), true, &dialog);
  auto* list = new FocusList(&dialog);
  // Both get the same size, 120 x 22, because their rings are compared pixel by pixel further
  // down.
  edit->setGeometry(10, 10, 120, 22);
  list->setGeometry(10, 40, 120, 22);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  list->setFocus();
  // Taken while the list has the focus, this is the field's plain frame. The field with the focus,
  // and then the list with it, must both show the same ring.
  const std::vector<QRgb> unfocused = Ring(edit->grab().toImage());
  edit->setFocus();
  ASSERT_TRUE(edit->hasFocus());
  EXPECT_EQ(Ring(edit->grab().toImage()), unfocused);
  list->setFocus();
  EXPECT_EQ(Ring(list->grab().toImage()), unfocused);
}

// --- Windows ----------------------------------------------------------------

class CountingWindow : public TWindow {
 public:
  CountingWindow() : TWindow(nullptr, "Counting") {
    // The size is set in the constructor, before Create() makes the window; a test may still
    // change it in between.
    Attr.W = 300;
    Attr.H = 120;
  }
  std::vector<int> commands;
  // What CanClose() returns: 0 refuses a close request, any other value allows it.
  int answer = 1;
  int asked = 0;
  int CanClose() override {
    ++asked;
    return answer;
  }

 protected:
  bool DispatchCommand(int id) override {
    commands.push_back(id);
    // True reports the command as handled, so nothing else acts on it and a triggered Exit or
    // About only leaves its id in commands.
    return true;
  }
};

TEST(Window, MenuItemsCarryTheirIdsToTheCommandTable) {
  CountingWindow window;
  // The menu is only named here; Create() builds it, so menuBar() has its entries after that call.
  window.AssignMenu(IDM_MAIN);
  ASSERT_TRUE(window.Create());
  for (QAction* popup : window.menuBar()->actions()) {
    for (QAction* item : popup->menu()->actions()) {
      // Separators are actions too, but carry no command. The others are triggered from left to
      // right and top to bottom, which is the order of the expected ids.
      if (!item->isSeparator()) item->trigger();
    }
  }
  EXPECT_EQ(window.commands, (std::vector<int>{CM_CONVERTLAYOUT, CM_CONVERTFORMAT, CM_FILEEXIT, CM_LAYOUTOPTIONS,
                                               CM_FORMATOPTIONS, CM_HELPINDEX, CM_ABOUT}));
}

TEST(Window, UnknownMenuFailsCreation) {
  CountingWindow window;
  // AssignMenu() gives no sign that the id is unknown; the failure shows when Create() looks the
  // menu up.
  window.AssignMenu(4711);
  EXPECT_FALSE(window.Create());
}

TEST(Window, CloseRequestAsksCanClose) {
  CountingWindow window;
  window.Attr.W = 200;
  window.Attr.H = 100;
  ASSERT_TRUE(window.Create());
  window.show();
  window.answer = 0;
  // close() returns whether the window accepted the request. With CanClose() answering 0 it must
  // refuse and the window stay visible.
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  window.answer = 1;
  EXPECT_TRUE(window.close());
  // Two requests, two questions: CanClose() is asked once for each, so a window that prompts the
  // user there would prompt only once.
  EXPECT_EQ(window.asked, 2);
}

}  // namespace
}  // namespace varnel
