/*
 * Maps a line-end kind to fixed text; a value outside the enumerators also gives "none".
 */
#include "engine/line_ending.h"

namespace varnel {

const char* LineEndingName(LineEnding kind) {
  switch (kind) {
    case LE_CRLF: return "CRLF";
    case LE_LF: return "LF";
    case LE_CR: return "CR";
    case LE_NONE: break;
  }
  return "none";
}

}  // namespace varnel
