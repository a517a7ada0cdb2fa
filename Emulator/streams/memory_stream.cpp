// Memory devices and the streams made over them.
#include "streams/memory_stream.h"

#include <cstring>

#include "core/memory.h"
#include "core/stack_limit.h"
#include "lvio/buffer.h"
#include "lvio/chain.h"
#include "lvio/coder.h"
#include "lvio/simple_device.h"
#include "streams/stream_internal.h"
#include "streams/stream_open.h"

namespace {

// The state of one memory device. Writes append to the buffer and reads advance read_offset, a
// byte position, so the two sides never share a position. mode loses its readable or writable bit
// when only that side closes, and the struct goes away with the last side.
struct memory_device {
  uint32_t mode;  // LV_MEMORY_OWNS_BUFFER, LV_MEMORY_READABLE, LV_MEMORY_WRITABLE, LV_MEMORY_BYTE_ITEMS
  lvio_buffer* buffer;
  uint64_t read_offset;
  void* close_data;
  lv_memory_close_fn close;
  uint64_t charged;  // bytes its writes grew the buffer by, charged to the memory limit
};

// Only the address counts: it marks a simple device as one made here, so
// lv_memory_stream_unread_codes can check it before casting the user pointer to memory_device.
const char memory_device_tag = 0;

// options are the flags of the single read or write call, not the device's own mode.
uint64_t item_size(uint32_t options) { return (options & LVIO_DEVICE_BYTE_ITEMS) != 0 ? 1 : 4; }

// End of file means only that nothing is unread now; a later write to the same device gives the
// next read something to return.
int64_t memory_read(void* user, void* destination, uint64_t* size, uint32_t options) {
  auto* m = static_cast<memory_device*>(user);
  if (m->buffer->used <= m->read_offset) {
    *size = 0;
    return LVIO_E_END_OF_FILE;
  }
  uint64_t left = m->buffer->used - m->read_offset;
  uint64_t n = left < *size ? left : *size;
  // Only whole items are handed out: with 10 bytes unread, a request for 7 and 4-byte items, n
  // goes from 7 to 4.
  n -= n % item_size(options);
  if (n != 0) std::memcpy(destination, m->buffer->data + m->read_offset, n);
  m->read_offset += n;
  *size = n;
  return 0;
}

// Text written to memory counts toward the memory limit while the device
// holds it: a write that would grow the buffer past the limit is refused
// (LVIO_E_OUT_OF_MEMORY, which the stream built-ins raise as a resource
// error).
int64_t memory_write(void* user, const void* source, uint64_t* size, uint32_t options) {
  auto* m = static_cast<memory_device*>(user);
  uint64_t n = *size - *size % item_size(options);
  lvio_buffer* b = m->buffer;
  uint64_t before = b->capacity;
  // The first test keeps the unsigned subtraction from wrapping. With capacity 100, 90 bytes used
  // and 20 to write, only 10 are free, so the buffer must grow.
  bool grows = b->used > before || before - b->used < n;
  lv_worker* w = get_current_worker();
  // The buffer grows to half as much again as it holds (lvio_buffer_append).
  if (grows && w != nullptr && !lv_memory_limit_allows(w, n + b->used / 2)) {
    *size = 0;
    return LVIO_E_OUT_OF_MEMORY;
  }
  int64_t rc = lvio_buffer_append(b, source, n);
  if (rc < 0) {
    *size = 0;
    return rc;
  }
  // The charge is the real growth in capacity, not the bytes written: going from 100 to 150
  // charges 50. The sum in m->charged is what free_device gives back, so both must change
  // together.
  if (b->capacity > before) {
    lv_memory_limit_charge(b->capacity - before);
    m->charged += b->capacity - before;
  }
  *size = n;
  return 0;
}

// Does not run the close callback, so it also serves a device whose creation failed.
void free_device(memory_device* m) {
  lv_memory_limit_release(m->charged);
  if ((m->mode & LV_MEMORY_OWNS_BUFFER) != 0) lvio_buffer_free(m->buffer);
  lv_mem_free(m, sizeof *m, LV_STREAM_MEM);
}

int64_t memory_close(void** user, uint32_t sides, int abortive) {
  auto* m = static_cast<memory_device*>(*user);
  if (m == nullptr) return 0;
  // A side is gone if this call closes it or its mode bit is already clear. A read-only device
  // therefore ends as soon as its read side closes.
  bool read_gone = (sides & LVIO_DEVICE_CLOSE_READ) != 0 || (m->mode & LV_MEMORY_READABLE) == 0;
  bool write_gone = (sides & LVIO_DEVICE_CLOSE_WRITE) != 0 || (m->mode & LV_MEMORY_WRITABLE) == 0;
  // The other side is still open: only the mode bit is dropped, which the next close reads, and
  // the callback has to wait.
  if (!read_gone || !write_gone) {
    if ((sides & LVIO_DEVICE_CLOSE_READ) != 0) m->mode &= ~LV_MEMORY_READABLE;
    if ((sides & LVIO_DEVICE_CLOSE_WRITE) != 0) m->mode &= ~LV_MEMORY_WRITABLE;
    return 0;
  }
  int64_t rc = 0;
  if (m->close != nullptr)
    rc = m->close(m->close_data, sides, write_gone ? 1 : 0, (sides & LVIO_DEVICE_CLOSE_READ) != 0 ? 1 : 0);
  // A failing callback keeps the device and *user as they are, unless the close is abortive; then
  // the error is ignored and the device is freed anyway.
  if (rc < 0 && abortive == 0 && (sides & LVIO_DEVICE_CLOSE_ABORTIVE) == 0) return rc;
  free_device(m);
  *user = nullptr;
  return 0;
}

int64_t memory_control(void*, uint32_t request, void*, uint32_t) {
  return request == 10 ? LVIO_S_NOT_SUPPORTED : LVIO_E_NOT_IMPLEMENTED;
}

// Frees adopted bytes when the stream over them closes.
int64_t free_adopted(void* data, uint32_t, int, int) {
  LV_free(data);
  return 0;
}

}  // namespace

// Every failure path disposes of an owned buffer, but none calls close itself, so close_data is
// still the caller's after an error.
int64_t lv_memory_device_create(lvio_layer** chain, lvio_buffer* buffer, void* close_data, lv_memory_close_fn close,
                                uint32_t options) {
  if (chain == nullptr || buffer == nullptr || (options & (LV_MEMORY_READABLE | LV_MEMORY_WRITABLE)) == 0) {
    if ((options & LV_MEMORY_OWNS_BUFFER) != 0) lvio_buffer_free(buffer);
    return LVIO_E_PARAMETER_ERROR;
  }
  auto* m = static_cast<memory_device*>(lv_mem_alloc(sizeof(memory_device), LV_STREAM_MEM));
  if (m == nullptr) {
    if ((options & LV_MEMORY_OWNS_BUFFER) != 0) lvio_buffer_free(buffer);
    return LVIO_E_OUT_OF_MEMORY;
  }
  *m = {options & (LV_MEMORY_OWNS_BUFFER | LV_MEMORY_READABLE | LV_MEMORY_WRITABLE | LV_MEMORY_BYTE_ITEMS), buffer, 0,
        close_data, close, 0};
  bool readable = (options & LV_MEMORY_READABLE) != 0;
  bool writable = (options & LV_MEMORY_WRITABLE) != 0;
  int64_t rc = lvio_make_simple_device(chain, m, &memory_device_tag, readable ? memory_read : nullptr,
                                       writable ? memory_write : nullptr, nullptr, nullptr, memory_close, nullptr,
                                       memory_control,
                                       (options & LV_MEMORY_BYTE_ITEMS) != 0 ? LVIO_DEVICE_BYTES : LVIO_DEVICE_CODES);
  if (rc < 0) free_device(m);
  return rc;
}

// Stacks a byte device, a UTF-8 coder and the text stream. Once the device exists it owns the
// buffer, so later failures only have to close the chain.
int lv_stream_from_string(const char* text, lv_stream** out) {
  if (text == nullptr || out == nullptr) return 0;
  lvio_buffer* buffer = lvio_buffer_create(text, std::strlen(text), LVIO_BUFFER_CREATE_COPY);
  if (buffer == nullptr) return 0;
  lvio_layer* chain = nullptr;
  if (lv_memory_device_create(&chain, buffer, nullptr, nullptr,
                              LV_MEMORY_OWNS_BUFFER | LV_MEMORY_READABLE | LV_MEMORY_BYTE_ITEMS) < 0)
    return 0;
  lvio_coder_class* utf8 = nullptr;
  int64_t rc = lvio_coder_class_open(&utf8, "UTF-8", nullptr, 0);
  if (rc >= 0) {
    rc = lv_make_coded_stream(&chain, utf8, nullptr, LV_CODER_INPUT | LV_CODER_IN_LF);
    // Drops this function's own reference to the coder class, whether or not the coded layer was
    // made.
    lvio_coder_class_unref(utf8);
  }
  if (rc >= 0) rc = lv_make_stream_from_layers(chain, out, LV_MAKE_INPUT | LV_MAKE_TEXT);
  if (rc < 0) {
    (void)lvio_stream_close(&chain, LVIO_OP_ABORTIVE);
    return 0;
  }
  return 1;
}

// Needs no coder layer, as the device's items are character codes already. length counts bytes, so
// three codes are passed as 12.
int64_t lv_stream_from_memory(void* bytes, int64_t length, lv_stream** out, uint32_t options) {
  bool adopt = (options & LV_FROM_MEMORY_ADOPT) != 0;
  if (out == nullptr || length < 0 || (bytes == nullptr && length != 0) ||
      (options & (LV_FROM_MEMORY_READ | LV_FROM_MEMORY_WRITE)) == 0) {
    if (adopt) LV_free(bytes);
    return LVIO_E_PARAMETER_ERROR;
  }
  uint64_t n = static_cast<uint64_t>(length);
  lvio_buffer* buffer = adopt ? lvio_buffer_create(bytes, n, 0) : lvio_buffer_create(bytes, n, LVIO_BUFFER_CREATE_COPY);
  if (buffer == nullptr) {
    if (adopt) LV_free(bytes);
    return LVIO_E_OUT_OF_MEMORY;
  }
  bool readable = (options & LV_FROM_MEMORY_READ) != 0;
  bool writable = (options & LV_FROM_MEMORY_WRITE) != 0;
  uint32_t device = LV_MEMORY_OWNS_BUFFER | (readable ? LV_MEMORY_READABLE : 0) | (writable ? LV_MEMORY_WRITABLE : 0);
  lvio_layer* chain = nullptr;
  int64_t rc = lv_memory_device_create(&chain, buffer, adopt ? bytes : nullptr, adopt ? free_adopted : nullptr, device);
  if (rc < 0) {
    // free_adopted has not run at this point, so the adopted bytes must be freed by hand.
    if (adopt) LV_free(bytes);
    return rc;
  }
  uint32_t make = LV_MAKE_TEXT | LV_MAKE_LINE_FLUSH | (readable ? LV_MAKE_INPUT : 0) | (writable ? LV_MAKE_OUTPUT : 0);
  rc = lv_make_stream_from_layers(chain, out, make);
  // From here the device is responsible for adopted bytes: closing the chain runs free_adopted,
  // and a further LV_free would free them twice.
  if (rc < 0) {
    (void)lvio_stream_close(&chain, LVIO_OP_ABORTIVE);
    return rc;
  }
  (*out)->flags |= LV_STREAM_IN_MEMORY;
  return rc;
}

// *codes points into the device's own buffer and is not a copy: a later write may move it and
// closing the stream ends it. read_offset does not change, so the codes remain to be read.
int64_t lv_memory_stream_unread_codes(lv_stream* stream, const uint32_t** codes, uint64_t* count) {
  void* user = nullptr;
  if (stream == nullptr || stream->chain == nullptr ||
      lvio_simple_device_user_data(&stream->chain, &memory_device_tag, &user) < 0)
    return LVIO_E_NOT_FOUND;
  auto* m = static_cast<memory_device*>(user);
  if ((m->mode & LV_MEMORY_BYTE_ITEMS) != 0) return LVIO_E_NOT_FOUND;
  if ((m->mode & LV_MEMORY_WRITABLE) != 0) {
    // Must come before the buffer is looked at: the flush can append to it and so change both its
    // data pointer and its used count.
    int64_t rc = lv_stream_flush(stream, LV_FLUSH_NO_SYNC);
    if (rc < 0) return rc;
  }
  const lvio_buffer* b = m->buffer;
  // With 40 bytes used and read_offset 12, 28 bytes are left, which makes 7 codes.
  uint64_t from = m->read_offset < b->used ? m->read_offset : b->used;
  *codes = reinterpret_cast<const uint32_t*>(b->data + from);
  *count = (b->used - from) / sizeof(uint32_t);
  return 0;
}
