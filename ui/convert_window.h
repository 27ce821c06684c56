#ifndef VARNEL_UI_CONVERT_WINDOW_H_
#define VARNEL_UI_CONVERT_WINDOW_H_

// The main window: the logo, the menu's commands and the window the
// conversion commands work through.

#include <cstdint>
#include <memory>
#include <string>

#include "commands/command_window.h"
#include "commands/conversion_ui.h"
#include "platform/bitmap.h"
#include "platform/window.h"

namespace varnel {

// The main window: the logo under the menu, the command table, and the
// window the conversion commands work through.
class TConvertWindow : public TWindow, public CommandWindow {
  Q_OBJECT
 public:
  TConvertWindow(TWindow* parent, const std::string& title);
  ~TConvertWindow() override;

  // Posts WM_DESTROY and refuses: the program ends once the asker has
  // returned, and never by closing the window itself.
  int CanClose() override;
  // Draws the logo at the top left of the client area.
  void Paint(QPainter& dc) override;

  void CmConvertLayout();
  void CmConvertFormat();
  void CmFileExit();
  void CmLayoutOptions();
  void CmFormatOptions();
  void CmHelpIndex();
  void CmAbout();

  // CommandWindow.
  WindowHandle Handle() const override;
  int RunFileDialog(WindowHandle owner, int template_id, std::string& path) override;
  int ShowMessage(WindowHandle owner, const std::string& text, const std::string& caption, unsigned style) override;
  WindowHandle GetFocus() const override;
  ConversionUi& Ui() override { return ui_; }

  // The widget behind a handle of this program's windows.
  static QWidget* WidgetOf(WindowHandle handle);

  std::unique_ptr<TBitmap> Logo;
  int16_t CaptionMenuHeight = 0;

 protected:
  bool DispatchCommand(int id) override;

 private:
  // Caption, cursor and messages of this window for detection and the conversions.
  class WindowUi : public ConversionUi {
   public:
    explicit WindowUi(TConvertWindow& window) : window_(window) {}
    void SetWindowText(const std::string& text) override;
    void SetCursor(StockCursor cursor) override;
    int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override;

   private:
    TConvertWindow& window_;
  };

  WindowUi ui_{*this};
};

}  // namespace varnel

#endif  // VARNEL_UI_CONVERT_WINDOW_H_
