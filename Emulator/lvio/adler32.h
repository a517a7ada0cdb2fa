// The Adler-32 checksum of the zlib format (RFC 1950), computed with
// vector sums where the machine has them. The same value as zlib's
// adler32(), at a fraction of its cost per byte: checking a large stored
// body (a saved state restored at every start) no longer costs as much as
// copying it several times.
#pragma once

#include <cstddef>
#include <cstdint>

// The checksum of the bytes after those that gave adler (1 for none).
[[nodiscard]] uint32_t lvio_adler32(uint32_t adler, const uint8_t* data, size_t count);
// The same without the loop on 32-byte registers even where the processor
// has them (the loop every other processor runs, for the tests).
[[nodiscard]] uint32_t lvio_adler32_narrow(uint32_t adler, const uint8_t* data, size_t count);
