/*
 * Runs one application object from the making of its main window to the exit status. Run ties
 * three ways of ending to that window: its quit callback ends the loop through PostQuitMessage,
 * while the end of the session and a termination signal ask its CanClose. The object constructed
 * last is the one GetApplicationObject returns, until it is destroyed.
 */
#include "platform/application.h"

#include <QApplication>
#include <QSessionManager>

#include "base/window_codes.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/termination_signal.h"

namespace varnel {
namespace {

TApplication* current_application = nullptr;

}  // namespace

TApplication* GetApplicationObject() { return current_application; }

TApplication::TApplication(const std::string& name) : Name(name) { current_application = this; }

TApplication::~TApplication() {
  // The window goes first, while GetApplicationObject can still return this object to code run by
  // its teardown.
  MainWindow.reset();
  if (current_application == this) current_application = nullptr;
}

void TApplication::Run() {
  InitMainWindow();
  if (!MainWindow || !MainWindow->Create()) {
    ShowMessage(nullptr, "The main window could not be created.", Name, MB_ICONHAND);
    Status = 1;
    return;
  }
  MainWindow->SetQuitCallback([this] { PostQuitMessage(); });
  // Closing the last window must not end the loop by itself; the quit callback does that, with
  // Status.
  QApplication::setQuitOnLastWindowClosed(false);
  auto* qt = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  QMetaObject::Connection session;
  if (qt != nullptr) {
    session =
        QObject::connect(qt, &QGuiApplication::commitDataRequest, MainWindow.get(), [this](QSessionManager& manager) {
          if (!QueryEndSession() && manager.allowsInteraction()) manager.cancel();
        });
  }
  // Ending the task from outside is a close request too.
  RouteTerminationSignal([this] {
    if (MainWindow) MainWindow->CanClose();
  });
  MainWindow->show();
  Status = QApplication::exec();
  StopRoutingTerminationSignal();
  QObject::disconnect(session);
}

int TApplication::ExecDialog(TDialog* dialog) {
  // Ownership is taken first, so the dialog is deleted on the failure path too.
  std::unique_ptr<TDialog> owned(dialog);
  if (!owned || !owned->Create()) {
    ShowMessage(MainWindow.get(), "The dialog could not be created.", Name, MB_ICONHAND);
    return -1;
  }
  return owned->Execute();
}

void TApplication::PostQuitMessage() { QCoreApplication::exit(Status); }

bool TApplication::QueryEndSession() { return MainWindow == nullptr || MainWindow->CanClose() != 0; }

}  // namespace varnel
