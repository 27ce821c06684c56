// The desktop program: one fixed window with the logo and the menu.
#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/messages.h"
#include "destination/standard_descriptors.h"
#include "destination/temporary_files.h"
#include "platform/termination_signal.h"
#include "ui/command_line.h"
#include "ui/convert_app.h"
#include "ui/display_check.h"

int main(int argc, char** argv) {
  varnel::HoldClosedStandardDescriptors();
  const varnel::CommandLineAnswer answer =
      varnel::AnswerCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (!answer.run_window) {
    // The write that failed first says why, not a later flush with
    // nothing left to write.
    errno = 0;
    const bool written = std::fputs(answer.out.c_str(), stdout) != EOF && std::fflush(stdout) == 0;
    const int error = errno != 0 ? errno : EIO;
    std::fputs(answer.err.c_str(), stderr);
    if (!written || std::ferror(stdout)) {
      std::fprintf(stderr, "varnel: standard output: write failed: %s\n", std::strerror(error));
      return 1;
    }
    return answer.status;
  }
  varnel::DisplayCheck display = varnel::CheckDisplay(varnel::ReadDisplayEnvironment(), argc > 0 ? argv[0] : "varnel");
  if (!display.problem.empty()) {
    std::fprintf(stderr, "%s\n", display.problem.c_str());
    return 1;
  }
  // As for varnel-cli: a file size limit makes a write fail and be told,
  // and every fatal signal takes an unfinished file along. A request to
  // end while a conversion runs ends the program at once.
  varnel::PrepareSignalsForConversions();
  varnel::EndAtOnceWhile(&varnel::ConversionsUnderWay, &varnel::RemoveTemporaryFilesAndDie);
  QApplication qt(argc, argv);
  // Qt is connected now: our check's connection may go.
  display.connection.reset();
  QApplication::setApplicationName(QStringLiteral("varnel"));
  QApplication::setDesktopFileName(QStringLiteral("varnel"));
  varnel::TConvertApp application(varnel::kAppName);
  application.Run();
  return application.Status;
}
