/*
 * Joins the converter's menu to its commands and gives those commands the windows they need. A
 * menu id goes through DispatchCommand and kCommandTable to a Cm method, which opens a dialog,
 * starts help or hands this window to the conversion command of the same name. The conversion
 * calls back for file dialogs, messages and the focused window, and through WindowUi for caption
 * and cursor. The options and State set in the constructor live as long as the window.
 */
#include "ui/convert_window.h"

#include <QApplication>
#include <QPainter>
#include <array>

#include "commands/conversion_commands.h"
#include "commands/conversion_state.h"
#include "platform/application.h"
#include "platform/cursor.h"
#include "platform/dialog.h"
#include "platform/help_program.h"
#include "platform/message_box.h"
#include "platform/response_table.h"
#include "resources/resource_ids.h"
#include "ui/file_dialog.h"
#include "ui/option_dialogs.h"

namespace varnel {
namespace {

constexpr int kLogoWidth = 471;
constexpr int kLogoHeight = 141;

// The size is part of the type: a new command needs its entry and a higher count, and a count too
// high leaves an empty entry.
constexpr std::array<ResponseEntry<TConvertWindow>, 7> kCommandTable{{
    {CM_CONVERTLAYOUT, &TConvertWindow::CmConvertLayout},
    {CM_CONVERTFORMAT, &TConvertWindow::CmConvertFormat},
    {CM_FILEEXIT, &TConvertWindow::CmFileExit},
    {CM_LAYOUTOPTIONS, &TConvertWindow::CmLayoutOptions},
    {CM_FORMATOPTIONS, &TConvertWindow::CmFormatOptions},
    {CM_HELPINDEX, &TConvertWindow::CmHelpIndex},
    {CM_ABOUT, &TConvertWindow::CmAbout},
}};

// Without an application object the dialog is deleted here after it has run, and -1 means it could
// not be created.
int ExecDialog(TDialog* dialog) {
  TApplication* application = GetApplicationObject();
  if (application != nullptr) return application->ExecDialog(dialog);
  std::unique_ptr<TDialog> owned(dialog);
  return owned->Create() ? owned->Execute() : -1;
}

}  // namespace

TConvertWindow::TConvertWindow(TWindow* parent, const std::string& title) : TWindow(parent, title) {
  // Must come before Attr.H, which adds the logo's height to it: 40 for caption and menu would
  // give 181.
  CaptionMenuHeight = static_cast<int16_t>(GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU));
  AssignMenu(IDM_MAIN);
  Attr.Style = 0;
  Attr.ExStyle = 0;
  Attr.X = 0;
  Attr.Y = 0;
  Attr.H = CaptionMenuHeight + kLogoHeight;
  Attr.W = kLogoWidth;
  Options.MaintainLayout = 1;
  Options.CutMultipleBlanks = 1;
  Options.KeepTabs = 0;
  Options.DosUnix = 1;
  Options.DosMac = 0;
  Logo = std::make_unique<TBitmap>("FACE_BMP");
  State.DetectedEnding = LE_CRLF;
}

TConvertWindow::~TConvertWindow() = default;

// Returns 0 every time; closing goes through the posted WM_DESTROY. CmFileExit calls this for that
// effect and ignores the result.
int TConvertWindow::CanClose() {
  PostMessage(WM_DESTROY);
  return 0;
}

void TConvertWindow::Paint(QPainter& dc) { Logo->Draw(dc, 0, 0); }

bool TConvertWindow::DispatchCommand(int id) { return DispatchById<TConvertWindow>(*this, kCommandTable, id); }

// The full qualification is needed: the plain name would find this method, which takes no
// argument.
void TConvertWindow::CmConvertLayout() { ::varnel::CmConvertLayout(*this); }

void TConvertWindow::CmConvertFormat() { ::varnel::CmConvertFormat(*this); }

void TConvertWindow::CmFileExit() { CanClose(); }

void TConvertWindow::CmLayoutOptions() { ExecDialog(new TLayoutDialog(this, IDD_LAYOUTOPTIONS)); }

void TConvertWindow::CmFormatOptions() { ExecDialog(new TFormatDialog(this, IDD_FORMATOPTIONS)); }

void TConvertWindow::CmHelpIndex() { WinHelp(this, "varnwin.hlp", HELP_INDEX, 0); }

void TConvertWindow::CmAbout() { ExecDialog(new TDialog(this, IDD_ABOUT)); }

// Cast to QWidget first, the type WidgetOf casts back to, so that both ends mean the same pointer.
WindowHandle TConvertWindow::Handle() const { return static_cast<const QWidget*>(this); }

QWidget* TConvertWindow::WidgetOf(WindowHandle handle) {
  return const_cast<QWidget*>(static_cast<const QWidget*>(handle));
}

int TConvertWindow::RunFileDialog(WindowHandle owner, int template_id, std::string& path) {
  return ::varnel::RunFileDialog(WidgetOf(owner), template_id, path);
}

int TConvertWindow::ShowMessage(WindowHandle owner, const std::string& text, const std::string& caption,
                                unsigned style) {
  return ::varnel::ShowMessage(WidgetOf(owner), text, caption, style);
}

WindowHandle TConvertWindow::GetFocus() const {
  // Just after a dialog has closed no widget has the focus yet; the window
  // that is about to get it is the active one, and without one ours.
  if (const QWidget* focused = QApplication::focusWidget()) return focused;
  if (const QWidget* active = QApplication::activeWindow()) return active;
  return static_cast<const QWidget*>(this);
}

// User input is held back while the events run, so a key or click cannot start a second command in
// the middle of a conversion.
void TConvertWindow::WindowUi::SetWindowText(const std::string& text) {
  window_.setWindowTitle(QString::fromStdString(text));
  // The caption must reach the screen now: the conversion that set it
  // does not return to the message loop until it is done.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TConvertWindow::WindowUi::SetCursor(StockCursor cursor) { SetStockCursor(cursor); }

int TConvertWindow::WindowUi::ShowMessage(const std::string& text, const std::string& caption, unsigned style) {
  return ::varnel::ShowMessage(&window_, text, caption, style);
}

}  // namespace varnel
