// The zlib glue.
#include "lvio/zlib_stream.h"

#include <zlib.h>

#include <climits>
#include <cstring>

#include "lvio/adler32.h"
#include "lvio/allocator.h"
#include "lvio/buffer.h"

// An inflater checks the Adler-32 trailer itself (zlib is told not to):
// check is the checksum of the output so far, last_in the last four input
// bytes consumed, which at the end of the stream are the trailer.
struct lvio_zlib_stream {
  // Its input and output pointers are set only while run is working.
  z_stream z;
  // LVIO_ZLIB_FINISHING, LVIO_ZLIB_FAILED and LVIO_ZLIB_ENDED bits.
  uint32_t state;
  bool inflater;
  uint32_t check;
  uint32_t last_in;
};

namespace {

constexpr int WINDOW_BITS = 15;  // zlib header and Adler-32 trailer
constexpr int MEMORY_LEVEL = 8;

// zlib counts in uInt. With 32 bits, 5000000000 bytes are offered as 4294967295, and the rest
// waits for a later step because run counts only what was taken.
uInt clamp(uint64_t n) { return n > UINT_MAX ? UINT_MAX : static_cast<uInt>(n); }

// Returns a stream through out only on success; on failure the block is freed and *out is not
// written.
lvio_code create(lvio_zlib_stream** out, bool deflater) {
  auto* s = static_cast<lvio_zlib_stream*>(lvio_alloc(sizeof(lvio_zlib_stream)));
  if (s == nullptr) return LVIO_E_OUT_OF_MEMORY;
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->z.zalloc = lvio_zalloc;
  s->z.zfree = lvio_zfree;
  s->z.opaque = s;
  // The init macros hand zlib its own version text and record size, so the
  // library checks them itself.
  int rc = deflater
               ? deflateInit2(&s->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, WINDOW_BITS, MEMORY_LEVEL, Z_DEFAULT_STRATEGY)
               : inflateInit2(&s->z, WINDOW_BITS);
  if (rc == Z_OK && !deflater) {
    // Turns off zlib's own checksum comparison, which needs an initialized stream; run compares
    // instead.
    rc = inflateValidate(&s->z, 0);
    s->inflater = true;
    // Adler-32 starts from 1, not 0.
    s->check = 1;
    // The start succeeded, so zlib's memory has to be released before the record is freed.
    if (rc != Z_OK) inflateEnd(&s->z);
  }
  if (rc != Z_OK) {
    lvio_free(s);
    return lvio_zlib_error_code(rc);
  }
  *out = s;
  return 0;
}

bool no_room(const lvio_buffer* output) { return output->capacity <= output->used; }

// One call of deflate or inflate over the input and the output's free
// room. Successes move *consumed and the output on; zlib's results map to
// codes, and stream and data errors fail the stream.
lvio_code run(lvio_zlib_stream* s, const uint8_t* input, uint64_t available, uint64_t* consumed, lvio_buffer* output,
              int (*step)(z_streamp, int), int flush) {
  s->z.next_in = available != 0 ? const_cast<Bytef*>(input) : Z_NULL;
  s->z.avail_in = clamp(available);
  s->z.next_out = output->data + output->used;
  s->z.avail_out = clamp(output->capacity - output->used);
  // Taken after clamping, so the differences below are the bytes zlib really used and made.
  uInt avail_in = s->z.avail_in;
  uInt avail_out = s->z.avail_out;
  lvio_code result;
  switch (step(&s->z, flush)) {
    case Z_OK:
      result = 0;
      break;
    case Z_STREAM_END:
      s->state |= LVIO_ZLIB_ENDED;
      result = LVIO_S_DONE;
      break;
    // Not fatal: no progress was possible, the state is unchanged, and the step can be repeated
    // with more input or room.
    case Z_BUF_ERROR:
      result = LVIO_E_NOT_ENOUGH_DATA;
      break;
    case Z_MEM_ERROR:
      result = LVIO_E_OUT_OF_MEMORY;
      break;
    case Z_DATA_ERROR:
      s->state |= LVIO_ZLIB_FAILED;
      result = LVIO_E_INVALID_STATE;
      break;
    case Z_NEED_DICT:
      result = LVIO_E_INVALID_STATE;
      break;
    case Z_STREAM_ERROR:
      s->state |= LVIO_ZLIB_FAILED;
      result = LVIO_E_INTERNAL_ERROR;
      break;
    default:
      result = LVIO_E_INTERNAL_ERROR;
      break;
  }
  if (result >= 0) {
    uint64_t taken = avail_in - s->z.avail_in;
    uint64_t made = avail_out - s->z.avail_out;
    if (s->inflater) {
      // Must run before output->used moves, since the new bytes start there.
      s->check = lvio_adler32(s->check, output->data + output->used, made);
      // Shifts in at most the last four bytes taken. With 6 taken it starts at index 2; with 2
      // taken, two earlier bytes remain, so a trailer split between steps still comes together.
      // Trailer bytes 00 62 00 62 give 0x00620062, the checksum of "a".
      for (uint64_t i = taken < 4 ? 0 : taken - 4; i < taken; i++) s->last_in = s->last_in << 8 | input[i];
      if (result == LVIO_S_DONE && s->check != s->last_in) {
        // The end is withdrawn, so the state shows a failure only, and neither *consumed nor the
        // output advances for this step.
        s->state = (s->state & ~LVIO_ZLIB_ENDED) | LVIO_ZLIB_FAILED;
        result = LVIO_E_INVALID_STATE;
      }
    }
    if (result >= 0) {
      *consumed += taken;
      output->used += made;
    }
  }
  // The buffers belong to the caller and may move or be freed between steps, so no pointer to them
  // is kept.
  s->z.next_in = Z_NULL;
  s->z.avail_in = 0;
  s->z.next_out = Z_NULL;
  s->z.avail_out = 0;
  return result;
}

}  // namespace

lvio_code lvio_zlib_deflater_create(lvio_zlib_stream** out) { return create(out, true); }

lvio_code lvio_zlib_inflater_create(lvio_zlib_stream** out) { return create(out, false); }

lvio_code lvio_zlib_deflater_store(lvio_zlib_stream* s) {
  // Once input has gone in, some of it may already be compressed at the old level, so the change
  // is refused.
  if ((s->state & LVIO_ZLIB_FAILED) != 0 || s->z.total_in != 0) return LVIO_E_INVALID_STATE;
  int rc = deflateParams(&s->z, 0, Z_DEFAULT_STRATEGY);
  return rc == Z_OK ? 0 : lvio_zlib_error_code(rc);
}

void lvio_zlib_deflater_free(lvio_zlib_stream* stream) {
  if (stream == nullptr) return;
  stream->state |= LVIO_ZLIB_FAILED;
  deflateEnd(&stream->z);
  lvio_free(stream);
}

void lvio_zlib_inflater_free(lvio_zlib_stream* stream) {
  if (stream == nullptr) return;
  stream->state |= LVIO_ZLIB_FAILED;
  inflateEnd(&stream->z);
  lvio_free(stream);
}

uint32_t lvio_zlib_state(const lvio_zlib_stream* stream) { return stream->state; }

lvio_code lvio_zlib_deflate_step(lvio_zlib_stream* s, const lvio_span* input, uint64_t* consumed, lvio_buffer* output,
                                 uint32_t options) {
  if ((s->state & LVIO_ZLIB_FAILED) != 0) return LVIO_E_INVALID_STATE;
  // Needs *consumed to be at most the length; the unsigned difference would wrap otherwise.
  uint64_t available = input != nullptr ? input->length - *consumed : 0;
  // Finishing is one-way and takes no input. These checks precede the one for the end, so a step
  // without LVIO_ZLIB_FINISH is refused even on an ended stream.
  if ((s->state & LVIO_ZLIB_FINISHING) != 0 || (options & LVIO_ZLIB_FINISH) != 0) {
    if ((options & LVIO_ZLIB_FINISH) == 0) return LVIO_E_INVALID_STATE;
    if (available != 0) return LVIO_E_PARAMETER_ERROR;
    s->state |= LVIO_ZLIB_FINISHING;
  }
  // Repeating the finish is harmless and needs no output room; lvio_zlib_drain ends its loop on
  // this answer.
  if ((s->state & LVIO_ZLIB_ENDED) != 0) return LVIO_S_DONE;
  if (no_room(output)) return LVIO_E_OUT_OF_MEMORY;
  const uint8_t* from = available != 0 ? input->data + *consumed : nullptr;
  return run(s, from, available, consumed, output, deflate,
             (s->state & LVIO_ZLIB_FINISHING) != 0 ? Z_FINISH : Z_NO_FLUSH);
}

lvio_code lvio_zlib_inflate_step(lvio_zlib_stream* s, const lvio_buffer* input, uint64_t* consumed, lvio_buffer* output,
                                 uint32_t options) {
  if ((s->state & LVIO_ZLIB_FAILED) != 0) return LVIO_E_INVALID_STATE;
  if ((s->state & LVIO_ZLIB_ENDED) != 0) return LVIO_E_END_OF_FILE;
  // Decided without looking at input, so the option belongs only after all bytes have been
  // inflated. The failure is permanent.
  if ((options & LVIO_ZLIB_INPUT_ENDED) != 0) {
    s->state |= LVIO_ZLIB_FAILED;
    return LVIO_E_ENCODING_INVALID;
  }
  if (no_room(output)) return LVIO_E_OUT_OF_MEMORY;
  uint64_t available = input != nullptr ? input->used - *consumed : 0;
  const uint8_t* from = available != 0 ? input->data + *consumed : nullptr;
  return run(s, from, available, consumed, output, inflate, Z_NO_FLUSH);
}

// Serves stream creation and level changes. Steps are mapped in run, where Z_BUF_ERROR means
// LVIO_E_NOT_ENOUGH_DATA rather than LVIO_E_OUT_OF_MEMORY.
lvio_code lvio_zlib_error_code(int zlib_result) {
  switch (zlib_result) {
    case Z_OK:
    case Z_STREAM_END:
    case Z_NEED_DICT:
    case Z_ERRNO:
      return LVIO_E_INTERNAL_ERROR;
    case Z_MEM_ERROR:
    case Z_BUF_ERROR:
      return LVIO_E_OUT_OF_MEMORY;
    case Z_STREAM_ERROR:
    case Z_DATA_ERROR:
      return LVIO_E_INVALID_STATE;
    default:
      return LVIO_E_IMPOSSIBLE_ERROR;
  }
}
