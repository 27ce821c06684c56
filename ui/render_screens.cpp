// Renders the main window, About, both option dialogs, both file dialogs,
// the help window and every message box to PNG files, offscreen, for a
// person to look at. The file dialogs show a small directory held in
// memory, so the pictures are the same on every machine.
//   render_screens [directory]     (default: screens)
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "commands/messages.h"
#include "platform/dialog.h"
#include "platform/help_program.h"
#include "platform/message_box.h"
#include "resources/resource_ids.h"
#include "ui/convert_app.h"
#include "ui/convert_window.h"
#include "ui/file_dialog.h"
#include "ui/option_dialogs.h"

namespace {

// Set once in main before the first picture is saved; Save adds the separator.
QString out_dir;
// Failures are counted instead of ending the run, so one bad picture does not cost the rest; main
// turns a count above zero into exit status 1.
int failures = 0;

// The extension selects the PNG format. Paths written go to standard output and complaints to
// standard error, so the output lists just the finished pictures.
void Save(QWidget* widget, const QString& name) {
  const QString path = out_dir + QLatin1Char('/') + name + QStringLiteral(".png");
  if (!widget->grab().save(path)) {
    std::fprintf(stderr, "render_screens: cannot write %s\n", qPrintable(path));
    ++failures;
    return;
  }
  std::printf("%s\n", qPrintable(path));
}

// The dialog is shown without a modal loop, so pending events are processed by hand to let it lay
// itself out before it is grabbed. Create must come first, since the window is used right after
// it.
void SaveDialog(varnel::TDialog& dialog, const QString& name) {
  if (!dialog.Create()) {
    std::fprintf(stderr, "render_screens: no template for %s\n", qPrintable(name));
    ++failures;
    return;
  }
  dialog.Window()->show();
  QCoreApplication::processEvents();
  Save(dialog.Window(), name);
}

// A user's folder of letters, the same wherever the pictures are made.
class SampleReader : public varnel::DirectoryReader {
 public:
  varnel::ReadStatus Read(const std::string& directory, std::vector<varnel::DirectoryEntry>* entries) override {
    static const std::map<std::string, std::vector<varnel::DirectoryEntry>> tree = {
        {"/", {{"home", true}}},
        {"/home", {{"ann", true}}},
        {"/home/ann", {{"letters", true}}},
        {"/home/ann/letters",
         {{"drafts", true},
          {"old", true},
          {"bank.txt", false},
          {"garden.txt", false},
          {"letter.txt", false},
          {"notes.md", false},
          {"READ.ME", false},
          {"school.txt", false}}},
    };
    // The lookup compares whole strings, so a directory must be spelled exactly as a key, without
    // a trailing slash. An unknown one leaves entries untouched.
    const auto found = tree.find(directory);
    if (found == tree.end()) return varnel::ReadStatus::kNoDirectory;
    *entries = found->second;
    return varnel::ReadStatus::kRead;
  }
};

// Shows a message box, photographs it once it is up and closes it.
void SaveMessage(QWidget* owner, const std::string& text, const std::string& caption, unsigned style,
                 const QString& name) {
  // ShowMessage blocks, so the picture has to be arranged beforehand: the timer fires once the box
  // runs its own event loop. The name is captured by value for that later call.
  QTimer::singleShot(0, [name] {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr) {
      ++failures;
      return;
    }
    Save(box, name);
    // Ending the box lets ShowMessage return; otherwise the program would wait for a user who is
    // not there. IDOK serves for the yes or no question too, since the answer is not used.
    qobject_cast<QDialog*>(box)->done(varnel::IDOK);
  });
  varnel::ShowMessage(owner, text, caption, style);
}

}  // namespace

// The About and option dialogs, and both file dialogs over a small
// directory held in memory.
void SaveDialogs(varnel::TConvertWindow* window) {
  varnel::TDialog about(window, varnel::IDD_ABOUT);
  SaveDialog(about, QStringLiteral("about"));
  varnel::TLayoutDialog layout(window, varnel::IDD_LAYOUTOPTIONS);
  SaveDialog(layout, QStringLiteral("layout-options"));
  varnel::TFormatDialog format(window, varnel::IDD_FORMATOPTIONS);
  SaveDialog(format, QStringLiteral("format-options"));

  SampleReader sample;
  varnel::ChooserDirectory letters("/home/ann/letters");
  std::string source_filter = "*.*";
  varnel::TFileDialog source(window, varnel::IDD_SOURCEFILE, source_filter, letters, sample);
  SaveDialog(source, QStringLiteral("source-file"));
  std::string dest_filter = "*.TXT";
  varnel::TFileDialog destination(window, varnel::IDD_DESTFILE, dest_filter, letters, sample);
  SaveDialog(destination, QStringLiteral("destination-file"));
}

// Every message box the commands show.
void SaveMessages(varnel::TConvertWindow* window) {
  struct Message {
    const char* name;
    const char* text;
    const char* caption;
    unsigned style;
  };
  const std::vector<Message> messages = {
      {"message-default-name-in-use", varnel::kDefaultNameInUseText, varnel::kFileExistsCaption,
       varnel::MB_ICONASTERISK},
      {"message-source-unusable", varnel::kSourceUnusableText, varnel::kFileErrorCaption, varnel::MB_ICONHAND},
      {"message-overwrite-question", varnel::kOverwriteQuestionText, varnel::kFileExistsCaption,
       varnel::MB_ICONQUESTION | varnel::MB_YESNO},
      {"message-format-source-open", varnel::kFormatSourceOpenText, varnel::kFileErrorCaption, varnel::MB_ICONHAND},
      {"message-layout-source-open", varnel::kLayoutSourceOpenText, varnel::kFileErrorCaption, varnel::MB_ICONHAND},
      {"message-cannot-create", varnel::kCannotCreateText, varnel::kFileErrorCaption, varnel::MB_ICONHAND},
      {"message-read-failed", varnel::kReadFailedText, varnel::kFileErrorCaption, varnel::MB_ICONHAND},
      {"message-write-failed", varnel::kWriteFailedText, varnel::kFileErrorCaption, varnel::MB_ICONHAND},
  };
  for (const Message& message : messages) {
    SaveMessage(window, message.text, message.caption, message.style, QString::fromLatin1(message.name));
  }
}

// The help window at its index, then the help program's own complaint
// when its file is missing.
void SaveHelp(varnel::TConvertWindow* window) {
  window->CmHelpIndex();
  QCoreApplication::processEvents();
  if (QWidget* help = window->findChild<QWidget*>(QString::fromLatin1(varnel::kHelpWindowName))) {
    help->resize(560, 420);
    QCoreApplication::processEvents();
    Save(help, QStringLiteral("help"));
    help->close();
  } else {
    std::fprintf(stderr, "render_screens: the help window did not open\n");
    ++failures;
  }
  // The help program's own complaint when its file is missing.
  varnel::SetHelpSearchDirs(std::vector<std::string>{});
  QTimer::singleShot(0, [] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      Save(box, QStringLiteral("message-help-missing"));
      qobject_cast<QDialog*>(box)->done(varnel::IDOK);
    }
  });
  window->CmHelpIndex();
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qt(argc, argv);
  out_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screens");
  QDir().mkpath(out_dir);

  varnel::TConvertApp application(varnel::kAppName);
  auto* window = new varnel::TConvertWindow(nullptr, varnel::kAppName);
  application.MainWindow.reset(window);
  window->Create();
  window->show();
  QCoreApplication::processEvents();
  Save(window, QStringLiteral("main-window"));

  SaveDialogs(window);
  SaveMessages(window);
  SaveHelp(window);
  return failures == 0 ? 0 : 1;
}
