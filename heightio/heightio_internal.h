#pragma once
// Internal coders of heightio, not exported from the shared library; the
// static build of the same objects makes them reachable for tests.

#include "heightio/heightio.h"

#include <cstdint>

namespace heightio {

// Worst-case sizes of one coded row of `width` heights.
int64_t delta_bound(int64_t width);          // 2 + 3 * (width - 1)
int64_t runlen_bound(int64_t bytes);         // bytes + ceil(bytes / 127)
int64_t row_bound(int64_t width);            // runlen_bound(delta_bound(width))

// Reverses the four bytes at p.
void swap_long(void* p);
// Converts the big-endian ranges of the header between file and host order;
// the same call converts in both directions.
void swap_header_bytes(DEM_HEADER* header);

// First i < count - 3 with bytes i, i + 1, i + 2 equal; count when none.
int32_t find_run(const uint8_t* bytes, int32_t count);
// Number of leading bytes equal to the first one (1 to count).
int32_t find_runlen(const uint8_t* bytes, int32_t count);

// Decoders: length input bytes into at most capacity outputs. Return the
// number produced, or -2 when the input is cut short (a count byte or a 0x80
// marker without its data, fewer than two delta bytes) or would produce more
// than capacity.
int32_t runlen_uncompress_line(const uint8_t* src, uint8_t* dest, int32_t length, int32_t capacity);
int32_t delta_uncompress_line(const uint8_t* src, int16_t* dest, int32_t length, int32_t capacity);

} // namespace heightio
