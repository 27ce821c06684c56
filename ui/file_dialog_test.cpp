/*
 * Runs the real file dialogs through RunFileDialog over a small temporary tree and checks what the
 * caller gets back. RunFileDialog blocks until its dialog closes, so each test first queues its
 * steps on a ModalScript, by dialog caption, and then makes the call. A step works the controls
 * with keys and clicks and checks what they show; a following step looks at the dialog again after
 * the last action took effect. After the call, the test checks the result code, the path string
 * and the script's list of problems. The dialogs share the directory in ProcessChooserDirectory(),
 * which the fixture sets anew for each test.
 */
#include "ui/file_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/window_codes.h"
#include "commands/command_window.h"
#include "platform/focus_widgets.h"
#include "resources/resource_ids.h"
#include "testing/modal_script.h"

namespace varnel {
namespace {

using ui_test::ControlOf;
using ui_test::DoubleClickRow;
using ui_test::ModalScript;
using ui_test::Rows;
using ui_test::TypeAndEnter;

constexpr char kSourceCaption[] = "Select Source File ...";
constexpr char kDestCaption[] = "Destination File ...";

// A small tree the dialogs start in: a few files of mixed case, a dot
// file, and two levels of subdirectories.
class FileDialogTest : public ::testing::Test {
 protected:
  // The tree is built before the dialogs are pointed at it. The names mix case and include one
  // without an extension, so the listings show both sorting and pattern matching.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    for (const char* name :
         {"letter.txt", "Beta.TXT", "alpha.doc", "zeta.doc", "README", ".profile", "sub/inner.txt"}) {
      // QFile::open creates no directories, so the parent comes first: "sub/inner.txt" needs
      // "sub", while for "README" this is the root, which already exists.
      QDir(dir_.path()).mkpath(QFileInfo(dir_.filePath(name)).path());
      QFile file(dir_.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("x\r\n");
    }
    QDir(dir_.path()).mkpath("sub/deep");
    // The dialogs take this directory by default and leave it changed when the user moves about,
    // so without the reset a test would start where the previous one ended.
    ProcessChooserDirectory().set_path(Root());
  }

  // Encoded as file names are, so that it can be compared byte for byte with the paths the dialog
  // returns.
  std::string Root() const { return QFile::encodeName(dir_.path()).toStdString(); }
  static QLineEdit* Name(QWidget* d) { return ControlOf<QLineEdit>(d, IDC_FILENAME); }
  // Null for the destination dialog, whose template has no such control.
  static QListWidget* Files(QWidget* d) { return ControlOf<QListWidget>(d, IDC_FILELIST); }
  static QListWidget* Dirs(QWidget* d) { return ControlOf<QListWidget>(d, IDC_DIRLIST); }
  static QPushButton* Button(QWidget* d, int id) { return ControlOf<QPushButton>(d, id); }
  // The full current directory; the line itself may be shortened.
  static std::string DirectoryLine(QWidget* d) { return ControlOf<QLabel>(d, IDC_DIRECTORY)->toolTip().toStdString(); }

  QTemporaryDir dir_;
};

TEST_F(FileDialogTest, TypingANameAndEnterReturnsItsFullPath) {
  ModalScript script;
  script.Then(kSourceCaption, [&](QWidget* d) {
    EXPECT_EQ(Name(d)->text(), "*.*");
    EXPECT_EQ(d->focusWidget(), Name(d));
    EXPECT_EQ(DirectoryLine(d), Root());
    // Sorted without regard to case. "*.*" also takes README, which has no dot, while .profile is
    // left out.
    EXPECT_EQ(Rows(Files(d)), QStringList({"alpha.doc", "Beta.TXT", "letter.txt", "README", "zeta.doc"}));
    EXPECT_EQ(Rows(Dirs(d)), QStringList({"../", "sub/"}));
    EXPECT_TRUE(Button(d, IDOK)->isEnabled());
    Name(d)->clear();
    EXPECT_FALSE(Button(d, IDOK)->isEnabled());
    // Enter gets to HandleOk although the button is disabled; the empty field makes it return
    // there. The next step finding the dialog still visible proves it.
    QTest::keyClick(Name(d), Qt::Key_Return);  // nothing to confirm
  });
  script.Then(kSourceCaption, [&](QWidget* d) {
    EXPECT_TRUE(d->isVisible());
    TypeAndEnter(Name(d), "Beta.TXT");
  });
  std::string path = "*.*";
  EXPECT_EQ(RunFileDialog(nullptr, IDD_SOURCEFILE, path), IDOK);
  EXPECT_EQ(path, Root() + "/Beta.TXT");  // full, and in the file's own case
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(script.Problems().empty()) << script.Problems().front();
}

// A double click on a directory lists it and keeps the dialog open, putting the pattern back into
// the name field. One on a file fills the name field and confirms it at once.
TEST_F(FileDialogTest, DoubleClickInEachList) {
  ModalScript script;
  script.Then(kSourceCaption, [&](QWidget* d) { DoubleClickRow(Dirs(d), "sub/"); });
  script.Then(kSourceCaption, [&](QWidget* d) {
    EXPECT_EQ(DirectoryLine(d), Root() + "/sub");
    EXPECT_EQ(Rows(Files(d)), QStringList({"inner.txt"}));
    EXPECT_EQ(Rows(Dirs(d)), QStringList({"../", "deep/"}));
    EXPECT_EQ(Name(d)->text(), "*.*");
    DoubleClickRow(Files(d), "inner.txt");
  });
  std::string path = "*.*";
  EXPECT_EQ(RunFileDialog(nullptr, IDD_SOURCEFILE, path), IDOK);
  EXPECT_EQ(path, Root() + "/sub/inner.txt");
  EXPECT_TRUE(script.Problems().empty()) << script.Problems().front();
}

// Names the file system allows that are awkward to show or look like
// patterns: each shows on one row and comes back with its exact bytes,
// picked by a double click or typed and confirmed.
TEST_F(FileDialogTest, APickedNameKeepsItsBytes) {
  struct Case {
    std::string name;
    // Left empty where the shown text is not compared.
    QString row;  // as the list shows it
    bool typed;   // typed into the name field instead of double clicked
  };
  const Case cases[] = {
      {"caf\xe9 \xff.txt", QString(), false},  // not UTF-8
      {"line\nbreak.txt", QStringLiteral("line?break.txt"), false},
      {"tab\there.txt", QStringLiteral("tab?here.txt"), false},
      {"what?.txt", QStringLiteral("what?.txt"), false},
      {"a*b.txt", QStringLiteral("a*b.txt"), false},
      {"a*b.txt", QStringLiteral("a*b.txt"), true},
      {"what?.txt", QStringLiteral("what?.txt"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string full = Root() + "/" + c.name;
    // The temporary stream creates an empty file and closes it at the end of the statement, before
    // the dialog lists the directory.
    ASSERT_TRUE(std::ofstream(full).good());
    ModalScript script;
    script.Then(kSourceCaption, [&](QWidget* d) {
      ASSERT_EQ(Files(d)->count(), 6);  // one row more than the tree's five
      QListWidgetItem* row = nullptr;
      for (int i = 0; i < Files(d)->count(); ++i) {
        const QString text = Files(d)->item(i)->text();
        // The new row is found by elimination, because the text shown for a name that is not UTF-8
        // is not known here.
        if (!QStringList({"alpha.doc", "Beta.TXT", "letter.txt", "README", "zeta.doc"}).contains(text))
          row = Files(d)->item(i);
      }
      ASSERT_NE(row, nullptr);
      if (!c.row.isEmpty()) {
        EXPECT_EQ(row->text(), c.row);
      }
      if (c.typed) {
        // The typed names contain '*' or '?', yet they must be taken as the existing file and not
        // as a pattern to list.
        TypeAndEnter(Name(d), row->text());
      } else {
        // SetNameField keeps the raw bytes beside the shown text, and NameFieldBytes returns them
        // while the field still holds that text. So "line?break.txt" in the field comes back as
        // the name with the line feed.
        DoubleClickRow(Files(d), row->text());
      }
    });
    std::string path = "*.*";
    EXPECT_EQ(RunFileDialog(nullptr, IDD_SOURCEFILE, path), IDOK);
    EXPECT_EQ(path, full);
    EXPECT_TRUE(script.Problems().empty()) << script.Problems().front();
    // The next case again expects exactly one row beyond the tree's five.
    std::remove(full.c_str());
  }
}

TEST_F(FileDialogTest, WildcardsDirectoriesAndDotDotKeepTheDialogOpen) {
  ModalScript script;
  script.Then(kSourceCaption, [&](QWidget* d) { TypeAndEnter(Name(d), "*.doc"); });
  script.Then(kSourceCaption, [&](QWidget* d) {
    EXPECT_EQ(Rows(Files(d)), QStringList({"alpha.doc", "zeta.doc"}));
    EXPECT_EQ(Name(d)->text(), "*.doc");
    TypeAndEnter(Name(d), "sub");
  });
  script.Then(kSourceCaption, [&](QWidget* d) {
    EXPECT_EQ(DirectoryLine(d), Root() + "/sub");
    EXPECT_EQ(Rows(Files(d)), QStringList());  // the pattern stays
    TypeAndEnter(Name(d), "..");
  });
  script.Then(kSourceCaption, [&](QWidget* d) {
    EXPECT_EQ(DirectoryLine(d), Root());
    EXPECT_EQ(Rows(Files(d)), QStringList({"alpha.doc", "zeta.doc"}));
    TypeAndEnter(Name(d), "nodir/*.txt");  // cannot be listed: refused
  });
  script.Then(kSourceCaption, [&](QWidget* d) {
    EXPECT_EQ(DirectoryLine(d), Root());
    // A refusal does not refill the dialog, so the typed text stays for the user to correct.
    EXPECT_EQ(Name(d)->text(), "nodir/*.txt");
    EXPECT_EQ(d->focusWidget(), Name(d));
    // A click in the directory list offers that directory; Enter there
    // changes into it.
    Dirs(d)->setFocus();
    // Row 0 is "../", so row 1 is "sub/". Selecting it joins the directory and the current
    // pattern: "sub" + "/" + "*.doc".
    QTest::mouseClick(Dirs(d)->viewport(), Qt::LeftButton, {}, Dirs(d)->visualItemRect(Dirs(d)->item(1)).center());
    EXPECT_EQ(Name(d)->text(), "sub/*.doc");
    // With the focus in the directory list, HandleOk tells the chooser so, and Enter opens the
    // directory.
    QTest::keyClick(Dirs(d), Qt::Key_Return);
  });
  script.Then(kSourceCaption, [&](QWidget* d) {
    EXPECT_EQ(DirectoryLine(d), Root() + "/sub");
    QTest::mouseClick(Button(d, IDCANCEL), Qt::LeftButton);
  });
  std::string path = "*.*";
  EXPECT_EQ(RunFileDialog(nullptr, IDD_SOURCEFILE, path), IDCANCEL);
  EXPECT_EQ(path, "*.*");
  // One for each of the six steps queued above.
  EXPECT_EQ(script.Seen().size(), 6u);
  EXPECT_TRUE(script.Problems().empty()) << script.Problems().front();
}

TEST_F(FileDialogTest, CancelAndEscapeLeaveTheBufferAlone) {
  struct Case {
    int template_id;
    const char* caption;
    const char* filter;
    bool escape;
  };
  const Case cases[] = {
      {IDD_SOURCEFILE, kSourceCaption, "*.*", false},
      {IDD_SOURCEFILE, kSourceCaption, "*.*", true},
      {IDD_DESTFILE, kDestCaption, "*.TXT", false},
      {IDD_DESTFILE, kDestCaption, "*.TXT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.caption) + (c.escape ? " Escape" : " Cancel"));
    ModalScript script;
    script.Then(c.caption, [&](QWidget* d) {
      // The dialog opens with the pattern selected, so these keys replace it. A valid file name is
      // then waiting in the field, and cancelling must still discard it.
      QTest::keyClicks(Name(d), "letter.txt");
      if (c.escape) {
        QTest::keyClick(Name(d), Qt::Key_Escape);
      } else {
        QTest::mouseClick(Button(d, IDCANCEL), Qt::LeftButton);
      }
    });
    std::string path = c.filter;
    EXPECT_EQ(RunFileDialog(nullptr, c.template_id, path), IDCANCEL);
    // The field shows "*.TXT" in lower case, but the caller's string is written only on acceptance
    // and so keeps its capitals.
    EXPECT_EQ(path, c.filter);
    EXPECT_TRUE(script.Problems().empty()) << script.Problems().front();
  }
}

TEST_F(FileDialogTest, DestinationDialogOpensWhereTheSourceWasChosenAndHasNoFileList) {
  ModalScript script;
  script.Then(kSourceCaption, [&](QWidget* d) { TypeAndEnter(Name(d), "sub/inner.txt"); });
  std::string source = "*.*";
  ASSERT_EQ(RunFileDialog(nullptr, IDD_SOURCEFILE, source), IDOK);
  ASSERT_EQ(source, Root() + "/sub/inner.txt");
  // Choosing a file in a directory leaves the dialogs where they were.
  ModalScript dest_script;
  dest_script.Then(kDestCaption, [&](QWidget* d) {
    EXPECT_EQ(Files(d), nullptr);
    EXPECT_EQ(DirectoryLine(d), Root());
    EXPECT_EQ(Name(d)->text(), "*.txt");  // the pattern, in lower case
    TypeAndEnter(Name(d), "sub");
  });
  dest_script.Then(kDestCaption, [&](QWidget* d) {
    EXPECT_EQ(DirectoryLine(d), Root() + "/sub");
    EXPECT_EQ(Rows(Dirs(d)), QStringList({"../", "deep/"}));
    TypeAndEnter(Name(d), "Out");  // no default button: Enter still confirms
  });
  std::string dest = "*.TXT";
  EXPECT_EQ(RunFileDialog(nullptr, IDD_DESTFILE, dest), IDOK);
  // No such file exists, and the name comes back as typed, with its capital and no extension
  // added.
  EXPECT_EQ(dest, Root() + "/sub/Out");
  EXPECT_TRUE(dest_script.Problems().empty()) << dest_script.Problems().front();

  // The next dialog opens in the directory the last one was left in.
  ModalScript again;
  again.Then(kSourceCaption, [&](QWidget* d) {
    EXPECT_EQ(DirectoryLine(d), Root() + "/sub");
    QTest::keyClick(d, Qt::Key_Escape);
  });
  std::string path = "*.*";
  EXPECT_EQ(RunFileDialog(nullptr, IDD_SOURCEFILE, path), IDCANCEL);
  EXPECT_TRUE(again.Problems().empty()) << again.Problems().front();
}

TEST_F(FileDialogTest, TabOrderAndMnemonics) {
  struct Case {
    int template_id;
    const char* caption;
    const char* filter;
    // The source dialog's buttons are not in its order: Tab goes from the directory list straight
    // back to the name field.
    std::vector<int> tab_order;  // from the name field on, back to it
  };
  const Case cases[] = {
      {IDD_SOURCEFILE, kSourceCaption, "*.*", {IDC_FILENAME, IDC_FILELIST, IDC_DIRLIST, IDC_FILENAME}},
      {IDD_DESTFILE, kDestCaption, "*.TXT", {IDC_FILENAME, IDC_DIRLIST, IDOK, IDCANCEL, IDC_FILENAME}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    ModalScript script;
    script.Then(c.caption, [&](QWidget* d) {
      // Mnemonics reach only the active window.
      d->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(d));
      for (size_t i = 0; i < c.tab_order.size(); ++i) {
        QWidget* focus = d->focusWidget();
        EXPECT_EQ(focus != nullptr ? focus->property("controlId").toInt() : 0, c.tab_order[i]) << i;
        // Tab is also pressed after the last check, so the loop ends one control past the name
        // field: on the file list in the source dialog, on the directory list in the destination
        // dialog.
        QTest::keyClick(focus != nullptr ? focus : d, Qt::Key_Tab);
      }
      // Moving through the lists picks nothing.
      const QString pattern = QString::fromLatin1(c.filter).toLower();
      EXPECT_EQ(Name(d)->text(), pattern);
      QTest::keyClick(d->focusWidget(), Qt::Key_D, Qt::AltModifier);
      EXPECT_EQ(d->focusWidget(), Dirs(d));
      EXPECT_EQ(Name(d)->text(), pattern);
      // The focused list frames the entry the arrow keys start from.
      auto* dirs = qobject_cast<FocusList*>(Dirs(d));
      ASSERT_NE(dirs, nullptr);
      EXPECT_EQ(dirs->FocusFrameRect(), dirs->visualItemRect(dirs->item(0)));
      // The arrow keys pick a directory, shown with the pattern.
      QTest::keyClick(Dirs(d), Qt::Key_Down);
      EXPECT_EQ(Name(d)->text(), QString("../") + pattern);
      EXPECT_EQ(dirs->FocusFrameRect(), dirs->visualItemRect(dirs->currentItem()));
      if (Files(d) != nullptr) {
        QTest::keyClick(d->focusWidget(), Qt::Key_F, Qt::AltModifier);
        EXPECT_EQ(d->focusWidget(), Files(d));
      }
      QTest::keyClick(d->focusWidget(), Qt::Key_N, Qt::AltModifier);
      EXPECT_EQ(d->focusWidget(), Name(d));
      // The frame goes away once the list loses the focus.
      EXPECT_TRUE(dirs->FocusFrameRect().isEmpty());
      QTest::keyClick(d, Qt::Key_Escape);
    });
    std::string path = c.filter;
    EXPECT_EQ(RunFileDialog(nullptr, c.template_id, path), IDCANCEL);
    EXPECT_TRUE(script.Problems().empty()) << script.Problems().front();
  }
}

}  // namespace
}  // namespace varnel
