#ifndef VARNEL_PLATFORM_APPLICATION_H_
#define VARNEL_PLATFORM_APPLICATION_H_

// The desktop's application object: it makes the main window, runs the
// message loop and keeps the exit status.

#include <memory>
#include <string>

#include "platform/window.h"

namespace varnel {

class TDialog;

// The application object: it makes the main window, runs the message
// loop until the main window is destroyed and keeps the exit status. A
// QApplication must exist for its whole life.
class TApplication {
 public:
  explicit TApplication(const std::string& name);
  virtual ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // InitMainWindow, creation and showing of the main window, then the
  // message loop; the loop's end code is left in Status. Without a main
  // window Status is 1.
  void Run();
  // Runs a dialog modally, destroys it when it has ended and returns its
  // result; -1, after an error message, when it cannot be created.
  int ExecDialog(TDialog* dialog);
  // Ends the message loop with Status.
  void PostQuitMessage();
  // The end of the desktop session asks the main window's CanClose;
  // returns whether the session may end.
  bool QueryEndSession();

  std::string Name;
  int Status = 0;
  std::unique_ptr<TWindow> MainWindow;

 protected:
  // Sets MainWindow.
  virtual void InitMainWindow() {}
};

// The application object now running, or null.
TApplication* GetApplicationObject();

}  // namespace varnel

#endif  // VARNEL_PLATFORM_APPLICATION_H_
