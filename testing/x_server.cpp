/*
 * Finds a program on PATH, starts it as a quiet child and builds a private X server from the two.
 * VirtualDisplay has Xvfb report its display number through a pipe, and the constructor blocks on
 * that pipe until a newline or its end. The outcome is either name_ or why_not_, and the
 * destructor ends the child.
 */
#include "testing/x_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "testing/child_process.h"

namespace varnel::testing {

std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    // The last entry has no colon after it: find gives npos, cut to size(), so start becomes
    // size() + 1 and the loop ends.
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

pid_t SpawnQuiet(const std::vector<std::string>& argv, int keep_fd) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  return StartInChild([&] {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died before prctl took effect sends no signal, so the changed parent is
    // checked here.
    if (getppid() != parent) return 127;
    const int quiet = open("/dev/null", O_RDWR);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    for (int fd = 3; fd < 256; ++fd) {
      if (fd != keep_fd) close(fd);
    }
    execv(args[0], args.data());
    return 127;
  });
}

VirtualDisplay::VirtualDisplay(const std::vector<std::string>& options) {
  const std::string xvfb = OnPath("Xvfb");
  if (xvfb.empty()) {
    why_not_ = "Xvfb is not installed (Debian package xvfb)";
    return;
  }
  int ready[2];
  if (pipe(ready) != 0) {
    why_not_ = "no pipe for Xvfb";
    return;
  }
  std::vector<std::string> argv = {xvfb,        "-displayfd", std::to_string(ready[1]), "-screen", "0", "800x600x24",
                                   "-nolisten", "tcp"};
  argv.insert(argv.end(), options.begin(), options.end());
  pid_ = SpawnQuiet(argv, ready[1]);
  // With this copy open, the read below would never see the end of the pipe if Xvfb died.
  close(ready[1]);
  // The server writes its display number once it accepts connections.
  std::string number;
  char c;
  while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  if (number.empty()) {
    why_not_ = "Xvfb did not start";
  } else {
    name_ = ":" + number;
  }
}

VirtualDisplay::~VirtualDisplay() {
  // kill with -1 would signal every process this user may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace varnel::testing
