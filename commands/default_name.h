#ifndef VARNEL_COMMANDS_DEFAULT_NAME_H_
#define VARNEL_COMMANDS_DEFAULT_NAME_H_

#include <string>

namespace varnel {

// Replacement characters of the two commands' default names.
inline constexpr char kFormatMark = '_';
inline constexpr char kLayoutMark = '$';

// The default destination name of source: the byte five places before the
// end becomes mark, whatever it is (a separator included). When that byte
// belongs to a multi-byte UTF-8 character, the whole character gives way to
// the one mark, so the name stays valid UTF-8. Shorter paths come back
// unchanged.
std::string DefaultDestinationName(const std::string& source, char mark);

}  // namespace varnel

#endif  // VARNEL_COMMANDS_DEFAULT_NAME_H_
