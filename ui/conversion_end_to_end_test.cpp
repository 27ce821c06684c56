// Both conversions through the main window's File menu, from the source
// dialog to the converted file on disk, with every message on the way.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <utility>
#include <vector>

#include "commands/conversion_state.h"
#include "commands/file_chooser.h"
#include "commands/messages.h"
#include "platform/bor_widgets.h"
#include "platform/cursor.h"
#include "resources/resource_ids.h"
#include "testing/modal_script.h"
#include "ui/convert_window.h"

namespace varnel {
namespace {

using ui_test::ControlOf;
using ui_test::MessageText;
using ui_test::ModalScript;
using ui_test::TypeAndEnter;

// Each script step names the dialog it expects by one of these captions, and Seen() is compared
// with them.
constexpr char kSourceCaption[] = "Select Source File ...";
constexpr char kDestCaption[] = "Destination File ...";
constexpr char kFileExists[] = "File Exists ...";
constexpr char kFileError[] = "File Error ...";
// Choose compares these with the action's whole text, ampersand and blanks included. The letter
// after the ampersand is the key it presses.
constexpr char kLayoutItem[] = "Convert &Layout...";
constexpr char kFormatItem[] = "Convert &Format ...";

// This text and kOverwrite come in boxes with the same caption, kFileExists, so only the message
// text tells the two questions apart.
constexpr char kNameInUse[] =
    "The default name for the desti-\nnation file is already in use.\nPlease enter a new one.";
constexpr char kCannotOpenSource[] = "\n  Unable to open source file.\n\n        Operation aborted.";
constexpr char kOverwrite[] = "\n The destination file already exists.\nDo you want to overwrite it ?";

// The way a case picks the menu item. In the first test it also decides between typing the source
// name and double-clicking its row.
enum class Input { kKeyboard, kMouse };

// Presses the message box button with that face.
void Press(QWidget* box, BorButton::Face face) {
  for (BorButton* button : box->findChildren<BorButton*>()) {
    if (button->GetFace() == face) {
      QTest::mouseClick(button, Qt::LeftButton);
      return;
    }
  }
  ADD_FAILURE() << "no such button in " << box->windowTitle().toStdString();
}

// The main window in a directory of its own; the dialogs start there.
class ConversionEndToEndTest : public ::testing::Test {
 protected:
  // The chooser's directory is set before any dialog can open. The title is watched only once the
  // window is active, so captions_ holds what commands change and not the title given at creation.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ProcessChooserDirectory().set_path(Path(""));
    window_ = std::make_unique<TConvertWindow>(nullptr, kAppName);
    ASSERT_TRUE(window_->Create());
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    // The cursor is read at the moment the title changes, so a test can tell that the cursor was
    // already switched by then.
    QObject::connect(window_.get(), &QWidget::windowTitleChanged, window_.get(), [this](const QString& title) {
      captions_.emplace_back(title.toStdString(), CurrentStockCursor());
    });
  }
  // Left to the members' own destruction, dir_ would go first, being declared after window_, and
  // the folder would be removed under a live window.
  void TearDown() override { window_.reset(); }

  // An empty name gives the directory itself, without a slash at the end.
  std::string Path(const std::string& name) const {
    return QFile::encodeName(dir_.path()).toStdString() + (name.empty() ? "" : "/" + name);
  }
  // Replaces what the file held. The bytes are on disk when this returns, since the QFile closes
  // as it goes out of scope.
  void Write(const std::string& name, const std::string& bytes) {
    QFile file(QString::fromStdString(Path(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  // "<missing>" keeps a file that cannot be opened apart from an empty one, which gives "".
  std::string Read(const std::string& name) const {
    QFile file(QString::fromStdString(Path(name)));
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll().toStdString();
  }
  // The directory's files, sorted.
  QStringList Names() const {
    // Hidden files count too, so a leftover with a leading dot makes the comparisons of names
    // fail.
    QStringList names = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
  }

  // Chooses the File menu item as a user would, by keyboard or mouse; the
  // command runs to its end before this returns.
  void Choose(const char* item, Input input) {
    // The dialogs run inside the key press or click below, so a test must have filled its
    // ModalScript before it calls this.
    QMenuBar* bar = window_->menuBar();
    QAction* file = nullptr;
    for (QAction* action : bar->actions()) {
      if (action->text() == "&File") file = action;
    }
    ASSERT_NE(file, nullptr);
    QMenu* menu = file->menu();
    QAction* command = nullptr;
    for (QAction* action : menu->actions()) {
      if (action->text() == item) command = action;
    }
    ASSERT_NE(command, nullptr);
    // Back from a modal dialog, the window may still wait to be active.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    if (input == Input::kKeyboard) {
      QTest::keyClick(window_.get(), Qt::Key_F, Qt::AltModifier);
      // The letter is sent to the menu itself, which has to be on the screen first.
      ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
      const QString text = command->text();
      // In "Convert &Layout..." the ampersand is at 8, so the character at 9, L, is sent as l.
      QTest::keyClick(menu, text.at(text.indexOf('&') + 1).toLower().toLatin1());
    } else {
      QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
      ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(command).center());
    }
  }

  // The captions the window showed since SetUp, with the cursor of that moment.
  std::vector<std::pair<std::string, StockCursor>> captions_;
  std::unique_ptr<TConvertWindow> window_;
  QTemporaryDir dir_;
};

// The name field, which the source and the destination dialog have under the same id.
static QLineEdit* Name(QWidget* d) { return ControlOf<QLineEdit>(d, IDC_FILENAME); }

// With the default name free, the source dialog is the only one: the command picks the destination
// itself, writes it and leaves the source as it was.
TEST_F(ConversionEndToEndTest, BothConversionsWriteTheDefaultName) {
  struct Case {
    const char* item;
    Input input;
    std::string source;
    const char* dest;
    std::string converted;
    const char* caption;  // while it converts
  };
  // Layout turns both line ends into blanks, the last one included. Format goes by the ending
  // found: CRLF becomes LF, and LF becomes CRLF. The last source has an explicit length because it
  // holds a NUL: its 5 bytes become 6, one CR being added, while NUL and 0xFF pass unchanged.
  const Case cases[] = {
      {kLayoutItem, Input::kKeyboard, "Line one\r\nline two\r\n", "lette$.txt", "Line one line two ",
       "Processing ... Please Wait !"},
      {kLayoutItem, Input::kMouse, "Line one\r\nline two\r\n", "lette$.txt", "Line one line two ",
       "Processing ... Please Wait !"},
      {kFormatItem, Input::kKeyboard, "a\r\nb\r\n", "lette_.txt", "a\nb\n", "Converting To UNIX ..."},
      {kFormatItem, Input::kMouse, std::string("x\ny\0\xff", 5), "lette_.txt", std::string("x\r\ny\0\xff", 6),
       "Converting To DOS ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + (c.input == Input::kMouse ? " by mouse" : " by keyboard"));
    // One window and one directory serve all the cases. The first two share the default name
    // lette$.txt, so the first one's result would make the second ask for another name.
    for (const QString& name : Names()) QFile::remove(dir_.filePath(name));
    Write("letter.txt", c.source);
    // Drops the changes of the case before, so that the comparison below covers this run alone.
    captions_.clear();
    ModalScript script;
    script.Then(kSourceCaption, [&](QWidget* d) {
      if (c.input == Input::kKeyboard) {
        TypeAndEnter(Name(d), "letter.txt");
      } else {
        ui_test::DoubleClickRow(ControlOf<QListWidget>(d, IDC_FILELIST), "letter.txt");
      }
    });
    Choose(c.item, c.input);
    // Equality with a single caption also shows that no message box came up.
    EXPECT_EQ(script.Seen(), std::vector<std::string>{kSourceCaption});
    // front() is evaluated only when the expectation fails, that is, when there is a problem to
    // show.
    EXPECT_TRUE(script.Problems().empty()) << script.Problems().front();
    EXPECT_EQ(Read(c.dest), c.converted);
    EXPECT_EQ(Read("letter.txt"), c.source);
    // Exactly the source and the result: a temporary file left behind would be a third name.
    QStringList expected_names = {"letter.txt", c.dest};
    // Names() is sorted, and both $ and _ come before r, so the default name moves ahead of
    // letter.txt.
    expected_names.sort();
    EXPECT_EQ(Names(), expected_names);
    // The caption and the wait cursor show while it converts.
    const std::vector<std::pair<std::string, StockCursor>> captions = {{c.caption, StockCursor::kWait},
                                                                       {kAppName, StockCursor::kArrow}};
    // The whole list is compared: exactly two changes, in this order.
    EXPECT_EQ(captions_, captions);
    EXPECT_EQ(CurrentStockCursor(), StockCursor::kArrow);
  }
}

// A taken default name brings a message and then the destination dialog; the file already there
// must keep its content.
TEST_F(ConversionEndToEndTest, DefaultNameInUseAsksForAnotherName) {
  struct Case {
    const char* item;
    const char* taken;
    std::string converted;
  };
  // Both cases convert the same source, so the two results differ only through the command chosen.
  const Case cases[] = {
      {kLayoutItem, "lette$.txt", "Line one line two "},
      {kFormatItem, "lette_.txt", "Line one\nline two\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    for (const QString& name : Names()) QFile::remove(dir_.filePath(name));
    Write("letter.txt", "Line one\r\nline two\r\n");
    // Only the default name of the command under test is taken.
    Write(c.taken, "taken");
    ModalScript script;
    script.Then(kSourceCaption, [&](QWidget* d) { TypeAndEnter(Name(d), "letter.txt"); });
    script.Then(kFileExists, [&](QWidget* box) {
      EXPECT_EQ(MessageText(box), kNameInUse);
      // Owned by the window with the focus, which just after the source
      // dialog is the main window, and so over it.
      EXPECT_EQ(box->parentWidget(), window_.get());
      QTest::keyClick(box, Qt::Key_Return);
    });
    script.Then(kDestCaption, [&](QWidget* d) {
      EXPECT_EQ(Name(d)->text(), "*.txt");  // the pattern, in lower case
      TypeAndEnter(Name(d), "Out.txt");
    });
    Choose(c.item, Input::kKeyboard);
    // Source dialog, message, destination dialog. Out.txt is new, so no overwrite question
    // follows.
    EXPECT_EQ(script.Seen().size(), 3u);
    EXPECT_TRUE(script.Problems().empty()) << script.Problems().front();
    EXPECT_EQ(Read("Out.txt"), c.converted);
    EXPECT_EQ(Read(c.taken), "taken");
    // The source, the taken default name and Out.txt.
    EXPECT_EQ(Names().size(), 3);
  }
}

// Typing the name of an existing file brings a second message. No ends the run with the file
// untouched, and Yes replaces it.
TEST_F(ConversionEndToEndTest, OverwriteQuestion) {
  struct Case {
    const char* dest;  // typed in the destination dialog
    BorButton::Face answer;
    std::string old_left;     // old.txt afterwards
    std::string source_left;  // letter.txt afterwards
  };
  // After Yes the 6 bytes of the source arrive as 4, both CRs gone. In the last case old.txt is a
  // bystander and the source's own content changes.
  const Case cases[] = {
      {"old.txt", BorButton::Face::kNo, "old text", "a\r\nb\r\n"},
      {"old.txt", BorButton::Face::kYes, "a\nb\n", "a\r\nb\r\n"},
      // The source itself: read to its end before it is replaced.
      {"letter.txt", BorButton::Face::kYes, "old text", "a\nb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dest) + (c.answer == BorButton::Face::kYes ? " Yes" : " No"));
    // All three files are written afresh, which undoes the case before. No other name is expected,
    // so nothing has to be removed first.
    Write("letter.txt", "a\r\nb\r\n");
    // Without this file the command would use the default name and never open the destination
    // dialog.
    Write("lette_.txt", "taken");
    Write("old.txt", "old text");
    ModalScript script;
    script.Then(kSourceCaption, [&](QWidget* d) { TypeAndEnter(Name(d), "letter.txt"); });
    // The first of two boxes with this caption is about the default name; the overwrite question
    // comes only after a destination is typed.
    script.Then(kFileExists, [&](QWidget* box) { Press(box, BorButton::Face::kOk); });
    script.Then(kDestCaption, [&](QWidget* d) { TypeAndEnter(Name(d), c.dest); });
    script.Then(kFileExists, [&](QWidget* box) {
      EXPECT_EQ(MessageText(box), kOverwrite);
      Press(box, c.answer);
    });
    Choose(kFormatItem, Input::kMouse);
    // Source dialog, message, destination dialog, question. After No the dialog does not come
    // back, or there would be a fifth.
    EXPECT_EQ(script.Seen().size(), 4u);
    EXPECT_TRUE(script.Problems().empty()) << script.Problems().front();
    EXPECT_EQ(Read("old.txt"), c.old_left);
    EXPECT_EQ(Read("letter.txt"), c.source_left);
    EXPECT_EQ(Read("lette_.txt"), "taken");
    // The same three names whatever the answer, so no temporary file stays behind either way.
    EXPECT_EQ(Names(), QStringList({"lette_.txt", "letter.txt", "old.txt"}));
  }
}

TEST_F(ConversionEndToEndTest, CancelsAndUnusableSourcesEndTheRunWithNothingWritten) {
  struct Case {
    const char* label;
    const char* item;
    std::string source;   // content of letter.txt
    bool default_taken;   // lette_.txt and lette$.txt exist
    const char* typed;    // in the source dialog; null: Escape there
    bool cancel_dest;     // Cancel in the destination dialog
    bool source_message;  // "Unable to open source file."
  };
  // Only the second case takes the default names, since the destination dialog opens only then. An
  // empty source and one that does not exist end with the same message, and the empty one is tried
  // with both commands.
  const Case cases[] = {
      {"Escape in the source dialog", kLayoutItem, "a\r\n", false, nullptr, false, false},
      {"Cancel in the destination dialog", kFormatItem, "a\r\n", true, "letter.txt", true, false},
      {"empty source", kLayoutItem, "", false, "letter.txt", false, true},
      {"empty source", kFormatItem, "", false, "letter.txt", false, true},
      {"source that does not exist", kFormatItem, "a\r\n", false, "nothere.txt", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.item);
    for (const QString& name : Names()) QFile::remove(dir_.filePath(name));
    Write("letter.txt", c.source);
    if (c.default_taken) {
      Write("lette_.txt", "taken");
      Write("lette$.txt", "taken");
    }
    // Taken after the files are laid out, so it holds for cases with and without the taken names.
    const QStringList before = Names();
    ModalScript script;
    script.Then(kSourceCaption, [&](QWidget* d) {
      if (c.typed == nullptr) {
        QTest::keyClick(Name(d), Qt::Key_Escape);
      } else {
        TypeAndEnter(Name(d), c.typed);
      }
    });
    // The steps are added in the order in which the dialogs appear.
    if (c.default_taken) {
      script.Then(kFileExists, [&](QWidget* box) { Press(box, BorButton::Face::kOk); });
      script.Then(kDestCaption, [&](QWidget* d) {
        // A name is typed before Cancel, so a run that went on regardless would leave new.txt in
        // the directory.
        QTest::keyClicks(Name(d), "new.txt");
        QTest::mouseClick(ControlOf<QPushButton>(d, IDCANCEL), Qt::LeftButton);
      });
    }
    if (c.source_message) {
      script.Then(kFileError, [&](QWidget* box) {
        EXPECT_EQ(MessageText(box), kCannotOpenSource);
        Press(box, BorButton::Face::kOk);
      });
    }
    Choose(c.item, Input::kKeyboard);
    EXPECT_TRUE(script.Problems().empty()) << script.Problems().front();
    // Compares names only; the content of the source is checked by the next line.
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(Read("letter.txt"), c.source);
    // However the run ended, the caption must be the application's name again.
    EXPECT_EQ(window_->windowTitle().toStdString(), kAppName);
  }
}

}  // namespace
}  // namespace varnel
