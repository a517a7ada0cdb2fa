// The conversion loops shared by every coder.
#include "lvio/coder_steps.h"

#include <cstring>

#include "lvio/buffer.h"
#include "lvio/coder_8bit_tables.h"
#include "lvio/coder_builtin.h"

namespace {

// Turns encoded bytes into 4-byte code points and back, one item at a time, with the character
// mapping passed in as a function. Both loops append to the output and move *position over
// finished items. The last input character stays in coder->state, so a leading mark and a CR LF
// pair are still recognised when the input arrives in pieces.
constexpr uint32_t CR = '\r';
constexpr uint32_t LF = '\n';
constexpr uint32_t BYTE_ORDER_MARK = 0xFEFF;

// Room for n more bytes in the output.
bool make_room(lvio_buffer* output, uint64_t n) {
  // The first test keeps the unsigned subtraction from wrapping.
  if (output->capacity >= output->used && output->capacity - output->used >= n) return true;
  return lvio_buffer_reserve(output, n) >= 0;
}

}  // namespace

// The result may be smaller than want, down to 0: with 10 bytes free, items of 4 and want 5, a
// failed reserve gives 2.
uint64_t lvio_items_room(lvio_buffer* output, uint64_t want, uint64_t item_size) {
  if (output->capacity < output->used || (output->capacity - output->used) / item_size < want)
    (void)lvio_buffer_reserve(output, want * item_size);  // a failure leaves less room, counted here
  uint64_t room = output->capacity >= output->used ? (output->capacity - output->used) / item_size : 0;
  return want < room ? want : room;
}

lvio_code lvio_decode_run(lvio_t_coder* coder, const lvio_span* input, uint64_t* position, lvio_buffer* output,
                          uint32_t flags, lvio_decode_one decode) {
  const uint8_t* data = input->data;
  const uint64_t length = input->length;
  const bool crlf = (coder->flags & LVIO_CODER_CRLF) != 0;
  const bool auto_eol = (coder->flags & LVIO_CODER_AUTO_EOL) != 0;
  uint64_t i = *position;
  bool progress = false;
  // Returned only if nothing was converted. After some progress the call succeeds, and the next
  // one meets the same obstacle as its first item.
  lvio_code stop = LVIO_E_NOT_ENOUGH_DATA;
  while (i < length) {
    lvio_decoded d = decode(coder, data + i, length - i, flags);
    if (d.rc != 0) {
      stop = d.rc;
      break;
    }
    uint64_t taken = d.length;
    uint32_t raw = d.code_point;
    uint32_t delivered = raw;
    if (coder->state == LVIO_CODER_STATE_START && raw == BYTE_ORDER_MARK && (coder->flags & LVIO_CODER_DROP_BOM) != 0) {
      i += taken;
      // Leaving the start state makes a second U+FEFF an ordinary character.
      coder->state = LVIO_CODER_STATE_NONE;
      progress = true;
      continue;
    }
    if (raw == CR && crlf) {
      // A CR waits for what follows it, unless the input has ended.
      if (i + taken == length) {
        // The position stays at the CR, so the caller has to offer it again together with more
        // input.
        if ((flags & LVIO_CONVERT_END_OF_INPUT) == 0) break;
      } else {
        lvio_decoded next = decode(coder, data + i + taken, length - i - taken, flags);
        if (next.rc == LVIO_E_NOT_ENOUGH_DATA) break;
        if (next.rc == 0 && next.code_point == LF) {
          // The pair is taken as one item: bytes 0D 0A of an 8-bit coder move the input by 2 and
          // deliver a single LF.
          taken += next.length;
          raw = delivered = LF;
        }
      }
    } else if (auto_eol) {
      if (raw == CR) {
        // Only the delivered value changes. The state still records the CR, which is how the LF of
        // a CR LF pair is dropped on the next turn: CR LF LF delivers two LFs.
        delivered = LF;
      } else if (raw == LF && coder->state == CR) {
        i += taken;
        coder->state = LF;
        progress = true;
        continue;
      }
    }
    if (!make_room(output, 4)) {
      stop = LVIO_E_OUT_OF_MEMORY;
      break;
    }
    std::memcpy(output->data + output->used, &delivered, 4);
    output->used += 4;
    i += taken;
    coder->state = raw;
    progress = true;
  }
  if (!progress) return stop;
  *position = i;
  return 0;
}

lvio_code lvio_encode_run(lvio_t_coder* coder, const lvio_span* input, uint64_t* position, lvio_buffer* output,
                          uint32_t flags, lvio_encode_one encode) {
  const uint8_t* data = input->data;
  const uint64_t length = input->length;
  const bool eight_bit = (coder->cls->flags & LVIO_CODER_CLASS_8BIT) != 0;
  const bool crlf = (coder->flags & LVIO_CODER_CRLF) != 0;
  const bool auto_eol = (coder->flags & LVIO_CODER_AUTO_EOL) != 0;
  uint64_t i = *position;
  bool progress = false;
  lvio_code stop = LVIO_E_NOT_ENOUGH_DATA;
  // One to three trailing bytes are not a whole code point and stay unread.
  while (length - i >= 4) {
    uint32_t cp;
    std::memcpy(&cp, data + i, 4);
    uint8_t bytes[16];
    uint32_t n = 0;
    // The state leaves "start" only after a character has been written, so if this one fails the
    // mark is produced again next time.
    if (coder->state == LVIO_CODER_STATE_START && (coder->flags & LVIO_CODER_WRITE_BOM) != 0)
      n += encode(coder, BYTE_ORDER_MARK, bytes);
    if (cp == LF && eight_bit && auto_eol) {
      stop = LVIO_E_NOT_IMPLEMENTED;
      break;
    }
    if (cp == LF && crlf) n += encode(coder, CR, bytes + n);
    uint32_t m = encode(coder, cp, bytes + n);
    if (m == 0) {
      if (eight_bit && (flags & LVIO_CONVERT_REPLACE) != 0) {
        // The cast is valid because eight_bit was tested: classes with that flag carry a table
        // behind the base record.
        bytes[n] = static_cast<uint8_t>(reinterpret_cast<lvio_coder_class_8bit*>(coder->cls)->table->replacement);
        m = 1;
      } else if (!eight_bit && lvio_replace_unmappable(flags)) {
        m = encode(coder, LVIO_REPLACEMENT_CHARACTER, bytes + n);
      } else {
        stop = LVIO_E_ENCODING_UNMAPPABLE;
        break;
      }
    }
    n += m;
    // Asks for the mark, the CR and the character together, so a full buffer never splits them.
    if (!make_room(output, n)) {
      stop = LVIO_E_OUT_OF_MEMORY;
      break;
    }
    std::memcpy(output->data + output->used, bytes, n);
    output->used += n;
    i += 4;
    coder->state = cp;
    progress = true;
  }
  if (!progress) return stop;
  *position = i;
  return 0;
}
