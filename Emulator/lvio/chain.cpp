// The generic data operations on a chain of layers: read, write, sync, seek
// and close.
#include "lvio/chain.h"

#include <cstring>

#include "lvio/buffer.h"
#include "lvio/operation_flags.h"

namespace {

// Checks and completes the caller's flags, then hands each operation to the top layer's class,
// leaving it to that layer to involve the ones below. Reads and writes are repeated here until
// they have made the progress asked for. A close runs in a fixed order: sync, mark the layers
// closed, then call the class's close; layers without a close operation are handled by recursing
// down the chain. The one piece of shared state is the switch that lets abortive closes skip their
// sync.
bool skip_abortive_sync = true;

// The sync options of the chain's sync of directions and of its close.
uint32_t chain_sync_options(uint32_t directions, uint32_t flags) {
  // LVIO_SYNC_CLOSING is set on every such sync, so it cannot tell whether the caller asked for
  // it; that travels separately as LVIO_SYNC_CALLER_CLOSING.
  return directions | LVIO_SYNC_PASS_DOWN | LVIO_SYNC_CLOSING |
         ((flags & LVIO_SYNC_CLOSING) != 0 ? LVIO_SYNC_CALLER_CLOSING : 0);
}

uint32_t closed_bits(uint32_t directions) {
  return ((directions & LVIO_OP_READ) != 0 ? LVIO_LAYER_READ_CLOSED : 0) |
         ((directions & LVIO_OP_WRITE) != 0 ? LVIO_LAYER_WRITE_CLOSED : 0);
}

uint32_t open_bits(uint32_t directions) {
  return ((directions & LVIO_OP_READ) != 0 ? LVIO_LAYER_OPEN_READ : 0) |
         ((directions & LVIO_OP_WRITE) != 0 ? LVIO_LAYER_OPEN_WRITE : 0);
}

// The close of a layer whose class has no close operation: the layer loses
// its closed sides and passes the close on down; without sides left it leaves
// the chain first.
lvio_code close_without_operation(lvio_layer** chain, uint32_t flags) {
  lvio_layer* layer = *chain;
  // Only sides already marked closed are dropped, so after a read-only close a two-way layer stays
  // in the chain with its write side.
  if ((layer->flags & LVIO_LAYER_READ_CLOSED) != 0) layer->flags &= ~LVIO_LAYER_READ_SIDE;
  if ((layer->flags & LVIO_LAYER_WRITE_CLOSED) != 0) layer->flags &= ~LVIO_LAYER_WRITE_SIDE;
  lvio_layer** rest = &layer->next;
  if ((layer->flags & (LVIO_LAYER_READ_SIDE | LVIO_LAYER_WRITE_SIDE)) == 0) {
    lvio_layer_unlink(chain);
    lvio_layer_call_finalize(layer);
    // The finalized layer may no longer be used, so the close continues from the chain pointer
    // instead of the layer's own next field.
    rest = chain;
  }
  // The layers below were normally marked closed by the outer call, so this call goes straight to
  // their close without a second sync.
  return lvio_stream_close(rest, flags);
}

lvio_code call_close(lvio_layer** chain, uint32_t flags) {
  const lvio_class* cls = (*chain)->cls;
  lvio_code rc = cls->layer.close != nullptr ? cls->layer.close(chain, flags) : close_without_operation(chain, flags);
  // Positive success codes become 0, so callers of a close see either 0 or an error.
  return rc < 0 ? rc : 0;
}

}  // namespace

bool lvio_skip_abortive_sync() { return skip_abortive_sync; }

void lvio_set_skip_abortive_sync(bool skip) { skip_abortive_sync = skip; }

lvio_code lvio_stream_read_buffer(lvio_layer** chain, lvio_buffer** buffer, uint32_t flags) {
  if (*chain == nullptr || ((*chain)->flags & LVIO_LAYER_OPEN_READ) == 0) return LVIO_E_NOT_OPEN_READ;
  flags = lvio_layer_op_flags(flags);
  // A new buffer is the caller's from the start, so that a non-local exit
  // out of the read (a fault signal's, while it waits) leaves it owned.
  bool made = *buffer == nullptr;
  if (made) {
    *buffer = lvio_buffer_create(nullptr, 0, 0);
    if (*buffer == nullptr) return LVIO_E_OUT_OF_MEMORY;
  }
  lvio_buffer* b = *buffer;
  // Progress is measured from what the buffer already held: with 10 bytes in it, the read repeats
  // until there are at least 11. A layer must therefore report the end of data as a negative code,
  // or the loop would not end.
  uint64_t before = b->used;
  lvio_code rc;
  do rc = (*chain)->cls->layer.read(chain, b, flags);
  while (rc >= 0 && b->used <= before);
  // Only a buffer made here is freed on failure; one passed in stays with the caller, along with
  // whatever it holds.
  if (rc < 0 && made) {
    lvio_buffer_free(b);
    *buffer = nullptr;
  }
  return rc;
}

lvio_code lvio_stream_write_buffer(lvio_layer** chain, lvio_buffer* buffer, uint64_t* position, uint32_t flags) {
  if (*chain == nullptr || ((*chain)->flags & LVIO_LAYER_OPEN_WRITE) == 0) return LVIO_E_NOT_OPEN_WRITE;
  flags = lvio_layer_op_flags(flags);
  lvio_code rc;
  // The layer advances *position by what it took: if 60 of 100 bytes go out, LVIO_OP_WRITE_ALL
  // calls it again from 60. Without that flag a partial write returns as a success, so the caller
  // must check *position.
  do rc = (*chain)->cls->layer.write(chain, buffer, position, flags);
  while (rc >= 0 && (flags & LVIO_OP_WRITE_ALL) != 0 && *position < buffer->used);
  return rc;
}

lvio_code lvio_stream_write_string(lvio_layer** chain, const char* text) {
  // The string is lent, and fixed so that no layer can reallocate it.
  uint64_t length = std::strlen(text);
  lvio_buffer b = {reinterpret_cast<uint8_t*>(const_cast<char*>(text)), length, length,
                   LVIO_BUFFER_BORROWED | LVIO_BUFFER_CALLER_RECORD | LVIO_BUFFER_FIXED};
  uint64_t position = 0;
  lvio_code written = lvio_stream_write_buffer(chain, &b, &position, LVIO_OP_ABORTIVE | LVIO_OP_WRITE_ALL);
  // The sync runs even after a failed write, but the write's error is reported first. Leaving out
  // LVIO_OP_ABORTIVE here keeps a sync failure negative.
  lvio_code synced = lvio_stream_sync_dirs(chain, LVIO_OP_WRITE);
  if (written < 0) return written;
  return synced < 0 ? synced : 0;
}

lvio_code lvio_stream_sync_all(lvio_layer** chain, uint32_t flags) {
  if (*chain == nullptr) return 0;
  return (*chain)->cls->layer.sync(chain, lvio_layer_op_flags(flags));
}

lvio_code lvio_stream_sync_dirs(lvio_layer** chain, uint32_t flags) {
  if (*chain == nullptr) return 0;
  flags = lvio_layer_op_flags(flags);
  // Unlike in a close, missing directions are not filled in as both.
  lvio_code rc = (*chain)->cls->layer.sync(chain, chain_sync_options(flags & (LVIO_OP_READ | LVIO_OP_WRITE), flags));
  // LVIO_S_OPERATION_FAILED is not negative, so callers testing for rc < 0 carry on after an
  // abortive sync fails.
  if (rc < 0 && (flags & LVIO_OP_ABORTIVE) != 0) return LVIO_S_OPERATION_FAILED;
  return rc;
}

lvio_code lvio_stream_seek(lvio_layer** chain, int64_t offset, int64_t* position, lvio_buffer* source, uint32_t flags) {
  if (*chain == nullptr) return LVIO_E_SEEK_ERROR;
  flags = lvio_layer_op_flags(flags);
  if ((flags & LVIO_SEEK_GIVE_BACK) != 0) flags |= LVIO_SEEK_RELATIVE;
  // The default comes before the sides are masked: no side given on a read-only layer becomes both
  // and then read alone, while asking for just the write side there leaves nothing and fails.
  if ((flags & (LVIO_SEEK_READ_SIDE | LVIO_SEEK_WRITE_SIDE)) == 0) flags |= LVIO_SEEK_READ_SIDE | LVIO_SEEK_WRITE_SIDE;
  uint32_t sides = (*chain)->flags;
  if ((sides & LVIO_LAYER_READ_SIDE) == 0) flags &= ~LVIO_SEEK_READ_SIDE;
  if ((sides & LVIO_LAYER_WRITE_SIDE) == 0) flags &= ~LVIO_SEEK_WRITE_SIDE;
  if ((flags & (LVIO_SEEK_READ_SIDE | LVIO_SEEK_WRITE_SIDE)) == 0) return LVIO_E_SEEK_ERROR;
  int64_t ignored;
  // The layer's seek gets a valid position pointer even when the caller passed null.
  return (*chain)->cls->layer.seek(chain, offset, position != nullptr ? position : &ignored, source, flags);
}

lvio_code lvio_stream_close(lvio_layer** chain, uint32_t flags) {
  if (*chain == nullptr) return 0;
  flags = lvio_layer_op_flags(flags);
  uint32_t directions = flags & (LVIO_OP_READ | LVIO_OP_WRITE);
  if (directions == 0) directions = LVIO_OP_READ | LVIO_OP_WRITE;
  flags |= directions;
  uint32_t closed = closed_bits(directions);
  // Nothing is left to sync once all requested directions are marked closed. If just one of two
  // is, both are synced again.
  if (((*chain)->flags & closed) == closed) return call_close(chain, flags);

  bool abortive = (flags & LVIO_OP_ABORTIVE) != 0;
  if (!abortive || !skip_abortive_sync) {
    lvio_code rc = (*chain)->cls->layer.sync(chain, chain_sync_options(directions, flags));
    // Returning before any flag changes leaves the chain open, so the caller can retry or close
    // abortively. An abortive close ignores the failure and goes on.
    if (rc < 0 && !abortive) return rc;
  }
  // This has to follow the sync, whose failure must leave the layers unmarked, and precede the
  // close, because close_without_operation drops sides according to these closed bits.
  lvio_chain_set_flags(chain, closed, open_bits(directions));
  return call_close(chain, flags);
}
