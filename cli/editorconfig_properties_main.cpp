// Prints the EditorConfig properties of each file named as key=value lines,
// as EditorConfig's core test suite expects of a command: the suite runs
// it against our reader. -f NAME reads files of another name than
// .editorconfig; -b VERSION applies the defaults of an older version.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/editorconfig_settings.h"

namespace {

bool ParseVersion(const char* text, varnel::cli::EditorConfigVersion* v) {
  return std::sscanf(text, "%d.%d.%d", &v->major, &v->minor, &v->patch) == 3;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config_name = ".editorconfig";
  varnel::cli::EditorConfigVersion version;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-v" || arg == "--version") {
      std::printf("EditorConfig Varnel Version %d.%d.%d\n", version.major, version.minor, version.patch);
      return 0;
    }
    if ((arg == "-f" || arg == "-b") && i + 1 < argc) {
      if (arg == "-f") {
        config_name = argv[++i];
      } else if (!ParseVersion(argv[++i], &version)) {
        std::fprintf(stderr, "editorconfig_properties: wrong version: %s\n", argv[i]);
        return 2;
      }
      continue;
    }
    if (arg == "--") {
      files.insert(files.end(), argv + i + 1, argv + argc);
      break;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "usage: editorconfig_properties [-f NAME] [-b VERSION] FILE...\n");
      return 2;
    }
    files.push_back(arg);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: editorconfig_properties [-f NAME] [-b VERSION] FILE...\n");
    return 2;
  }
  varnel::cli::EditorConfigReader reader(config_name);
  varnel::cli::EditorConfigLookup lookup(reader);
  int status = 0;
  for (const std::string& file : files) {
    const varnel::cli::EditorConfigProperties found = lookup.Properties(file, version);
    if (files.size() > 1) std::printf("[%s]\n", file.c_str());
    if (!found.error.empty()) {
      std::fprintf(stderr, "editorconfig_properties: %s\n", found.error.c_str());
      status = 1;
      continue;
    }
    for (const auto& [name, value] : found.properties) std::printf("%s=%s\n", name.c_str(), value.c_str());
  }
  return status;
}
