#ifndef VARNEL_UI_CONVERT_APP_H_
#define VARNEL_UI_CONVERT_APP_H_

// The desktop application, whose main window is the converter's.

#include <string>

#include "platform/application.h"

namespace varnel {

// The application: its main window is a TConvertWindow captioned with
// the application's name.
class TConvertApp : public TApplication {
 public:
  explicit TConvertApp(const std::string& name);

 protected:
  void InitMainWindow() override;
};

}  // namespace varnel

#endif  // VARNEL_UI_CONVERT_APP_H_
