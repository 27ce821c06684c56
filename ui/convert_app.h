#ifndef VARNEL_UI_CONVERT_APP_H_
#define VARNEL_UI_CONVERT_APP_H_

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
