// The native entry stub of predicate records, and the life of code blocks
// after their installation: retirement of the head when the record's call
// kind leaves native code, the drop of a block whose definition is gone,
// and the registry of blocks the assembler made.
#include "jit/native_entry.h"

#include <cstring>
#include <initializer_list>

#include "core/atoms.h"
#include "core/memory.h"
#include "core/predefined_atoms.h"
#include "core/worker.h"
#include "embed/tool_interface.h"
#include "jit/assembler.h"
#include "jit/glue_layout.h"
#include "jit/jit_stats.h"
#include "jit/native_stub.h"
#include "machine/instructions.h"
#include "store/predicates.h"
#include "store/static_code.h"
#include "store/try_record.h"
#include "streams/diagnostics.h"
#include "text/debug_print.h"

int lv_jit_trace_level;
bool lv_native_code_on;
int64_t lv_native_depth;

namespace {

constexpr uint32_t BLOCK_FLAGS = lv_mem_flags(LV_CAT_JIT_CODE, LV_MEM_MAY_FAIL | LV_MEM_NO_MALLOC);
constexpr uint32_t LIST_FLAGS = lv_mem_flags(LV_CAT_JIT_CODE);

// A growable list of blocks.
struct block_list {
  void** items = nullptr;
  int64_t count = 0, capacity = 0;

  void add(void* b) {
    if (count == capacity) {
      int64_t grown = capacity == 0 ? 16 : 2 * capacity;
      auto* fresh = static_cast<void**>(lv_mem_alloc(8 * static_cast<size_t>(grown), LIST_FLAGS));
      if (count > 0) std::memcpy(fresh, items, 8 * static_cast<size_t>(count));
      if (items != nullptr) lv_mem_free(items, 8 * static_cast<size_t>(capacity), LIST_FLAGS);
      items = fresh;
      capacity = grown;
    }
    items[count++] = b;
  }
  int64_t find(const void* b) const {
    for (int64_t i = 0; i < count; i++)
      if (items[i] == b) return i;
    return -1;
  }
  void remove_at(int64_t i) { items[i] = items[--count]; }
  void release() {
    if (items != nullptr) lv_mem_free(items, 8 * static_cast<size_t>(capacity), LIST_FLAGS);
    *this = block_list{};
  }
};

block_list live_blocks;     // every block made and not freed (heads of dropped ones included)
block_list retired_blocks;  // dropped blocks whose bodies are still allocated
block_list stand_ins;       // emulator record chains standing in for records of dropped blocks

void trace(const char* label, lv_pred* pred) {
  lv_ttyprintf("%s(", label);
  lv_print_term_debug(pred->name, 0);
  lv_ttyprintf("/%d) def=0x%016llx, jit=0x%016llx, leadin=0x%016llx)\n", pred->arity,
               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pred)),
               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pred->jit_block)),
               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pred->native_stub)));
  lv_ttyflush();
}

bool is_prolog_builtin(lv_pred* pred) {
  lv_module* prolog = lv_prolog_module();
  return pred->owner_module == prolog && pred->next_in_module != nullptr &&
         lv_lookup_predicate(prolog, pred->name, static_cast<unsigned>(pred->arity), LV_LOOKUP_FIND) == pred;
}

// call/N running its bytecode clause (counted or not): native code resolves
// the goal itself rather than leave native code for the emulator's call/N.
bool is_call_n(const lv_pred* pred, uint32_t kind) {
  return pred->name == LV_ATOM_CALL && pred->arity >= 1 && pred->owner_module == lv_prolog_module() &&
         (kind == LV_KIND_ENTER_COMPACTCODE || kind == LV_KIND_JITTABLE);
}

// The head patch: a jump from the native code start to restore_link, so that
// a direct call compiled into another block re-links through the stub.
void patch_head(void* block) { lv_write_native_jump(lv_jit_block_code_start(block), lv_jit_glue.restore_link); }

void notify(lv_pred* pred, void (*event)(const char*, int64_t, const char*, const void*, uint64_t), const void* code,
            uint64_t size) {
  lv_module* m = pred->home_module != nullptr ? pred->home_module : pred->owner_module;
  event(lv_atom_text(pred->name), pred->arity, m != nullptr ? lv_atom_text(m->name) : "", code, size);
}

// Shrinks a dropped block to its head.
void free_body(void* block) {
  uint64_t size = lv_jit_block_size(block);
  lv_jit_redirect_live_refs_range(block, size);
  uint64_t head = LV_JIT_CODE_START + 16 > LV_JIT_BLOCK_MIN ? LV_JIT_CODE_START + 16 : LV_JIT_BLOCK_MIN;
  if (head < size && lv_mem_realloc(block, size, head, BLOCK_FLAGS | LV_MEM_IN_PLACE) != nullptr)
    std::memcpy(block, &head, 8);
}

uint64_t read_word(uint64_t at) {
  uint64_t v;
  std::memcpy(&v, reinterpret_cast<const void*>(at), 8);
  return v;
}

// Whether native code can address a continuation word: inside the range and
// on a native-operation header.
bool redirect_continuation(lv_term* word, uint64_t lo, uint64_t hi) {
  uint64_t at = *word;
  if (at < lo || at + 12 > hi) return false;
  uint32_t op;
  std::memcpy(&op, reinterpret_cast<const void*>(at), 4);
  if (op != OP_NATIVE_OP) return false;
  std::memcpy(word, reinterpret_cast<const void*>(at + 4), 8);
  return true;
}

// A live choicepoint's alternative inside a block that goes: the chain of
// native records from there on, copied as emulator records that enter each
// clause's bytecode (the address a native record keeps in its last word).
// The copy lives until shutdown; the choicepoint may be retried any time.
lv_term emulator_chain(uint64_t record) {
  int64_t n = 1;
  for (uint64_t r = record; read_word(r) != 0; r = read_word(r)) n++;
  size_t bytes = sizeof(lv_try_record) * static_cast<size_t>(n);
  auto* copy = static_cast<lv_try_record*>(lv_mem_alloc(bytes, LIST_FLAGS));
  uint64_t r = record;
  for (int64_t i = 0; i < n; i++, r = read_word(r)) {
    uint32_t size, insn;
    std::memcpy(&size, reinterpret_cast<const void*>(r + 24), 4);
    std::memcpy(&insn, reinterpret_cast<const void*>(r + 28), 4);
    copy[i].next = i + 1 < n ? &copy[i + 1] : nullptr;
    copy[i].target = reinterpret_cast<const uint32_t*>(read_word(r + 32));
    copy[i].last_or_end = i + 1 < n ? nullptr : lv_retry_end;
    copy[i].cp_size = size;
    copy[i].insn = insn;
  }
  stand_ins.add(copy);
  return reinterpret_cast<lv_term>(lv_try_alternative(copy));
}

void redirect_environments(lv_term* e, const lv_term* stop, lv_worker* w, uint64_t lo, uint64_t hi) {
  while (e != nullptr && e >= stop && e >= w->local_base && e < w->local_end) {
    lv_env_frame* f = lv_frame_view(e);
    redirect_continuation(&f->cp, lo, hi);
    lv_term* previous = f->previous();
    if (previous >= e) break;
    e = previous;
  }
}

}  // namespace

int lv_set_native_entry_nonbip(lv_pred* pred, uint32_t kind) {
  uint64_t target;
  if (kind == LV_KIND_JITTED && pred->jit_block != nullptr) {
    target = lv_jit_glue.shunt_link;
    // Back to native code after a spell elsewhere: the head as assembled.
    if (pred->jit_block != nullptr)
      std::memcpy(lv_jit_block_code_start(pred->jit_block), static_cast<uint8_t*>(pred->jit_block) + 8, 16);
  } else if (kind == LV_KIND_ENTER_C) {
    target = lv_jit_glue.c;
  } else if (kind == LV_KIND_BUILTIN_NODEBUG_CALL) {
    target = lv_jit_glue.nodebug_call;
  } else {
    target = is_call_n(pred, kind) ? lv_jit_glue.call_n : lv_jit_glue.nonjit;
    if (pred->jit_block != nullptr) {
      if (kind == LV_DEF_UNDEFINED)
        lv_jit_drop_block(pred);
      else
        patch_head(pred->jit_block);
    }
  }
  lv_write_native_jump(pred->native_stub, target);
  return 0;
}

int lv_set_native_entry(lv_pred* pred) {
  if (!lv_native_code_on) {
    if (lv_jit_trace_level >= 9) trace("BEFORE set_native_entry_nonjit", pred);
    // The definition is gone: its block goes whether or not native code runs.
    if (pred->kind == LV_DEF_UNDEFINED && pred->jit_block != nullptr) lv_jit_drop_block(pred);
    lv_write_native_trap(pred->native_stub);
    if (lv_jit_trace_level >= 9) trace("AFTER set_native_entry_nonjit", pred);
    return 0;
  }
  if (is_prolog_builtin(pred)) {
    if (lv_jit_trace_level >= 9) trace("BEFORE set_native_entry_bip", pred);
    uint64_t target = pred->kind == LV_KIND_JITTED && pred->jit_block != nullptr
                          ? reinterpret_cast<uint64_t>(lv_jit_block_code_start(pred->jit_block))
                      : pred->kind == LV_KIND_ENTER_C ? lv_jit_glue.c
                      : is_call_n(pred, pred->kind)   ? lv_jit_glue.call_n
                                                       : lv_jit_glue.nonjit;
    if (pred->kind == LV_DEF_UNDEFINED && pred->jit_block != nullptr) lv_jit_drop_block(pred);
    lv_write_native_jump(pred->native_stub, target);
    if (lv_jit_trace_level >= 9) trace("AFTER set_native_entry_bip", pred);
    return 0;
  }
  if (lv_jit_trace_level >= 9) trace("BEFORE set_native_entry_nonbip", pred);
  lv_set_native_entry_nonbip(pred, pred->kind);
  if (lv_jit_trace_level >= 9) trace("AFTER set_native_entry_nonbip", pred);
  return 0;
}

void lv_jit_register_block(void* block) { live_blocks.add(block); }

bool lv_jit_owns_range(uint64_t start, uint64_t length) {
  for (int64_t i = 0; i < live_blocks.count; i++) {
    uint64_t b = reinterpret_cast<uint64_t>(live_blocks.items[i]);
    uint64_t size = lv_jit_block_size(live_blocks.items[i]);
    if (start >= b && length <= size && start - b <= size - length) return true;
  }
  return false;
}

void lv_jit_drop_block(lv_pred* pred) {
  void* block = pred->jit_block;
  if (block == nullptr) return;
  patch_head(block);
  // Every record that shares the block (the definition's importers) lets it go.
  lv_pred* home = pred;
  if (pred->home_module != nullptr && pred->home_module != pred->owner_module) {
    lv_pred* h = lv_lookup_predicate(pred->home_module, pred->name, static_cast<unsigned>(pred->arity), LV_LOOKUP_FIND);
    if (h != nullptr) home = h;
  }
  for (lv_pred* p : {pred, home})
    for (lv_pred* q = p; q != nullptr; q = q->importers)
      if (q->jit_block == block) {
        q->jit_block = nullptr;
        q->flags &= ~LV_PRED_JITTED;
      }
  lv_jit_redirect_live_refs_range(block, lv_jit_block_size(block));
  // The tool hook hears that the code went and that the head stays.
  if (lvti_enabled.master != 0 && lvti_enabled.code_unload != 0)
    notify(pred, lvti_notify_code_unload, static_cast<uint8_t*>(block) + 8, lv_jit_block_size(block) - 8);
  if (lvti_enabled.master != 0 && lvti_enabled.code_load != 0)
    notify(pred, lvti_notify_code_load, static_cast<uint8_t*>(block) + 8, LV_JIT_BLOCK_MIN - 8);
  if (retired_blocks.find(block) < 0) retired_blocks.add(block);
  lv_jit_reclaim_retired();
}

void lv_jit_reclaim_retired() {
  if (lv_native_depth > 0) return;
  while (retired_blocks.count > 0) {
    void* block = retired_blocks.items[retired_blocks.count - 1];
    retired_blocks.remove_at(retired_blocks.count - 1);
    free_body(block);
  }
}

int64_t lv_jit_retired_pending() { return retired_blocks.count; }

void lv_jit_redirect_live_refs(lv_pred* pred) {
  if (pred->jit_block != nullptr) lv_jit_redirect_live_refs_range(pred->jit_block, lv_jit_block_size(pred->jit_block));
}

void lv_jit_redirect_live_refs_range(const void* start, uint64_t length) {
  lv_worker* w = get_current_worker();
  if (w == nullptr || w->B == nullptr) return;
  uint64_t lo = reinterpret_cast<uint64_t>(start), hi = lo + length;
  redirect_continuation(reinterpret_cast<lv_term*>(&w->CP), lo, hi);
  lv_term* e = w->E;
  for (lv_term* b = w->B; b < w->choice_base;) {
    lv_choicepoint* c = lv_choice_view(b);
    // A native alternative record: its emulator alternative (word 4).
    uint64_t record = (c->alt & ~lv_term{1}) - 28;
    if (record >= lo && record + 40 <= hi) c->alt = emulator_chain(record) | (c->alt & 1);
    redirect_environments(e, c->saved_local_top(), w, lo, hi);
    redirect_continuation(&c->cp, lo, hi);
    e = c->saved_e();
    int32_t size = c->size();
    if (size <= 0) break;
    b += size / 8;
  }
  redirect_environments(e, w->local_base, w, lo, hi);
}

void lv_jit_shutdown() {
  lv_native_depth = 0;
  lv_jit_reclaim_retired();
  for (int64_t i = 0; i < live_blocks.count; i++)
    lv_mem_free(live_blocks.items[i], lv_jit_block_size(live_blocks.items[i]), BLOCK_FLAGS);
  live_blocks.release();
  retired_blocks.release();
  for (int64_t i = 0; i < stand_ins.count; i++) {
    auto* copy = static_cast<lv_try_record*>(stand_ins.items[i]);
    size_t n = 1;
    while (copy[n - 1].next != nullptr) n++;
    lv_mem_free(copy, sizeof(lv_try_record) * n, LIST_FLAGS);
  }
  stand_ins.release();
}
