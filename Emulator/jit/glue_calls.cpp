// The C functions the glue routines call, and the checks that the numbers
// the glue addresses records by (glue_layout.h) match the records.
#include "jit/glue_calls.h"

#include <cstddef>

#include "core/cleanups.h"
#include "core/inline_builtins.h"
#include "core/numstack.h"
#include "core/predefined_atoms.h"
#include "core/stack_shift.h"
#include "embed/async_events.h"
#include "core/unify.h"
#include "jit/glue_layout.h"
#include "jit/native_entry.h"
#include "machine/arith.h"
#include "machine/boxed_numbers.h"
#include "machine/call_n.h"
#include "machine/frames.h"
#include "machine/instructions.h"
#include "store/clause_list.h"
#include "store/predicates.h"
#include "store/static_code.h"
#include "store/try_record.h"

// Joins native machine code to the C++ runtime. The compile-time checks stop the build when an
// offset, opcode or tag the glue uses differs from the record or constant it stands for. The
// extern "C" functions then adapt runtime routines to callers in machine code: operands arrive as
// plain arguments, P and E are read from the worker, and outcomes come back as a small integer, a
// term or a pointer. Several also leave their result in w->X or w->P, so those fields must be
// current before a call and may have changed after it.
static_assert(W_P == offsetof(lv_worker, P) && W_CALLED_PRED == offsetof(lv_worker, called_pred));
static_assert(W_WAKEUP_COUNT == offsetof(lv_worker, wakeup_count) && W_NEXT_NODE == offsetof(lv_worker, next_node));
static_assert(W_TERMREF_CAPACITY == offsetof(lv_worker, termref_capacity) &&
              W_TERMREF_TOP == offsetof(lv_worker, termref_top) && W_TERMREFS == offsetof(lv_worker, termrefs));
static_assert(W_AREA_START == offsetof(lv_worker, area_start) &&
              W_HEAP_SOFT_LIMIT == offsetof(lv_worker, heap_soft_limit));
static_assert(W_LOCAL_BASE == offsetof(lv_worker, local_base) && W_LOCAL_LIMIT == offsetof(lv_worker, local_limit));
static_assert(W_CHOICE_BASE == offsetof(lv_worker, choice_base) && W_TRAIL_BASE == offsetof(lv_worker, trail_base));
static_assert(W_NATIVE_SCRATCH == offsetof(lv_worker, native_scratch));
static_assert(W_NUMSTACK_TOP == offsetof(lv_worker, numstack_top) &&
              W_NUMSTACK_CHUNK == offsetof(lv_worker, numstack_chunk));
// The last condition checks adjacency, not just offsets: HB must directly follow the saved local
// top, as H follows the local top in a choicepoint, because one 16-byte move fills both words. A
// field inserted between them would break that move even if both offsets were updated.
static_assert(W_SAVED_LOCAL_TOP == offsetof(lv_worker, saved_local_top) && W_HB == offsetof(lv_worker, HB) &&
              W_HB == W_SAVED_LOCAL_TOP + 8);
static_assert(W_B == offsetof(lv_worker, B) && W_LOCAL_TOP == offsetof(lv_worker, local_top) &&
              W_H == offsetof(lv_worker, H) && W_TR == offsetof(lv_worker, TR) && W_E == offsetof(lv_worker, E) &&
              W_CP == offsetof(lv_worker, CP) && W_X == offsetof(lv_worker, X) && W_FCP == offsetof(lv_worker, fcp));
// The LV_CP_ constants count 8-byte words while the glue needs byte offsets, so word 3 corresponds
// to offset 24.
static_assert(CP_ALT == 8 * LV_CP_ALT && CP_LOCAL_TOP == 8 * LV_CP_LOCAL_TOP && CP_H == 8 * LV_CP_H &&
              CP_TR == 8 * LV_CP_TR && CP_E == 8 * LV_CP_E && CP_CP == 8 * LV_CP_CP && CP_ARGS == 8 * LV_CP_ARGS);
static_assert(EXIT_BACKTRACK == LV_NATIVE_BACKTRACK && EXIT_CONTINUE == LV_NATIVE_CONTINUE && EXIT_CALL == LV_NATIVE_CALL &&
              EXIT_EVENTS == LV_NATIVE_EVENTS && EXIT_RETURN == LV_NATIVE_RETURN);
// The refresh of the saved local top and HB copies the two choicepoint
// words in one 16-byte move.
static_assert(CP_H == CP_LOCAL_TOP + 8);
static_assert(PRED_KIND == offsetof(lv_pred, kind) && PRED_CONTINUE == offsetof(lv_pred, continue_insn) &&
              PRED_DEFINITION == offsetof(lv_pred, definition) && PRED_STUB == offsetof(lv_pred, native_stub) &&
              PRED_JIT_BLOCK == offsetof(lv_pred, jit_block));
// The glue holds a pointer to a record's insn word rather than to its start, so the other offsets
// are relative to insn. The casts keep the differences signed: with insn at 16, a field at 0 would
// have offset -16.
static_assert(ALT_RECORD_TO_WORD == offsetof(lv_try_record, insn) &&
              ALT_NEXT == static_cast<int>(offsetof(lv_try_record, next)) - ALT_RECORD_TO_WORD &&
              ALT_TARGET == static_cast<int>(offsetof(lv_try_record, target)) - ALT_RECORD_TO_WORD &&
              ALT_RETRY == static_cast<int>(offsetof(lv_try_record, last_or_end)) - ALT_RECORD_TO_WORD &&
              ALT_SIZE == static_cast<int>(offsetof(lv_try_record, cp_size)) - ALT_RECORD_TO_WORD);
static_assert(OP_NATIVE_OP == lv_opcode(LV_OP_NATIVE_OP) && OP_FAIL == lv_opcode(LV_OP_FAIL) &&
              OP_TRY == lv_opcode(LV_OP_TRY) && OP_KONTINUE == lv_opcode(LV_OP_KONTINUE));
static_assert(KIND_JITTED == LV_KIND_JITTED && KIND_C == LV_KIND_ENTER_C && KIND_TRUE == LV_KIND_BUILTIN_TRUE &&
              KIND_FAIL == LV_KIND_BUILTIN_FAIL);
static_assert(EVENT_PASS_EPILOGUE == LV_EVENT_PASS_EPILOGUE);
static_assert(ATOM_NIL == LV_ATOM_NIL && ATOM_LESS == LV_ATOM_LESS && ATOM_EQUAL == LV_ATOM_EQUAL &&
              ATOM_GREATER == LV_ATOM_GREATER);
static_assert(FUNCTOR_DOT_2 == LV_FUNCTOR_DOT_2 && FUNCTOR_MUTABLE_2 == LV_FUNCTOR_MUTABLE_2 &&
              FUNCTOR_REF_2 == LV_FUNCTOR_REF_2);
static_assert(static_cast<lv_term>(BOX_FLOAT) == LV_BOX_FLOAT && static_cast<lv_term>(BOX_INT1) == LV_BOX_INT1 &&
              static_cast<lv_term>(ATTVAR_MARKER) == LV_ATTVAR_MARKER);
static_assert(TRAIL_GAP == LV_TRAIL_GAP_BYTES && HEAP_RESERVE_CELLS == LV_HEAP_RESERVE_CELLS &&
              CLEANUP_CHAIN_SLOT == LV_CLEANUP_CHAIN_SLOT);

namespace {

typedef lv_term (*unary_function)(lv_worker*, lv_term);
typedef lv_term (*binary_function)(lv_worker*, lv_term, lv_term);

// Exactly one of the two pointers is set; lv_native_evaluate tests unary to decide how many
// operands to pass.
struct evaluator {
  unary_function unary;
  binary_function binary;
};

// The type of the function selects the overload, and the assertion then compares it with the
// operand count declared in the table. A one-argument function listed with 2 operands therefore
// fails to compile instead of being called wrongly.
template <int operands>
constexpr evaluator make_evaluator(unary_function f) {
  static_assert(operands == 1);
  return {f, nullptr};
}
template <int operands>
constexpr evaluator make_evaluator(binary_function f) {
  static_assert(operands == 2);
  return {nullptr, f};
}

// The macro drops its index argument, so an entry's position in glue_callouts.def is the index
// lv_native_evaluate uses. Entries must stay in index order, starting at 0 and without gaps.
constexpr evaluator evaluators[] = {
#define LV_CALLOUT(index, name, function, operands) make_evaluator<operands>(function),
#include "jit/glue_callouts.def"
#undef LV_CALLOUT
};

// The code a C twin answers, with the failure code as null.
const uint32_t* twin_result(const uint32_t* code) { return code == lv_fail_code ? nullptr : code; }

}  // namespace

extern "C" {

// Splits the goal in X[0] into a name or functor and a pointer to its arguments, then resolves it
// in the module in X[1]. For foo(a,b) the name is the functor word of foo/2 and args points at the
// cell holding a. A result of 3 means the goal was not handled here, and X[0] and X[1] then hold
// what they held on entry; variables, numbers and goals of the form M:G end this way.
int lv_native_resolve_callable(lv_worker* w) {
  lv_term goal = lv_deref(w->X[0]);
  lv_term module = lv_deref(w->X[1]);
  lv_term name;
  const lv_term* args = &goal;  // no arguments to copy for an atom
  if (lv_is_atom(goal)) {
    name = goal;
  } else if (lv_is_list(goal)) {
    // A list cell pair has no functor word, so the functor is supplied here and the arguments
    // start at the first cell, not the second.
    name = LV_FUNCTOR_DOT_2;
    args = lv_list_cells(goal);
  } else if (lv_is_compound(goal) && *lv_struct_cells(goal) != LV_FUNCTOR_COLON_2) {
    name = *lv_struct_cells(goal);
    args = lv_struct_cells(goal) + 1;
  } else {
    return 3;
  }
  // This test comes before X is overwritten, so the early return has nothing to restore.
  if (!lv_is_atom(module) || find_module(module, 0) == nullptr) return 3;
  // The original words are saved, not the dereferenced ones, so that a result of 3 leaves the
  // registers exactly as they were.
  lv_term saved0 = w->X[0], saved1 = w->X[1];
  w->X[0] = name;
  w->X[1] = module;
  int result = lv_resolve_callable(w, args);
  if (result == 3) {
    w->X[0] = saved0;
    w->X[1] = saved1;
  }
  return result;
}

// Stores the goal in X[0] before building, whereas lv_native_call_n relies on X[0] being set
// already. n must be from 1 to 255.
lv_pred* lv_native_build_call(lv_worker* w, lv_term goal, uint64_t n) {
  LV_ASSERT(n >= 1 && n <= 255);
  w->X[0] = goal;
  return lv_build_call_n_goal(w, static_cast<unsigned>(n), w->P);
}

// Applies only when the predicate's code begins with the execute-call instruction for its own
// arity; otherwise it returns null with the worker unchanged. For call/3 the code must start with
// that opcode followed by 3, and P is then set to the word after them.
lv_pred* lv_native_call_n(lv_worker* w, lv_pred* call) {
  LV_ASSERT(call->name == LV_ATOM_CALL && call->arity >= 1);
  if (lv_definition_type(call) != LV_DEF_COMPACTCODE || call->definition == nullptr) return nullptr;
  // The definition may be read as a clause list only because the type test above has established
  // that it is compact code.
  const uint32_t* code = static_cast<lv_clause_list*>(call->definition)->all_chain;
  if (code == nullptr || code[0] != lv_opcode(LV_OP_EXECUTE_CALL) || code[1] != static_cast<uint32_t>(call->arity))
    return nullptr;
  w->P = code + 2;
  return lv_build_call_n_goal(w, code[1], w->P);
}

void lv_native_choice_overflow(lv_worker* w) { lv_ensure_choice_space(w, LV_TRAIL_REQUEST_CELLS); }

int lv_native_unify(lv_worker* w, lv_term a, lv_term b) { return cunify(w, a, b); }

int lv_native_compare(lv_worker* w, lv_term a, lv_term b) { return lv_compare_vars(w, a, b); }

int lv_native_ground(lv_worker* w, lv_term t) { return lv_inline_ground(w, t); }

// A relation above LV_REL_GE means that no particular relation is being tested, so the operands
// are just ordered. Otherwise lv_arith_relation runs first for its error alone: its true or false
// answer is dropped, and the caller gets the ordering.
uint32_t lv_native_arith_compare(lv_worker* w, lv_term x, lv_term y, uint64_t relation) {
  if (relation > LV_REL_GE) return lv_arith_compare(w, x, y);
  // Only a non-finite float raises, the error naming the relation; the
  // order of finite numbers follows.
  if (lv_arith_relation(w, x, y, static_cast<lv_arith_relation_kind>(relation)) < 0) return LV_ARITH_COMPARE_ERROR;
  return lv_arith_compare(w, x, y);
}

lv_term lv_native_arith_and(lv_worker* w, lv_term x, lv_term y) { return lv_arith_and(w, x, y); }

// For a unary entry y is ignored, so the caller may leave anything in it.
lv_term lv_native_evaluate(lv_worker* w, uint32_t index, lv_term x, lv_term y) {
  LV_ASSERT(index < sizeof evaluators / sizeof evaluators[0]);
  const evaluator& e = evaluators[index];
  return e.unary != nullptr ? e.unary(w, x) : e.binary(w, x, y);
}

void lv_native_numstack_overflow(lv_worker* w) { numstack_overflow(w); }

// Registers below LV_X_REGISTERS live in the worker's X array and higher ones in the overflow
// area. lv_native_unspill must split at the same n, or a value would be read back from the wrong
// place.
void lv_native_spill(lv_worker* w, int64_t n, lv_term value) {
  if (n < static_cast<int64_t>(LV_X_REGISTERS))
    w->X[n] = value;
  else
    lv_grow_x_overflow_area(w, n, value);
}

lv_term lv_native_unspill(lv_worker* w, int64_t n) {
  return n < static_cast<int64_t>(LV_X_REGISTERS) ? w->X[n] : lv_x_overflow_register(w, n);
}

// This wrapper and the similar ones below pass w->P and w->E on, so both must be up to date in the
// worker. Failure comes back as null, which machine code can test without knowing the address of
// lv_fail_code.
const uint32_t* lv_native_inline_arg(lv_worker* w, lv_term n, lv_term t, lv_term a) {
  return twin_result(lv_inline_arg(w, n, t, a, w->P, w->E));
}
const uint32_t* lv_native_inline_functor(lv_worker* w, lv_term t, lv_term name, lv_term arity) {
  return twin_result(lv_inline_functor(w, t, name, arity, w->P, w->E));
}
// The unnamed last parameter is ignored; it gives the two-operand wrappers the same signature as
// the three-operand ones.
const uint32_t* lv_native_inline_length(lv_worker* w, lv_term list, lv_term n, lv_term) {
  return twin_result(lv_inline_length(w, list, n, w->P, w->E));
}
const uint32_t* lv_native_inline_univ(lv_worker* w, lv_term t, lv_term list, lv_term) {
  return twin_result(lv_inline_univ(w, t, list, w->P, w->E));
}
const uint32_t* lv_native_inline_append(lv_worker* w, lv_term a, lv_term b, lv_term c) {
  return twin_result(lv_inline_append(w, a, b, c, w->P, w->E));
}
const uint32_t* lv_native_inline_compare(lv_worker* w, lv_term order, lv_term a, lv_term b) {
  return twin_result(lv_inline_compare(w, order, a, b, w->P, w->E));
}
const uint32_t* lv_native_inline_create_mutable(lv_worker* w, lv_term value, lv_term m, lv_term) {
  return twin_result(lv_inline_create_mutable(w, value, m, w->P, w->E));
}
const uint32_t* lv_native_inline_get_mutable(lv_worker* w, lv_term value, lv_term m, lv_term) {
  return twin_result(lv_inline_get_mutable(w, value, m, w->P, w->E));
}
const uint32_t* lv_native_inline_update_mutable(lv_worker* w, lv_term value, lv_term m, lv_term) {
  return twin_result(lv_inline_update_mutable(w, value, m, w->P, w->E));
}

// With boxed 0, value is a raw 64-bit integer, not a term: 5 becomes the small integer 5 without
// touching the heap, while one too large for that is boxed on the number stack and then copied to
// the heap. With boxed nonzero, value is already a term. A result of 0 means nothing was stored
// and the heap is short.
lv_term lv_native_store_variable(lv_worker* w, lv_term value, int boxed) {
  if (boxed == 0) {
    int64_t v = static_cast<int64_t>(value);
    if (lv_fits_small(v)) return lv_make_small(v);
    value = lv_numstack_push_int(w, v);
  }
  if (lv_is_small(value)) return value;
  int64_t needed = 0;
  // Results of native arithmetic are finite: a zero answer means the heap
  // is short, which the emulator handles when it runs the code again.
  return lv_copy_boxed_to_heap(w, value, &needed);
}

// Returns 1 when the values match, 0 when they do not and -1 when lv_equal_boxed answers with a
// negative number; small integers get the answer of cunify. The boxed flag has the same meaning as
// in lv_native_store_variable.
int lv_native_store_value(lv_worker* w, lv_term term, lv_term value, int boxed) {
  if (boxed == 0) value = lv_numstack_push_int(w, static_cast<int64_t>(value));
  if (lv_is_small(value)) return cunify(w, term, value);
  // A one-limb integer box compares by value: the term may hold it as a
  // small integer.
  const lv_term* cells = lv_struct_cells(value);
  // A box holding 7 is turned back into the small integer 7 and unified as such. Only numbers
  // without a small form go on to the boxed comparison.
  if (cells[0] == LV_BOX_INT1 && lv_fits_small(static_cast<int64_t>(cells[1])))
    return cunify(w, term, lv_make_small(static_cast<int64_t>(cells[1])));
  int64_t needed = 0;
  int r = lv_equal_boxed(w, term, value, &needed);
  // Reduces the answer to its sign, so callers need to tell apart only three values.
  return r > 0 ? 1 : r == 0 ? 0 : -1;
}

}  // extern "C"
