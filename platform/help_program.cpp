#include "platform/help_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "base/window_codes.h"
#include "platform/keyboard_return.h"
#include "platform/message_box.h"

namespace varnel {
namespace {

// An empty optional means the usual directories; an empty vector inside it means that none are
// searched.
std::optional<std::vector<std::string>>& OverriddenDirs() {
  static std::optional<std::vector<std::string>> dirs;
  return dirs;
}

std::vector<std::string> SplitPath(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= list.size()) {
    // Without a further colon find returns npos, and min turns that into the end of the list.
    // "/a::/b" gives "/a" and "/b": the second colon is found at start itself, so the empty part
    // is dropped.
    const size_t end = std::min(list.find(':', start), list.size());
    if (end > start) parts.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool IsReadableFile(const std::string& path) {
  struct stat info {};
  // The regular file test keeps out directories, which can pass the access check too.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), R_OK) == 0;
}

// The text of the help window. Tab and Shift+Tab go from the link with
// the focus to the next or previous one, and the text scrolls to it; when
// that link is out of view (the text has jumped to a topic, or back), they
// go to the first or last link of the part shown instead, so the link
// Enter follows is always one the reader sees.
class HelpText : public QTextBrowser {
 public:
  explicit HelpText(QWidget* parent) : QTextBrowser(parent) {}

 protected:
  bool focusNextPrevChild(bool next) override {
    const QTextCursor focused = textCursor();
    const QRect shown = viewport()->rect();
    if (focused.hasSelection() && !LinkRect(focused).intersects(shown)) {
      // The search for the next link starts after the selection's end,
      // the one for the previous link before its start.
      QTextCursor from(document());
      if (next) {
        const int top = cursorForPosition(shown.topLeft()).block().position();
        from.setPosition(std::max(0, top - 1));
        from.setPosition(top, QTextCursor::KeepAnchor);
      } else {
        const int bottom = cursorForPosition(shown.bottomRight()).block().next().position();
        from.setPosition(bottom > 0 ? bottom : document()->characterCount() - 1);
        from.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
      }
      setTextCursor(from);
    }
    return QTextBrowser::focusNextPrevChild(next);
  }

 private:
  QRect LinkRect(const QTextCursor& link) const {
    QTextCursor start = link;
    start.setPosition(link.selectionStart());
    QTextCursor end = link;
    end.setPosition(link.selectionEnd());
    return cursorRect(start).united(cursorRect(end));
  }
};

// The help window: one per owner, brought back to the front when asked
// again. Contents goes to the file's index, Back to the page or place shown
// before (also Alt+Left and Backspace, as in other viewers). Escape and
// Ctrl+W close it, as without a window manager nothing else would, and
// hand the keyboard back to the window that opened it.
class HelpWindow : public QWidget {
 public:
  explicit HelpWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QString::fromLatin1(kHelpWindowName));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Varnel Help"));
    auto* contents = new QPushButton(QStringLiteral("&Contents"), this);
    contents->setObjectName(QStringLiteral("contents"));
    auto* back = new QPushButton(QStringLiteral("&Back"), this);
    back->setObjectName(QStringLiteral("back"));
    back->setEnabled(false);
    browser_ = new HelpText(this);
    browser_->setObjectName(QStringLiteral("text"));
    browser_->setOpenExternalLinks(true);
    connect(contents, &QPushButton::clicked, this, [this] { ShowContents(); });
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    for (const QKeySequence& keys : {QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_Backspace)}) {
      auto* shortcut = new QShortcut(keys, this);
      shortcut->setContext(Qt::WidgetWithChildrenShortcut);
      connect(shortcut, &QShortcut::activated, browser_, &QTextBrowser::backward);
    }
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
      auto* shortcut = new QShortcut(keys, this);
      shortcut->setContext(Qt::WidgetWithChildrenShortcut);
      connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    ReturnKeyboardOnClose(this);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 6, 6, 0);
    buttons->addWidget(contents);
    buttons->addWidget(back);
    buttons->addStretch();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(buttons);
    column->addWidget(browser_);
    resize(640, 520);
  }

  void ShowAt(const std::string& path, const QString& anchor) {
    index_ = QUrl::fromLocalFile(QString::fromStdString(path));
    index_.setFragment(anchor);
    ShowContents();
    show();
    raise();
    activateWindow();
  }

 private:
  void ShowContents() {
    // The comparison includes the fragment. When the index is already the source, the reader may
    // have scrolled away, so the view just goes back to the anchor without loading the page again.
    if (browser_->source() == index_) {
      browser_->scrollToAnchor(index_.fragment());
      return;
    }
    // The type is stated because a name such as varnwin.hlp does not show that the content is
    // HTML.
    browser_->setSource(index_, QTextDocument::HtmlResource);
  }

  QTextBrowser* browser_;
  QUrl index_;
};

}  // namespace

std::vector<std::string> HelpSearchDirsFor(const std::string& program_dir) {
  std::vector<std::string> dirs;
  // ProgramDir may return "", which would otherwise make "/share/varnel" at the root a search
  // directory.
  if (!program_dir.empty()) {
    dirs.push_back(program_dir);
    dirs.push_back(program_dir + "/share/varnel");
    dirs.push_back(program_dir + "/../share/varnel");
  }
  std::string data_home = qgetenv("XDG_DATA_HOME").toStdString();
  const std::string home = qgetenv("HOME").toStdString();
  // An empty variable counts as unset. With HOME empty too there is no per-user directory.
  if (data_home.empty() && !home.empty()) data_home = home + "/.local/share";
  if (!data_home.empty()) dirs.push_back(data_home + "/varnel");
  std::string data_dirs = qgetenv("XDG_DATA_DIRS").toStdString();
  if (data_dirs.empty()) data_dirs = "/usr/local/share:/usr/share";
  for (const std::string& dir : SplitPath(data_dirs)) dirs.push_back(dir + "/varnel");
  return dirs;
}

std::string ProgramDir() {
  // Qt knows this path only once an application object exists; before that, the /proc link is read
  // directly.
  if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationDirPath().toStdString();
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  // readlink cuts a long path silently and adds no terminator, so a completely filled buffer is
  // treated as a failure and the length is passed on explicitly.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return "";
  const std::string program(path, static_cast<size_t>(length));
  return program.substr(0, program.rfind('/'));
}

std::vector<std::string> HelpSearchDirs() {
  if (OverriddenDirs()) return *OverriddenDirs();
  return HelpSearchDirsFor(ProgramDir());
}

void SetHelpSearchDirs(std::optional<std::vector<std::string>> dirs) { OverriddenDirs() = std::move(dirs); }

std::string FindHelpFile(const std::string& name, const std::vector<std::string>& dirs) {
  if (name.empty()) return "";
  // A slash anywhere in the name skips the directories; a relative name is then taken from the
  // working directory.
  if (name.find('/') != std::string::npos) return IsReadableFile(name) ? name : "";
  for (const std::string& dir : dirs) {
    const std::string path = dir + "/" + name;
    if (IsReadableFile(path)) return path;
  }
  return "";
}

bool WinHelp(QWidget* owner, const std::string& file, unsigned, unsigned long) {
  const std::string path = FindHelpFile(file, HelpSearchDirs());
  if (path.empty()) {
    ShowMessage(owner,
                "\n  Cannot find the help file " + file +
                    ".\n\n  It belongs beside the program or in the\n  varnel folder of the shared data directories.",
                "Varnel Help", MB_ICONHAND);
    return false;
  }
  // Going up to the top-level window lets all widgets inside it share one help window.
  QWidget* top = owner != nullptr ? owner->window() : nullptr;
  // HelpWindow has no Q_OBJECT, so its object name is what tells it from other child widgets; no
  // other direct child may carry that name.
  HelpWindow* window =
      top != nullptr ? top->findChild<HelpWindow*>(QString::fromLatin1(kHelpWindowName), Qt::FindDirectChildrenOnly)
                     : nullptr;
  // Without an owner there is nothing to search, so each call opens another window, which is freed
  // when it is closed.
  if (window == nullptr) window = new HelpWindow(top);
  window->ShowAt(path, QStringLiteral("index"));
  return true;
}

}  // namespace varnel
