#ifndef VARNEL_DESTINATION_UTF8_SEQUENCE_H_
#define VARNEL_DESTINATION_UTF8_SEQUENCE_H_

// The one reading of UTF-8 for file names, in both programs.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnel {

// Length of the valid UTF-8 sequence at s[i] (1 to 4), or 0 when the bytes
// there are not one: shortest forms only, no surrogates, nothing past
// U+10FFFF. *code, when given, gets its code point. The one reading of
// UTF-8 for names, in both programs.
size_t Utf8SequenceAt(std::string_view s, size_t i, uint32_t* code = nullptr);

}  // namespace varnel

#endif  // VARNEL_DESTINATION_UTF8_SEQUENCE_H_
