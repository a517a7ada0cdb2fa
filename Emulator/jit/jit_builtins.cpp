// The built-ins of native code: the assembler's entry, the compiler's
// helpers (keys, the size threshold, the begin and end of a compilation)
// and the statistics.
#include "jit/jit_builtins.h"

#include <cstring>

#include "core/atoms.h"
#include "core/builtins.h"
#include "core/errors.h"
#include "core/heap_struct.h"
#include "core/numbers.h"
#include "core/stack_limit.h"
#include "core/stack_shift.h"
#include "core/thread_time.h"
#include "core/unify.h"
#include "core/worker.h"
#include "embed/nesting.h"
#include "embed/tool_interface.h"
#include "jit/assembler.h"
#include "jit/code_words.h"
#include "jit/jit_atoms.h"
#include "jit/jit_policy.h"
#include "jit/jit_stats.h"
#include "jit/native_entry.h"
#include "store/static_code.h"
#include "machine/goal_build.h"
#include "store/clause_list.h"
#include "store/code_walk.h"
#include "store/predicates.h"
#include "streams/diagnostics.h"

namespace {

uint64_t now_ms() {
  uint64_t t = lv_thread_cpu_ms();
  return t == 0 ? 1 : t;
}

int unify_integer(lv_worker* w, lv_term target, int64_t v) {
  lv_heap_room(w, 3, 8);
  return cunify(w, target, lv_make_integer(w, v));
}

// Module:Name/Arity (the innermost module) to its texts, or false.
bool decode_predicate_indicator(lv_term t, const char** name, int64_t* arity, const char** module) {
  t = lv_deref(t);
  lv_term m = 0;
  while (lv_is_struct(t) && lv_struct_cells(t)[0] == lv_make_functor(jit_atoms::COLON, 2)) {
    m = lv_deref(lv_struct_cells(t)[1]);
    t = lv_deref(lv_struct_cells(t)[2]);
  }
  if (m == 0 || !lv_is_atom(m) || !lv_is_struct(t) || lv_struct_cells(t)[0] != lv_make_functor(jit_atoms::SLASH, 2))
    return false;
  lv_term n = lv_deref(lv_struct_cells(t)[1]), a = lv_deref(lv_struct_cells(t)[2]);
  if (!lv_is_atom(n) || !lv_is_small(a)) return false;
  *name = lv_atom_text(n);
  *arity = lv_small_value(a);
  *module = lv_atom_text(m);
  return true;
}

}  // namespace

int prolog_jit_key_raw(lv_worker* w) {
  lv_term t = lv_deref(w->X[0]);
  lv_term key;
  if (lv_is_atom(t) || lv_is_small(t))
    key = t;
  else if (lv_is_struct(t) && !lv_is_box_header(lv_struct_cells(t)[0]))
    key = lv_struct_cells(t)[0];
  else
    return 0;  // a variable, a list cell or a number in a box has no key
  return unify_integer(w, w->X[1], static_cast<int64_t>(key));
}

int prolog_jit_fail_code(lv_worker* w) {
  lv_term a = lv_deref(w->X[0]);
  if (!lv_is_small(a)) return 0;
  auto code = reinterpret_cast<const uint32_t*>(lv_small_value(a));
  return code == lv_fail_code || code == lv_else_fail_code;
}

int prolog_jit_above_threshold(lv_worker* w) {
  lv_pred* p = parse_definition(w->X[0], lv_prolog_module());
  if (p == nullptr || p->definition == nullptr) return 0;
  uint32_t type = lv_definition_type(p);
  if (type != LV_DEF_COMPACTCODE && type != LV_DEF_COMPACTCODE_INDEXED) return 0;
  auto* list = static_cast<lv_clause_list*>(p->definition);
  if (list->tail == reinterpret_cast<lv_code_block*>(list)) return 0;
  return lv_clause_number(list->tail) >= lv_jit_clause_limit;
}

int prolog_jit_lvti_begin(lv_worker* w) {
  if (lv_jit_stats.jit_compile_pred_entry_count == lv_jit_stats.jit_compile_pred_exit_count)
    lv_jit_stats.jit_compile_last_start_time = now_ms();
  lv_jit_stats.jit_compile_pred_entry_count++;
  const char *name, *module;
  int64_t arity;
  if (lvti_enabled.master != 0 && lvti_enabled.begin != 0 && decode_predicate_indicator(w->X[0], &name, &arity, &module))
    lvti_notify_begin(name, arity, module);
  return 1;
}

int prolog_jit_lvti_end(lv_worker* w) {
  lv_jit_stats.jit_compile_pred_exit_count++;
  if (lv_jit_stats.jit_compile_pred_entry_count <= lv_jit_stats.jit_compile_pred_exit_count) {
    // An end without its begin leaves the counts equal, not behind.
    lv_jit_stats.jit_compile_pred_exit_count = lv_jit_stats.jit_compile_pred_entry_count;
    uint64_t now = now_ms(), start = lv_jit_stats.jit_compile_last_start_time;
    if (start != 0 && now > start) lv_jit_stats.jit_compile_total_time += now - start;
    lv_jit_stats.jit_compile_last_start_time = 0;
  }
  const char *name, *module;
  int64_t arity;
  if (lvti_enabled.master != 0 && lvti_enabled.end != 0 && decode_predicate_indicator(w->X[0], &name, &arity, &module))
    lvti_notify_end(name, arity, module);
  return 1;
}

// Events wait while the compiler runs: an exception an event raised would
// otherwise end the compilation, which takes every exception of its own
// as a refusal, and be lost; the stacks' limit is held for the same reason.
// The first hold keeps a copy of the pending error, which the last release
// puts back: the compiler may run between the raising of an error and its
// handler's reading it (at the handler's first call), and the errors it
// raises and catches itself set the pending error too. Releasing the last
// hold asks for an event check, so what came meanwhile is taken at the
// next call.
namespace {
int64_t holds;  // the holds taken by $jit_hold_events and not yet released
lv_pending_error_copy kept;
}  // namespace

int prolog_jit_hold_events(lv_worker* w) {
  lv_term t = lv_deref(w->X[0]);
  if (t == LV_ATOM_ON) {
    if (holds++ == 0) lv_pending_error_save(&kept);
    lv_nest_enter();
    lv_stack_limit_hold(1);
  } else if (t == LV_ATOM_OFF && holds > 0) {
    if (--holds == 0) lv_pending_error_restore(&kept);
    lv_stack_limit_hold(-1);
    lv_nest_leave();
  } else {
    return 0;
  }
  return 1;
}

void lv_jit_forget_holds() {
  lv_stack_limit_hold(static_cast<int>(-holds));
  holds = 0;
}

// $jit_caller(Spec): Spec is Module:Name/Arity of the predicate whose
// bytecode the calling clause's environment returns to (the continuation
// its frame saved), when that predicate is still counted for native
// compilation; otherwise none (native code there, a stub, an internal
// predicate, or one handed over already). The policy compiles it with a
// hot predicate: called from the emulator, the hot predicate would leave
// native code and enter it again at each call and each retry.
int prolog_jit_caller(lv_worker* w) {
  const uint32_t* cp = w->E != nullptr ? lv_frame_view(w->E)->continuation() : nullptr;
  lv_pred* owner = nullptr;
  if (cp == nullptr || lv_code_owner(cp, &owner) == 0 || owner == nullptr || !lv_code_known_pred(owner) ||
      lv_code_is_internal_header(owner) || (owner->flags & LV_PRED_JIT_CANDIDATE) == 0)
    return cunify(w, w->X[0], lv_atom_from_text("none", LV_ATOM_FIND_OR_CREATE));
  lv_heap_room(w, 6, 1);
  lv_term indicator = lv_push_struct(w, jit_atoms::SLASH,
                                     {owner->name, lv_make_small(static_cast<int64_t>(owner->arity))});
  lv_term spec = lv_push_struct(w, jit_atoms::COLON, {lv_pred_module_name(owner), indicator});
  return cunify(w, w->X[0], spec);
}

int prolog_jit_print_stats(lv_worker*) {
  lv_jit_print_stats();
  return 1;
}

int prolog_jit_stats(lv_worker* w) {
  // Each entry Key(Value, Description) and its list cell: 3 + 3 + 2 words.
  lv_heap_room(w, 8 * LV_JIT_STAT_COUNT, 1);
  lv_term list = LV_ATOM_NIL;
  for (int i = 0; i < LV_JIT_STAT_COUNT; i++) {
    lv_jit_stat_entry e = lv_jit_stat(i);
    lv_term value = lv_make_integer(w, static_cast<int64_t>(e.value));
    lv_term* s = w->H;
    s[0] = lv_make_functor(lv_atom_from_text(e.key, LV_ATOM_FIND_OR_CREATE), 2);
    s[1] = value;
    s[2] = lv_atom_from_text(e.description, LV_ATOM_FIND_OR_CREATE);
    s[3] = lv_make_struct(s);
    s[4] = list;
    list = lv_make_list(s + 3);
    w->H = s + 5;
  }
  return cunify(w, w->X[0], list);
}

int prolog_jit_pred_profile(lv_worker* w) {
  lv_pred* p = parse_definition(w->X[0], lv_prolog_module());
  return p != nullptr && cunify(w, w->X[2], LV_ATOM_NIL);
}

int prolog_jit_disassemble_native(lv_worker*) { return 0; }

// Dumps code the assembler made: only a range inside a block that is still
// allocated is read.
int prolog_jit_disassemble_native_address(lv_worker* w) {
  lv_term at = lv_deref(w->X[0]), len = lv_deref(w->X[1]);
  if (!lv_is_small(at) || !lv_is_small(len) || !lv_is_atom(lv_deref(w->X[2]))) return 0;
  uint64_t start = static_cast<uint64_t>(lv_small_value(at));
  int64_t length = lv_small_value(len);
  if (length < 0 || !lv_jit_owns_range(start, static_cast<uint64_t>(length))) return 0;
  uint64_t p = start, end = start + static_cast<uint64_t>(length);
  for (; end - p >= 8; p += 8) {
    uint64_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(p), 8);
    lv_ttyprintf("%016llx..%016llx 0x%016llx\n", static_cast<unsigned long long>(p), static_cast<unsigned long long>(p + 8),
                 static_cast<unsigned long long>(v));
  }
  if (end - p >= 4) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(p), 4);
    lv_ttyprintf("%016llx..%016llx 0x%08x\n", static_cast<unsigned long long>(p), static_cast<unsigned long long>(p + 4), v);
    p += 4;
  }
  for (; p < end; p++)
    lv_ttyprintf("%016llx..%016llx 0x%02x\n", static_cast<unsigned long long>(p), static_cast<unsigned long long>(p + 1),
                 *reinterpret_cast<const uint8_t*>(p));
  lv_ttyflush();
  return 1;
}

namespace {
const lv_builtin records[] = {
    LV_BUILTIN("$jit_store", prolog_jit_store, 6),
    LV_BUILTIN("$jit_key_raw", prolog_jit_key_raw, 2),
    LV_BUILTIN("$jit_fail_code", prolog_jit_fail_code, 1),
    LV_BUILTIN("$jit_above_threshold", prolog_jit_above_threshold, 1),
    LV_BUILTIN("$jit_lvti_begin", prolog_jit_lvti_begin, 2),
    LV_BUILTIN("$jit_lvti_end", prolog_jit_lvti_end, 2),
    LV_BUILTIN("$jit_hold_events", prolog_jit_hold_events, 1),
    LV_BUILTIN("$jit_caller", prolog_jit_caller, 1),
    LV_BUILTIN("$jit_print_stats", prolog_jit_print_stats, 0),
    LV_BUILTIN("$jit_stats", prolog_jit_stats, 1),
    LV_BUILTIN("$jit_pred_profile", prolog_jit_pred_profile, 3),
    LV_BUILTIN("$jit_disassemble_native", prolog_jit_disassemble_native, 1),
    LV_BUILTIN("$jit_da", prolog_jit_disassemble_native_address, 4),
    LV_BUILTIN("$jit_code_words", prolog_jit_code_words, 2),
    LV_BUILTIN("$native_code", prolog_native_code, 2),
};
}  // namespace

lv_builtin_table lv_jit_builtins() { return {records, sizeof records / sizeof records[0]}; }
