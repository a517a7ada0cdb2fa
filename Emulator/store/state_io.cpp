// The file of a saved state: the text head and trailer, the compressed body.
#include "store/state_io.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/atoms.h"
#include "core/lv_assert.h"
#include "core/memory.h"
#include "core/settings.h"
#include "lvio/adler32.h"
#include "lvio/file_operations.h"
#include "lvio/buffer.h"
#include "lvio/chain.h"
#include "lvio/layer.h"
#include "lvio/operation_flags.h"
#include "lvio/zlib_layer.h"
#include "store/state_reloc.h"
#include "streams/file_names.h"
#include "streams/paths.h"
#include "streams/stream.h"
#include "streams/stream_api.h"
#include "streams/stream_layers.h"

namespace {

constexpr uint32_t IO_FLAGS = lv_mem_flags(LV_CAT_MISC, LV_MEM_MAY_FAIL);

// Open options of the file: write binary with a normalised name; read
// binary through the file-name layer, else read binary.
constexpr uint32_t SAVE_OPEN = LV_FOPEN_WRITE | LV_FOPEN_BINARY | LV_FOPEN_NORMALIZE_0X40;
constexpr uint32_t RESTORE_OPEN = LV_FOPEN_READ | LV_FOPEN_BINARY | LV_FOPEN_NAME_LAYER;
constexpr uint32_t RESTORE_OPEN_PLAIN = LV_FOPEN_READ | LV_FOPEN_BINARY;

constexpr size_t MAX_HEAD_LINE = 255;

char* copy_text(const char* text, size_t length) {
  char* c = static_cast<char*>(LV_malloc(length + 1));
  if (c == nullptr) return nullptr;
  std::memcpy(c, text, length);
  c[length] = '\0';
  return c;
}

// The file's absolute normalised name, else the name as given; its
// directory; and the library directory (the runtime's setting) when it is
// a directory text.
bool names(lv_saved_state_io* io, const char* file) {
  char* normal = lv_normalize_file_name(file, nullptr, LV_NAME_ROOT_OK);
  io->path = normal != nullptr ? normal : copy_text(file, std::strlen(file));
  if (io->path == nullptr) return false;
  size_t dir = lv_path_dirname_length(io->path);
  if (dir != 0) {
    io->state_dir = copy_text(io->path, dir);
    if (io->state_dir == nullptr) return false;
    io->state_length = dir;
  }
  char* library = lv_get_property_text_default("LV_LIBRARY_DIR", nullptr, nullptr);
  if (library != nullptr) {
    size_t n = std::strlen(library);
    if (n > 0 && library[n - 1] == '/') {
      io->library_dir = library;
      io->library_length = n;
    } else {
      LV_free(library);
    }
  }
  return true;
}

void put_text(lv_saved_state_io* io, const char* text) { lv_state_put(io, text, std::strlen(text)); }

// "<prefix>"<text>"\n", or nothing for a text holding a newline.
void put_quoted_line(lv_saved_state_io* io, const char* prefix, const char* text) {
  if (std::strchr(text, '\n') != nullptr) return;
  put_text(io, prefix);
  put_text(io, "\"");
  put_text(io, text);
  put_text(io, "\"\n");
}

// The position of the file written so far: the data before the trailer.
int64_t file_position(lv_stream* s, int64_t* position) {
  int64_t rc = lv_stream_flush(s, 0);
  if (rc < 0) return rc;
  if (rc == LV_STREAM_INTERRUPTED) return LVIO_E_INTERRUPTED;
  return lvio_stream_seek(&s->chain, 0, position, nullptr, LVIO_SEEK_RELATIVE | LVIO_SEEK_WRITE_SIDE);
}

// Reads one line of the head: its bytes (at most MAX_HEAD_LINE, a longer
// line is skipped whole) without the newline, counting every byte read in
// *taken. 1 for a line, 0 at the end of the file, or a negative code.
int64_t read_line(lv_stream* s, char* line, size_t* length, uint64_t* taken) {
  size_t n = 0;
  bool too_long = false;
  for (;;) {
    int64_t c = lv_get_byte(s);
    if (c == LV_STREAM_END) return n == 0 && !too_long ? 0 : LVIO_E_END_OF_FILE;
    if (c < 0) return c;
    ++*taken;
    if (c == '\n') {
      if (too_long) {
        n = 0;
        too_long = false;
        continue;
      }
      line[n] = '\0';
      *length = n;
      return 1;
    }
    if (n < MAX_HEAD_LINE) {
      line[n++] = static_cast<char>(c);
    } else {
      too_long = true;
    }
  }
}

// "version=<decimal> archmask=0x<hex>", nothing after it but a carriage
// return; false when the line does not scan.
bool scan_version(const char* line, int64_t* version, uint32_t* mask) {
  if (std::strncmp(line, "version=", 8) != 0) return false;
  const char* p = line + 8;
  int64_t v = 0;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') {
    v = 10 * v + (*p++ - '0');
    if (v > 1000000) return false;
  }
  if (std::strncmp(p, " archmask=0x", 12) != 0) return false;
  p += 12;
  uint64_t m = 0;
  int digits = 0;
  for (;; p++, digits++) {
    int d = *p >= '0' && *p <= '9' ? *p - '0' : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10 : *p >= 'A' && *p <= 'F' ? *p - 'A' + 10 : -1;
    if (d < 0) break;
    m = 16 * m + static_cast<uint64_t>(d);
    if (m > 0xFFFFFFFFu) return false;
  }
  if (digits == 0 || !(*p == '\0' || (*p == '\r' && p[1] == '\0'))) return false;
  *version = v;
  *mask = static_cast<uint32_t>(m);
  return true;
}

// The body is megabytes read in one pass: the zlib layer's input and the
// stream's buffer take it in steps of BODY_STEP bytes, not of the default
// 800, whose every refill went down the layers and back (a tenth of
// mzn-lorvika's start-up). The stream's buffer is empty and unset once the
// layer is pushed; without the room either is left to its default.
constexpr uint64_t BODY_STEP = 16 * 1024;

void widen_body_buffers(lv_stream* s) {
  if (s->chain != nullptr && s->chain->cls == &lvio_zlib_class) {
    lvio_buffer* input = reinterpret_cast<lvio_zlib_layer*>(s->chain)->input;
    if (input != nullptr && input->used == 0) (void)lvio_buffer_reserve(input, BODY_STEP);
  }
  if (s->read_buffer == nullptr) s->read_buffer = lvio_buffer_create(nullptr, BODY_STEP, 0);
}

// ---- A body read in place ------------------------------------------------------
//
// The body is a zlib stream: a two-byte head, deflate blocks, the Adler-32
// checksum of the data (big-endian). A whole-system state is written in
// stored blocks (lv_save_open), whose data is the state's bytes as they
// are: each block is a byte holding the final bit and the type (0: stored;
// the other bits pad it), the data's length and its complement
// (little-endian), then the data. When the program holds the file's bytes,
// such a body is read from them in place, which spares zlib's two copies
// (into its input, then out into the stream's buffer) and the layers
// between. Anything else (another block type, a head or a block that does
// not hold, a checksum that differs) is read through the zlib layer as any
// file, which refuses it as before.

constexpr size_t STORED_HEAD = 5;

// The stored block whose head is at p, all of it before end: its data
// [*data, *data_end) and whether it is the final block; false when the
// block is of another type or does not fit.
bool stored_block(const uint8_t* p, const uint8_t* end, const uint8_t** data, const uint8_t** data_end, bool* last) {
  if (static_cast<size_t>(end - p) < STORED_HEAD || ((p[0] >> 1) & 3) != 0) return false;
  uint32_t length = p[1] | static_cast<uint32_t>(p[2]) << 8;
  uint32_t complement = p[3] | static_cast<uint32_t>(p[4]) << 8;
  if ((length ^ 0xFFFFu) != complement || length > static_cast<size_t>(end - p) - STORED_HEAD) return false;
  *data = p + STORED_HEAD;
  *data_end = *data + length;
  *last = (p[0] & 1) != 0;
  return true;
}

// The zlib head as an inflater with a 32 KB window takes it: deflate, a
// window of at most 32 KB, the check bits, no preset dictionary.
bool zlib_head(const uint8_t* p, const uint8_t* end) {
  if (end - p < 2) return false;
  uint32_t method = p[0];
  uint32_t flags = p[1];
  return (method & 15) == 8 && (method >> 4) <= 7 && (method << 8 | flags) % 31 == 0 && (flags & 0x20) == 0;
}

// Checks the whole body at [body, end) (stored blocks, the final one, the
// checksum) and sets io to read it in place from its first block; false
// when it cannot be read so.
bool open_in_place(lv_saved_state_io* io, const uint8_t* body, const uint8_t* end) {
  if (!zlib_head(body, end)) return false;
  const uint8_t* first = body + 2;
  const uint8_t* p = first;
  uint32_t check = 1;
  uint64_t bytes = 0;
  bool last = false;
  while (!last) {
    const uint8_t* data = nullptr;
    if (!stored_block(p, end, &data, &p, &last)) return false;
    check = lvio_adler32(check, data, static_cast<size_t>(p - data));
    bytes += static_cast<uint64_t>(p - data);
  }
  if (end - p < 4) return false;
  uint32_t trailer = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                     static_cast<uint32_t>(p[2]) << 8 | p[3];
  if (trailer != check) return false;
  bool whole = stored_block(first, end, &io->direct_cursor, &io->direct_limit, &io->direct_last);
  LV_ASSERT(whole);
  io->direct = true;
  io->direct_bytes = bytes;
  return true;
}

// Moves the in-place reading to the next block with data; false at the end
// of the final block.
bool next_block(lv_saved_state_io* io) {
  while (io->direct_cursor == io->direct_limit) {
    if (io->direct_last) return false;
    // Checked whole by open_in_place.
    (void)stored_block(io->direct_limit, io->linked + io->linked_length, &io->direct_cursor, &io->direct_limit,
                       &io->direct_last);
  }
  return true;
}

// lv_state_get and lv_state_skip of a body read in place: count bytes
// copied to out (null: dropped).
int64_t get_in_place(lv_saved_state_io* io, uint8_t* out, uint64_t count) {
  while (count > 0) {
    if (!next_block(io)) return LVIO_E_END_OF_FILE;
    uint64_t n = std::min(count, static_cast<uint64_t>(io->direct_limit - io->direct_cursor));
    if (out != nullptr) {
      std::memcpy(out, io->direct_cursor, n);
      out += n;
    }
    io->direct_cursor += n;
    count -= n;
  }
  return 0;
}

}  // namespace

lv_saved_state_io* lv_state_io_new(lv_worker* w) {
  auto* io = static_cast<lv_saved_state_io*>(lv_mem_alloc(sizeof(lv_saved_state_io), IO_FLAGS));
  if (io == nullptr) return nullptr;
  std::memset(io, 0, sizeof *io);
  io->w = w;
  io->selected = -1;
  io->reloc = lv_reloc_new();
  return io;
}

void lv_state_io_free(lv_saved_state_io* io, bool discard) {
  if (io == nullptr) return;
  if (io->stream != nullptr) {
    if (discard || LV_fclose(io->stream, 0) < 0) (void)LV_fclose(io->stream, LV_CLOSE_FORCE);
  }
  if (io->file_atom != 0) lv_atom_ref_dec(io->file_atom);
  LV_free(io->path);
  LV_free(io->state_dir);
  LV_free(io->library_dir);
  lv_reloc_free(io->reloc);
  lv_mem_free(io, sizeof *io, IO_FLAGS);
}

int64_t lv_state_fail(lv_saved_state_io* io, int64_t code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(io->message, sizeof io->message, format, args);
  va_end(args);
  return code;
}

// ---- Writing ------------------------------------------------------------------

void lv_state_put(lv_saved_state_io* io, const void* bytes, size_t count) {
  if (io->error != 0 || count == 0) return;
  int64_t rc = LV_put_bytes(io->stream, static_cast<const uint8_t*>(bytes), static_cast<int64_t>(count), 0);
  if (rc < 0) io->error = rc;
}

void lv_state_put_header(lv_saved_state_io* io, uint64_t type, uint64_t w1, uint64_t w2, uint64_t w3, uint64_t w4,
                         uint64_t w5, uint64_t w6, uint64_t w7, uint64_t w8) {
  lv_state_header h = {{type, w1, w2, w3, w4, w5, w6, w7, w8}};
  lv_state_put(io, &h, sizeof h);
}

int64_t lv_save_open(lv_saved_state_io* io, const char* file, uint32_t kind, const char* const* resources,
                     size_t resource_count) {
  if (!names(io, file)) return LVIO_E_OUT_OF_MEMORY;
  io->file_atom = lv_atom_from_text(io->path, LV_ATOM_FIND_OR_CREATE);
  if (io->file_atom == 0) return lv_state_fail(io, LVIO_E_PARAMETER_ERROR, "the file name makes no atom");
  lv_atom_ref_inc(io->file_atom);
  io->own_mask = io->file_mask = lv_emulator_archmask(kind);
  int64_t rc = LV_fopen(io->path, 0, SAVE_OPEN, &io->stream);
  if (rc < 0) {
    io->stream = nullptr;
    return lv_state_fail(io, rc, "cannot open the file");
  }
  put_text(io, "lorvika-4.9.0 -r %0.bat -a %1 %2 %3 %4 %5 %6 %7 %8 %9\r\n");
  put_text(io, "# META_INFO 1\n");
  put_quoted_line(io, "# FILE: ", io->path);
  for (size_t i = 0; i < resource_count; i++) put_quoted_line(io, "# FR: ", resources[i]);
  put_text(io, "# META_INFO END\n");
  char version[10];
  char mask[10];
  int nv = std::snprintf(version, sizeof version, "%d", LV_STATE_VERSION);
  int nm = std::snprintf(mask, sizeof mask, "%" PRIx32, io->own_mask);
  if (nv < 0 || nv >= 10 || nm < 0 || nm >= 10) return lv_state_fail(io, LVIO_E_INTERNAL_ERROR, "formatting failed");
  put_text(io, "version=");
  put_text(io, version);
  put_text(io, " archmask=0x");
  put_text(io, mask);
  put_text(io, "\n");
  if (io->error != 0) return io->error;
  rc = lv_stream_zlib_layer(io->stream, 0);
  if (rc < 0) return rc;
  io->body_open = true;
  // A state of the whole system is what a program boots from, restored at
  // every start: its body is written in stored blocks, which restore as a
  // copy. Inflating the driver's compressed state took a fifth of
  // mzn-lorvika's start-up; the file is six times larger.
  if (kind == LV_STATE_ALL) {
    rc = lvio_zlib_store(io->stream->chain);
    if (rc < 0) return lv_state_fail(io, rc, "cannot write the body uncompressed");
  }
  return 0;
}

int64_t lv_save_close(lv_saved_state_io* io) {
  lv_state_put_header(io, LV_REC_END, 1, 1);
  if (io->error != 0) return io->error;
  int64_t rc = lv_stream_zlib_layer(io->stream, 1);
  if (rc < 0) return rc;
  io->body_open = false;
  int64_t size = 0;
  rc = file_position(io->stream, &size);
  if (rc == LVIO_E_INTERRUPTED) return rc;
  if (rc < 0) size = 0;
  char line[64];
  std::snprintf(line, sizeof line, "# size=\"0x%" PRIx64 "\"\n", static_cast<uint64_t>(size));
  put_text(io, "\n# META_INFO_SUFFIX 1\n");
  put_text(io, line);
  put_quoted_line(io, "# file=", io->path);
  put_text(io, "# META_INFO_SUFFIX END\n");
  if (io->error != 0) return io->error;
  rc = LV_fclose(io->stream, 0);
  if (rc < 0) return rc;
  io->stream = nullptr;
  return 0;
}

// ---- Reading ------------------------------------------------------------------

namespace {

// Opens a state for reading: through the file-name layer, else plain.
int64_t open_for_restore(const char* file, lv_stream** out) {
  int64_t rc = LV_fopen(file, 0, RESTORE_OPEN, out);
  if (rc < 0 && rc != LVIO_E_FILE_NOT_FOUND && rc != LVIO_E_PERMISSION_ERROR && rc != LVIO_E_NOT_SUPPORTED)
    rc = LV_fopen(file, 0, RESTORE_OPEN_PLAIN, out);
  return rc;
}

constexpr uint32_t HELD_FLAGS = lv_mem_flags(LV_CAT_MISC, LV_MEM_MAY_FAIL);
constexpr uint64_t MAX_HELD = uint64_t{1} << 30;

}  // namespace

bool lv_state_read_whole(const char* file, lv_state_held* out) {
  *out = {nullptr, 0, 0};
  lv_stream* s = nullptr;
  if (open_for_restore(file, &s) < 0) return false;
  if (s->read_buffer == nullptr) s->read_buffer = lvio_buffer_create(nullptr, BODY_STEP, 0);
  lv_state_held h = {nullptr, 0, 0};
  auto room = [&](uint64_t n) {
    if (h.length + n <= h.capacity) return true;
    uint64_t grown = std::max<uint64_t>({2 * h.capacity, h.length + n, BODY_STEP});
    if (grown > MAX_HELD) return false;
    auto* more = static_cast<uint8_t*>(h.bytes == nullptr ? lv_mem_alloc(grown, HELD_FLAGS)
                                                          : lv_mem_realloc(h.bytes, h.capacity, grown, HELD_FLAGS));
    if (more == nullptr) return false;
    h.bytes = more;
    h.capacity = grown;
    return true;
  };
  bool whole = false;
  for (;;) {
    auto n = static_cast<uint64_t>(s->byte_read_limit - s->byte_read_cursor);
    if (n == 0) {
      // Refills the buffer, taking its first byte.
      int64_t c = lv_get_byte(s);
      if (c == LV_STREAM_END) whole = true;
      if (c < 0 || !room(1)) break;
      h.bytes[h.length++] = static_cast<uint8_t>(c);
      continue;
    }
    if (!room(n)) break;
    std::memcpy(h.bytes + h.length, s->byte_read_cursor, n);
    s->byte_read_cursor += n;
    h.length += n;
  }
  if (LV_fclose(s, 0) < 0) (void)LV_fclose(s, LV_CLOSE_FORCE);
  if (!whole) {
    lv_state_held_free(&h);
    return false;
  }
  *out = h;
  return true;
}

void lv_state_held_free(lv_state_held* h) {
  if (h->bytes != nullptr) lv_mem_free(h->bytes, h->capacity, HELD_FLAGS);
  *h = {nullptr, 0, 0};
}

int64_t lv_restore_open(lv_saved_state_io* io, const char* file, uint32_t kind) {
  if (!names(io, file)) return LVIO_E_OUT_OF_MEMORY;
  io->own_mask = lv_emulator_archmask(kind);
  int64_t rc = open_for_restore(file, &io->stream);
  if (rc < 0) {
    io->stream = nullptr;
    return lv_state_fail(io, rc, "cannot open the file");
  }
  char line[MAX_HEAD_LINE + 1];
  uint64_t head = 0;
  for (;;) {
    size_t length = 0;
    rc = read_line(io->stream, line, &length, &head);
    if (rc == 0 || rc == LVIO_E_END_OF_FILE) return lv_state_fail(io, LVIO_E_MISC_ERROR_1, "bad saved state");
    if (rc < 0) return lv_state_fail(io, rc, "cannot read the file");
    if (std::strncmp(line, "archmask", 8) == 0) return lv_state_fail(io, LVIO_E_MISC_ERROR_1, "bad saved state");
    if (std::strncmp(line, "version", 7) != 0) continue;
    int64_t version = 0;
    if (!scan_version(line, &version, &io->file_mask) || version != LV_STATE_VERSION)
      return lv_state_fail(io, LVIO_E_MISC_ERROR_1, "bad saved state");
    break;
  }
  uint32_t x = (io->own_mask & 0xFFF) ^ (io->file_mask & 0xFFFFF);
  bool refused = (x & 3) != 0 || (x & (2u << LV_ARCH_KIND_SHIFT)) != 0 ||
                 (lv_archmask_kind(io->file_mask) == LV_STATE_ALL && (x & (LV_ARCH_BDD | LV_ARCH_GAUGE)) != 0);
  if (refused) {
    char file_text[64];
    char own_text[64];
    if (lv_archmask_text(io->file_mask, file_text, sizeof file_text) < 0 ||
        lv_archmask_text(io->own_mask, own_text, sizeof own_text) < 0)
      return lv_state_fail(io, LVIO_E_MISC_ERROR_1, "saved state mismatch");
    return lv_state_fail(io, LVIO_E_MISC_ERROR_1, "type %s saved state, type %s emulator", file_text, own_text);
  }
  io->swap = (x & LV_ARCH_BIG_ENDIAN) != 0;
  if (io->linked != nullptr && head <= io->linked_length &&
      open_in_place(io, io->linked + head, io->linked + io->linked_length)) {
    io->body_open = true;
    return 0;
  }
  rc = lv_stream_zlib_layer(io->stream, 0);
  if (rc < 0) return lv_state_fail(io, rc, "cannot read the file");
  widen_body_buffers(io->stream);
  io->body_open = true;
  return 0;
}

// The bytes of the stream's buffer are taken as a run, as many single gets
// would take them (advancing the read cursor); a byte past the buffer is got
// singly, which refills it.
int64_t lv_state_get(lv_saved_state_io* io, void* bytes, size_t count) {
  auto* out = static_cast<uint8_t*>(bytes);
  if (io->direct) return get_in_place(io, out, count);
  lv_stream* s = io->stream;
  while (count > 0) {
    if (s->byte_read_cursor < s->byte_read_limit) {
      size_t n = std::min(count, static_cast<size_t>(s->byte_read_limit - s->byte_read_cursor));
      std::memcpy(out, s->byte_read_cursor, n);
      s->byte_read_cursor += n;
      out += n;
      count -= n;
      continue;
    }
    int64_t c = lv_get_byte(s);
    if (c < 0) return c == LV_STREAM_END ? LVIO_E_END_OF_FILE : c;
    *out++ = static_cast<uint8_t>(c);
    count--;
  }
  return 0;
}

int64_t lv_state_get_words(lv_saved_state_io* io, uint64_t* words, size_t count) {
  int64_t rc = lv_state_get(io, words, 8 * count);
  if (rc < 0 || !io->swap) return rc;
  for (size_t i = 0; i < count; i++) words[i] = lv_swap64(words[i]);
  return 0;
}

int64_t lv_state_skip(lv_saved_state_io* io, uint64_t count) {
  if (io->direct) return get_in_place(io, nullptr, count);
  lv_stream* s = io->stream;
  while (count > 0) {
    if (s->byte_read_cursor < s->byte_read_limit) {
      uint64_t n = std::min(count, static_cast<uint64_t>(s->byte_read_limit - s->byte_read_cursor));
      s->byte_read_cursor += n;
      count -= n;
      continue;
    }
    int64_t c = lv_get_byte(s);
    if (c < 0) return c == LV_STREAM_END ? LVIO_E_END_OF_FILE : c;
    count--;
  }
  return 0;
}

int64_t lv_restore_close_body(lv_saved_state_io* io) {
  if (io->direct) {
    if (next_block(io)) return lv_state_fail(io, LVIO_E_PARAMETER_ERROR, "data after the end record");
    io->body_open = false;
    return 0;
  }
  int64_t c = lv_get_byte(io->stream);
  if (c >= 0) return lv_state_fail(io, LVIO_E_PARAMETER_ERROR, "data after the end record");
  if (c != LV_STREAM_END) return lv_state_fail(io, c, "the compressed body is damaged");
  int64_t rc = lv_stream_zlib_layer(io->stream, 1);
  if (rc < 0) return lv_state_fail(io, LVIO_E_END_OF_FILE, "the compressed body is cut short");
  io->body_open = false;
  return 0;
}
