// The plug-in's view of the runtime against the runtime's own declarations:
// the engine context's word offsets, the calling shapes of the table slots
// it calls, the predefined atoms it uses by index, and the fixed layouts it
// reads (choicepoint sizes, stored blocks).
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "core/atoms.h"
#include "core/attributes.h"
#include "core/fd_hooks.h"
#include "core/gc.h"
#include "core/hashtab.h"
#include "core/memory.h"
#include "core/numbers.h"
#include "core/numstack.h"
#include "core/predefined_atoms.h"
#include "core/stack_shift.h"
#include "core/stored_block.h"
#include "core/termrefs.h"
#include "core/unify.h"
#include "core/worker.h"
#include "embed/api_exceptions.h"
#include "embed/queries.h"
#include "embed/term_interface.h"
#include "flatzinc/fzn_lexer.h"
#include "kernel/engine.h"
#include "kernel/runtime.h"
#include "kernel/terms.h"
#include "store/call_choicepoint.h"
#include "store/dbref_table.h"
#include "store/predicates.h"
#include "domsolve/solver_fixture.h"

namespace {

// The fixture hands the worker w to the plug-in as its engine pointer, so a field read through
// fd_engine is a read of lv_worker's memory. Equal offsets make each listed name reach the same
// word; a field moved on one side alone stops the build, and #field puts its name in the message.
#define SAME_OFFSET(field) static_assert(offsetof(fd_engine, field) == offsetof(lv_worker, field), #field)
SAME_OFFSET(foreign_call);
SAME_OFFSET(pair_index);
SAME_OFFSET(wakeup_count);
SAME_OFFSET(termref_capacity);
SAME_OFFSET(termref_top);
SAME_OFFSET(termrefs);
SAME_OFFSET(area_start);
SAME_OFFSET(area_end);
SAME_OFFSET(heap_hard_limit);
SAME_OFFSET(heap_soft_limit);
SAME_OFFSET(local_base);
SAME_OFFSET(local_end);
SAME_OFFSET(local_limit);
SAME_OFFSET(choice_base);
SAME_OFFSET(tc_start);
SAME_OFFSET(trail_base);
SAME_OFFSET(tc_end);
SAME_OFFSET(numstack_top);
SAME_OFFSET(numstack_chunk);
SAME_OFFSET(saved_local_top);
SAME_OFFSET(HB);
SAME_OFFSET(B);
SAME_OFFSET(local_top);
SAME_OFFSET(H);
SAME_OFFSET(TR);
SAME_OFFSET(E);
SAME_OFFSET(CP);
SAME_OFFSET(X);
#undef SAME_OFFSET
// The size is the stride when code steps through or indexes an array of slots, so a difference
// would put every slot after the first at the wrong address.
static_assert(sizeof(fd_termref_slot) == sizeof(lv_termref_slot));
// A call reports failure by clearing this word, and the fixture's call_failed() reads 0 as
// failure, so both sides must find it in the same place.
static_assert(offsetof(fd_foreign_call, status) == offsetof(lv_foreign_call, status));
// int{...} turns both names into plain ints, so their values are compared even if they come from
// different enumerations.
static_assert(int{FD_CP_ALT} == int{LV_CP_ALT} && int{FD_CP_H} == int{LV_CP_H} && int{FD_CP_TR} == int{LV_CP_TR});
static_assert(FD_HEAP_RESERVE_CELLS == LV_HEAP_RESERVE_CELLS && FD_TRAIL_GAP_BYTES == LV_TRAIL_GAP_BYTES &&
              FD_TRAIL_REQUEST_CELLS == LV_TRAIL_REQUEST_CELLS);
static_assert(sizeof(fd_hash_entry) == sizeof(lv_hash_entry) && offsetof(fd_hash_entry, value) == 8);

// The calling shape the plug-in uses for each slot (its type in the C
// interface's headers) is the runtime's.
#define SAME_SHAPE(name) static_assert(std::is_same_v<decltype(name), ::name##_fn>, #name)
// The argument is macro-expanded inside decltype, but ## and # use it as spelled, so the name may
// itself be a macro and still pair with its _fn type. decltype evaluates nothing: no slot is
// called. The match is exact, down to the return type and each parameter.
SAME_SHAPE(find_module);
SAME_SHAPE(call_overflow);
SAME_SHAPE(numstack_overflow);
SAME_SHAPE(lv_make_integer);
SAME_SHAPE(cunify);
SAME_SHAPE(incore_gethash);
SAME_SHAPE(lv_choice_overflow);
SAME_SHAPE(lv_checkalloc);
SAME_SHAPE(lv_checkdealloc);
SAME_SHAPE(lv_checkrealloc);
SAME_SHAPE(dyn_puthash);
SAME_SHAPE(new_switch_on_key);
SAME_SHAPE(dispose_switch_on_key);
SAME_SHAPE(get_attributes);
SAME_SHAPE(put_attributes);
SAME_SHAPE(delete_attributes);
SAME_SHAPE(lv_decode_dbref);
SAME_SHAPE(markTerm);
SAME_SHAPE(intoRelocationChain);
SAME_SHAPE(LV_atom_from_string);
SAME_SHAPE(LV_register_atom);
SAME_SHAPE(LV_predicate);
SAME_SHAPE(LV_query);
SAME_SHAPE(LV_new_term_ref);
SAME_SHAPE(LV_reset_term_refs);
SAME_SHAPE(LV_put_atom);
SAME_SHAPE(LV_put_integer);
SAME_SHAPE(LV_put_variable);
SAME_SHAPE(LV_unify);
SAME_SHAPE(LV_fail);
SAME_SHAPE(LV_exception_term);
SAME_SHAPE(LV_raise_exception);
#undef SAME_SHAPE
// Checked against the type of LV_register_atom, since the two share one shape. Taking the address
// gives a pointer type, hence the * on the right.
static_assert(std::is_same_v<decltype(&LV_unregister_atom), ::LV_register_atom_fn*>);
static_assert(std::is_same_v<decltype(&LV_put_string), ::LV_put_string_fn*>);
// The hooks: the runtime passes the data it was given (the env) first.
static_assert(std::is_same_v<lv_fd_free_hook, void (*)(void*, uint64_t*)>);
static_assert(std::is_same_v<decltype(&LV_install_fd_hooks),
                             int (*)(void*, lv_fd_event_hook, lv_fd_free_hook, int)>);
static_assert(std::is_same_v<lv_fd_event_hook, fd_event_hook_fn>);

// Fixed term words.
static_assert(FD_NIL == LV_ATOM_NIL && FD_FUNCTOR_MUTABLE_2 == LV_FUNCTOR_MUTABLE_2 &&
              FD_FUNCTOR_ARRAY1D_2 == LV_FUNCTOR_ARRAY1D_2 && FD_ATOM_FREE == LV_ATOM_FREE &&
              FD_ATOM_ON == LV_ATOM_ON && FD_ATOM_OFF == LV_ATOM_OFF && FD_ATOM_FAIL == LV_ATOM_FAIL);
static_assert(FD_SMALL_MIN == LV_SMALL_MIN && FD_SMALL_MAX == LV_SMALL_MAX);
// These are literal words; the test of predefined atoms below confirms that the running engine
// gives the same words for inf and sup.
static_assert(FD_INF == 79 && FD_SUP == 87);

// The tests below need SolverTest's live engine for atom lookup and for the worker w; the
// assertions above are settled at compile time.
class RuntimeView : public SolverTest {};

TEST_F(RuntimeView, PredefinedAtomsAreTheRuntimes) {
  const struct {
    lv_term word;
    const char* text;
  } atoms[] = {
      {FD_NIL, "[]"},        {FD_ATOM_EQUAL, "="},         {FD_ATOM_MINUS, "-"},
      {FD_INF, "inf"},       {FD_SUP, "sup"},              {FD_ATOM_EXIT, "exit"},
      {FD_ATOM_FAIL, "fail"}, {FD_ATOM_ERROR, "error"},    {FD_ATOM_ON, "on"},
      {FD_ATOM_OFF, "off"},  {FD_ATOM_V, "v"},             {FD_ATOM_INDEXICAL, "$indexical"},
      {FD_ATOM_GLOBAL, "$global"}, {FD_ATOM_WATCHER, "watcher"}, {FD_ATOM_DAEMON, "daemon"},
      {FD_ATOM_DISEQUATION, "disequation"}, {FD_ATOM_IMPLICATION, "implication"},
      {FD_ATOM_PROPAGATOR, "propagator"}, {FD_ATOM_DOM, "dom"}, {FD_ATOM_ARRAY1D, "$array1d"},
      {FD_ATOM_MUTABLE, "$mutable"}, {FD_ATOM_FREE, "$free"}, {FD_ATOM_BRACES, "{}"},
  };
  // Looking a text up yields the one word for that atom, so a constant that has drifted from the
  // runtime's numbering differs here. EXPECT lets the loop go on and report every mismatch, with
  // the text because the words alone say little.
  for (const auto& a : atoms) EXPECT_EQ(a.word, LV_atom_from_string(a.text)) << a.text;
}

// The words the FlatZinc reader builds its items with and the front end's
// checks compare with, in place of looking the texts up.
TEST_F(RuntimeView, FlatZincAtomsAreTheRuntimes) {
  const struct {
    lv_term word;
    const char* text;
  } atoms[] = {
      {FZN_ATOM_CONSTRAINT, "constraint"}, {FZN_ATOM_SOLVE, "solve"},       {FZN_ATOM_PAR, "par"},
      {FZN_ATOM_PARARRAY, "pararray"},     {FZN_ATOM_VARARRAY, "vararray"}, {FZN_ATOM_SET, "set"},
      {FZN_ATOM_RANGE, "range"},           {FZN_ATOM_DECL, "decl"},         {FZN_ATOM_SUBSCRIPT, "_subscript"},
      {FZN_ATOM_SEQ_SEARCH, "seq_search"}, {FZN_ATOM_TRUE, "true"},         {FZN_ATOM_VAR, "var"},
      {FZN_ATOM_FLOAT, "float"},           {FZN_ATOM_LIST, "list"},
  };
  for (const auto& a : atoms) EXPECT_EQ(a.word, LV_atom_from_string(a.text)) << a.text;
}

TEST_F(RuntimeView, ChoicepointSizeAndStoredBlockSize) {
  // Static, because the choicepoint is given this record's address and is not popped before the
  // test body ends. The size field is 48 + 8 * 3 = 72, but the checks compare the two size
  // functions with each other, not with 72.
  static lv_try_record record{nullptr, nullptr, nullptr, 48 + 8 * 3, 0};
  lv_push_call_choicepoint(w, &record);
  EXPECT_EQ(fd_choice_size(w->B), lv_choice_view(w->B)->size());
  lv_choice_view(w->B)->alt |= 1;  // the mark does not change the size
  EXPECT_EQ(fd_choice_size(w->B), lv_choice_view(w->B)->size());
  // The mask clears bit 0 alone, which leaves alt as it was pushed before the fixture tears the
  // engine down.
  lv_choice_view(w->B)->alt &= ~lv_term{1};
  // The header is 16 words of 8 bytes, 128 in all, and size starts at 120 / 8 = word 15, the last
  // one. Code that finds size by a fixed distance depends on both numbers.
  static_assert(offsetof(lv_stored_block, size) == 120 && sizeof(lv_stored_block) == 16 * 8);
}

}  // namespace
