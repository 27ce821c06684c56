// The desktop program: one fixed window with the logo and the menu.
#include <QApplication>
#include <cstdio>

#include "commands/standard_descriptors.h"
#include "commands/temporary_files.h"
#include "engine/conversion_ui.h"
#include "platform/termination_signal.h"
#include "ui/convert_app.h"
#include "ui/display_check.h"

int main(int argc, char** argv) {
  varnel::HoldClosedStandardDescriptors();
  const std::string problem = varnel::DisplayProblem(varnel::ReadDisplayEnvironment(), argc > 0 ? argv[0] : "varnel");
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  // As for varnel-cli: a file size limit makes a write fail and be told,
  // and every fatal signal takes an unfinished file along. A request to
  // end while a conversion runs ends the program at once.
  varnel::PrepareSignalsForConversions();
  varnel::EndAtOnceWhile(&varnel::ConversionsUnderWay, &varnel::RemoveTemporaryFilesAndDie);
  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("varnel"));
  QApplication::setDesktopFileName(QStringLiteral("varnel"));
  varnel::TConvertApp application(varnel::kAppName);
  application.Run();
  return application.Status;
}
