/*
 * Drives the main window and its dialogs with synthetic mouse and key events and checks captions,
 * geometry and the global Options that the dialogs write. The window tests share a fixture that
 * builds a new application for each test. A modal dialog blocks the command that opens it, so a
 * callback handed over beforehand plays the user while the command is still running. The later
 * tests run the message loop to its end in several ways and try the display check on made-up
 * environments. Options and State outlive a test, so a test that depends on a particular start
 * must set it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <array>
#include <functional>
#include <vector>

#include "commands/conversion_state.h"
#include "commands/messages.h"
#include "platform/application.h"
#include "platform/display_probe.h"
#include "platform/help_program.h"
#include "resources/resource_ids.h"
#include "testing/modal_answer.h"
#include "testing/test_files.h"
#include "ui/convert_app.h"
#include "ui/convert_window.h"
#include "ui/display_check.h"
#include "ui/option_dialogs.h"

namespace varnel {
namespace {

using testing::ControlOf;
using testing::ModalAnswer;

// A fresh application with its main window created and shown, as Run
// leaves it before the message loop.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the window is constructed. The five values are the exact opposite of the
    // defaults, so a constructor that forgot to reset a field would be caught by
    // ConstructionResetsTheOptions.
    Options = ConversionOptions{0, 0, 1, 0, 1};  // what an earlier run might have left
    application_ = std::make_unique<TConvertApp>(kAppName);
    window_ = new TConvertWindow(nullptr, kAppName);
    // The application owns the window from here on. window_ is a borrowed pointer that stays valid
    // until TearDown resets application_.
    application_->MainWindow.reset(window_);
    // A fatal failure here keeps the test body from running on a window that was not created.
    ASSERT_TRUE(window_->Create());
    window_->show();
  }
  void TearDown() override {
    // The search directories are process-wide, so a help test's setting has to be dropped or the
    // next test would inherit it.
    SetHelpSearchDirs(std::nullopt);
    application_.reset();
  }

  // Runs the command and lets act play the user in the dialog it opens.
  std::string RunCommand(int id, std::function<void(QDialog*)> act) {
    // The answer must be in place before Command, which does not return until the dialog has
    // ended. act has to end the dialog itself; one left open is reported with the command's id.
    // The caption is kept in the answer and can still be read after the dialog is gone.
    ModalAnswer answer(std::move(act));
    window_->Command(id);
    EXPECT_FALSE(answer.LeftOpen()) << id;
    return answer.Caption();
  }

  std::unique_ptr<TConvertApp> application_;
  TConvertWindow* window_ = nullptr;
};

// Looks the button up as a plain QWidget by its id, so it works for any dialog with an IDOK
// control, and its address can serve as an act for RunCommand.
void PressOk(QDialog* dialog) { QTest::mouseClick(ControlOf<QWidget>(dialog, IDOK), Qt::LeftButton); }

// Gathers the five options in one array in the order used to initialise ConversionOptions, so that
// a single comparison covers them and a failure prints the whole state.
std::array<int, 5> Current() {
  return {Options.MaintainLayout, Options.CutMultipleBlanks, Options.KeepTabs, Options.DosUnix, Options.DosMac};
}

TEST_F(MainWindowTest, StandsTopLeftWithTheLogoUnderTheMenu) {
  EXPECT_EQ(window_->windowTitle().toStdString(), "Varnel for Windows");
  EXPECT_EQ(window_->pos(), QPoint(0, 0));
  EXPECT_EQ(window_->CaptionMenuHeight, GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU));
  EXPECT_EQ(window_->Attr.W, 471);
  // Attr.H counts the caption and the menu by the system metrics, while Qt's size() leaves out the
  // window frame. That is why the size check below adds just the menu bar's own height to the 141
  // pixels of the client area.
  EXPECT_EQ(window_->Attr.H, window_->CaptionMenuHeight + 141);
  EXPECT_EQ(window_->Attr.Style, 0u);
  EXPECT_EQ(window_->Client()->size(), QSize(471, 141));
  EXPECT_EQ(window_->Client()->geometry().top(), window_->menuBar()->geometry().bottom() + 1);
  EXPECT_EQ(window_->size(), QSize(471, window_->menuBar()->height() + 141));
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  EXPECT_EQ(window_->minimumSize(), window_->maximumSize());
  const Qt::WindowFlags flags = window_->windowFlags();
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint));
  EXPECT_EQ(window_->Logo->GetSize(), QPoint(471, 141));
  // The client area shows the logo, pixel for pixel.
  const QImage shown = window_->Client()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Both images are brought to the same format first, because QImage's comparison takes the format
  // into account as well as the pixels.
  const QImage logo = window_->Logo->Pixmap().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown, logo);
}

TEST_F(MainWindowTest, MenuHasItsItemsIdsAndMnemonics) {
  struct Item {
    QString text;
    int id;  // 0: separator
  };
  const std::vector<std::pair<QString, std::vector<Item>>> expected = {
      {"&File",
       {{"Convert &Layout...", CM_CONVERTLAYOUT},
        {"", 0},
        {"Convert &Format ...", CM_CONVERTFORMAT},
        {"", 0},
        {"&Exit", CM_FILEEXIT}}},
      {"&Options",
       {{"&Layout Conversion Options", CM_LAYOUTOPTIONS}, {"", 0}, {"&Format Conversion Options", CM_FORMATOPTIONS}}},
      {"&Help", {{"&Help ...", CM_HELPINDEX}, {"", 0}, {"&About ...", CM_ABOUT}}},
  };
  const QList<QAction*> popups = window_->menuBar()->actions();
  // Fatal, because the loop indexes both lists with the same number and a shorter menu would be
  // read past its end.
  ASSERT_EQ(popups.size(), static_cast<qsizetype>(expected.size()));
  for (size_t p = 0; p < expected.size(); ++p) {
    EXPECT_EQ(popups[p]->text(), expected[p].first);
    const QList<QAction*> items = popups[p]->menu()->actions();
    ASSERT_EQ(items.size(), static_cast<qsizetype>(expected[p].second.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
      const Item& want = expected[p].second[static_cast<size_t>(i)];
      EXPECT_EQ(items[i]->isSeparator(), want.id == 0);
      if (want.id == 0) continue;
      EXPECT_EQ(items[i]->text(), want.text);
      // The command id travels in the action's data. The program-end test finds the Exit item by
      // the same value.
      EXPECT_EQ(items[i]->data().toInt(), want.id);
      EXPECT_TRUE(items[i]->isEnabled());
      EXPECT_FALSE(items[i]->isChecked());
    }
  }
}

TEST_F(MainWindowTest, AltKeyOpensItsMenu) {
  // Mnemonics are delivered to the active window, so it has to be activated before the key is
  // sent.
  QApplication::setActiveWindow(window_);
  QMenu* options = window_->menuBar()->actions()[1]->menu();
  // Closes the popup 50 ms later, once events run, so that it does not stay open. The menu is the
  // timer's context object, so the call is dropped if the menu is destroyed first.
  QTimer::singleShot(50, options, [options] { options->close(); });
  QTest::keyClick(window_, Qt::Key_O, Qt::AltModifier);
  EXPECT_EQ(window_->menuBar()->activeAction(), window_->menuBar()->actions()[1]);
}

// Each command, dispatched by id, opens its own window.
TEST_F(MainWindowTest, CommandTableRunsEachHandler) {
  // With no directory to search, the help command ends in a message dialog, which cancel can end
  // like the others. If the help file were found, a help window would open instead and there would
  // be no dialog to answer.
  SetHelpSearchDirs(std::vector<std::string>{});
  auto cancel = [](QDialog* d) { d->done(IDCANCEL); };
  const std::vector<std::pair<int, std::string>> cases = {
      {CM_ABOUT, "About Varnel ..."},
      {CM_LAYOUTOPTIONS, "Layout Conversion Options ..."},
      {CM_FORMATOPTIONS, "Format Conversion Options ..."},
      {CM_HELPINDEX, "Varnel Help"},
      {CM_CONVERTLAYOUT, "Select Source File ..."},
      {CM_CONVERTFORMAT, "Select Source File ..."},
  };
  // The commands run one after another on the same window, so each must also leave it fit for the
  // next. Both conversions start by asking for the source file, and cancelling there ends them.
  for (const auto& [id, caption] : cases) {
    EXPECT_EQ(RunCommand(id, cancel), caption) << id;
    EXPECT_TRUE(window_->isVisible());
  }
  // An id without a handler does nothing.
  window_->Command(4711);
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(MainWindowTest, ConstructionResetsTheOptions) {
  EXPECT_EQ(Current(), (std::array<int, 5>{1, 1, 0, 1, 0}));
  EXPECT_EQ(State.DetectedEnding, LE_CRLF);
}

TEST_F(MainWindowTest, OptionDialogsShowTheDefaultsOnAFreshStart) {
  // The states are copied out while the dialog is open, because its controls are not to be relied
  // on once RunCommand has returned.
  std::array<bool, 3> boxes{};
  RunCommand(CM_LAYOUTOPTIONS, [&](QDialog* d) {
    boxes = {ControlOf<QCheckBox>(d, IDC_MAINTAINLAYOUT)->isChecked(),
             ControlOf<QCheckBox>(d, IDC_CUTBLANKS)->isChecked(), ControlOf<QCheckBox>(d, IDC_KEEPTABS)->isChecked()};
    PressOk(d);
  });
  EXPECT_EQ(boxes, (std::array<bool, 3>{true, true, false}));
  std::array<bool, 2> radios{};
  RunCommand(CM_FORMATOPTIONS, [&](QDialog* d) {
    radios = {ControlOf<QRadioButton>(d, IDC_DOSUNIX)->isChecked(),
              ControlOf<QRadioButton>(d, IDC_DOSMAC)->isChecked()};
    PressOk(d);
  });
  EXPECT_EQ(radios, (std::array<bool, 2>{true, false}));
  // OK without a change must leave the defaults as they were.
  EXPECT_EQ(Current(), (std::array<int, 5>{1, 1, 0, 1, 0}));
}

// The ways a dialog can end; none of them touches the options.
const std::vector<std::pair<const char*, std::function<void(QDialog*)>>>& Endings() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers that loop over it.
  static const std::vector<std::pair<const char*, std::function<void(QDialog*)>>> endings = {
      {"OK", &PressOk},
      {"Enter", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Return); }},
      {"Escape", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
      {"close request", [](QDialog* d) { d->close(); }},
  };
  return endings;
}

TEST_F(MainWindowTest, EachCheckBoxWritesItsOptionAtOnceAndKeepsIt) {
  struct Case {
    int box;
    // A pointer to member lets one loop body read whichever option belongs to the box.
    int16_t ConversionOptions::*option;
    Qt::Key mnemonic;
  };
  const std::array<Case, 3> cases{{
      {IDC_MAINTAINLAYOUT, &ConversionOptions::MaintainLayout, Qt::Key_L},
      {IDC_CUTBLANKS, &ConversionOptions::CutMultipleBlanks, Qt::Key_C},
      {IDC_KEEPTABS, &ConversionOptions::KeepTabs, Qt::Key_T},
  }};
  for (const Case& c : cases) {
    for (const auto& [how, end] : Endings()) {
      SCOPED_TRACE(std::string(how) + " box " + std::to_string(c.box));
      // Read anew for each ending, since the round before left the option flipped.
      const int16_t before = Options.*c.option;
      std::vector<int> seen;
      // The init-capture copies the structured binding into an ordinary variable of the lambda;
      // the rest is captured by reference, which holds because RunCommand returns only after the
      // dialog is done.
      RunCommand(CM_LAYOUTOPTIONS, [&, end = end](QDialog* d) {
        auto* box = ControlOf<QCheckBox>(d, c.box);
        QTest::mouseClick(box, Qt::LeftButton);
        seen.push_back(Options.*c.option);
        // Mnemonics reach only the active window.
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        QTest::keyClick(d, c.mnemonic, Qt::AltModifier);  // the mnemonic toggles it back
        // Alt and a mnemonic press the box the way a click animates: a moment later.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Options.*c.option == before; }));
        seen.push_back(Options.*c.option);
        // Space acts on the widget with the focus, so the box must have it first.
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
        seen.push_back(Options.*c.option);
        end(d);
      });
      // Starting from 1, the click gives 0, the mnemonic 1 and Space 0, so seen is {0, 1, 0}.
      // Three toggles are an odd number, so the option ends changed, and it must stay changed even
      // after Escape: the dialog has no way to take a change back.
      const int16_t flipped = before == 1 ? 0 : 1;
      EXPECT_EQ(seen, (std::vector<int>{flipped, before, flipped}));
      EXPECT_EQ(Options.*c.option, flipped);
    }
  }
}

// Dialogs stand where their templates put them, relative to the client area.
TEST_F(MainWindowTest, DialogsStandAtTheirTemplatePositions) {
  struct Case {
    int command;
    int x, y;
  };
  for (const Case& c : {Case{CM_ABOUT, 19, 19}, Case{CM_LAYOUTOPTIONS, 21, 18}, Case{CM_FORMATOPTIONS, 9, 15}}) {
    QPoint at;
    QPoint expected;
    RunCommand(c.command, [&](QDialog* d) {
      at = d->pos();
      // Measured with the dialog's own font, so the expected position follows whatever font is in
      // use.
      const QFontMetrics metrics(d->font());
      // Average letter width, rounded: the 52 letters divided by 26 give twice the average, and
      // adding 1 before halving rounds it. A width of 364 gives 14, then 15 / 2 = 7. Template
      // units are a quarter of this width across and an eighth of the font height down. With 7 and
      // a height of 16, position 19, 19 becomes 135 / 4 = 33 and 308 / 8 = 38 pixels, where the
      // added 2 and 4 round to the nearest pixel.
      const int cx =
          (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) /
          2;
      expected =
          window_->Client()->mapToGlobal(QPoint(0, 0)) + QPoint((c.x * cx + 2) / 4, (c.y * metrics.height() + 4) / 8);
      PressOk(d);
    });
    EXPECT_EQ(at, expected) << c.command;
  }
}

TEST_F(MainWindowTest, OpeningAndClosingAtOnceChangesNothing) {
  // Four of the five values differ from the defaults, so a dialog that wrote defaults back on
  // opening or on OK would show up.
  Options = ConversionOptions{0, 1, 1, 0, 1};
  RunCommand(CM_LAYOUTOPTIONS, &PressOk);
  RunCommand(CM_FORMATOPTIONS, &PressOk);
  EXPECT_EQ(Current(), (std::array<int, 5>{0, 1, 1, 0, 1}));
}

// Each user action on the radio pair, from the dialog's starting state:
// the options it leaves and the one button that shows selected.
TEST_F(MainWindowTest, RadioPairAlwaysLeavesExactlyOneSet) {
  struct Step {
    const char* what;
    std::function<void(QDialog*, int)> act;  // with the state the step should reach
    int dos_unix;
  };
  auto click = [](int id) {
    // The state argument is ignored, because a mouse click takes effect before mouseClick returns.
    return [id](QDialog* d, int) { QTest::mouseClick(ControlOf<QWidget>(d, id), Qt::LeftButton); };
  };
  auto key = [](int focus, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Captures by value, since the returned lambda is stored in steps and runs long after key has
    // returned.
    return [=](QDialog* d, int dos_unix) {
      QWidget* target = ControlOf<QWidget>(d, focus);
      d->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(d));
      target->setFocus();
      QTest::keyClick(target, k, mods);
      // An Alt mnemonic presses its button a moment later, as a click animates.
      if (mods == Qt::AltModifier) {
        // Without this wait the caller would compare the options before the button had been
        // pressed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Options.DosUnix == dos_unix; }));
      }
    };
  };
  // The steps form a chain: each starts from the state the one before left, so their order
  // matters. Clicking MAC again and pressing Space on Unix act on a button that is already
  // selected, and show that this does not switch it off.
  const std::vector<Step> steps = {
      {"click MAC", click(IDC_DOSMAC), 0},
      {"click MAC again", click(IDC_DOSMAC), 0},
      {"click Unix", click(IDC_DOSUNIX), 1},
      {"arrow down", key(IDC_DOSUNIX, Qt::Key_Down), 0},
      {"arrow up", key(IDC_DOSMAC, Qt::Key_Up), 1},
      {"Alt+M", key(IDC_DOSUNIX, Qt::Key_M, Qt::AltModifier), 0},
      {"Alt+U", key(IDC_DOSMAC, Qt::Key_U, Qt::AltModifier), 1},
      {"space on Unix", key(IDC_DOSUNIX, Qt::Key_Space), 1},
      {"M without Alt", key(IDC_DOSUNIX, Qt::Key_M), 0},
      {"u without Alt", key(IDC_DOSMAC, Qt::Key_U), 1},
  };
  for (const auto& [how, end] : Endings()) {
    // Each round ends with MAC selected, so the pair is put back for the chain to start from Unix.
    Options.DosUnix = 1;
    Options.DosMac = 0;
    // Failed steps are collected by name, so one failure message lists them together with the
    // ending in use.
    std::vector<std::string> wrong;
    RunCommand(CM_FORMATOPTIONS, [&, end = end](QDialog* d) {
      for (const Step& step : steps) {
        step.act(d, step.dos_unix);
        const bool unix_shown = ControlOf<QRadioButton>(d, IDC_DOSUNIX)->isChecked();
        const bool mac_shown = ControlOf<QRadioButton>(d, IDC_DOSMAC)->isChecked();
        // Options and buttons are checked together. For a step that expects dos_unix 0, DosMac
        // must be 1, the Unix button clear and the MAC button set.
        if (Options.DosUnix != step.dos_unix || Options.DosMac != 1 - step.dos_unix ||
            unix_shown != (step.dos_unix == 1) || mac_shown != (step.dos_unix == 0)) {
          wrong.push_back(step.what);
        }
      }
      // The last step leaves Unix selected, so this click makes a change just before the dialog
      // ends. The checks after RunCommand then show that each ending, Escape included, keeps it.
      QTest::mouseClick(ControlOf<QWidget>(d, IDC_DOSMAC), Qt::LeftButton);
      end(d);
    });
    EXPECT_TRUE(wrong.empty()) << how << ": " << ::testing::PrintToString(wrong);
    EXPECT_EQ(Options.DosUnix, 0) << how;
    EXPECT_EQ(Options.DosMac, 1) << how;
  }
}

// What SetupWindow shows for option states the dialogs never leave, and
// that setting the buttons up runs no handler.
TEST_F(MainWindowTest, FormatDialogShowsInconsistentStatesAsTheyFall) {
  struct Case {
    int16_t dos_unix, dos_mac;
    bool unix_shown, mac_shown;
  };
  // With both options set just the MAC button shows, as the two buttons exclude each other; with
  // neither set both stay clear.
  const std::array<Case, 4> cases{
      {{1, 0, true, false}, {0, 1, false, true}, {1, 1, false, true}, {0, 0, false, false}}};
  for (const Case& c : cases) {
    Options.DosUnix = c.dos_unix;
    Options.DosMac = c.dos_mac;
    // The dialog is created without a modal loop, so no ModalAnswer is needed and it goes away at
    // the end of each round.
    TFormatDialog dialog(window_, IDD_FORMATOPTIONS);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.DosUnixButton->GetCheck(), c.unix_shown ? 1 : 0) << c.dos_unix << c.dos_mac;
    EXPECT_EQ(dialog.DosMacButton->GetCheck(), c.mac_shown ? 1 : 0) << c.dos_unix << c.dos_mac;
    // A handler run during setup would show here for {1, 1} and {0, 0}, since the handlers leave
    // exactly one option set.
    EXPECT_EQ(Options.DosUnix, c.dos_unix);
    EXPECT_EQ(Options.DosMac, c.dos_mac);
  }
}

TEST_F(MainWindowTest, LayoutDialogShowsEveryCombination) {
  // Each bit stands for one box, so 0 to 7 covers the eight combinations. For 5, binary 101,
  // layout and tabs are checked and blanks is not.
  for (int bits = 0; bits < 8; ++bits) {
    Options.MaintainLayout = bits & 1;
    Options.CutMultipleBlanks = (bits >> 1) & 1;
    Options.KeepTabs = (bits >> 2) & 1;
    TLayoutDialog dialog(window_, IDD_LAYOUTOPTIONS);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.MaintainLayoutBox->GetCheck(), bits & 1) << bits;
    EXPECT_EQ(dialog.CutBlanksBox->GetCheck(), (bits >> 1) & 1) << bits;
    EXPECT_EQ(dialog.KeepTabsBox->GetCheck(), (bits >> 2) & 1) << bits;
  }
}

TEST_F(MainWindowTest, AboutEndsByOkOrEnterAndItsPictureDoesNothing) {
  for (const auto& end :
       std::vector<std::function<void(QDialog*)>>{&PressOk, [](QDialog* d) { QTest::keyClick(d, Qt::Key_Return); }}) {
    bool open_after_picture = false;
    std::string first_line;
    const std::string caption = RunCommand(CM_ABOUT, [&](QDialog* d) {
      QTest::mouseClick(ControlOf<QWidget>(d, IDC_ABOUTPICTURE), Qt::LeftButton);
      // Sampled before end runs, because afterwards the dialog is closed in either case.
      open_after_picture = d->isVisible();
      end(d);
    });
    EXPECT_EQ(caption, "About Varnel ...");
    EXPECT_TRUE(open_after_picture);
  }
}

TEST_F(MainWindowTest, HelpWithoutItsFileComplainsAndTheProgramGoesOn) {
  SetHelpSearchDirs(std::vector<std::string>{"/nonexistent"});
  std::string text;
  const std::string caption = RunCommand(CM_HELPINDEX, [&](QDialog* d) {
    text = d->findChild<QLabel*>(QStringLiteral("text"))->text().toStdString();
    // Presses the first push button found in the message dialog, which ends it.
    QTest::mouseClick(d->findChild<QPushButton*>(), Qt::LeftButton);
  });
  EXPECT_EQ(caption, "Varnel Help");
  EXPECT_NE(text.find("varnwin.hlp"), std::string::npos);
  // Lets posted events run first, so that a close queued by the failed command would be noticed by
  // the next check.
  QCoreApplication::processEvents();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(RunCommand(CM_ABOUT, &PressOk), "About Varnel ...");
}

TEST_F(MainWindowTest, HelpShowsTheProgramsHelpFile) {
  // Called directly and not through RunCommand: the help window is no modal dialog, so Command
  // returns while it is still open. It is then found among the window's children by its object
  // name.
  window_->Command(CM_HELPINDEX);
  QWidget* help = window_->findChild<QWidget*>(QString::fromLatin1(kHelpWindowName));
  ASSERT_NE(help, nullptr) << "resources/help/varnwin.hlp is part of the tree";
  EXPECT_TRUE(help->isVisible());
}

TEST_F(MainWindowTest, CaptionAndCursorChangeAtOnce) {
  ConversionUi& ui = window_->Ui();
  ui.SetWindowText("Processing ... Please Wait !");
  EXPECT_EQ(window_->windowTitle().toStdString(), "Processing ... Please Wait !");
  ui.SetCursor(IDC_WAIT);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  // Going back to the arrow must remove the override instead of stacking a second one on it. A
  // null override cursor afterwards shows that the stack is empty.
  ui.SetCursor(IDC_ARROW);
  ui.SetWindowText(kAppName);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(window_->windowTitle().toStdString(), kAppName);
  std::string caption;
  // Set up before ShowMessage, which blocks until the dialog ends and returns the code given to
  // done.
  ModalAnswer answer([&](QDialog* d) {
    caption = d->windowTitle().toStdString();
    d->done(IDOK);
  });
  EXPECT_EQ(ui.ShowMessage("text", "File Error ...", MB_ICONHAND), IDOK);
  EXPECT_EQ(caption, "File Error ...");
}

TEST_F(MainWindowTest, CanClosePostsTheEndAndRefuses) {
  // Zero refuses the immediate close, while the actual end is posted and takes effect when events
  // are next processed. The close request and the session end in the program test are refused in
  // the same way.
  EXPECT_EQ(window_->CanClose(), 0);
  EXPECT_TRUE(window_->isVisible());  // nothing happens before the handler returns
  QCoreApplication::processEvents();
  EXPECT_FALSE(window_->isVisible());
}

// --- The whole program's end --------------------------------------------

TEST(ProgramEnd, ExitCloseRequestAndSessionEndAllEndWithStatusZero) {
  // Each entry triggers one way of ending from inside the running loop. SIGTERM would by default
  // kill the process, so reaching the checks after it shows that the signal was turned into an
  // ordinary end.
  const std::vector<std::pair<const char*, std::function<void(TApplication&)>>> ways = {
      {"Exit", [](TApplication& app) { app.MainWindow->Command(CM_FILEEXIT); }},
      {"Exit from the menu",
       [](TApplication& app) {
         for (QAction* item : app.MainWindow->menuBar()->actions()[0]->menu()->actions()) {
           if (item->data().toInt() == CM_FILEEXIT) item->trigger();
         }
       }},
      {"close request", [](TApplication& app) { EXPECT_FALSE(app.MainWindow->close()); }},
      {"session end", [](TApplication& app) { EXPECT_FALSE(app.QueryEndSession()); }},
      {"task ended by the system", [](TApplication&) { raise(SIGTERM); }},
  };
  for (const auto& [how, act] : ways) {
    // A new application for each way, since the one before has already been ended.
    TConvertApp application(kAppName);
    bool acted = false;
    // Queued with no delay, so it fires only when Run has started processing events. acted proves
    // that the loop got that far and did not end by itself beforehand.
    QTimer::singleShot(0, [&, act = act] {
      acted = true;
      act(application);
    });
    // A safety net: a loop that does not end fails instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    // The status 99 makes the check for zero fail, so a loop stopped by the guard cannot pass for
    // a proper end.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    application.Run();
    EXPECT_TRUE(acted) << how;
    EXPECT_EQ(application.Status, 0) << how;
    EXPECT_FALSE(application.MainWindow->isVisible()) << how;
  }
}

// --- Start without a display ----------------------------------------------

TEST(DisplayCheck, SaysWhatToDoWhenThereIsNoDisplay) {
  varnel::testing::TempDir dir;
  const std::string sockets = dir.path();
  // An entry named X0 in the socket directory is enough to make display :0 count as present; a
  // plain directory does for that. Display :0.1 names a screen of the same display and uses the
  // same entry.
  ASSERT_EQ(mkdir((sockets + "/X0").c_str(), 0755), 0);
  struct Case {
    const char* display;
    const char* wayland;
    const char* platform;
    bool fine;
    bool held;  // the X connection that answered is handed on
  };
  // "up:0" and the local displays take a connection, "down:0" does not.
  auto connect = [](const std::string& display) {
    // Accepts whatever does not start with "down:", so :7 would connect too. Its failure therefore
    // comes from the missing entry in the socket directory. The pointer to an int merely has to be
    // non-null to count as a connection.
    return display.starts_with("down:") ? nullptr : std::make_shared<int>(0);
  };
  const std::array<Case, 10> cases{{
      {"", "", "", false, false},
      {":0", "", "", true, true},
      {":0.1", "", "", true, true},
      {":7", "", "", false, false},  // nothing listens there
      {"up:0", "", "", true, true},
      {"down:0", "", "", false, false},  // unreachable: the same clear line
      {"down:0.1", "", "", false, false},
      {"", "wayland-0", "", true, false},
      {"", "", "offscreen", true, false},
      {"down:0", "", "xcb", true, false},  // an explicit platform is trusted
  }};
  for (const Case& c : cases) {
    DisplayEnvironment environment{c.display, c.wayland, c.platform, sockets, connect};
    const DisplayCheck check = CheckDisplay(environment, "build/varnel");
    const std::string& problem = check.problem;
    EXPECT_EQ(problem.empty(), c.fine) << c.display << "|" << c.wayland << "|" << c.platform;
    // A connection is handed on just when an X display was the reason for the good result. With
    // Wayland or an explicit platform the check passes and holds none.
    EXPECT_EQ(check.connection != nullptr, c.held) << c.display << "|" << c.wayland << "|" << c.platform;
    if (!c.fine) {
      // The problem must fit on one line and offer two ways on: running the given program under
      // xvfb-run, or using varnel-cli.
      EXPECT_EQ(problem.find('\n'), std::string::npos);
      EXPECT_NE(problem.find("xvfb-run build/varnel"), std::string::npos);
      EXPECT_NE(problem.find("varnel-cli"), std::string::npos);
    }
  }
}

// The real probe: a port where no X server listens is no display.
TEST(DisplayCheck, ProbesARemoteDisplayWithoutAborting) {
  if (ConnectToDisplay("127.0.0.1:57")) GTEST_SKIP() << "built without libxcb, or a display listens there";
  // Starts from the actual environment to keep its socket directory and its connect function. The
  // Wayland and platform settings are cleared, because either one would make the check pass before
  // the display mattered.
  DisplayEnvironment environment = ReadDisplayEnvironment();
  environment.display = "127.0.0.1:57";
  environment.wayland_display.clear();
  environment.qpa_platform.clear();
  const std::string problem = CheckDisplay(environment, "varnel").problem;
  // The message has to name the display that was tried, so the user can see which setting is at
  // fault.
  EXPECT_NE(problem.find("DISPLAY 127.0.0.1:57"), std::string::npos) << problem;
}

}  // namespace
}  // namespace varnel
