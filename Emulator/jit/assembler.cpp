// The instruction-term assembler and the installation of a code block.
#include "jit/assembler.h"

#include <climits>
#include <cstring>

#include "core/atoms.h"
#include "core/hashtab.h"
#include "core/memory.h"
#include "core/worker.h"
#include "embed/tool_interface.h"
#include "jit/emitters.h"
#include "jit/jit_atoms.h"
#include "jit/jit_stats.h"
#include "jit/native_entry.h"
#include "store/predicates.h"
#include "streams/diagnostics.h"
#include "text/debug_print.h"

using namespace jit_atoms;

namespace {

// Turns a list of instruction terms into a native code block and makes it the code of a predicate.
// prolog_jit_store checks the arguments, lv_jit_assemble sums an upper bound per instruction,
// allocates the block once and lets run_passes encode into it repeatedly until the labels settle,
// and lv_jit_install hangs the block on the predicate's records. A block holds its size in the
// first word, a copy of the first 16 code bytes at offset 8, and the code from offset 24. A
// failure before installation leaves the predicate's present code in place.
constexpr uint32_t TABLE_FLAGS = lv_mem_flags(LV_CAT_JIT_CODE, LV_MEM_MAY_FAIL);
constexpr uint32_t BLOCK_FLAGS = lv_mem_flags(LV_CAT_JIT_CODE, LV_MEM_MAY_FAIL | LV_MEM_NO_MALLOC);
// Room an instruction may take beyond its bound (a plcall padded off the
// code start, a move of a wide immediate into memory).
constexpr uint64_t SLACK = 8;
// Counts list elements, comments included: a walk gives up after 16,777,216 of them.
constexpr int64_t MAX_INSNS = 1 << 24;

bool is_comment(lv_term t) {
  if (t == COMMENT) return true;
  // A boxed value is also tagged as a structure, but its first cell is no functor, so that has to
  // be ruled out before the functor's name is read. The term must already be dereferenced.
  return lv_is_struct(t) && !lv_is_box_header(lv_struct_cells(t)[0]) &&
         lv_functor_atom(lv_struct_cells(t)[0]) == COMMENT;
}

int64_t list_count(lv_term l, int64_t limit) {
  int64_t n = 0;
  // Stops at limit + 1, so a cyclic list ends too: with a limit of 1 << 20 the result is at most
  // 1,048,577.
  for (l = lv_deref(l); lv_is_list(l) && n <= limit; l = lv_deref(lv_list_cells(l)[1])) n++;
  return n;
}

// The bytes reserved for a term, or -1 for a term outside the vocabulary.
int64_t bound(lv_term t) {
  // The trampoline area counts as 0 here because its size depends on the number of trampolines,
  // which only lv_jit_assemble knows; it puts in the real figure. An instruction added to the
  // emitters needs a bound here as well, or the whole assembly is refused.
  if (lv_is_atom(t)) return t == POP ? 1 : t == TRAMPOLINES ? 0 : -1;
  if (!lv_is_struct(t) || lv_is_box_header(lv_struct_cells(t)[0])) return -1;
  lv_term f = lv_struct_cells(t)[0];
  lv_term name = lv_functor_atom(f);
  unsigned arity = lv_functor_arity(f);
  const lv_term* args = lv_struct_cells(t) + 1;
  if (arity == 3 && (name == ADD || name == SUB || name == AND || name == OR || name == XOR || name == SH)) return 16;
  if (arity == 4 && (name == ADDO || name == SUBO || name == MULO)) return 32;
  if (arity == 2 && (name == MOVE || name == INIT || name == CP2INT || name == INT2CP)) return 16;
  if (arity == 3 && name == CMOVE) return 16;
  if (arity == 2 && name == DMOVE) return 18;
  if (arity == 2 && (name == CMPS || name == CMPU || name == TEST)) return 16;
  if ((arity == 1 && (name == JUMP || name == CALL || name == PLCALL)) ||
      (arity == 2 && (name == BRANCH || name == CCALL)))
    return 16;
  if (arity == 2 && name == SWITCH) {
    int64_t n = list_count(args[0], 1 << 20);
    // The table is sized by hash capacity and not by the number of cases: a capacity of 8 reserves
    // 8 * 16 + 24 = 152 bytes.
    return static_cast<int64_t>(lv_hash_capacity(static_cast<uint64_t>(n))) * 16 + 24;
  }
  if (arity == 2 && name == TRY_CHAIN) return 40 * list_count(args[0], 1 << 20);
  if (arity == 1 && name == LABEL) return 0;
  if (arity == 1 && name == ALIGN) return 16;
  if (arity == 1 && name == HALF) return 4;
  if (arity == 1 && name == WORD) return 8;
  if (name == CONTEXT || name == TOC) return 0;
  return -1;
}

// The label number of a label(N) term, or -1.
int64_t label_number(lv_term t) {
  if (!lv_is_struct(t) || lv_struct_cells(t)[0] != lv_make_functor(LABEL, 1)) return -1;
  lv_term n = lv_deref(lv_struct_cells(t)[1]);
  // The number is not checked against the label count; a caller using it as an index has to do
  // that.
  return lv_is_small(n) ? lv_small_value(n) : -1;
}

// The tables of one assembly; freed whatever the outcome.
struct tables {
  lv_term* insns = nullptr;
  int32_t* offsets = nullptr;
  int32_t* lengths = nullptr;
  uint64_t* labels = nullptr;
  uint64_t* targets = nullptr;
  int64_t count = 0, label_count = 0, trampoline_count = 0;

  bool allocate() {
    // The extra element keeps the request above zero bytes for an empty list. The contents start
    // undefined: run_passes fills lengths itself and reads an offset only after writing it.
    insns = static_cast<lv_term*>(lv_mem_alloc(8 * static_cast<size_t>(count + 1), TABLE_FLAGS));
    offsets = static_cast<int32_t*>(lv_mem_alloc(4 * static_cast<size_t>(count + 1), TABLE_FLAGS));
    lengths = static_cast<int32_t*>(lv_mem_alloc(4 * static_cast<size_t>(count + 1), TABLE_FLAGS));
    labels = static_cast<uint64_t*>(lv_mem_alloc(8 * static_cast<size_t>(label_count), TABLE_FLAGS));
    targets = static_cast<uint64_t*>(lv_mem_alloc(8 * static_cast<size_t>(trampoline_count + 1), TABLE_FLAGS));
    return insns != nullptr && offsets != nullptr && lengths != nullptr && labels != nullptr && targets != nullptr;
  }
  void release() {
    // Freeing repeats the sizes of allocate, so the three counts must not change in between. The
    // null tests cover an allocation that succeeded only in part.
    if (insns != nullptr) lv_mem_free(insns, 8 * static_cast<size_t>(count + 1), TABLE_FLAGS);
    if (offsets != nullptr) lv_mem_free(offsets, 4 * static_cast<size_t>(count + 1), TABLE_FLAGS);
    if (lengths != nullptr) lv_mem_free(lengths, 4 * static_cast<size_t>(count + 1), TABLE_FLAGS);
    if (labels != nullptr) lv_mem_free(labels, 8 * static_cast<size_t>(label_count), TABLE_FLAGS);
    if (targets != nullptr) lv_mem_free(targets, 8 * static_cast<size_t>(trampoline_count + 1), TABLE_FLAGS);
  }
};

// The passes over the instructions until no label moves and every
// trampoline asked for is laid down. Bytes of an instruction that depends on
// nothing positional are encoded once and then only moved down; jumps may
// take their short forms freely in passes 0-3 and afterwards only where they
// were short before, so the code only grows and the passes end.
bool run_passes(lv_jit_asm* a, tables* t, int64_t* passes) {
  // A length also encodes a state: -1 is not yet encoded, 0 or more is position-independent code
  // of that size to be reused, -n is n bytes that must be encoded again in each pass, and
  // INT32_MIN is the same for zero bytes, as -0 would read as reusable.
  for (int64_t i = 0; i < t->count; i++) t->lengths[i] = -1;
  for (int64_t pass = 0;; pass++) {
    *passes = pass + 1;
    if (pass >= LV_JIT_MAX_PASSES) return false;
    a->cursor = a->begin;
    a->trampolines_requested = 0;
    a->trampolines_emitted = 0;
    a->error = false;
    bool moved = false;
    for (int64_t i = 0; i < t->count; i++) {
      int64_t at = a->cursor - a->begin;
      int32_t len = t->lengths[i];
      // Kept bytes can be reused only if the code before them has not grown past their old place.
      // With offset 40 and length 5, a cursor at 38 moves them down by 2; a cursor at 43 may have
      // overwritten them, so the instruction is encoded again.
      if (len >= 0 && t->offsets[i] >= at) {
        if (t->offsets[i] != at) std::memmove(a->cursor, a->begin + t->offsets[i], static_cast<size_t>(len));
        t->offsets[i] = static_cast<int32_t>(at);
        a->cursor += len;
        continue;
      }
      // -2 marks a position-dependent instruction that took two bytes in the pass before, the size
      // of a short jump. From pass 4 on only those may stay short, so a jump that has become long
      // cannot switch back and forth.
      a->short_jumps = pass < 4 || len == -2;
      a->label_dependent = false;
      a->label_moved = false;
      lv_jit_emit(a, t->insns[i]);
      if (a->error) return false;
      int64_t n = a->cursor - a->begin - at;
      // Labels are always visited again: they record where they stand.
      bool dependent = a->label_dependent || a->label_moved || label_number(t->insns[i]) >= 0;
      t->offsets[i] = static_cast<int32_t>(at);
      t->lengths[i] = !dependent ? static_cast<int32_t>(n) : n == 0 ? INT32_MIN : static_cast<int32_t>(-n);
      moved |= a->label_moved;
      if (lv_jit_trace_level > 5 && a->label_moved)
        lv_ttyprintf("pass %lld: label moved at instr[%lld]\n", static_cast<long long>(pass), static_cast<long long>(i));
    }
    // With no label moved the next pass would be this one again: a
    // trampoline asked for after the area was laid down is never placed.
    if (!moved) return a->trampolines_emitted >= a->trampolines_requested;
  }
}

}  // namespace

void* lv_jit_assemble(lv_pred* pred, lv_term insns, int64_t labels, int64_t trampolines, int64_t* passes) {
  *passes = 0;
  if (labels < 0 || labels > LV_JIT_MAX_LABELS || trampolines < 0 || trampolines > LV_JIT_MAX_TRAMPOLINES)
    return nullptr;
  tables t;
  // At least one label, so that the label table is never a request for zero bytes.
  t.label_count = labels == 0 ? 1 : labels;
  t.trampoline_count = trampolines;
  t.count = 0;
  lv_term l = lv_deref(insns);
  int64_t elements = 0;  // bounds the walk of a cyclic list
  for (lv_term i = l; lv_is_list(i); i = lv_deref(lv_list_cells(i)[1])) {
    if (!is_comment(lv_deref(lv_list_cells(i)[0]))) t.count++;
    // Returning directly is fine here, since no table has been allocated yet.
    if (++elements > MAX_INSNS) return nullptr;
  }
  void* block = nullptr;
  uint64_t size = 0;
  bool ok = t.allocate();
  // Sizing: the instructions into their table, the bounds summed, the
  // trampolines term placed at the label just before it.
  uint64_t total = 0;
  int64_t trampolines_label = -1;
  int64_t n = 0;
  lv_term previous = 0;
  for (; ok && lv_is_list(l); l = lv_deref(lv_list_cells(l)[1])) {
    lv_term insn = lv_deref(lv_list_cells(l)[0]);
    // Skipped by the same test as in the counting loop, which is why insns has room for each
    // instruction stored. Since previous is not updated either, a comment may stand between a
    // label and the trampolines term.
    if (is_comment(insn)) continue;
    int64_t b = bound(insn);
    if (b < 0) ok = false;
    if (insn == TRAMPOLINES) {
      int64_t label = previous != 0 ? label_number(previous) : -1;
      // The trampolines term must follow a label within range and may occur once; a second one
      // finds trampolines_label already set.
      if (label < 0 || label >= t.label_count || trampolines_label >= 0) ok = false;
      trampolines_label = label;
      if (lv_jit_trace_level > 5)
        lv_ttyprintf("Setting trampolines_label=%lld at instr[%lld]\n", static_cast<long long>(label),
                     static_cast<long long>(n));
      // One 16-byte slot more than asked for: 3 trampolines reserve 64 bytes, none reserves
      // nothing.
      b = trampolines >= 1 ? (trampolines + 1) * 16 : 0;
      if (lv_jit_trace_level > 0) lv_ttyprintf("trampolines_need = %lld\n", static_cast<long long>(b));
    } else {
      b += SLACK;
    }
    total += static_cast<uint64_t>(b);
    t.insns[n++] = insn;
    previous = insn;
  }
  if (ok && (l != LV_ATOM_NIL || n != t.count)) ok = false;  // not a proper list
  if (ok && lv_jit_trace_level > 0) lv_ttyprintf("insn_need = %lld\n", static_cast<long long>(total));
  if (ok) {
    size = total + LV_JIT_CODE_START > LV_JIT_BLOCK_MIN ? total + LV_JIT_CODE_START : LV_JIT_BLOCK_MIN;
    block = lv_mem_alloc(size, BLOCK_FLAGS);
    // A block not aligned to 16 bytes is given back and treated like a failed allocation.
    if (block == nullptr || (reinterpret_cast<uintptr_t>(block) & 15) != 0) {
      if (block != nullptr) lv_mem_free(block, size, BLOCK_FLAGS);
      block = nullptr;
      ok = false;
    } else {
      lv_jit_stats.n_checkalloc_code++;
      lv_jit_stats.n_checkalloc_code_used++;
    }
  }
  if (ok) {
    auto* b = static_cast<uint8_t*>(block);
    lv_jit_asm a{};
    a.block = b;
    a.block_end = b + size;
    a.begin = b + 24;
    a.labels = t.labels;
    a.label_count = t.label_count;
    a.trampoline_targets = t.targets;
    a.trampoline_capacity = trampolines;
    a.trampolines_label = trampolines_label;
    a.module = pred->owner_module;
    // Labels not met yet stand at the end of the summed bounds, so in the first pass a forward
    // jump assumes a distant target; later passes see the recorded place and can shorten it.
    for (int64_t i = 0; i < t.label_count; i++) t.labels[i] = reinterpret_cast<uint64_t>(a.begin + total);
    ok = run_passes(&a, &t, passes);
    lv_jit_count_passes(*passes, ok);
    // The glue finds the predicate through the first assembled word: the
    // record, or for a system predicate the original record its module's
    // code calls (procedure/1 names that one there).
    uint64_t first = 0;
    // With fewer than 8 bytes of code, first stays 0, matches no record, and the block is rejected
    // below.
    if (ok && a.cursor - a.begin >= 8) std::memcpy(&first, a.begin, 8);
    lv_pred* original = lv_prolog_original(pred);
    bool names_pred = first == reinterpret_cast<uint64_t>(pred) ||
                      (original != nullptr && first == reinterpret_cast<uint64_t>(original));
    if (ok && !names_pred) ok = false;
    if (ok) {
      std::memcpy(b + 8, b + LV_JIT_CODE_START, 16);
      uint64_t used = static_cast<uint64_t>(a.cursor - b);
      if (used < LV_JIT_BLOCK_MIN) used = LV_JIT_BLOCK_MIN;
      // The block may only shrink where it stands, because labels and code were worked out for
      // this address. If that is refused, size keeps the full allocation, so the size word written
      // next still matches what has to be freed.
      if (used < size && lv_mem_realloc(block, size, used, BLOCK_FLAGS | LV_MEM_IN_PLACE) != nullptr) size = used;
      std::memcpy(b, &size, 8);
      lv_jit_register_block(block);
    } else {
      lv_mem_free(block, size, BLOCK_FLAGS);
      // Only the count of blocks in use goes back; n_checkalloc_code still includes the discarded
      // block.
      lv_jit_stats.n_checkalloc_code_used--;
      block = nullptr;
    }
  }
  t.release();
  return block;
}

void lv_jit_install(lv_worker* w, lv_pred* pred, void* block) {
  // The block replaced is dropped once, whichever records share it.
  void* replaced = nullptr;
  auto take = [&](lv_pred* p) {
    // Two records may share the old block B: the first call drops B and remembers it, and the
    // second finds B equal to replaced and only overwrites its pointer. Comparing with block keeps
    // a block installed again from being dropped.
    if (p->jit_block != nullptr && p->jit_block != block && p->jit_block != replaced) {
      replaced = p->jit_block;
      lv_jit_drop_block(p);
    }
    p->jit_block = block;
    p->flags = (p->flags & ~LV_PRED_JIT_CANDIDATE) | LV_PRED_JITTED;
  };
  lv_pred* second = lv_prolog_original(pred);
  // A predicate without an original whose owner is not its home module gets the code on the home
  // module's record. The lookup only finds and does not create; without such a record the given
  // one is used.
  if (second == nullptr && pred->home_module != nullptr && pred->owner_module != pred->home_module) {
    lv_pred* home = lv_lookup_predicate(pred->home_module, pred->name, static_cast<unsigned>(pred->arity), LV_LOOKUP_FIND);
    if (home != nullptr) pred = home;
    take(pred);
    update_exports(pred, lv_definition_type(pred));
    return;
  }
  take(pred);
  if (second != nullptr && second != pred) {
    take(second);
    // The two records choose their entries separately: pred follows the worker's debug mode, while
    // the original is always selected with false.
    lv_select_entry(pred, w->debug_mode == 1 || w->debug_mode == 3);
    lv_select_entry(second, false);
  } else {
    update_exports(pred, lv_definition_type(pred));
  }
}

int prolog_jit_store(lv_worker* w) {
  // Counts attempts, including those that fail below on a bad argument or in the assembler.
  lv_jit_stats.njitted++;
  lv_term counts[3];
  for (int i = 0; i < 3; i++) {
    // X[2] to X[4] hold the counts of labels, real instructions and trampolines. The second must
    // be a small integer like the others, but it is used only in the trace output.
    counts[i] = lv_deref(w->X[2 + i]);
    if (!lv_is_small(counts[i])) return 0;
  }
  int64_t labels = lv_small_value(counts[0]), real = lv_small_value(counts[1]), trampolines = lv_small_value(counts[2]);
  if (lv_jit_trace_level > 0) {
    lv_ttyprintf("$jit_store: ");
    lv_print_term_debug(w->X[0], 0);
    lv_ttyprintf("\njit_nreal=%lld, jit_nlabels=%lld, ntrampolines=%lld\n", static_cast<long long>(real),
                 static_cast<long long>(labels), static_cast<long long>(trampolines));
  }
  lv_pred* pred = parse_definition(w->X[0], lv_prolog_module());
  if (pred == nullptr) return 0;
  lv_jit_reclaim_retired();
  int64_t passes = 0;
  void* block = lv_jit_assemble(pred, w->X[1], labels, trampolines, &passes);
  // The built-in simply fails; nothing has been installed, so the predicate keeps the code it had.
  if (block == nullptr) {
    lv_jit_stats.n_jit_failures++;
    return 0;
  }
  lv_jit_install(w, pred, block);
  // Both words are tested here to avoid gathering names and sizes that no hook would get.
  if (lvti_enabled.master != 0 && lvti_enabled.code_load != 0) {
    lv_module* m = pred->home_module != nullptr ? pred->home_module : pred->owner_module;
    // The hook is told of the code without the 24 bytes in front of it: a block of 200 bytes is
    // reported as 176 bytes starting at offset 24.
    uint8_t* begin = static_cast<uint8_t*>(block) + 24;
    lvti_notify_code_load(lv_atom_text(pred->name), pred->arity, m != nullptr ? lv_atom_text(m->name) : "",
                          begin, lv_jit_block_size(block) - 24);
  }
  return 1;
}
