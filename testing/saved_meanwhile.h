#ifndef VARNEL_TESTING_SAVED_MEANWHILE_H_
#define VARNEL_TESTING_SAVED_MEANWHILE_H_

// The ways another program saves a file while it is converted, for the
// tests that a conversion leaves such a save alone.

#include <functional>
#include <memory>
#include <string>

#include "engine/byte_stream.h"

namespace varnel::testing {

// The ways another program saves a file while it is being converted: an
// editor's new file renamed over the name, the name removed and made
// afresh, new bytes written into the file itself (its length the same),
// the file truncated and written again.
enum class Save { kRenamedOver, kReplaced, kWrittenInto, kTruncated };
inline constexpr Save kEverySave[] = {Save::kRenamedOver, Save::kReplaced, Save::kWrittenInto, Save::kTruncated};
const char* SaveName(Save save);

// Saves path the way save says, with bytes of its own; what the file holds
// afterwards, which a conversion must leave exactly so. Fails the test on
// error.
std::string SaveMeanwhile(Save save, const std::string& path);

// Gives path a modification time well in the past, so that a write into it
// a moment later is seen however coarse the file system's clock.
void MakeOld(const std::string& path);

// A source that runs action once, before its read number `at` (1 for the
// first) is made.
std::unique_ptr<BlockFile> ActingBeforeRead(std::unique_ptr<BlockFile> file, int at, std::function<void()> action);

}  // namespace varnel::testing

#endif  // VARNEL_TESTING_SAVED_MEANWHILE_H_
