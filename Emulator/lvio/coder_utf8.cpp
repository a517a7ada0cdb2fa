// The UTF-8 coder.
#include <cstring>

#include "lvio/buffer.h"
#include "lvio/coder_builtin.h"
#include "lvio/coder_steps.h"
#include "lvio/utf8.h"

namespace {

// A malformed sequence gives one U+FFFD for its longest well-formed
// beginning (at least its lead byte) when replacing, so the bytes after it
// are read on their own; a sequence above U+10FFFF always gives one U+FFFD.
lvio_decoded decode_utf8(const lvio_t_coder*, const uint8_t* bytes, uint64_t available, uint32_t flags) {
  lvio_utf8_sequence s = lvio_utf8_scan(bytes, available, 0);
  switch (s.rc) {
    case 0:
      return {0, s.length, s.code_point};
    case LVIO_E_ENCODING_UNMAPPABLE:
      return {0, s.length, LVIO_REPLACEMENT_CHARACTER};
    case LVIO_E_NOT_ENOUGH_DATA:
      if ((flags & LVIO_CONVERT_END_OF_INPUT) == 0) return {LVIO_E_NOT_ENOUGH_DATA, 0, 0};
      break;
    default:
      break;
  }
  if (lvio_replace_malformed(flags)) return {0, s.length, LVIO_REPLACEMENT_CHARACTER};
  return {LVIO_E_ENCODING_INVALID, 0, 0};
}

uint32_t encode_utf8(const lvio_t_coder*, uint32_t cp, uint8_t* bytes) {
  if (cp < 0x80) {
    bytes[0] = static_cast<uint8_t>(cp);
    return 1;
  }
  if (cp < 0x800) {
    bytes[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
    bytes[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    bytes[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
    bytes[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    bytes[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 3;
  }
  if (cp > 0x10FFFF) return 0;
  bytes[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
  bytes[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
  bytes[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
  bytes[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  return 4;
}

// Encoding takes runs of ASCII code points in one loop, and every other
// item (an LF under CRLF, a code point of 0x80 or above, the first item,
// where a byte-order mark may be written) by the general loop over the
// input cut to that one item. Either way the output and the coder's state
// are the general loop's.
lvio_code encode(lvio_t_coder* coder, const lvio_span* input, uint64_t* position, lvio_buffer* output,
                 uint32_t flags) {
  const bool crlf = (coder->flags & LVIO_CODER_CRLF) != 0;
  uint64_t i = *position;
  bool progress = false;
  lvio_code stop = LVIO_E_NOT_ENOUGH_DATA;
  while (input->length - i >= 4) {
    if (coder->state != LVIO_CODER_STATE_START) {
      const uint64_t left = (input->length - i) / 4;
      const uint64_t n = lvio_items_room(output, left, 1);
      const uint8_t* from = input->data + i;
      uint8_t* to = output->data + output->used;
      uint64_t k = 0;
      for (; k < n; k++) {
        uint32_t cp;
        std::memcpy(&cp, from + 4 * k, 4);
        if (cp >= 0x80 || (crlf && cp == '\n')) break;
        to[k] = static_cast<uint8_t>(cp);
      }
      if (k > 0) {
        output->used += k;
        i += 4 * k;
        coder->state = to[k - 1];
        progress = true;
      }
      if (input->length - i < 4) break;
      if (k == n && n < left) {
        // The output is full.
        stop = LVIO_E_OUT_OF_MEMORY;
        break;
      }
    }
    const lvio_span cut = {input->data, i + 4};
    uint64_t at = i;
    lvio_code rc = lvio_encode_run(coder, &cut, &at, output, flags, encode_utf8);
    if (rc < 0) {
      stop = rc;
      break;
    }
    i = at;
    progress = true;
  }
  if (!progress) return stop;
  *position = i;
  return 0;
}

// Decoding takes runs of ASCII bytes in one loop, and every other item
// (under a line-end mode a CR and an LF after a CR; a byte of 0x80 or
// above; the first item, where a byte-order mark may be read) by the
// general loop over the input cut 8 bytes on: room for one sequence and
// the one a CR looks at. Either way the output and the coder's state are
// the general loop's.
lvio_code convert(lvio_t_coder* coder, const lvio_span* input, uint64_t* position, lvio_buffer* output,
                  uint32_t flags) {
  if ((coder->flags & LVIO_CODER_DECODING) == 0) return encode(coder, input, position, output, flags);
  const bool eol = (coder->flags & (LVIO_CODER_CRLF | LVIO_CODER_AUTO_EOL)) != 0;
  const bool auto_eol = (coder->flags & LVIO_CODER_AUTO_EOL) != 0;
  constexpr uint64_t REACH = 8;
  uint64_t i = *position;
  bool progress = false;
  lvio_code stop = LVIO_E_NOT_ENOUGH_DATA;
  while (i < input->length) {
    if (coder->state != LVIO_CODER_STATE_START) {
      const uint64_t left = input->length - i;
      const uint64_t n = lvio_items_room(output, left, 4);
      const uint8_t* from = input->data + i;
      uint8_t* to = output->data + output->used;
      int64_t state = coder->state;
      uint64_t k = 0;
      for (; k < n; k++) {
        uint32_t b = from[k];
        if (b >= 0x80 || (eol && (b == '\r' || (b == '\n' && auto_eol && state == '\r')))) break;
        std::memcpy(to + 4 * k, &b, 4);
        state = b;
      }
      if (k > 0) {
        output->used += 4 * k;
        i += k;
        coder->state = state;
        progress = true;
      }
      if (i == input->length) break;
      if (k == n && n < left) {
        // The output is full.
        stop = LVIO_E_OUT_OF_MEMORY;
        break;
      }
    }
    const uint64_t end = input->length - i > REACH ? i + REACH : input->length;
    const lvio_span cut = {input->data, end};
    uint64_t at = i;
    lvio_code rc = lvio_decode_run(coder, &cut, &at, output,
                                   end < input->length ? flags & ~LVIO_CONVERT_END_OF_INPUT : flags, decode_utf8);
    if (rc < 0) {
      stop = rc;
      break;
    }
    i = at;
    progress = true;
  }
  if (!progress) return stop;
  *position = i;
  return 0;
}

}  // namespace

lvio_coder_class lvio_coder_utf8 = {
    LVIO_CLASS_RECORD_SIZE,
    "UTF-8",
    nullptr,
    0,
    1,
    lvio_unicode_coder_ops(convert, lvio_coder_no_reposition)};
