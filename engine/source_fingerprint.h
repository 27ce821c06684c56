#ifndef VARNEL_ENGINE_SOURCE_FINGERPRINT_H_
#define VARNEL_ENGINE_SOURCE_FINGERPRINT_H_

// A sum over a file's bytes, each weighted by where it stands, that does not
// depend on the order the bytes are read in: parts read on several threads
// add up to what one reading of the whole file gives, and any change of the
// bytes in between changes it (a change of one word always, of several but
// by a chance of about 2^-64, with a seed of the run's own). What tells a
// file written while it was read in parts where its time stamps cannot.

#include <cstdint>
#include <optional>
#include <span>

#include "engine/positioned_file.h"

namespace varnel {

// A seed no one can guess ahead of the run.
uint64_t FingerprintSeed();

// The share of bytes, which stand at offset in the file, in its
// fingerprint: the fingerprint is the sum (modulo 2^64) of the shares of
// pieces that tile the file.
uint64_t FingerprintShare(std::span<const uint8_t> bytes, uint64_t offset, uint64_t seed);

// The fingerprint of source's first size bytes, read once from its start;
// none when they cannot all be read (errno set, EIO for a short file).
std::optional<uint64_t> FingerprintOfSource(PositionedSource& source, uint64_t size, uint64_t seed);

}  // namespace varnel

#endif  // VARNEL_ENGINE_SOURCE_FINGERPRINT_H_
