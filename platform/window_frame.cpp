#include "platform/window_frame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#if VARNEL_HAVE_XCB
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>
#endif

namespace varnel {

namespace {

// Undoes a minimizing once the window manager has done it.
class Unminimizer : public QObject {
 public:
  explicit Unminimizer(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QString::fromLatin1(kName));
    window->installEventFilter(this);
  }
  static constexpr char kName[] = "varnel_unminimizer";

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange && window_->isMinimized()) {
      QTimer::singleShot(0, this, [this] {
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
        window_->show();
        window_->raise();
        window_->activateWindow();
      });
    }
    return false;
  }

 private:
  QWidget* window_;
};

}  // namespace

void KeepFromMinimizing(QWidget* window) {
  // By name: the class has no meta-object of its own to find it by.
  if (window->findChild<QObject*>(QString::fromLatin1(Unminimizer::kName), Qt::FindDirectChildrenOnly) == nullptr) {
    new Unminimizer(window);
  }
}

#if VARNEL_HAVE_XCB

namespace {

// The five words of _MOTIF_WM_HINTS.
struct MotifHints {
  uint32_t flags;
  uint32_t functions;
  uint32_t decorations;
  int32_t input_mode;
  uint32_t status;
};

constexpr uint32_t kHintFunctions = 1 << 0;
constexpr uint32_t kHintDecorations = 1 << 1;
constexpr uint32_t kFunctionMove = 1 << 2;
constexpr uint32_t kFunctionClose = 1 << 5;  // the close request still reaches CanClose
constexpr uint32_t kDecorBorder = 1 << 1;
constexpr uint32_t kDecorTitle = 1 << 3;

}  // namespace

void RequestCaptionOnlyFrame(QWidget* window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  const char kName[] = "_MOTIF_WM_HINTS";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(kName), kName), nullptr);
  if (atom == nullptr) return;
  const MotifHints hints = {kHintFunctions | kHintDecorations, kFunctionMove | kFunctionClose,
                            kDecorBorder | kDecorTitle, 0, 0};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), atom->atom,
                      atom->atom, 32, 5, &hints);
  xcb_flush(connection);
  std::free(atom);
}

#else

// Built without libxcb: the window keeps the window manager's default frame.
void RequestCaptionOnlyFrame(QWidget*) {}

#endif

}  // namespace varnel
