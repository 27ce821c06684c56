#ifndef VARNEL_TESTING_REFERENCE_CONVERSIONS_H_
#define VARNEL_TESTING_REFERENCE_CONVERSIONS_H_

#include <string>

#include "engine/conversion_settings.h"
#include "engine/line_ending.h"

namespace varnel::reference {

// Plain byte-at-a-time readings of the rules, kept as simple as possible:
// the tests hold the fast engine against them.

LineEnding Detect(const std::string& source);
std::string ConvertUnix(const std::string& source, LineEnding kind);
std::string ConvertMac(const std::string& source, LineEnding kind);
std::string ConvertLayout(const std::string& source, const ConversionOptions& options, LineEnding kind);

}  // namespace varnel::reference

#endif  // VARNEL_TESTING_REFERENCE_CONVERSIONS_H_
