// Cleanup goals registered through $trail_cleanup, run by the emulator when
// a failure passes the choicepoints the registration marked.
#include <gtest/gtest.h>

#include "core/choice_builtins.h"
#include "core/cleanups.h"
#include "core/predefined_atoms.h"
#include "support/emulator_fixture.h"
#include "support/terms.h"

namespace {

using namespace assembler;

struct observations {
  int runs;
  int after;
  lv_term goals;
  lv_term cuts;
};
observations seen;

int runner(lv_worker* w) {
  seen.runs++;
  seen.goals = lv_deref(w->X[0]);
  seen.cuts = lv_deref(w->X[1]);
  return 1;
}

int count_after(lv_worker*) {
  seen.after++;
  return 1;
}

lv_term cleanup_goal;

// Registers [S | goal] and fails.
int register_and_fail(lv_worker* w) {
  w->X[0] = terms::cons(w, terms::var(w), cleanup_goal);
  EXPECT_EQ(prolog_trail_cleanup(w), 1);
  return 0;
}

// Registers [S | first] and [S | second], each pushing its guard, and
// fails.
int register_two_and_fail(lv_worker* w) {
  w->X[0] = terms::cons(w, terms::var(w), lv_atom_from_text("first", LV_ATOM_FIND_OR_CREATE));
  EXPECT_EQ(prolog_trail_cleanup(w), 1);
  w->X[0] = terms::cons(w, terms::var(w), lv_atom_from_text("second", LV_ATOM_FIND_OR_CREATE));
  EXPECT_EQ(prolog_trail_cleanup(w), 1);
  return 0;
}

// Registers [S | goal] under a choicepoint of its own, cut away after it
// (each registration is trailed, as in a loop of call_cleanup/2 over
// between/3 with a cut), registrations times, and fails.
int registrations = 0;
int register_many_and_fail(lv_worker* w) {
  lv_term* b = w->B;
  for (int i = 0; i < registrations; i++) {
    lv_push_call_choicepoint(w, &lv_static.fail_alternative);
    w->X[0] = terms::cons(w, terms::var(w), cleanup_goal);
    EXPECT_EQ(prolog_trail_cleanup(w), 1);
    lv_make_choice_current(w, b);
  }
  return 0;
}

// Pushes a live solver handle [Status | '$free'(k)] on the chain (as the
// solver pushes a propagator's), marks the newest choicepoint as one that
// guards entries (as a propagator dying under a newer choicepoint marks
// it) and runs the scan a cut back to it makes; returns the handle.
lv_term push_handle_and_scan(lv_worker* w, int64_t k) {
  lv_term handle = terms::cons(w, terms::var(w), terms::fn(w, LV_ATOM_FREE, {terms::small(k)}));
  w->X[0] = handle;
  EXPECT_EQ(prolog_trail_undo(w), 1);
  lv_choice_view(w->B)->alt |= 1;
  EXPECT_EQ(lv_run_trail_cleanups(w, LV_ATOM_CUT, false), nullptr);
  EXPECT_FALSE(lv_choice_view(w->B)->guards_cleanups());
  return handle;
}

class CleanupRegistrationTest : public EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    seen = {};
    role("$run_cleanups", 3, runner);
    w->termrefs[LV_CLEANUP_CHAIN_SLOT].term = terms::mutable_term(w, LV_ATOM_NIL);
    cleanup_goal = atom("my_cleanup");
  }
};

TEST_F(CleanupRegistrationTest, AFailureRunsTheGoalThenTriesTheNextClause) {
  Assembler c1, c2;
  c1.op(LV_OP_EXECUTE, {P(c_pred("register_and_fail", 0, register_and_fail))});
  c2.op(LV_OP_EXECUTE, {P(c_pred("after", 0, count_after))});
  lv_term* bottom = w->B;
  EXPECT_EQ(call(clauses("t", 0, {&c1, &c2})), 1);
  EXPECT_EQ(seen.runs, 1);
  EXPECT_EQ(seen.goals, cleanup_goal);
  EXPECT_EQ(seen.cuts, LV_ATOM_NIL);
  EXPECT_EQ(seen.after, 1);
  // The chain is back to what it was before the registration.
  EXPECT_EQ(lv_deref(lv_struct_cells(lv_cleanup_chain(w))[1]), LV_ATOM_NIL);
  EXPECT_EQ(redo(), 0);
  EXPECT_EQ(seen.runs, 1);
  EXPECT_LE(w->B, bottom);
}

// Entries registered under two newer choicepoints: a cut to the older one
// finds both, the chain at that choicepoint being the old value of the
// first registration's trail entry.
TEST_F(CleanupRegistrationTest, ACutFindsTheEntriesOfEveryNewerChoicepoint) {
  lv_push_call_choicepoint(w, &lv_static.fail_alternative);
  int64_t target = w->choice_base - w->B;
  w->X[0] = terms::cons(w, terms::small(1), atom("first"));
  ASSERT_EQ(prolog_trail_cleanup(w), 1);
  w->X[0] = terms::cons(w, terms::small(1), atom("second"));
  ASSERT_EQ(prolog_trail_cleanup(w), 1);
  lv_make_choice_current(w, w->choice_base - target);
  ASSERT_EQ(lv_run_trail_cleanups(w, LV_ATOM_CUT, false), lv_role.cleanup_runner);
  lv_term goals = lv_deref(w->X[0]);
  ASSERT_TRUE(lv_is_struct(goals));
  const lv_term* g = lv_struct_cells(goals);
  EXPECT_EQ(g[0], lv_make_functor(atom("call_cleanup_internal"), 2));
  EXPECT_EQ(lv_deref(g[1]), atom("second"));
  EXPECT_EQ(lv_deref(g[2]), atom("first"));
  // Both are unlinked: the chain is what it was at the target.
  EXPECT_EQ(lv_deref(lv_struct_cells(lv_cleanup_chain(w))[1]), LV_ATOM_NIL);
}

// A failure past two registrations runs each goal once, the newest first
// as the failure passes its guard, and then goes on to the next clause.
TEST_F(CleanupRegistrationTest, AFailurePastTwoRegistrationsRunsEachOnce) {
  Assembler c1, c2;
  c1.op(LV_OP_EXECUTE, {P(c_pred("register_two_and_fail", 0, register_two_and_fail))});
  c2.op(LV_OP_EXECUTE, {P(c_pred("after", 0, count_after))});
  EXPECT_EQ(call(clauses("t", 0, {&c1, &c2})), 1);
  EXPECT_EQ(seen.runs, 2);
  EXPECT_EQ(seen.goals, atom("first"));
  EXPECT_EQ(seen.after, 1);
  EXPECT_EQ(lv_deref(lv_struct_cells(lv_cleanup_chain(w))[1]), LV_ATOM_NIL);
}

// Undoing n registrations walks the chain's entries a number of times in n:
// each failure past a value-trail entry of the chain used to follow the
// stamps back to the choicepoint, n * (n + 1) / 2 entries in all. Each
// registration was trailed under a choicepoint of its own, so each goal runs
// as the failure passes its entry, after what was bound later is undone.
TEST_F(CleanupRegistrationTest, UndoingRegistrationsWalksEachEntryOnce) {
  Assembler c1, c2;
  c1.op(LV_OP_EXECUTE, {P(c_pred("register_many_and_fail", 0, register_many_and_fail))});
  c2.op(LV_OP_EXECUTE, {P(c_pred("after", 0, count_after))});
  lv_pred* t = clauses("t", 0, {&c1, &c2});
  for (int n : {500, 1000, 2000}) {
    SCOPED_TRACE(n);
    seen = {};
    registrations = n;
    uint64_t before = lv_cleanup_entries_walked();
    EXPECT_EQ(call(t), 1);
    uint64_t walked = lv_cleanup_entries_walked() - before;
    EXPECT_EQ(seen.runs, n);
    EXPECT_EQ(seen.after, 1);
    EXPECT_EQ(lv_deref(lv_struct_cells(lv_cleanup_chain(w))[1]), LV_ATOM_NIL);
    EXPECT_GE(walked, static_cast<uint64_t>(n));
    EXPECT_LE(walked, static_cast<uint64_t>(4 * n));
  }
}

// Cuts back to one choicepoint, each after a new live handle: each scan
// walks the entries pushed since the previous one (a mark left on the
// chain tells where it stopped), and whole walks come at doubling
// lengths, so that n cuts walk entries in number linear in n, where each
// walked every handle (n * (n + 1) / 2 in all).
TEST_F(CleanupRegistrationTest, CutsPastLiveHandlesWalkEachEntryABoundedNumberOfTimes) {
  for (int n : {500, 1000, 2000}) {
    SCOPED_TRACE(n);
    lv_push_call_choicepoint(w, &lv_static.fail_alternative);
    uint64_t before = lv_cleanup_entries_walked();
    for (int i = 0; i < n; i++) push_handle_and_scan(w, i);
    uint64_t walked = lv_cleanup_entries_walked() - before;
    EXPECT_GE(walked, static_cast<uint64_t>(n));
    EXPECT_LE(walked, static_cast<uint64_t>(8 * n));
    lv_make_choice_current(w, lv_choice_prev(w->B));
  }
}

// What the marks leave for later: a handle that dies under a mark is
// released by a whole walk, once the entries pushed since reach the
// length of the last one; a goal pushed after marks is found, and runs.
TEST_F(CleanupRegistrationTest, CutsPastMarksStillReleaseDeadHandlesAndRunGoals) {
  lv_push_call_choicepoint(w, &lv_static.fail_alternative);
  lv_term first = push_handle_and_scan(w, 0);
  for (int i = 1; i < 100; i++) push_handle_and_scan(w, i);
  // The first handle's propagator dies: Status 1 (it stays revivable).
  auto status = [&] { return lv_deref(lv_list_cells(first)[0]); };
  terms::set(lv_list_cells(first)[0], terms::small(1));
  int pushed = 0;
  while (status() != terms::small(0) && pushed < 1000) push_handle_and_scan(w, 100 + pushed++);
  EXPECT_EQ(status(), terms::small(0));
  EXPECT_LE(pushed, 2 * 100 + 2);
  // A cleanup goal whose Status is 1 is found above the marks.
  w->X[0] = terms::cons(w, terms::small(1), cleanup_goal);
  ASSERT_EQ(prolog_trail_undo(w), 1);
  lv_choice_view(w->B)->alt |= 1;
  ASSERT_EQ(lv_run_trail_cleanups(w, LV_ATOM_CUT, false), lv_role.cleanup_runner);
  EXPECT_EQ(lv_deref(w->X[0]), cleanup_goal);
  // That scan relinks the chain: the live handles alone stay, no mark.
  int kept = 0;
  for (lv_term e = lv_deref(lv_struct_cells(lv_cleanup_chain(w))[1]); lv_is_list(e);
       e = lv_deref(lv_list_cells(e)[1]), kept++) {
    lv_term entry = lv_deref(lv_list_cells(e)[0]);
    ASSERT_TRUE(lv_is_list(entry));
    EXPECT_TRUE(lv_is_ref(lv_deref(lv_list_cells(entry)[0])));
  }
  EXPECT_EQ(kept, 100 + pushed - 1);
}

}  // namespace
