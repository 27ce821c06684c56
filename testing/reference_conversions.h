#ifndef VARNEL_TESTING_REFERENCE_CONVERSIONS_H_
#define VARNEL_TESTING_REFERENCE_CONVERSIONS_H_

// Plain byte-at-a-time readings of the rules, kept obviously right, for the
// tests to hold the fast engine against.

#include <string>

#include "engine/conversion_settings.h"
#include "engine/line_ending.h"
#include "engine/line_properties.h"

namespace varnel::reference {

// Plain byte-at-a-time readings of the rules, kept as simple as possible:
// the tests hold the fast engine against them.

LineEnding Detect(const std::string& source);
std::string ConvertUnix(const std::string& source, LineEnding kind);
std::string ConvertMac(const std::string& source, LineEnding kind);
std::string ConvertLayout(const std::string& source, const ConversionOptions& options, LineEnding kind);
// Every line end, CR LF, a CR alone or an LF alone, as end (--to).
std::string AllLineEndsAs(const std::string& source, const std::string& end);
// The line properties one after another on the whole text: the mark, the
// trailing blanks, then the final line end.
std::string ApplyLineProperties(std::string text, const LineProperties& properties);

}  // namespace varnel::reference

#endif  // VARNEL_TESTING_REFERENCE_CONVERSIONS_H_
