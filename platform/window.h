#ifndef VARNEL_PLATFORM_WINDOW_H_
#define VARNEL_PLATFORM_WINDOW_H_

// Top-level windows made from a menu template, with a command table by
// menu id.

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <string>

class QPainter;

namespace varnel {

// The one message a window posts to itself: end of the window, and with
// the main window's, end of the program.
inline constexpr int WM_DESTROY = 0x0002;

// Metrics the main window sizes itself by.
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CYMENU = 15;
// Height in pixels of a caption bar (SM_CYCAPTION) or of a one-line menu
// bar (SM_CYMENU); 0 for other indexes.
int GetSystemMetrics(int index);

// What a window is created from. W and H are the outer size, caption
// included; style 0 is a plain overlapped window of fixed size.
struct TWindowAttr {
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  int X = 0;
  int Y = 0;
  int W = 0;
  int H = 0;
  int Menu = 0;
};

// A top-level window with a menu from a menu template, a client area it
// paints, and a command table by menu id.
class TWindow : public QMainWindow {
  Q_OBJECT
 public:
  TWindow(TWindow* parent, const std::string& title);
  ~TWindow() override;

  // Creation attributes, read by Create.
  TWindowAttr Attr;
  // The menu, by template number, that Create builds.
  void AssignMenu(int menu_id) { Attr.Menu = menu_id; }
  // Makes the window from Attr and its menu; false when the menu is unknown.
  bool Create();

  // Asked before the window closes on a close request or at the end of
  // the session; non-zero lets it close.
  virtual int CanClose() { return 1; }
  // Paints the client area.
  virtual void Paint(QPainter& dc);

  // Queues a message to this window; it is handled once the current
  // handler has returned.
  void PostMessage(int message);
  // A menu command by id, as if the user chose it.
  void Command(int id);
  // What WM_DESTROY does after hiding the window: the application sets
  // its main window's to end the message loop.
  void SetQuitCallback(std::function<void()> quit) { quit_ = std::move(quit); }
  // The client area below the menu bar.
  QWidget* Client() const { return client_; }

 protected:
  // The window's command table; false gives the default processing,
  // which does nothing.
  virtual bool DispatchCommand(int id);
  // WM_DESTROY: hides the window, then runs the quit callback.
  virtual void WMDestroy();
  void closeEvent(QCloseEvent* event) override;
  // A window that appears takes the keyboard focus.
  void showEvent(QShowEvent* event) override;
  // F10 enters or leaves menu mode, as Alt alone does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* client_ = nullptr;
  std::function<void()> quit_;
};

}  // namespace varnel

#endif  // VARNEL_PLATFORM_WINDOW_H_
