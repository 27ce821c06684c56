#ifndef VARNEL_CLI_GIT_TEXT_SCAN_VERSIONS_H_
#define VARNEL_CLI_GIT_TEXT_SCAN_VERSIONS_H_

// Each instruction set's counting loops for git's rule, one file for those
// built for an instruction set the program is not built for; null where
// this build or this processor cannot run them. Only git_text_scan.cpp
// picks among them.

#include "cli/git_text_scan.h"

namespace varnel::cli {

const GitTextScan* PlainGitTextScan();
const GitTextScan* Sse2GitTextScan();
const GitTextScan* Avx2GitTextScan();

}  // namespace varnel::cli

#endif  // VARNEL_CLI_GIT_TEXT_SCAN_VERSIONS_H_
