/*
 * Builds a fixed-size top-level window on QMainWindow from the values in Attr, with a menu made
 * from a template and a child widget that hands its painting back to the window. Menu choices go
 * through Command to the virtual DispatchCommand. A posted WM_DESTROY comes back through the event
 * loop to WMDestroy, which hides the window and runs the quit callback.
 */
#include "platform/window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QShowEvent>
#include <QStyle>

#include "platform/menu_mode.h"
#include "platform/window_frame.h"
#include "resources/resource_template.h"

namespace varnel {
namespace {

// The client area: the window colour, then whatever the window paints.
class ClientArea : public QWidget {
 public:
  explicit ClientArea(TWindow* owner) : QWidget(owner), owner_(owner) {
    // The keys of the window go here, never to the menu bar unasked: a
    // plain letter opens no menu.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette shade = palette();
    shade.setColor(QPalette::Window, Qt::white);
    setPalette(shade);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    owner_->Paint(painter);
  }

 private:
  TWindow* owner_;
};

}  // namespace

int GetSystemMetrics(int index) {
  if (index == SM_CYCAPTION) return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
  if (index == SM_CYMENU) {
    // Measures a throwaway bar holding one entry, so the height follows the current style and
    // font; this needs a live QApplication.
    QMenuBar probe;
    probe.addMenu(QStringLiteral("&File"));
    return probe.sizeHint().height();
  }
  return 0;
}

TWindow::TWindow(TWindow* parent, const std::string& title) : QMainWindow(parent) {
  setWindowTitle(QString::fromStdString(title));
}

TWindow::~TWindow() = default;

bool TWindow::Create() {
  if (Attr.Menu != 0) {
    const MenuTemplate* menu = FindMenuTemplate(Attr.Menu);
    // Returns before the client area exists, so Client() is still null after a first Create that
    // fails.
    if (menu == nullptr) return false;
    for (const PopupTemplate& popup : menu->popups) {
      QMenu* pane = menuBar()->addMenu(QString::fromUtf8(popup.text));
      for (const MenuItemTemplate& item : popup.items) {
        if (item.text == nullptr) {
          pane->addSeparator();
          continue;
        }
        QAction* action = pane->addAction(QString::fromUtf8(item.text));
        const int id = item.id;
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { Command(id); });
      }
    }
  }
  ShowMenuModeHighlight(menuBar());
  client_ = new ClientArea(this);
  setCentralWidget(client_);
  // Style 0: a caption and a thin border, no sizing border and no boxes.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // Attr.H includes the caption but Qt's size leaves the frame out: with H 120 and a 24 pixel
  // caption the widget is 96 high.
  setFixedSize(Attr.W, Attr.H - GetSystemMetrics(SM_CYCAPTION));
  move(Attr.X, Attr.Y);
  // Must follow the flags and size: it calls winId(), which creates the native window, and the
  // hints have to be written after that.
  RequestCaptionOnlyFrame(this);
  KeepFromMinimizing(this);
  return true;
}

void TWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Without a window manager nobody else gives a new window the keyboard.
  if (!event->spontaneous()) activateWindow();
}

void TWindow::keyPressEvent(QKeyEvent* event) {
  // F10 with a modifier, or with an empty menu bar, falls through to the default handling.
  if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::NoModifier && menuBar()->actions().size() > 0) {
    ToggleMenuMode(menuBar());
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void TWindow::Paint(QPainter&) {}

void TWindow::PostMessage(int message) {
  // Other messages are dropped. With this as the context object, Qt discards the queued call if
  // the window is destroyed first.
  if (message == WM_DESTROY)
    QMetaObject::invokeMethod(
        this, [this] { WMDestroy(); }, Qt::QueuedConnection);
}

void TWindow::Command(int id) { DispatchCommand(id); }

bool TWindow::DispatchCommand(int) { return false; }

void TWindow::WMDestroy() {
  hide();
  if (quit_) quit_();
}

void TWindow::closeEvent(QCloseEvent* event) {
  // Accepting lets Qt hide the window; the quit callback is run by WMDestroy, not from here.
  if (CanClose() != 0) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace varnel
