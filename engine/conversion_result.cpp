/*
 * Closes both streams before judging either, so a failed read still leaves the destination closed,
 * not open.
 */
#include "engine/conversion_result.h"

namespace varnel {

ConversionResult CloseStreams(InputStream& source, OutputStream& dest) {
  bool read_ok = source.Close();
  int read_error = source.error();
  bool write_ok = dest.Close();
  if (!read_ok) return {IoFault::kRead, read_error};
  if (!write_ok) return {IoFault::kWrite, dest.error()};
  return {};
}

}  // namespace varnel
