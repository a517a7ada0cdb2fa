// Propagation that would only end at the solver's integer limit: a cycle of
// affine propagators moving the same bounds by the same steps round after round
// (X #>= Y with Y #> X raises both minima by one a round, up to 2^60). Once a
// propagation has run many items, the loop watches the writes; when the same
// writes by the same propagators, with the same steps, come round several times
// in a row and every one of those propagators is an unconditional indexical of
// the library's binary linear forms (X =< Y + C, X + Y =< C, X + Y >= C,
// X = Y + C, X + Y = C) or a user's indexical whose range is one interval
// with ends that sum bounds and constants (X in dom(Y) + 2), or a
// linear propagator of =< or = (posted, or
// reified on a Boolean now decided) writing a variable whose coefficient is 1
// or -1, whose step from a bound never changes
// wherever the bounds lie (or a larger coefficient, where the rest of the sum
// moves each round by a multiple of it), or the resource propagator of
// cumulative/2, disjunctive/2, ttef_cumulative/2 or cumulatives/2,3 writing a
// task's start, duration or end as the task's E = S + D gives it from the other
// two (of cumulative/2 besides: a start or a distance as a precedence gives it,
// a bound of the bounding box or the limit as the tasks' give it, or a task's
// as theirs give it; of cumulatives/2,3: a height as its machine's limit
// gives it where no other task may be, or that limit as the height gives
// it), the cycle goes on until a moving bound passes the
// opposite bound of its domain or the small integers. Variables kept equal up
// to a constant (coreferenced) move together: a write of one is a step of each.
// The inner edges of a domain of two intervals (inf..-K \/ K..sup, the values
// abs(X) #> abs(X) - 1 leaves X) are watched as bounds are: abs, X rem Y = Z
// (Y's), X / Y = Z and X div Y = Z (X's, the quotient at least 1) and the
// indexicals X + Y = C and X = Y + C write them at fixed steps
// from the others' bounds and edges, and abs writes Y's minimum as the edge
// nearer to 0 (while it stays the nearer); such a variable is not moved on
// itself, but holds the others' moves to the rounds before one of its intervals
// empties. A bound of a domain with holes moves on within its end interval. A
// write by min, max, abs, mod, rem, //, div, * (a factor fixed at 1 or -1, or
// one of one sign beside one whose bound nearer 0 is 1 or -1), ^ (the
// exponent fixed at 1, or a base from 0 up beside an exponent whose minimum
// is 1, or from 0 down beside odd ones from 1), maximum/2,
// minimum/2, element_member/2, element/3 (every element its index may
// still take one variable, or the value's bounds as those elements'
// extremes), if_then_else/4, all_equal_reif/2 (its truth 1),
// maximum_arg/2, minimum_arg/2 (the position
// fixed), the order of two vectors (chain/2, lex_chain), sorting/3 (the
// order of the Ys, an X within the Ys its place may take, the X at a fixed
// place, a Y as the Xs' order gives it where one variable is several Xs)
// or keysorting/3 (the same over the tuples' first key, and any element of
// a tuple at a fixed place) counts as one of such a propagator when a
// fixed-step relation between two bounds that the
// constraint implies gives the written bound exactly, from the bounds before
// the write (max(X, Y) = Z: Z's
// minimum is X's; X mod Y = Z with Y below 0: Z's minimum is Y's plus 1). Some
// of these hold only where the domains stand (Z = X for max(X, Y) = Z once X
// lies above Y), and every such condition is one that narrowing keeps (a
// maximum below a minimum, a bound's sign), so it holds all the way on, or one
// that holds for a number of rounds the steps give (min(X, Y) = Z: Z's minimum
// is X's while X's is at most Y's; X mod Y = Z: Z's maximum is Y's less 1 while
// Y's is at least 1): those relations alone would make the same writes round
// after round. A write needs no relation where its variable is read by no other
// item of the cycle (a sink: Z of Z #= min(X, 2) beside a cycle through X): it
// feeds nothing back. A write that moves a bound to the next value whose
// low bits are the ones a residue (X mod K) or a bitwise operation with
// fixed arguments (X /\ Y = 1: X odd) forces counts where the bound moves
// each round by a multiple of the period those values repeat with (|K|,
// 2^B for bits below B), and so does a write by a product or a quotient
// (div, or / with a dividend of one sign) with a factor or divisor fixed
// at K, of the scaled side where the other moves each round by a
// multiple of K. A write that leaves the domain as it was is not noted; a
// square's, whose steps grow, is compared by their signs alone, as a write of a
// table's constraint that no relation explains. Where a square's root moves
// away from 0 by a fixed step (written by the square itself the same step in
// every period compared; of a root of both signs, the inner edges of its two
// intervals), the root is moved on, no further than its square's maximum
// allows, and the square, not moved, is written anew from it; so is a
// linear form that passes the square's growing steps on (compared as the
// square's writes are). The loop then moves every
// moving bound on by all those rounds but a few, at once, and propagation goes
// on from there: the last rounds end in the failure or the overflow they would
// have met, and every other propagator is woken on bounds past any it would
// have seen on the way (the others can only narrow further, which cannot stop
// the cycle, and what they do on the way they do there too). The watch starts
// afresh once a cycle has been moved on: another may go on from there (the one
// that ran beside it, once the bound that ended first is held at the small
// integers' end).
//
// Creeping whose steps vary from round to round (100*Y >= 99*X + 1,
// 99*Z >= 100*Y, Z =< X with X >= 0 moves X by 1 or 2 a round, for 2^60
// rounds) never repeats a period exactly. The watch also counts the writes
// that come back like an earlier one (the same propagator moving the same
// bound of the same variable the same way); after many, it hands that
// variable once to the Prolog level, whose proof over the linear
// constraints around it fails the propagation where they have no integer
// solution; else propagation goes on as before.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <new>
#include <numeric>

#include "kernel/attributes.h"
#include "kernel/dvar.h"
#include "kernel/fdset.h"
#include "kernel/indexical.h"
#include "kernel/propagation.h"
#include "kernel/runtime.h"
#include "kernel/solver_state.h"
#include "kernel/term_helpers.h"

namespace {

// The rounds that must repeat before a cycle is taken for one, and the
// rounds left to run when it is moved on.
constexpr int64_t REPEATS = 8;
constexpr int64_t MARGIN = 256;
// The writes like an earlier one after which creeping is suspected.
constexpr int64_t SUSPECT_REPEATS = 8192;
// The most items of a sorting/3 whose writes the watch explains.
constexpr int64_t SORTING_MOST = (FD_CYCLE_RING / 2 - 1) / 2;
// Conditional bits of an indexical's flag word (reified on a Boolean's
// value): the chain that holds the constraint where the Boolean is 1, the
// one that holds its negation where it is 0, or both (checking, while it
// is open).
constexpr int64_t CONDITIONAL = 0x60, NEGATION_CHAIN = 0x20, CONSTRAINT_CHAIN = 0x40;
// The flag of a relation code of maximum/2 or minimum/2 through the
// elements' extreme bound.
constexpr int64_t EXTREME = int64_t{1} << 30;

fd_running* running_of(const lv_foreign_env* env) { return fd_running_of(fd_state(env)->queues); }

fd_cycle_write& at(fd_cycle_watch* w, int64_t n) { return w->ring[n % FD_CYCLE_RING]; }

// The moves of a cycle found: one per variable of its period, which the
// ring compares only up to half its size. They follow the watch in its
// block (a sorting/3 of 100 items moves 200 variables a round).
constexpr int32_t MOST_JUMPS = FD_CYCLE_RING / 2;
constexpr size_t WATCH_BYTES = sizeof(fd_cycle_watch) + MOST_JUMPS * sizeof(fd_cycle_jump);
fd_cycle_jump* jumps_of(fd_cycle_watch* w) { return reinterpret_cast<fd_cycle_jump*>(w + 1); }

// The names of the goals (and their parts) the watch compares items with,
// looked up once, when the watch is made, and kept registered while it
// lives (fd_cycle_watch's names).
enum : int8_t {
  // The tables' constraints (X * X = Y's propagator aside).
  MAX_GOAL, MIN_GOAL, ABS_GOAL, MOD_GOAL, REM_GOAL, DIVIDE_GOAL, DIV_GOAL, TIMES_GOAL, SQUARE_GOAL,
  // The binary linear indexicals.
  SUM_EQUAL, SHIFT_EQUAL, SHIFT_AT_MOST, SUM_AT_MOST, SUM_AT_LEAST, SHIFT_DIFFERENT, SUM_DIFFERENT,
  // The globals, and the parts of their goals read.
  LEX_CHAIN, OP, CUMULATIVE, TTEF_CUMULATIVE, CUMULATIVES, DISTANCE, MAXIMUM, MINIMUM, ELEMENT, MAXIMUM_ARG,
  MINIMUM_ARG, SCALAR_PRODUCT, EQUAL, AT_MOST, DIFFERENT, GCD_AUX, IF_THEN_ELSE, ALL_EQUAL_REIF,
  SORTING, POWER_GOAL, KEYSORTING,
  // The bitwise operations, in the order of bit_op.
  AND_GOAL, OR_GOAL, XOR_GOAL, NAMES
};
constexpr const char* NAME_TEXTS[NAMES] = {
    "max(x,y)=z", "min(x,y)=z", "abs(x)=y", "x mod y=z", "x rem y=z", "x/y=z", "x div y=z", "x*y=z", "x*x=y",
    "x+y=c", "x=y+c", "x=<y+c", "x+y=<c", "x+y>=c", "x\\=y+c", "x+y\\=c",
    "lex_chain", "op", "cumulative", "ttef_cumulative", "cumulatives", "distance", "maximum", "minimum", "element",
    "maximum_arg", "minimum_arg", "scalar_product_reif", "=", "=<", "\\=", "gcd_aux", "if_then_else", "all_equal_reif", "sorting", "x^y=z", "keysorting",
    "x/\\y=z", "x\\/y=z", "x\\y=z"};
static_assert(NAMES <= FD_CYCLE_NAMES);

lv_term name_of(const lv_foreign_env* env, int8_t name) { return running_of(env)->watch->names[name]; }


lv_term domain_min(lv_term d) { return fd_is_struct(d) ? fd_deref(fd_arg(d, 2)) : d; }
lv_term domain_max(lv_term d) { return fd_is_struct(d) ? fd_deref(fd_arg(d, 3)) : d; }

// The inner edges of a domain of two intervals: the first's maximum and
// the second's minimum; false for any other domain.
bool hole_of(lv_term d, int64_t* low, int64_t* high) {
  if (!fd_is_struct(d)) return false;
  const lv_term set = fd_deref(fd_arg(d, 1));
  const lv_term rest = fdset_rest(set);
  if (rest == FD_NIL || fdset_rest(rest) != FD_NIL) return false;
  const lv_term a = fdset_first_max(set), b = fdset_first_min(rest);
  if (!fd_is_small(a) || !fd_is_small(b)) return false;
  *low = fd_small_value(a);
  *high = fd_small_value(b);
  return true;
}

// The inner edges of the domain of a variable that is not written (a
// variable kept equal to the written one has moved with it: none).
bool edges_of(const lv_foreign_env* env, lv_term x, lv_term written, int64_t* low, int64_t* high) {
  if (!fd_is_ref(x)) return false;
  const lv_term a = fd_rt::get_attributes(env, x, fd_state(env)->module);
  if (a == 0) return false;
  int64_t offset;
  if (fd_coreferenced(fd_deref(a), written, &offset)) return false;
  return hole_of(fd_attribute_domain(fd_deref(a)), low, high);
}

// A bound's move as a number (an infinite bound that stays has none);
// false when it moved from or to an infinity.
bool step_of(lv_term before, lv_term after, int64_t* step) {
  if (before == after) {
    *step = 0;
    return true;
  }
  if (!fd_is_small(before) || !fd_is_small(after)) return false;
  *step = fd_small_value(after) - fd_small_value(before);
  return true;
}

int sign(int64_t x) { return (x > 0) - (x < 0); }

// Two writes alike: the same item writing the same variable, by the same
// steps and relations (loose ones: steps of the same signs).
bool same(const fd_cycle_write& a, const fd_cycle_write& b) {
  if (a.loose != b.loose) return false;
  const bool steps = a.loose ? sign(a.min_step) == sign(b.min_step) && sign(a.max_step) == sign(b.max_step)
                             : a.min_step == b.min_step && a.max_step == b.max_step;
  return steps && a.attribute == b.attribute && a.item == b.item && a.relations == b.relations &&
         a.low_step == b.low_step && a.high_step == b.high_step && a.edge_relations == b.edge_relations;
}

// A relation between two bounds of a constraint's arguments (by position
// in its goal): the target bound is at least (a minimum) or at most (a
// maximum) sign * the source bound + constant, wherever the condition
// holds. Conditions: a maximum below a minimum (of two arguments), or one
// argument's domain above, from, to or below 0; these narrowing keeps. And
// one argument's minimum at most another's, or its maximum at least
// another's, or one argument's maximum at least 1 or 0 (its minimum at
// most -1 or 0: a domain that reaches past 0), which hold only for the
// rounds until the two meet (transient_stays). A relation may have a
// second condition, of the kinds narrowing keeps. DIVIDEND_INSIDE: the
// second argument is fixed at K other than 0 and the first lies beyond -K
// on the side away from K (below -K for K above 0, above -K for K below
// 0), where K mod Y is K + Y. UNIT, NEGATIVE_UNIT: the argument is fixed
// at 1, -1. AT_MOST_MINUS_TWO: its maximum is -2 or less. MIN_ONE,
// MAX_MINUS_ONE: its minimum is 1, its maximum -1; MAX_ONE, MIN_MINUS_ONE:
// its maximum is 1, its minimum -1, and it lies on that side of 0 (all
// four held only while that bound stays, as the transient ones).
// ODD_MIN_ONE: MIN_ONE, every value odd (the domain read, not the bounds). A
// transient second condition (MAX_NONNEGATIVE, MIN_NONPOSITIVE) holds
// for its rounds too. A relation may add plus_sign times the fixed value
// of argument plus to its constant.
enum : int8_t { MIN = 0, MAX = 1 };
enum : int8_t {
  ALWAYS,
  BELOW,
  POSITIVE,
  NONNEGATIVE,
  NONPOSITIVE,
  NEGATIVE,
  DIVIDEND_INSIDE,
  UNIT,
  NEGATIVE_UNIT,
  AT_MOST_MINUS_TWO,
  MIN_AT_MOST,
  MAX_AT_LEAST,
  MAX_POSITIVE,
  MAX_NONNEGATIVE,
  MIN_NONPOSITIVE,
  MIN_NEGATIVE,
  ZERO,
  MIN_ONE,
  MAX_MINUS_ONE,
  MAX_ONE,
  MIN_MINUS_ONE,
  ODD_MIN_ONE
};
struct bound_relation {
  int8_t target, target_side, source, source_side, sign, constant;
  int8_t condition, a, b;  // the condition and its arguments
  int8_t also = ALWAYS, c = 0;  // the second condition (of one argument)
  int8_t plus = -1, plus_sign = 0;  // a fixed argument added to the constant
};

// Arguments: X, Y, Z of min(X, Y) = Z, max(X, Y) = Z, X mod Y = Z and
// X rem Y = Z; X, Y of abs(X) = Y.
constexpr bound_relation MAX_RELATIONS[] = {{2, MIN, 0, MIN, 1, 0, ALWAYS, 0, 0}, {2, MIN, 1, MIN, 1, 0, ALWAYS, 0, 0},
      {0, MAX, 2, MAX, 1, 0, ALWAYS, 0, 0}, {1, MAX, 2, MAX, 1, 0, ALWAYS, 0, 0},
      // Z = Y where X lies below Y or Z; Z = X where Y lies below X or Z.
      {2, MAX, 1, MAX, 1, 0, BELOW, 0, 1}, {1, MIN, 2, MIN, 1, 0, BELOW, 0, 1},
      {2, MAX, 1, MAX, 1, 0, BELOW, 0, 2}, {1, MIN, 2, MIN, 1, 0, BELOW, 0, 2},
      {2, MAX, 0, MAX, 1, 0, BELOW, 1, 0}, {0, MIN, 2, MIN, 1, 0, BELOW, 1, 0},
      {2, MAX, 0, MAX, 1, 0, BELOW, 1, 2}, {0, MIN, 2, MIN, 1, 0, BELOW, 1, 2},
      // Z's maximum is the larger of X's and Y's.
      {2, MAX, 0, MAX, 1, 0, MAX_AT_LEAST, 0, 1}, {2, MAX, 1, MAX, 1, 0, MAX_AT_LEAST, 1, 0}};
constexpr bound_relation MIN_RELATIONS[] = {{2, MAX, 0, MAX, 1, 0, ALWAYS, 0, 0}, {2, MAX, 1, MAX, 1, 0, ALWAYS, 0, 0},
      {0, MIN, 2, MIN, 1, 0, ALWAYS, 0, 0}, {1, MIN, 2, MIN, 1, 0, ALWAYS, 0, 0},
      // Z = Y where Y or Z lies below X; Z = X where X or Z lies below Y.
      {2, MIN, 1, MIN, 1, 0, BELOW, 1, 0}, {1, MAX, 2, MAX, 1, 0, BELOW, 1, 0},
      {2, MIN, 1, MIN, 1, 0, BELOW, 2, 0}, {1, MAX, 2, MAX, 1, 0, BELOW, 2, 0},
      {2, MIN, 0, MIN, 1, 0, BELOW, 0, 1}, {0, MAX, 2, MAX, 1, 0, BELOW, 0, 1},
      {2, MIN, 0, MIN, 1, 0, BELOW, 2, 1}, {0, MAX, 2, MAX, 1, 0, BELOW, 2, 1},
      // Z's minimum is the smaller of X's and Y's.
      {2, MIN, 0, MIN, 1, 0, MIN_AT_MOST, 0, 1}, {2, MIN, 1, MIN, 1, 0, MIN_AT_MOST, 1, 0}};
constexpr bound_relation ABS_RELATIONS[] = {{1, MIN, 0, MIN, 1, 0, ALWAYS, 0, 0}, {1, MIN, 0, MAX, -1, 0, ALWAYS, 0, 0},
      {0, MAX, 1, MAX, 1, 0, ALWAYS, 0, 0}, {0, MIN, 1, MAX, -1, 0, ALWAYS, 0, 0},
      // Y = X from 0 up, Y = -X from 0 down.
      {1, MAX, 0, MAX, 1, 0, NONNEGATIVE, 0, 0}, {0, MIN, 1, MIN, 1, 0, NONNEGATIVE, 0, 0},
      {1, MAX, 0, MIN, -1, 0, NONPOSITIVE, 0, 0}, {0, MAX, 1, MIN, -1, 0, NONPOSITIVE, 0, 0}};
constexpr bound_relation MOD_RELATIONS[] = {
    // 0 =< Z < Y for Y above 0, Y < Z =< 0 below.
      {2, MAX, 1, MAX, 1, -1, POSITIVE, 1, 0}, {1, MIN, 2, MIN, 1, 1, POSITIVE, 1, 0},
      {2, MIN, 1, MIN, 1, 1, NEGATIVE, 1, 0}, {1, MAX, 2, MAX, 1, -1, NEGATIVE, 1, 0},
      // Z has Y's sign: Y < Z once Z lies above 0, Y < Z below.
      {1, MIN, 2, MIN, 1, 1, POSITIVE, 2, 0}, {1, MAX, 2, MAX, 1, -1, NEGATIVE, 2, 0},
      // Y of both signs: Z =< max(Y's maximum - 1, 0), Z >= min(Y's
      // minimum + 1, 0).
      {2, MAX, 1, MAX, 1, -1, MAX_POSITIVE, 1, 0}, {2, MIN, 1, MIN, 1, 1, MIN_NEGATIVE, 1, 0},
      // A fixed dividend K nearer 0 than Y, of the other sign: Z = K + Y.
      {2, MAX, 1, MAX, 1, 0, DIVIDEND_INSIDE, 1, 0, ALWAYS, 0, 0, 1},
      {2, MIN, 1, MIN, 1, 0, DIVIDEND_INSIDE, 1, 0, ALWAYS, 0, 0, 1},
      {1, MAX, 2, MAX, 1, 0, DIVIDEND_INSIDE, 1, 0, ALWAYS, 0, 0, -1},
      {1, MIN, 2, MIN, 1, 0, DIVIDEND_INSIDE, 1, 0, ALWAYS, 0, 0, -1}};
constexpr bound_relation REM_RELATIONS[] = {
    // |Z| < |Y|, and Z lies between 0 and X.
      {2, MAX, 1, MAX, 1, -1, POSITIVE, 1, 0}, {2, MIN, 1, MAX, -1, 1, POSITIVE, 1, 0},
      {1, MIN, 2, MIN, 1, 1, POSITIVE, 1, 0}, {1, MIN, 2, MAX, -1, 1, POSITIVE, 1, 0},
      {2, MAX, 1, MIN, -1, -1, NEGATIVE, 1, 0}, {2, MIN, 1, MIN, 1, 1, NEGATIVE, 1, 0},
      {1, MAX, 2, MIN, -1, -1, NEGATIVE, 1, 0}, {1, MAX, 2, MAX, 1, -1, NEGATIVE, 1, 0},
      {2, MAX, 0, MAX, 1, 0, NONNEGATIVE, 0, 0}, {0, MIN, 2, MIN, 1, 0, NONNEGATIVE, 0, 0},
      {2, MIN, 0, MIN, 1, 0, NONPOSITIVE, 0, 0}, {0, MAX, 2, MAX, 1, 0, NONPOSITIVE, 0, 0},
      // Z =< max(X's maximum, 0), Z >= min(X's minimum, 0); X has Z's sign
      // and at least its magnitude.
      {2, MAX, 0, MAX, 1, 0, MAX_NONNEGATIVE, 0, 0}, {2, MIN, 0, MIN, 1, 0, MIN_NONPOSITIVE, 0, 0},
      {0, MIN, 2, MIN, 1, 0, POSITIVE, 2, 0}, {0, MAX, 2, MAX, 1, 0, NEGATIVE, 2, 0},
      // Z fixed at K and X beyond it (above K, or below): the quotient is
      // not 0, so |X - K| is at least |Y|. X >= |Y|'s least + K above K,
      // X =< K - |Y|'s least below; |Y| =< X's maximum - K above K, K - X's
      // minimum below.
      {0, MIN, 1, MIN, 1, 0, BELOW, 2, 0, POSITIVE, 1, 2, 1}, {0, MIN, 1, MAX, -1, 0, BELOW, 2, 0, NEGATIVE, 1, 2, 1},
      {0, MAX, 1, MIN, -1, 0, BELOW, 0, 2, POSITIVE, 1, 2, 1}, {0, MAX, 1, MAX, 1, 0, BELOW, 0, 2, NEGATIVE, 1, 2, 1},
      {1, MAX, 0, MAX, 1, 0, BELOW, 2, 0, ALWAYS, 0, 2, -1}, {1, MIN, 0, MAX, -1, 0, BELOW, 2, 0, ALWAYS, 0, 2, 1},
      {1, MAX, 0, MIN, -1, 0, BELOW, 0, 2, ALWAYS, 0, 2, 1}, {1, MIN, 0, MIN, 1, 0, BELOW, 0, 2, ALWAYS, 0, 2, -1}};
// X / Y = Z truncating. Y above 0: Z =< max(X's maximum, 0) and Z >=
// min(X's minimum, 0); X =< Z's maximum once that is below 0 (X / Y < Z's
// maximum + 1 =< 0 with Y >= 1), X >= Z's minimum once that is above 0.
// Y below 0: the same with Z negated. All of these hold for X div Y = Z
// (rounding down) too: with Y above 0 the quotient lies between X and 0
// (at most -1 below 0), and X div Y is -X div -Y.
constexpr bound_relation DIVISION_RELATIONS[] = {
      {2, MAX, 0, MAX, 1, 0, MAX_NONNEGATIVE, 0, 0, POSITIVE, 1}, {2, MIN, 0, MIN, 1, 0, MIN_NONPOSITIVE, 0, 0, POSITIVE, 1},
      {0, MAX, 2, MAX, 1, 0, NEGATIVE, 2, 0, POSITIVE, 1}, {0, MIN, 2, MIN, 1, 0, POSITIVE, 2, 0, POSITIVE, 1},
      {2, MIN, 0, MAX, -1, 0, MAX_NONNEGATIVE, 0, 0, NEGATIVE, 1},
      {2, MAX, 0, MIN, -1, 0, MIN_NONPOSITIVE, 0, 0, NEGATIVE, 1},
      {0, MAX, 2, MIN, -1, 0, POSITIVE, 2, 0, NEGATIVE, 1}, {0, MIN, 2, MAX, -1, 0, NEGATIVE, 2, 0, NEGATIVE, 1},
      // Y fixed at 1: Z = X; at -1: Z = -X.
      {2, MAX, 0, MAX, 1, 0, UNIT, 1, 1}, {2, MIN, 0, MIN, 1, 0, UNIT, 1, 1},
      {0, MAX, 2, MAX, 1, 0, UNIT, 1, 1}, {0, MIN, 2, MIN, 1, 0, UNIT, 1, 1},
      {2, MAX, 0, MIN, -1, 0, NEGATIVE_UNIT, 1, 1}, {2, MIN, 0, MAX, -1, 0, NEGATIVE_UNIT, 1, 1},
      {0, MAX, 2, MIN, -1, 0, NEGATIVE_UNIT, 1, 1}, {0, MIN, 2, MAX, -1, 0, NEGATIVE_UNIT, 1, 1}};
// A quotient of at least 1 (either rounding) has X / Y >= 1: X and Y of
// one sign and |Y| =< |X| (Y =< X above 0, X =< Y below). A truncated one
// of at most -1 has X / Y =< -1: |Y| =< |X| with X of the other sign (X =<
// -Y above 0, Y >= -X below). X div Y fixed at -1 has X / Y in -1..0
// (below 0): |X| =< |Y| with X of the other sign (Y =< -X below 0, X >= -Y
// above).
constexpr bound_relation QUOTIENT_POSITIVE[] = {
      {1, MAX, 0, MAX, 1, 0, POSITIVE, 2, 2, POSITIVE, 1}, {0, MIN, 1, MIN, 1, 0, POSITIVE, 2, 2, POSITIVE, 1},
      {0, MAX, 1, MAX, 1, 0, POSITIVE, 2, 2, NEGATIVE, 1}, {1, MIN, 0, MIN, 1, 0, POSITIVE, 2, 2, NEGATIVE, 1}};
constexpr bound_relation FLOOR_QUOTIENT_MINUS_ONE[] = {
      {1, MAX, 0, MIN, -1, 0, NEGATIVE_UNIT, 2, 2, NEGATIVE, 1}, {0, MAX, 1, MIN, -1, 0, NEGATIVE_UNIT, 2, 2, NEGATIVE, 1},
      {0, MIN, 1, MAX, -1, 0, NEGATIVE_UNIT, 2, 2, POSITIVE, 1}, {1, MIN, 0, MAX, -1, 0, NEGATIVE_UNIT, 2, 2, POSITIVE, 1}};
constexpr bound_relation TRUNCATED_QUOTIENT_NEGATIVE[] = {
      {1, MAX, 0, MIN, -1, 0, NEGATIVE, 2, 2, POSITIVE, 1}, {0, MAX, 1, MIN, -1, 0, NEGATIVE, 2, 2, POSITIVE, 1},
      {0, MIN, 1, MAX, -1, 0, NEGATIVE, 2, 2, NEGATIVE, 1}, {1, MIN, 0, MAX, -1, 0, NEGATIVE, 2, 2, NEGATIVE, 1}};

// X div Y = Z (floor) with Z fixed at 0: 0 =< X < Y for Y above 0, Y < X
// =< 0 below.
constexpr bound_relation QUOTIENT_ZERO[] = {
      {0, MAX, 1, MAX, 1, -1, ZERO, 2, 2, POSITIVE, 1}, {1, MIN, 0, MIN, 1, 1, ZERO, 2, 2, POSITIVE, 1},
      {0, MIN, 1, MIN, 1, 1, ZERO, 2, 2, NEGATIVE, 1}, {1, MAX, 0, MAX, 1, -1, ZERO, 2, 2, NEGATIVE, 1}};

// X / Y = Z (truncating) with Z fixed at 0: |X| < |Y|, so for Y above 0
// X + 1 =< Y and -X + 1 =< Y, for Y below 0 Y =< X - 1 and Y =< -X - 1.
constexpr bound_relation TRUNCATED_QUOTIENT_ZERO[] = {
      {1, MIN, 0, MIN, 1, 1, ZERO, 2, 2, POSITIVE, 1}, {1, MIN, 0, MAX, -1, 1, ZERO, 2, 2, POSITIVE, 1},
      {0, MAX, 1, MAX, 1, -1, ZERO, 2, 2, POSITIVE, 1}, {0, MIN, 1, MAX, -1, 1, ZERO, 2, 2, POSITIVE, 1},
      {1, MAX, 0, MAX, 1, -1, ZERO, 2, 2, NEGATIVE, 1}, {1, MAX, 0, MIN, -1, -1, ZERO, 2, 2, NEGATIVE, 1},
      {0, MAX, 1, MIN, -1, -1, ZERO, 2, 2, NEGATIVE, 1}, {0, MIN, 1, MIN, 1, 1, ZERO, 2, 2, NEGATIVE, 1}};

// The relations of several lists, one after another.
template <size_t N>
struct joined_relations {
  bound_relation relations[N];
};
template <size_t... Ns>
constexpr joined_relations<(Ns + ...)> join(const bound_relation (&... lists)[Ns]) {
  joined_relations<(Ns + ...)> all{};
  size_t k = 0;
  ((std::copy(lists, lists + Ns, all.relations + k), k += Ns), ...);
  return all;
}
// X div Y = Z with Z at most -2: X / Y < -1, so X < -Y for Y above 0 (X =<
// -Y - 1), X > -Y below (X >= -Y + 1).
constexpr bound_relation FLOOR_QUOTIENT_BELOW_MINUS_ONE[] = {
      {0, MAX, 1, MIN, -1, -1, AT_MOST_MINUS_TWO, 2, 2, POSITIVE, 1},
      {1, MAX, 0, MIN, -1, -1, AT_MOST_MINUS_TWO, 2, 2, POSITIVE, 1},
      {0, MIN, 1, MAX, -1, 1, AT_MOST_MINUS_TWO, 2, 2, NEGATIVE, 1},
      {1, MIN, 0, MAX, -1, 1, AT_MOST_MINUS_TWO, 2, 2, NEGATIVE, 1}};

constexpr auto TRUNCATED_DIVISION =
    join(DIVISION_RELATIONS, QUOTIENT_POSITIVE, TRUNCATED_QUOTIENT_NEGATIVE, TRUNCATED_QUOTIENT_ZERO);
constexpr auto FLOOR_DIVISION =
    join(DIVISION_RELATIONS, QUOTIENT_POSITIVE, FLOOR_QUOTIENT_MINUS_ONE, QUOTIENT_ZERO, FLOOR_QUOTIENT_BELOW_MINUS_ONE);

// X * Y = Z with one factor fixed at 1: Z = the other; at -1: Z = -the
// other (the product's bounds are then exact both ways). And bounds of a
// factor from 0 up and the product where the other factor's bound nearer
// 0 is 1 or -1.
constexpr bound_relation PRODUCT_RELATIONS[] = {
      {2, MAX, 0, MAX, 1, 0, UNIT, 1, 1}, {2, MIN, 0, MIN, 1, 0, UNIT, 1, 1},
      {0, MAX, 2, MAX, 1, 0, UNIT, 1, 1}, {0, MIN, 2, MIN, 1, 0, UNIT, 1, 1},
      {2, MAX, 0, MIN, -1, 0, NEGATIVE_UNIT, 1, 1}, {2, MIN, 0, MAX, -1, 0, NEGATIVE_UNIT, 1, 1},
      {0, MAX, 2, MIN, -1, 0, NEGATIVE_UNIT, 1, 1}, {0, MIN, 2, MAX, -1, 0, NEGATIVE_UNIT, 1, 1},
      {2, MAX, 1, MAX, 1, 0, UNIT, 0, 0}, {2, MIN, 1, MIN, 1, 0, UNIT, 0, 0},
      {1, MAX, 2, MAX, 1, 0, UNIT, 0, 0}, {1, MIN, 2, MIN, 1, 0, UNIT, 0, 0},
      {2, MAX, 1, MIN, -1, 0, NEGATIVE_UNIT, 0, 0}, {2, MIN, 1, MAX, -1, 0, NEGATIVE_UNIT, 0, 0},
      {1, MAX, 2, MIN, -1, 0, NEGATIVE_UNIT, 0, 0}, {1, MIN, 2, MAX, -1, 0, NEGATIVE_UNIT, 0, 0},
      // One factor from 0 up, the other at least 1 with its minimum 1: the
      // product is at least the first, and its minimum is the first's;
      // the other at most -1 with its maximum -1: the product is at most
      // -the first.
      {2, MIN, 0, MIN, 1, 0, MIN_ONE, 1, 1, NONNEGATIVE, 0}, {0, MAX, 2, MAX, 1, 0, MIN_ONE, 1, 1, NONNEGATIVE, 0},
      {2, MIN, 1, MIN, 1, 0, MIN_ONE, 0, 0, NONNEGATIVE, 1}, {1, MAX, 2, MAX, 1, 0, MIN_ONE, 0, 0, NONNEGATIVE, 1},
      {2, MAX, 0, MIN, -1, 0, MAX_MINUS_ONE, 1, 1, NONNEGATIVE, 0},
      {0, MAX, 2, MIN, -1, 0, MAX_MINUS_ONE, 1, 1, NONNEGATIVE, 0},
      {2, MAX, 1, MIN, -1, 0, MAX_MINUS_ONE, 0, 0, NONNEGATIVE, 1},
      {1, MAX, 2, MIN, -1, 0, MAX_MINUS_ONE, 0, 0, NONNEGATIVE, 1},
      // The same with the first factor from 0 down: beside a factor whose
      // minimum is 1 the product is at most the first, its maximum the
      // first's; beside one whose maximum is -1 it is at least -the first.
      {2, MAX, 0, MAX, 1, 0, MIN_ONE, 1, 1, NONPOSITIVE, 0}, {0, MIN, 2, MIN, 1, 0, MIN_ONE, 1, 1, NONPOSITIVE, 0},
      {2, MAX, 1, MAX, 1, 0, MIN_ONE, 0, 0, NONPOSITIVE, 1}, {1, MIN, 2, MIN, 1, 0, MIN_ONE, 0, 0, NONPOSITIVE, 1},
      {2, MIN, 0, MAX, -1, 0, MAX_MINUS_ONE, 1, 1, NONPOSITIVE, 0},
      {0, MIN, 2, MAX, -1, 0, MAX_MINUS_ONE, 1, 1, NONPOSITIVE, 0},
      {2, MIN, 1, MAX, -1, 0, MAX_MINUS_ONE, 0, 0, NONPOSITIVE, 1},
      {1, MIN, 2, MAX, -1, 0, MAX_MINUS_ONE, 0, 0, NONPOSITIVE, 1},
      // One factor in 0..1: the product is 0 or the other, so its maximum
      // is the other's from 0 up, its minimum the other's from 0 down; in
      // -1..0 the same negated.
      {2, MAX, 0, MAX, 1, 0, MAX_ONE, 1, 1, MAX_NONNEGATIVE, 0},
      {2, MIN, 0, MIN, 1, 0, MAX_ONE, 1, 1, MIN_NONPOSITIVE, 0},
      {2, MAX, 1, MAX, 1, 0, MAX_ONE, 0, 0, MAX_NONNEGATIVE, 1},
      {2, MIN, 1, MIN, 1, 0, MAX_ONE, 0, 0, MIN_NONPOSITIVE, 1},
      {2, MAX, 0, MIN, -1, 0, MIN_MINUS_ONE, 1, 1, MIN_NONPOSITIVE, 0},
      {2, MIN, 0, MAX, -1, 0, MIN_MINUS_ONE, 1, 1, MAX_NONNEGATIVE, 0},
      {2, MAX, 1, MIN, -1, 0, MIN_MINUS_ONE, 0, 0, MIN_NONPOSITIVE, 1},
      {2, MIN, 1, MAX, -1, 0, MIN_MINUS_ONE, 0, 0, MAX_NONNEGATIVE, 1}};

// X ^ Y = Z with the exponent fixed at 1: Z = X, the power's bounds exact
// both ways. And a base from 0 up beside an exponent whose minimum is 1:
// X^Y >= X (0 and 1 stay, a larger base grows), the power's minimum is the
// base's (X^1) and the base's maximum at most the power's. From 0 down
// with every exponent odd, X^Y =< X: the power's maximum is the base's,
// the base's minimum at least the power's.
constexpr bound_relation POWER_RELATIONS[] = {
      {2, MAX, 0, MAX, 1, 0, UNIT, 1, 1}, {2, MIN, 0, MIN, 1, 0, UNIT, 1, 1},
      {0, MAX, 2, MAX, 1, 0, UNIT, 1, 1}, {0, MIN, 2, MIN, 1, 0, UNIT, 1, 1},
      {2, MIN, 0, MIN, 1, 0, MIN_ONE, 1, 1, NONNEGATIVE, 0}, {0, MAX, 2, MAX, 1, 0, MIN_ONE, 1, 1, NONNEGATIVE, 0},
      {2, MAX, 0, MAX, 1, 0, ODD_MIN_ONE, 1, 1, NONPOSITIVE, 0},
      {0, MIN, 2, MIN, 1, 0, ODD_MIN_ONE, 1, 1, NONPOSITIVE, 0}};

// The constraints whose writes the relations explain, by goal name.
struct relation_table {
  int8_t name;  // of the watch's names
  bool indexical;  // a library indexical, else a propagator
  const bound_relation* relations;
  int count;
};
template <int N>
constexpr relation_table table(int8_t name, bool indexical, const bound_relation (&relations)[N]) {
  return relation_table{name, indexical, relations, N};
}
constexpr relation_table RELATIONS[] = {
    table(MAX_GOAL, true, MAX_RELATIONS), table(MIN_GOAL, true, MIN_RELATIONS),
    table(ABS_GOAL, false, ABS_RELATIONS),  table(MOD_GOAL, false, MOD_RELATIONS),
    table(REM_GOAL, false, REM_RELATIONS), table(DIVIDE_GOAL, false, TRUNCATED_DIVISION.relations),
    table(DIV_GOAL, false, FLOOR_DIVISION.relations), table(TIMES_GOAL, false, PRODUCT_RELATIONS),
    table(POWER_GOAL, false, POWER_RELATIONS),
};
constexpr int ARGUMENTS = 3;

// The table of the constraint of goal (of an indexical or a propagator),
// or none.
const relation_table* table_of(const lv_foreign_env* env, bool indexical, lv_term goal) {
  const unsigned arity = fd_functor_arity(fd_functor_of(goal));
  for (const relation_table& c : RELATIONS)
    if (c.indexical == indexical && fd_functor_of(goal) == fd_functor(name_of(env, c.name), arity)) return &c;
  return nullptr;
}

// An argument's bounds as numbers (finite: whether each is a small
// integer), and whether every value of its domain is odd (read for a
// variable that is not written, else false).
struct argument_bounds {
  int64_t bound[2];
  bool finite[2];
  bool odd;
};

void bounds_of(lv_term lo, lv_term hi, argument_bounds* b) {
  b->finite[MIN] = fd_is_small(lo);
  b->finite[MAX] = fd_is_small(hi);
  b->bound[MIN] = b->finite[MIN] ? fd_small_value(lo) : 0;
  b->bound[MAX] = b->finite[MAX] ? fd_small_value(hi) : 0;
  b->odd = b->finite[MIN] && b->finite[MAX] && b->bound[MIN] == b->bound[MAX] && (b->bound[MIN] & 1) != 0;
}

// Whether every value of a domain is odd: each of its intervals one odd
// value (a domain of more than a few such is not looked through).
bool odd_values(lv_term d) {
  if (!fd_is_struct(d)) return fd_is_small(d) && (fd_small_value(d) & 1) != 0;
  int n = 0;
  for (lv_term set = fd_deref(fd_arg(d, 1)); set != FD_NIL; set = fdset_rest(set)) {
    const lv_term a = fdset_first_min(set);
    if (++n > 16 || !fd_is_small(a) || a != fdset_first_max(set) || (fd_small_value(a) & 1) == 0) return false;
  }
  return true;
}

bool condition_holds(int8_t condition, const argument_bounds& a, const argument_bounds& other) {
  switch (condition) {
    case ALWAYS: return true;
    case BELOW: return a.finite[MAX] && other.finite[MIN] && a.bound[MAX] < other.bound[MIN];
    case POSITIVE: return a.finite[MIN] && a.bound[MIN] > 0;
    case NONNEGATIVE: return a.finite[MIN] && a.bound[MIN] >= 0;
    case NONPOSITIVE: return a.finite[MAX] && a.bound[MAX] <= 0;
    case NEGATIVE: return a.finite[MAX] && a.bound[MAX] < 0;
    case UNIT: return a.finite[MIN] && a.finite[MAX] && a.bound[MIN] == 1 && a.bound[MAX] == 1;
    case NEGATIVE_UNIT: return a.finite[MIN] && a.finite[MAX] && a.bound[MIN] == -1 && a.bound[MAX] == -1;
    case AT_MOST_MINUS_TWO: return a.finite[MAX] && a.bound[MAX] <= -2;
    case DIVIDEND_INSIDE: {
      if (!other.finite[MIN] || !other.finite[MAX] || other.bound[MIN] != other.bound[MAX]) return false;
      const int64_t k = other.bound[MIN];
      return k > 0 ? a.finite[MAX] && a.bound[MAX] < -k : k < 0 && a.finite[MIN] && a.bound[MIN] > -k;
    }
    case MIN_AT_MOST: return a.finite[MIN] && other.finite[MIN] && a.bound[MIN] <= other.bound[MIN];
    case MAX_AT_LEAST: return a.finite[MAX] && other.finite[MAX] && a.bound[MAX] >= other.bound[MAX];
    case MAX_POSITIVE: return a.finite[MAX] && a.bound[MAX] >= 1;
    case MAX_NONNEGATIVE: return a.finite[MAX] && a.bound[MAX] >= 0;
    case MIN_NONPOSITIVE: return a.finite[MIN] && a.bound[MIN] <= 0;
    case MIN_NEGATIVE: return a.finite[MIN] && a.bound[MIN] <= -1;
    case ZERO: return a.finite[MIN] && a.finite[MAX] && a.bound[MIN] == 0 && a.bound[MAX] == 0;
    case MIN_ONE: return a.finite[MIN] && a.bound[MIN] == 1;
    case ODD_MIN_ONE: return a.finite[MIN] && a.bound[MIN] == 1 && a.odd;
    case MAX_MINUS_ONE: return a.finite[MAX] && a.bound[MAX] == -1;
    case MAX_ONE: return a.finite[MIN] && a.finite[MAX] && a.bound[MIN] >= 0 && a.bound[MAX] == 1;
    case MIN_MINUS_ONE: return a.finite[MIN] && a.finite[MAX] && a.bound[MAX] <= 0 && a.bound[MIN] == -1;
  }
  return false;
}

bool holds(const bound_relation& r, const argument_bounds* b) {
  if (r.plus >= 0) {
    const argument_bounds& k = b[r.plus];
    if (!k.finite[MIN] || !k.finite[MAX] || k.bound[MIN] != k.bound[MAX]) return false;
  }
  return condition_holds(r.condition, b[r.a], b[r.b]) && condition_holds(r.also, b[r.c], b[r.c]);
}

// A term's bounds before a write of var (before: lo..hi): the written
// variable's as they were, another's as they stand, an integer's its
// value; false for any other term or a variable with no domain.
bool bounds_before(const lv_foreign_env* env, lv_term x, lv_term var, lv_term lo, lv_term hi, argument_bounds* b) {
  if (fd_is_small(x)) {
    bounds_of(x, x, b);
  } else if (fd_is_ref(x) && x == var) {
    bounds_of(lo, hi, b);
  } else if (fd_is_ref(x)) {
    const lv_term a = fd_rt::get_attributes(env, x, fd_state(env)->module);
    if (a == 0) return false;
    // A partner of the written variable has moved with it: its bounds
    // before are the written one's, shifted.
    int64_t offset;
    const lv_term written = fd_is_ref(var) ? fd_rt::get_attributes(env, var, fd_state(env)->module) : 0;
    if (written != 0 && fd_coreferenced(fd_deref(written), fd_deref(a), &offset)) {
      bounds_of(fd_is_small(lo) ? fd_key_bound(fd_small_value(lo) + offset) : lo,
                fd_is_small(hi) ? fd_key_bound(fd_small_value(hi) + offset) : hi, b);
      return b->finite[MIN] == fd_is_small(lo) && b->finite[MAX] == fd_is_small(hi);
    }
    const lv_term d = fd_attribute_domain(fd_deref(a));
    bounds_of(domain_min(d), domain_max(d), b);
    b->odd = odd_values(d);
  } else {
    return false;
  }
  return true;
}

// The codes of the relations that explain a write of the attribute's
// bounds (before: lo..hi, after: its domain now): explain(side, value)
// gives the code for a bound that moved to value, 0 for none. The
// minimum's and the maximum's, 32 bits each; 0 when a moved bound lies
// past the small integers or has none.
template <typename Explain>
int64_t moved_bound_codes(lv_term attribute, lv_term lo, lv_term hi, Explain explain) {
  const lv_term d = fd_attribute_domain(attribute);
  const lv_term before[2] = {lo, hi}, now[2] = {domain_min(d), domain_max(d)};
  int64_t codes = 0;
  for (int8_t side : {MIN, MAX}) {
    if (now[side] == before[side]) continue;
    if (!fd_is_small(now[side])) return 0;
    const int64_t k = explain(side, fd_small_value(now[side]));
    if (k == 0) return 0;
    codes |= side == MIN ? k : k << 32;
  }
  return codes;
}

// A write by maximum(M, Xs) (goal maximum(M, [p(X, A), ...])), or its
// mirror minimum(M, Xs): the relations that give the written bound
// exactly, from the bounds before the write, for each bound that moved
// (as relations_of); 0 when a moved bound has none. For the maximum, of
// element i: M's minimum is at least Xi's (code 4i + 1), Xi's maximum at
// most M's (4i + 2); and where every other element's maximum lies below
// M's minimum (a condition that narrowing keeps), so that M is Xi, Xi's
// minimum at least M's (4i + 3) and M's maximum at most Xi's (4i + 4).
// Else M's maximum is at most the largest of the elements' maxima, Xi's
// (4i + 4 with EXTREME set): plan_jumps moves it on only where Xi's stays
// the largest all the way. The minimum's are these with minima and maxima
// exchanged.
int64_t extremum_relations(const lv_foreign_env* env, lv_term goal, bool maximum, lv_term attribute, lv_term lo,
                           lv_term hi) {
  const lv_term var = fd_deref(fd_arg(attribute, FD_ATTR_VAR));
  const int8_t up = maximum ? MIN : MAX, down = maximum ? MAX : MIN;
  argument_bounds m;
  if (!bounds_before(env, fd_deref(fd_arg(goal, 1)), var, lo, hi, &m)) return 0;
  // Elements whose bounds leave them short of M, and those that are not.
  auto short_of_m = [&](const argument_bounds& x) {
    if (!x.finite[down] || !m.finite[up]) return false;
    return maximum ? x.bound[MAX] < m.bound[MIN] : x.bound[MIN] > m.bound[MAX];
  };
  const lv_term elements = fd_deref(fd_arg(goal, 2));
  int64_t others = 0;
  // The elements' extreme bound on M's far side (the largest maximum).
  bool reach_finite = true;
  int64_t reach = maximum ? INT64_MIN : INT64_MAX;
  for (lv_term l = elements; fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    const lv_term p = fd_deref(fd_list_cells(l)[0]);
    argument_bounds x;
    if (!fd_is_compound_struct(p) || !bounds_before(env, fd_deref(fd_arg(p, 1)), var, lo, hi, &x)) return 0;
    if (!short_of_m(x)) others++;
    reach_finite = reach_finite && x.finite[down];
    reach = maximum ? std::max(reach, x.bound[down]) : std::min(reach, x.bound[down]);
  }
  return moved_bound_codes(attribute, lo, hi, [&](int8_t side, int64_t value) -> int64_t {
    int64_t k = 0, i = 0;
    for (lv_term l = elements; k == 0 && fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), i++) {
      const lv_term x = fd_deref(fd_arg(fd_deref(fd_list_cells(l)[0]), 1));
      argument_bounds b{};
      bounds_before(env, x, var, lo, hi, &b);  // as in the first pass
      const bool only = others - (short_of_m(b) ? 0 : 1) == 0;  // every other element short of M
      if (fd_deref(fd_arg(goal, 1)) == var && side == up && b.finite[up] && b.bound[up] == value) k = 4 * i + 1;
      else if (x == var && side == down && m.finite[down] && m.bound[down] == value) k = 4 * i + 2;
      else if (x == var && side == up && only && m.finite[up] && m.bound[up] == value) k = 4 * i + 3;
      else if (fd_deref(fd_arg(goal, 1)) == var && side == down && only && b.finite[down] && b.bound[down] == value)
        k = 4 * i + 4;
      else if (fd_deref(fd_arg(goal, 1)) == var && side == down && reach_finite && reach == value && b.finite[down] &&
               b.bound[down] == value)
        k = (4 * i + 4) | EXTREME;
    }
    return i >= EXTREME / 4 - 1 ? 0 : k;
  });
}

// A write by element_member(X, Xs) (goal element(X, [p(X1, A), ...])):
// the relations that give the written bound exactly, from the bounds
// before the write (as relations_of); 0 when a moved bound has none. X
// equals an element: its maximum is at most the elements' largest maximum,
// Xi's (code 4i + 4 with EXTREME set), its minimum at least their
// smallest minimum (the same code); plan_jumps moves it on only where
// Xi's stays the extreme all the way. Where every other element lies
// wholly below or above X (a condition narrowing keeps), X is Xi: X's
// bounds are Xi's (4i + 1) and Xi's are X's (4i + 3).
int64_t member_relations(const lv_foreign_env* env, lv_term goal, lv_term attribute, lv_term lo, lv_term hi) {
  const lv_term var = fd_deref(fd_arg(attribute, FD_ATTR_VAR));
  const lv_term x = fd_deref(fd_arg(goal, 1));
  argument_bounds m;
  if (!bounds_before(env, x, var, lo, hi, &m)) return 0;
  auto apart = [&](const argument_bounds& y) {
    return (y.finite[MAX] && m.finite[MIN] && y.bound[MAX] < m.bound[MIN]) ||
           (y.finite[MIN] && m.finite[MAX] && y.bound[MIN] > m.bound[MAX]);
  };
  const lv_term elements = fd_deref(fd_arg(goal, 2));
  // The elements' bounds before the write (at most 64 elements).
  constexpr int64_t MOST = 64;
  argument_bounds b[MOST];
  lv_term terms[MOST];
  int64_t count = 0, near = 0;
  for (lv_term l = elements; fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), count++) {
    const lv_term pair = fd_deref(fd_list_cells(l)[0]);
    if (count == MOST || !fd_is_compound_struct(pair)) return 0;
    terms[count] = fd_deref(fd_arg(pair, 1));
    if (!bounds_before(env, terms[count], var, lo, hi, &b[count])) return 0;
    if (!apart(b[count])) near++;
  }
  return moved_bound_codes(attribute, lo, hi, [&](int8_t side, int64_t value) {
    int64_t k = 0;
    if (x == var) {
      bool finite = true;
      int64_t extreme = side == MAX ? INT64_MIN : INT64_MAX;
      for (int64_t i = 0; i < count; i++) {
        finite = finite && b[i].finite[side];
        extreme = side == MAX ? std::max(extreme, b[i].bound[side]) : std::min(extreme, b[i].bound[side]);
      }
      for (int64_t i = 0; i < count && k == 0; i++) {
        if (near == 1 && !apart(b[i]) && b[i].finite[side] && b[i].bound[side] == value) k = 4 * i + 1;
        else if (finite && extreme == value && b[i].bound[side] == value) k = (4 * i + 4) | EXTREME;
      }
    } else {
      for (int64_t i = 0; i < count && k == 0; i++)
        if (terms[i] == var && near == 1 && !apart(b[i]) && m.finite[side] && m.bound[side] == value) k = 4 * i + 3;
    }
    return k;
  });
}

// A write by element(I, Xs, V) (goal element(I, [p(X1, A), ...], V)):
// where every element whose index is still one of I's values is one
// variable Xi (or a copy held equal to it), V is Xi, a condition that
// narrowing keeps (I's domain only shrinks). V's bounds are then Xi's
// (code 4i + 1) and each such element's bounds V's (4i + 3), from the
// bounds before the write (as relations_of); 0 when a moved bound has
// none, or for a write of I. Where the live elements are several
// variables, V's minimum is at least their smallest minimum, Xi's, and
// its maximum at most their largest maximum (4i + 4 with EXTREME set, as
// member_relations); no element's bound is written from V's then.
int64_t element_relations(const lv_foreign_env* env, lv_term goal, lv_term attribute, lv_term lo, lv_term hi) {
  const lv_term var = fd_deref(fd_arg(attribute, FD_ATTR_VAR));
  const lv_term index = fd_deref(fd_arg(goal, 1)), v = fd_deref(fd_arg(goal, 3));
  if (index == var) return 0;
  // I's values: a set, or the one value (indexes 0).
  fdset indexes = 0;
  lv_term only = index;
  if (!fd_is_small(index)) {
    const lv_term a = fd_is_ref(index) ? fd_rt::get_attributes(env, index, fd_state(env)->module) : 0;
    if (a == 0) return 0;
    const lv_term d = fd_attribute_domain(fd_deref(a));
    if (fd_is_struct(d)) indexes = fd_deref(fd_arg(d, 1));
    else only = d;
  }
  if (indexes == 0 && !fd_is_small(only)) return 0;
  auto live = [&](int64_t k) {
    return indexes == 0 ? fd_small_value(only) == k : fdset_member(fd_make_small(k), indexes) != 0;
  };
  // The first live element, and whether every live one is it.
  lv_term xi = 0, xi_attribute = 0;
  int64_t i = -1, k = 1;
  bool one = true;
  for (lv_term l = fd_deref(fd_arg(goal, 2)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), k++) {
    if (!live(k)) continue;
    const lv_term p = fd_deref(fd_list_cells(l)[0]);
    if (!fd_is_compound_struct(p) || k >= (int64_t{1} << 28)) return 0;
    const lv_term x = fd_deref(fd_arg(p, 1));
    if (!fd_is_ref(x)) {
      one = false;
      continue;
    }
    const lv_term a = fd_rt::get_attributes(env, x, fd_state(env)->module);
    if (a == 0) return 0;
    int64_t offset;
    if (xi == 0) {
      xi = x;
      xi_attribute = fd_deref(a);
      i = k - 1;
    } else if (x != xi && !(fd_coreferenced(xi_attribute, fd_deref(a), &offset) && offset == 0)) {
      one = false;
    }
  }
  if (!one) {
    if (v != var) return 0;
    // The live elements' bounds before the write, and V's bound as their
    // extreme.
    return moved_bound_codes(attribute, lo, hi, [&](int8_t side, int64_t value) -> int64_t {
      bool finite = true;
      int64_t extreme = side == MAX ? INT64_MIN : INT64_MAX, first = -1, j = 1;
      for (lv_term l = fd_deref(fd_arg(goal, 2)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), j++) {
        if (!live(j)) continue;
        argument_bounds b;
        if (!bounds_before(env, fd_deref(fd_arg(fd_deref(fd_list_cells(l)[0]), 1)), var, lo, hi, &b)) return 0;
        finite = finite && b.finite[side];
        if (side == MAX ? b.bound[MAX] > extreme : b.bound[MIN] < extreme) {
          extreme = b.bound[side];
          first = j - 1;
        }
      }
      return finite && first >= 0 && extreme == value ? (4 * first + 4) | EXTREME : 0;
    });
  }
  if (xi == 0) return 0;
  int64_t offset;
  const bool writes_xi = xi == var || (fd_coreferenced(xi_attribute, attribute, &offset) && offset == 0);
  if (v != var && !writes_xi) return 0;
  argument_bounds source;
  if (!bounds_before(env, v == var ? xi : v, var, lo, hi, &source)) return 0;
  return moved_bound_codes(attribute, lo, hi, [&](int8_t side, int64_t value) -> int64_t {
    if (!source.finite[side] || source.bound[side] != value) return 0;
    return v == var ? 4 * i + 1 : 4 * i + 3;
  });
}

// A write by all_equal_reif(Xs, B) with B at 1 (a condition narrowing
// keeps): every variable of Xs takes the values common to all, so a
// written bound is another variable's, Xj's (code 4j + 1), from the bounds
// before the write (as relations_of); 0 when a moved bound has none.
int64_t equal_relations(const lv_foreign_env* env, lv_term goal, lv_term attribute, lv_term lo, lv_term hi) {
  const lv_term var = fd_deref(fd_arg(attribute, FD_ATTR_VAR));
  argument_bounds b;
  if (fd_deref(fd_arg(goal, 2)) == var || !bounds_before(env, fd_deref(fd_arg(goal, 2)), var, lo, hi, &b) ||
      !b.finite[MIN] || b.bound[MIN] != 1 || b.bound[MAX] != 1)
    return 0;
  const lv_term xs = fd_deref(fd_arg(goal, 1));
  return moved_bound_codes(attribute, lo, hi, [&](int8_t side, int64_t value) -> int64_t {
    int64_t j = 0;
    for (lv_term l = xs; fd_is_list(l) && j < (int64_t{1} << 28); l = fd_deref(fd_list_cells(l)[1]), j++) {
      const lv_term x = fd_deref(fd_list_cells(l)[0]);
      argument_bounds o;
      if (x == var || !bounds_before(env, x, var, lo, hi, &o)) continue;
      if (o.finite[side] && o.bound[side] == value) return 4 * j + 1;
    }
    return 0;
  });
}

// The variables that stand for the written one (var, of the attribute):
// itself and its partners kept equal to it (at offset 0), from its list of
// partners, into partners (room for most); their number, 0 when they are
// more.
int partners_of(lv_term attribute, lv_term var, lv_term* partners, int most) {
  partners[0] = var;
  int count = 1;
  const lv_term list = fd_mutable_value(fd_struct_cells(attribute)[FD_ATTR_COREFERENCES]);
  bool own = false;
  int64_t key = 0;
  for (lv_term l = list; fd_is_list(l) && !own; l = fd_deref(fd_list_cells(l)[1])) {
    const lv_term entry = fd_deref(fd_list_cells(l)[0]);
    own = fd_deref(fd_arg(entry, 2)) == attribute;
    key = fd_small_value(fd_deref(fd_arg(entry, 1)));
  }
  for (lv_term l = list; own && fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    const lv_term entry = fd_deref(fd_list_cells(l)[0]);
    const lv_term a = fd_deref(fd_arg(entry, 2));
    if (a == attribute || fd_small_value(fd_deref(fd_arg(entry, 1))) != key) continue;
    if (count == most) return 0;
    partners[count++] = fd_deref(fd_arg(a, FD_ATTR_VAR));
  }
  return count;
}

// Two lists related through places: X i is the Y at place Pi (from 1).
// Ordered: besides, the Ys are the Xs ascending (sorting/3's lists, or the
// leading key column of keysorting/3's tuples); else only a fixed place
// relates an X and a Y (a further column of keysorting/3's tuples). Cells
// holds the n Xs, the n places and the n Ys; the bounds before the write of
// each are read once, when a walk first asks, so that a write is explained
// in time linear in the lists, and mostly by the first element looked at.
// explain(side, value) gives the code of the relation that gives the
// written bound exactly (as sorting_relations), 0 for none.
class place_relations {
 public:
  place_relations(const lv_foreign_env* env, lv_term var, lv_term lo, lv_term hi, const lv_term* partners,
                  int partner_count, int64_t n)
      : env_(env), var_(var), lo_(lo), hi_(hi), partners_(partners), partner_count_(partner_count), n_(n),
        bytes_(static_cast<size_t>(3 * n) * (sizeof(lv_term) + sizeof(element))) {
    cells_ = static_cast<lv_term*>(fd_rt::checkalloc(env, bytes_, 1));
    elements_ = reinterpret_cast<element*>(cells_ + 3 * n);
  }
  ~place_relations() { fd_rt::checkdealloc(env_, cells_, bytes_, 1); }
  place_relations(const place_relations&) = delete;
  place_relations& operator=(const place_relations&) = delete;

  // Cell c (X i at i, Pi at n + i, Y k at 2n + k), before explain reads it.
  void set(int64_t c, lv_term t) {
    cells_[c] = t;
    elements_[c].read = false;
  }
  // Whether an X or a Y stands for the written variable.
  bool is_written(int64_t c) const {
    return fd_is_ref(cells_[c]) &&
           std::find(partners_, partners_ + partner_count_, cells_[c]) != partners_ + partner_count_;
  }
  bool any_written() const {
    for (int64_t c = 0; c < 3 * n_; c++)
      if ((c < n_ || c >= 2 * n_) && is_written(c)) return true;
    return false;
  }

  int64_t explain(bool ordered, int8_t side, int64_t value) {
    const int64_t n = n_;
    int64_t bound, place;
    // Each walk over the Ys goes out from the written one's place (a Y's
    // bound is mostly its neighbour's, an X's that of the Y at its place's
    // bound), and stops at the first that gives the bound.
    for (int64_t k = 0; k < n; k++) {
      if (!is_written(2 * n + k)) continue;
      if (ordered && side == MIN) {
        for (int64_t q = k - 1; q >= 0; q--)
          if (source(2 * n + q, side, &bound) && bound == value) return 8 * q + 1;
      } else if (ordered) {
        for (int64_t q = k + 1; q < n; q++)
          if (source(2 * n + q, side, &bound) && bound == value) return 8 * q + 1;
      }
      for (int64_t i = 0; i < n; i++)
        if (fixed_place(i, &place) && place == k && source(i, side, &bound) && bound == value) return 8 * i + 2;
      if (!ordered) continue;
      // X i is the Y at its place, and the Ys ascend: Y k is at most X i
      // where Pi's minimum is past k, at least X i where Pi's maximum is
      // before it (as narrowing keeps).
      for (int64_t i = 0; i < n; i++) {
        const element& p = read(n + i);
        if (!p.known || !p.b.finite[side == MIN ? MAX : MIN]) continue;
        const bool reaches = side == MIN ? p.b.bound[MAX] - 1 <= k : p.b.bound[MIN] - 1 >= k;
        if (reaches && source(i, side, &bound) && bound == value) return 8 * i + 4;
      }
      // Y k is the Xs' (k + 1)-th smallest: at least an X that stands at n
      // - k of the Xs' places, at most one that stands at k + 1 of them.
      for (int64_t i = 0; i < n; i++) {
        if (!source(i, side, &bound) || bound != value) continue;
        int64_t same = 0;
        for (int64_t j = 0; j < n; j++) same += cells_[j] == cells_[i];
        if (same >= (side == MIN ? n - k : k + 1)) return 8 * i + 5;
      }
    }
    for (int64_t i = 0; i < n; i++) {
      if (!is_written(i)) continue;
      if (!ordered) {
        if (fixed_place(i, &place) && place >= 0 && place < n && source(2 * n + place, side, &bound) &&
            bound == value)
          return 8 * place + 6;
        continue;
      }
      const element& p = read(n + i);
      if (!p.known || !p.b.finite[side]) continue;
      if (side == MIN) {
        for (int64_t q = std::min<int64_t>(p.b.bound[MIN], n) - 1; q >= 0; q--)
          if (source(2 * n + q, side, &bound) && bound == value) return 8 * q + 3;
      } else {
        for (int64_t q = std::max<int64_t>(p.b.bound[MAX] - 1, 0); q < n; q++)
          if (source(2 * n + q, side, &bound) && bound == value) return 8 * q + 3;
      }
    }
    return 0;
  }

 private:
  struct element {
    argument_bounds b;
    bool read, known;
  };
  const element& read(int64_t c) {
    element& e = elements_[c];
    if (e.read) return e;
    e.read = true;
    e.known = bounds_before(env_, cells_[c], var_, lo_, hi_, &e.b);
    return e;
  }
  // The bound on side of an X or Y before the write; false where it is
  // infinite, not known, or the written variable's own.
  bool source(int64_t c, int8_t side, int64_t* bound) {
    if (is_written(c)) return false;
    const element& e = read(c);
    if (!e.known || !e.b.finite[side]) return false;
    *bound = e.b.bound[side];
    return true;
  }
  bool fixed_place(int64_t i, int64_t* place) {
    const element& e = read(n_ + i);
    if (!e.known || !e.b.finite[MIN] || !e.b.finite[MAX] || e.b.bound[MIN] != e.b.bound[MAX]) return false;
    *place = e.b.bound[MIN] - 1;
    return true;
  }

  const lv_foreign_env* env_;
  lv_term var_, lo_, hi_;
  const lv_term* partners_;
  int partner_count_;
  int64_t n_;
  size_t bytes_;
  lv_term* cells_;
  element* elements_;
};

constexpr int PARTNERS = 8;

// A write by sorting(Xs, Ps, Ys) (Ys the Xs ascending, X i the Ys at place
// Pi): the relations that give the written bound exactly, from the bounds
// before the write, for each bound that moved (as relations_of); 0 when a
// moved bound has none. Of the variable at place k of Ys: its minimum is
// at least the minimum of a Y before it (code 8q + 1, q that Y's place),
// its maximum at most the maximum of one after it; where Pi is fixed at k,
// Y k is X i (8i + 2); it is at least X i where Pi's maximum is before k,
// at most X i where Pi's minimum is past it (8i + 4); and at least (at
// most) X i where X i's variable stands at n - k (k + 1) of the Xs' places
// (8i + 5: the Ys are the Xs in order). Of X i: its minimum is at least
// the minimum of a Y at a place up to Pi's minimum (8q + 3), its maximum
// at most the maximum of one from Pi's maximum on. Each holds wherever the
// bounds lie, or under a condition that narrowing keeps. The propagator
// holds a variable in two of the lists as two kept equal (coreferenced):
// either stands for it. A place's write has no relation.
int64_t sorting_relations(const lv_foreign_env* env, lv_term goal, lv_term attribute, lv_term lo, lv_term hi) {
  const lv_term var = fd_deref(fd_arg(attribute, FD_ATTR_VAR));
  lv_term lists[3];
  int64_t n = -1;
  for (unsigned k = 0; k < 3; k++) {
    lists[k] = fd_deref(fd_arg(goal, k + 1));
    const int64_t m = fd_proper_length(lists[k]);
    if (m < 0 || (n >= 0 && m != n)) return 0;
    n = m;
  }
  // A run of the propagator writes up to 2n variables a round, which the
  // ring compares up to half its size: beyond SORTING_MOST items no cycle
  // through it is seen, and the watch leaves sorting/3 unexplained.
  if (n < 2 || n > SORTING_MOST) return 0;
  lv_term partners[PARTNERS];
  const int partner_count = partners_of(attribute, var, partners, PARTNERS);
  if (partner_count == 0) return 0;
  place_relations r(env, var, lo, hi, partners, partner_count, n);
  for (unsigned k = 0; k < 3; k++) {
    lv_term list = lists[k];
    for (int64_t i = 0; i < n; i++, list = fd_deref(fd_list_cells(list)[1]))
      r.set(k * n + i, fd_deref(fd_list_cells(list)[0]));
  }
  return moved_bound_codes(attribute, lo, hi,
                           [&](int8_t side, int64_t value) -> int64_t { return r.explain(true, side, value); });
}

// A write by keysorting(Xs, Ys, [keys(K), permutation(Ps)]) (Ys the tuples
// of Xs in order of their first K elements, tuple i the Ys' tuple at place
// Pi): as sorting/3's, with the relations of each column of the tuples
// that holds the written variable, each code shifted by the column. The
// first column, a key (K at least 1), ascends in Ys: every relation of
// sorting/3 holds there. In any other column only a fixed place relates
// two elements: the Ys' one at place k is the one of tuple i where Pi is
// fixed at k (8i + 2), and that one the Ys' (8k + 6).
int64_t keysorting_relations(const lv_foreign_env* env, lv_term goal, lv_term attribute, lv_term lo, lv_term hi) {
  const lv_term var = fd_deref(fd_arg(attribute, FD_ATTR_VAR));
  const lv_term xs = fd_deref(fd_arg(goal, 1)), ys = fd_deref(fd_arg(goal, 2));
  lv_term ps = 0;
  int64_t keys = -1;
  for (lv_term l = fd_deref(fd_arg(goal, 3)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    const lv_term o = fd_deref(fd_list_cells(l)[0]);
    if (!fd_is_compound_struct(o) || fd_functor_arity(fd_functor_of(o)) != 1) return 0;
    const lv_term a = fd_deref(fd_arg(o, 1));
    if (fd_is_small(a)) keys = fd_small_value(a);
    else ps = a;
  }
  const int64_t n = fd_proper_length(xs);
  if (ps == 0 || keys < 0 || n < 2 || fd_proper_length(ys) != n || fd_proper_length(ps) != n) return 0;
  const int64_t width = fd_proper_length(fd_deref(fd_list_cells(xs)[0]));
  // A run writes up to 2n tuples of width elements a round (as sorting/3's).
  if (width < 1 || n * width > SORTING_MOST) return 0;
  lv_term partners[PARTNERS];
  const int partner_count = partners_of(attribute, var, partners, PARTNERS);
  if (partner_count == 0) return 0;
  place_relations r(env, var, lo, hi, partners, partner_count, n);
  {
    lv_term l = ps;
    for (int64_t i = 0; i < n; i++, l = fd_deref(fd_list_cells(l)[1])) r.set(n + i, fd_deref(fd_list_cells(l)[0]));
  }
  // The rest of each tuple, from the column on: the Xs' then the Ys'.
  const size_t bytes = static_cast<size_t>(2 * n) * sizeof(lv_term);
  auto* rest = static_cast<lv_term*>(fd_rt::checkalloc(env, bytes, 1));
  bool tuples = true;
  for (int64_t k = 0; k < 2; k++) {
    lv_term l = k == 0 ? xs : ys;
    for (int64_t i = 0; i < n; i++, l = fd_deref(fd_list_cells(l)[1])) {
      rest[k * n + i] = fd_deref(fd_list_cells(l)[0]);
      tuples = tuples && fd_proper_length(rest[k * n + i]) == width;
    }
  }
  int64_t codes = 0;
  for (int64_t column = 0; tuples && column < width && codes == 0; column++) {
    for (int64_t t = 0; t < 2 * n; t++) {
      r.set(t < n ? t : n + t, fd_deref(fd_list_cells(rest[t])[0]));
      rest[t] = fd_deref(fd_list_cells(rest[t])[1]);
    }
    if (!r.any_written()) continue;
    const bool ordered = column == 0 && keys >= 1;
    codes = moved_bound_codes(attribute, lo, hi, [&](int8_t side, int64_t value) -> int64_t {
      const int64_t code = r.explain(ordered, side, value);
      return code == 0 ? 0 : code + (column << 16);
    });
  }
  fd_rt::checkdealloc(env, rest, bytes, 1);
  return codes;
}

// A write by if_then_else(C, T, E, R): with C open, R lies within T's and
// E's domains together, so its minimum is at least the smaller of theirs,
// its maximum at most the larger (code 4i + 4 with EXTREME set, T's i 0,
// E's 1, as member_relations); with C fixed (a condition narrowing keeps)
// R is the branch C picks, R's bounds the branch's (code 1) and the
// branch's R's (code 3), from the bounds before the write (as
// relations_of); 0 when a moved bound has none.
int64_t choice_relations(const lv_foreign_env* env, lv_term goal, lv_term attribute, lv_term lo, lv_term hi) {
  const lv_term var = fd_deref(fd_arg(attribute, FD_ATTR_VAR));
  const lv_term r = fd_deref(fd_arg(goal, 4));
  argument_bounds c, branch[2];
  if (!bounds_before(env, fd_deref(fd_arg(goal, 1)), var, lo, hi, &c) || fd_deref(fd_arg(goal, 1)) == var) return 0;
  for (int k = 0; k < 2; k++)
    if (!bounds_before(env, fd_deref(fd_arg(goal, k + 2)), var, lo, hi, &branch[k])) return 0;
  if (!c.finite[MIN] || !c.finite[MAX]) return 0;
  const bool open = c.bound[MIN] != c.bound[MAX];
  const int picked = c.bound[MIN] == 1 ? 0 : 1;
  argument_bounds rb;
  if (!bounds_before(env, r, var, lo, hi, &rb)) return 0;
  return moved_bound_codes(attribute, lo, hi, [&](int8_t side, int64_t value) -> int64_t {
    if (r == var && open) {
      const argument_bounds& t = branch[0];
      const argument_bounds& e = branch[1];
      if (!t.finite[side] || !e.finite[side]) return 0;
      const bool first = side == MIN ? t.bound[MIN] <= e.bound[MIN] : t.bound[MAX] >= e.bound[MAX];
      const argument_bounds& x = first ? t : e;
      return x.bound[side] == value ? (4 * (first ? 0 : 1) + 4) | EXTREME : 0;
    }
    if (open) return 0;
    if (r == var) return branch[picked].finite[side] && branch[picked].bound[side] == value ? 1 : 0;
    if (fd_deref(fd_arg(goal, picked + 2)) != var) return 0;
    return rb.finite[side] && rb.bound[side] == value ? 3 : 0;
  });
}

// The relation of the table (its index + 1) that gives the written bound
// (side) of argument target the value written, from the bounds before
// the write; 0 when none does.
int64_t relation_for(const relation_table& t, const argument_bounds* b, const bool* written, int8_t side,
                     lv_term value) {
  if (!fd_is_small(value)) return 0;
  for (int k = 1; k <= t.count; k++) {
    const bound_relation& r = t.relations[k - 1];
    if (!written[r.target] || r.target_side != side || !holds(r, b)) continue;
    const argument_bounds& s = b[r.source];
    if (!s.finite[r.source_side]) continue;
    const __int128 constant = r.constant + (r.plus >= 0 ? static_cast<__int128>(r.plus_sign) * b[r.plus].bound[MIN] : 0);
    if (static_cast<__int128>(r.sign) * s.bound[r.source_side] + constant == fd_small_value(value)) return k;
  }
  return 0;
}

// Whether an indexical is one of the library's definitions, which the
// watch knows by their goals' names (a user's of the same name is not).
bool library_indexical(lv_term item) {
  return fd_library_definition(static_cast<const fd_definition*>(fd_term_pointer(fd_deref(fd_arg(item, 1)))));
}

// The truth an indexical acts on: 1 where it holds its goal's constraint
// (posted with the Boolean 1, or of the constraint's chain of a
// reification whose Boolean is now 1), 0 where it holds the negation
// (posted with the Boolean 0, or the other chain and the Boolean now 0),
// -1 where it is conditional on an open Boolean or checks it. A Boolean
// whose domain is one value (set to it, and propagating before the
// binding stands) counts as that value.
int acting_truth(const lv_foreign_env* env, lv_term item) {
  lv_term b = fd_deref(fd_arg(item, 5));
  if (fd_is_ref(b)) {
    const lv_term a = fd_rt::get_attributes(env, b, fd_state(env)->module);
    if (a != 0) b = fd_attribute_domain(fd_deref(a));
  }
  const int value = b == fd_make_small(1) ? 1 : b == fd_make_small(0) ? 0 : -1;
  switch (fd_item_flags(item) & CONDITIONAL) {
    case 0: return value;
    case CONSTRAINT_CHAIN: return value == 1 ? 1 : -1;
    case NEGATION_CHAIN: return value == 0 ? 0 : -1;
  }
  return -1;
}

// The goal of an item whose writes the relations may explain: a posted
// propagator's, or an indexical's that holds its goal's constraint
// (*indexical: which); 0 for any other item.
lv_term unconditional_goal(const lv_foreign_env* env, lv_term item, bool* indexical) {
  if (!fd_is_struct(item)) return 0;
  const lv_term f = fd_functor_of(item);
  *indexical = f == fd_functor(FD_ATOM_INDEXICAL, 8);
  if (!*indexical && f != fd_functor(FD_ATOM_GLOBAL, 6)) return 0;
  if (*indexical && (!library_indexical(item) || acting_truth(env, item) != 1)) return 0;
  const lv_term goal = fd_deref(fd_arg(item, 2));
  return fd_is_compound_struct(goal) ? goal : 0;
}

// The goal of an item of a constraint of the relations' tables (as
// unconditional_goal), and its table (*t); 0 for any other item.
lv_term table_goal(const lv_foreign_env* env, lv_term item, const relation_table** t) {
  bool indexical;
  const lv_term goal = unconditional_goal(env, item, &indexical);
  if (goal == 0) return 0;
  const relation_table* found = table_of(env, indexical, goal);
  if (t != nullptr) *t = found;
  return found == nullptr ? 0 : goal;
}

// Whether the item is the propagator of X * X = Y, whose writes of Y from
// X's bounds move by steps that grow round after round (Y's minimum is the
// square of X's): compared as loose writes, so that the cycle beside a
// square it feeds nothing back to is found.
bool square(const lv_foreign_env* env, lv_term item) {
  bool indexical;
  const lv_term goal = unconditional_goal(env, item, &indexical);
  return goal != 0 && !indexical && fd_functor_of(goal) == fd_functor(name_of(env, SQUARE_GOAL), 2);
}

// Relation codes of abs(X) = Y beyond its table's: Y's minimum is the
// least magnitude of X's values, X's domain two intervals around 0 (inner
// edges A < 0 < B): B where B =< -A, -A where -A =< B.
constexpr int64_t ABS_FROM_HIGH = 32, ABS_FROM_LOW = 33;

int64_t abs_edge_relation(const lv_foreign_env* env, lv_term x, lv_term attribute, lv_term value) {
  int64_t a, b;
  if (!fd_is_small(value) || !edges_of(env, x, attribute, &a, &b) || a >= 0 || b <= 0) return 0;
  const int64_t v = fd_small_value(value);
  if (v == b && b <= -a) return ABS_FROM_HIGH;
  if (v == -a && -a <= b) return ABS_FROM_LOW;
  return 0;
}

// The relations that give a write of the inner edges of a domain of two
// intervals (the written variable's edges now: low, high): the low edge's
// and the high one's, 32 bits each, for each edge that moved from before;
// 0 when the item is none of these or a moved edge has none. abs(X) = Y
// writes X's edges as -Y's minimum and Y's minimum (X's values are Y's
// and their negations, Y's minimum above 0); X + Y = C writes X's as C less
// Y's high edge and C less its low one; X = Y + C writes X's as Y's plus
// C, and Y's as X's less C; X rem Y = Z writes Y's as -(M + 1) and M + 1,
// M the least magnitude of Z's values, Z's domain above or below 0 (|Y| >
// |Z|, a condition narrowing keeps); min(X, Y) = Z and max(X, Y) = Z write
// Z's as X's where Y has no value in X's hole (a condition narrowing
// keeps: Y's domain only shrinks, X's hole only widens), or as Y's where X
// has none in Y's, and X's (Y's) as Z's where the other argument has no
// value in or below Z's low interval (max: in or above its high one; a
// condition narrowing keeps: that bound moves only away from the hole,
// which only widens); X / Y = Z and X div Y = Z with Z's minimum at least 1
// (a condition narrowing keeps) write X's as that minimum times Y's values
// nearest 0 below and above it, with Z's maximum at most -1 as that
// maximum (plus 1 rounding down, and 1 further out) times Y's values
// nearest 0 above and below it (code QUOTIENT_EDGES; Y must stay where it
// is, divisor_stays). (Each holds where the other's domain has two
// intervals, or Z's one sign, and the written one has two after.)
constexpr int64_t QUOTIENT_EDGES = 8;

int64_t edge_relations_of(const lv_foreign_env* env, lv_term item, lv_term attribute, int64_t low_before,
                          int64_t high_before, int64_t low, int64_t high) {
  bool indexical;
  const lv_term goal = unconditional_goal(env, item, &indexical);
  if (goal == 0) return 0;
  const lv_term var = fd_deref(fd_arg(attribute, FD_ATTR_VAR));
  // The edges the relation gives, and its code.
  __int128 want_low, want_high;
  int64_t code;
  if (!indexical && fd_functor_of(goal) == fd_functor(name_of(env, ABS_GOAL), 2)) {
    if (fd_deref(fd_arg(goal, 1)) != var || fd_deref(fd_arg(goal, 2)) == var) return 0;
    argument_bounds y;
    if (!bounds_before(env, fd_deref(fd_arg(goal, 2)), var, FD_INF, FD_SUP, &y) || !y.finite[MIN] ||
        y.bound[MIN] <= 0)
      return 0;
    want_low = -static_cast<__int128>(y.bound[MIN]);
    want_high = y.bound[MIN];
    code = 1;
  } else if (!indexical && fd_functor_of(goal) == fd_functor(name_of(env, REM_GOAL), 3)) {
    if (fd_deref(fd_arg(goal, 2)) != var || fd_deref(fd_arg(goal, 3)) == var) return 0;
    argument_bounds z;
    if (!bounds_before(env, fd_deref(fd_arg(goal, 3)), var, FD_INF, FD_SUP, &z)) return 0;
    if (z.finite[MIN] && z.bound[MIN] > 0) {
      want_low = -static_cast<__int128>(z.bound[MIN]) - 1;
      want_high = static_cast<__int128>(z.bound[MIN]) + 1;
      code = 4;
    } else if (z.finite[MAX] && z.bound[MAX] < 0) {
      want_low = static_cast<__int128>(z.bound[MAX]) - 1;
      want_high = -static_cast<__int128>(z.bound[MAX]) + 1;
      code = 5;
    } else {
      return 0;
    }
  } else if (indexical && fd_functor_arity(fd_functor_of(goal)) == 3 &&
             (fd_functor_of(goal) == fd_functor(name_of(env, SUM_EQUAL), 3) ||
              fd_functor_of(goal) == fd_functor(name_of(env, SHIFT_EQUAL), 3))) {
    const bool sum = fd_functor_of(goal) == fd_functor(name_of(env, SUM_EQUAL), 3);
    const lv_term x = fd_deref(fd_arg(goal, 1)), y = fd_deref(fd_arg(goal, 2)), c = fd_deref(fd_arg(goal, 3));
    if (!fd_is_small(c) || (x == var) == (y == var)) return 0;
    int64_t a, b;
    if (!edges_of(env, x == var ? y : x, attribute, &a, &b)) return 0;
    const __int128 k = fd_small_value(c);
    if (sum) {
      want_low = k - b;
      want_high = k - a;
      code = 2;
    } else {
      const __int128 shift = x == var ? k : -k;
      want_low = a + shift;
      want_high = b + shift;
      code = 3;
    }
  } else if (indexical && fd_functor_arity(fd_functor_of(goal)) == 3 &&
             (fd_functor_of(goal) == fd_functor(name_of(env, MIN_GOAL), 3) ||
              fd_functor_of(goal) == fd_functor(name_of(env, MAX_GOAL), 3))) {
    const bool minimum = fd_functor_of(goal) == fd_functor(name_of(env, MIN_GOAL), 3);
    code = 0;
    if (fd_deref(fd_arg(goal, 3)) != var) {
      // X (or Y) is Z, or lies beyond it on the far side from the other
      // (min: X >= Z, at Z unless Y is Z). Where the other has no value in
      // or below Z's low interval (min; max: in or above its high one),
      // X's values beyond Z's lie past Z's hole: X's edges are Z's.
      const int s = fd_deref(fd_arg(goal, 1)) == var ? 0 : 1;
      const lv_term z = fd_deref(fd_arg(goal, 3)), other = fd_deref(fd_arg(goal, 2 - s));
      if (fd_deref(fd_arg(goal, s + 1)) != var || other == var || !fd_is_ref(z)) return 0;
      int64_t a, b, offset;
      if (!edges_of(env, z, attribute, &a, &b)) return 0;
      argument_bounds o;
      if (!bounds_before(env, other, var, FD_INF, FD_SUP, &o)) return 0;
      if (fd_is_ref(other)) {
        const lv_term oa = fd_rt::get_attributes(env, other, fd_state(env)->module);
        if (oa == 0 || fd_coreferenced(attribute, fd_deref(oa), &offset)) return 0;
      }
      if (minimum ? !(o.finite[MIN] && o.bound[MIN] > a) : !(o.finite[MAX] && o.bound[MAX] < b)) return 0;
      want_low = a;
      want_high = b;
      code = 9;
    }
    // Z is X or Y: where Y has no value in X's hole, neither has Z.
    for (int s = 0; s < 2 && code == 0; s++) {
      const lv_term source = fd_deref(fd_arg(goal, s + 1)), other = fd_deref(fd_arg(goal, 2 - s));
      if (source == var || other == var || !fd_is_ref(source)) continue;
      // The source's edges before the write (a partner of Z's moved with it).
      int64_t a, b, offset;
      const lv_term sa = fd_rt::get_attributes(env, source, fd_state(env)->module);
      if (sa == 0) continue;
      if (fd_coreferenced(attribute, fd_deref(sa), &offset)) {
        a = low_before + offset;
        b = high_before + offset;
      } else if (!hole_of(fd_attribute_domain(fd_deref(sa)), &a, &b)) {
        continue;
      }
      argument_bounds o;
      if (!bounds_before(env, other, var, FD_INF, FD_SUP, &o)) continue;
      if (fd_is_ref(other)) {
        const lv_term oa = fd_rt::get_attributes(env, other, fd_state(env)->module);
        if (oa == 0 || fd_coreferenced(attribute, fd_deref(oa), &offset)) continue;
      }
      if (!(o.finite[MAX] && o.bound[MAX] <= a) && !(o.finite[MIN] && o.bound[MIN] >= b)) continue;
      want_low = a;
      want_high = b;
      code = 6 + s;
    }
    if (code == 0) return 0;
  } else if (!indexical && (fd_functor_of(goal) == fd_functor(name_of(env, DIVIDE_GOAL), 3) ||
                             fd_functor_of(goal) == fd_functor(name_of(env, DIV_GOAL), 3))) {
    // A quotient of at least 1 (either rounding) has X and Y of one sign
    // and |X| >= Z * |Y|: X's edges are Z's minimum times Y's values
    // nearest 0 on either side (divisor_stays checks that those stay). One
    // of at most -M (M >= 1) has them of other signs, and |X| >= M * |Y|
    // truncating, |X| >= (M - 1) * |Y| + 1 rounding down (X / Y < 1 - M):
    // X's low edge from Y's value nearest 0 above, its high one from below.
    const lv_term y = fd_deref(fd_arg(goal, 2)), z = fd_deref(fd_arg(goal, 3));
    if (fd_deref(fd_arg(goal, 1)) != var || y == var || z == var || !fd_is_ref(y)) return 0;
    argument_bounds q;
    if (!bounds_before(env, z, var, FD_INF, FD_SUP, &q)) return 0;
    const bool positive = q.finite[MIN] && q.bound[MIN] >= 1, negative = q.finite[MAX] && q.bound[MAX] <= -1;
    if (!positive && !negative) return 0;
    const lv_term ya = fd_rt::get_attributes(env, y, fd_state(env)->module);
    if (ya == 0) return 0;
    const lv_term d = fd_attribute_domain(fd_deref(ya));
    if (!fd_is_struct(d)) return 0;
    const fdset set = fd_deref(fd_arg(d, 1));
    const lv_term below = fdset_prev_value(set, fd_make_small(0)), above = fdset_next_value(set, fd_make_small(0));
    if (!fd_is_small(below) || !fd_is_small(above)) return 0;
    if (positive) {
      want_low = static_cast<__int128>(q.bound[MIN]) * fd_small_value(below);
      want_high = static_cast<__int128>(q.bound[MIN]) * fd_small_value(above);
    } else if (fd_functor_of(goal) == fd_functor(name_of(env, DIVIDE_GOAL), 3)) {
      want_low = static_cast<__int128>(q.bound[MAX]) * fd_small_value(above);
      want_high = static_cast<__int128>(q.bound[MAX]) * fd_small_value(below);
    } else {
      want_low = static_cast<__int128>(q.bound[MAX] + 1) * fd_small_value(above) - 1;
      want_high = static_cast<__int128>(q.bound[MAX] + 1) * fd_small_value(below) + 1;
    }
    code = QUOTIENT_EDGES;
  } else {
    return 0;
  }
  int64_t relations = 0;
  if (low != low_before) {
    if (want_low != low) return 0;
    relations |= code;
  }
  if (high != high_before) {
    if (want_high != high) return 0;
    relations |= code << 32;
  }
  return relations;
}

// Y's maximum as the greatest magnitude of X's values, X's bounds L < 0 <
// H: H where H >= -L, -L where -L >= H.
constexpr int64_t ABS_FROM_MAX = 34, ABS_FROM_MIN = 35;

int64_t abs_magnitude_relation(const argument_bounds& x, lv_term value) {
  if (!fd_is_small(value) || !x.finite[MIN] || !x.finite[MAX] || x.bound[MIN] >= 0 || x.bound[MAX] <= 0) return 0;
  const int64_t v = fd_small_value(value), l = x.bound[MIN], h = x.bound[MAX];
  if (v == h && h >= -l) return ABS_FROM_MAX;
  if (v == -l && -l >= h) return ABS_FROM_MIN;
  return 0;
}

// A write by the order of two vectors, goal lex_chain([V, W], [op(Op)])
// (as chain/2 and lex_chain/1,2 post a pair). Its propagator writes only
// V[p]'s maximum, as W[p]'s less a gap of 0 or 1, and W[p]'s minimum, as
// V[p]'s plus the gap: where every place before p is equal, and with the
// gap 1 where the places after p rule out equality at p. Both are implied
// by the order and the domains as they stand, and so under any narrowing
// of them. Noted before the write (a tell may move other variables, as an
// equality joining them does): the written variable's place, whether it
// is in V, and the other element's bound then.
using lex_write = fd_lex_write;

lex_write lex_write_of(const lv_foreign_env* env, lv_term item, lv_term attribute) {
  lex_write none{false, false, 0, 0};
  if (!fd_is_struct(item) || fd_functor_of(item) != fd_functor(FD_ATOM_GLOBAL, 6)) return none;
  const lv_term goal = fd_deref(fd_arg(item, 2));
  if (!fd_is_compound_struct(goal) || fd_functor_of(goal) != fd_functor(name_of(env, LEX_CHAIN), 2)) return none;
  const lv_term options = fd_deref(fd_arg(goal, 2));
  if (!fd_is_list(options) || fd_deref(fd_list_cells(options)[1]) != FD_NIL) return none;
  const lv_term option = fd_deref(fd_list_cells(options)[0]);
  if (!fd_is_compound_struct(option) || fd_functor_of(option) != fd_functor(name_of(env, OP), 1)) return none;
  const lv_term vectors = fd_deref(fd_arg(goal, 1));
  if (!fd_is_list(vectors)) return none;
  const lv_term rest = fd_deref(fd_list_cells(vectors)[1]);
  if (!fd_is_list(rest) || fd_deref(fd_list_cells(rest)[1]) != FD_NIL) return none;
  const lv_term var = fd_deref(fd_arg(attribute, FD_ATTR_VAR));
  lv_term v = fd_deref(fd_list_cells(vectors)[0]), w = fd_deref(fd_list_cells(rest)[0]);
  for (int64_t p = 0; fd_is_list(v) && fd_is_list(w);
       p++, v = fd_deref(fd_list_cells(v)[1]), w = fd_deref(fd_list_cells(w)[1])) {
    const lv_term x = fd_deref(fd_list_cells(v)[0]), y = fd_deref(fd_list_cells(w)[0]);
    if (x != var && y != var) continue;
    const bool first = x == var;
    lv_term source = first ? y : x;
    if (fd_is_ref(source)) {
      const lv_term a = fd_rt::get_attributes(env, source, fd_state(env)->module);
      if (a == 0) return none;
      const lv_term d = fd_attribute_domain(fd_deref(a));
      source = first ? domain_max(d) : domain_min(d);
    }
    if (!fd_is_small(source)) return none;
    return lex_write{true, first, p, fd_small_value(source)};
  }
  return none;
}

// The relation that explains the write noted (before: lo..hi): its place
// and gap; 0 when it is none of the above.
int64_t lex_relations(const lex_write& n, lv_term attribute, lv_term lo, lv_term hi) {
  if (!n.valid) return 0;
  const lv_term d = fd_attribute_domain(attribute);
  if (n.first ? domain_min(d) != lo : domain_max(d) != hi) return 0;
  const lv_term written = n.first ? domain_max(d) : domain_min(d);
  if (!fd_is_small(written)) return 0;
  const int64_t gap = (fd_small_value(written) - n.source) * (n.first ? -1 : 1);
  if (gap != 0 && gap != 1) return 0;
  const int64_t k = 2 * n.place + gap + 1;
  return n.first ? k << 32 : k;
}

// A term's bounds b (as bounds_before gives them) taken back to where they
// stood when the run of the item now running began: less the steps of
// the writes that run has made of the variable, or of one kept equal to
// it up to a constant (a term that is not a variable, or the written
// variable itself, keeps b).
void run_start_bounds(const lv_foreign_env* env, lv_term x, lv_term var, argument_bounds* b) {
  if (!fd_is_ref(x) || x == var) return;
  const lv_term a = fd_rt::get_attributes(env, x, fd_state(env)->module);
  if (a == 0) return;
  const fd_running* r = running_of(env);
  fd_cycle_watch* w = r->watch;
  for (int64_t n = w->count - 1; n >= 0 && n >= w->count - FD_CYCLE_RING && at(w, n).run == r->runs; n--) {
    int64_t offset;
    if (!fd_coreferenced(fd_deref(a), at(w, n).attribute, &offset)) continue;
    if (b->finite[MIN]) b->bound[MIN] -= at(w, n).min_step;
    if (b->finite[MAX]) b->bound[MAX] -= at(w, n).max_step;
  }
}

// A term's bounds b (as bounds_before gives them) as the run of the item
// now running leaves them: narrowed to the records of the variable it is
// writing back (its writes of the records after this one have not been
// made yet). A term that is not a variable, or the written variable
// itself, keeps b.
void run_end_bounds(const lv_foreign_env* env, lv_term x, lv_term var, argument_bounds* b) {
  const fd_cycle_watch* w = running_of(env)->watch;
  if (!fd_is_ref(x) || x == var || w->records == nullptr) return;
  for (int64_t k = 0; k < w->record_count; k++) {
    const dvar* d = w->records[k];
    if (dvar_variable(d) != x) continue;
    if (fd_is_small(d->min) && (!b->finite[MIN] || fd_small_value(d->min) > b->bound[MIN])) {
      b->finite[MIN] = true;
      b->bound[MIN] = fd_small_value(d->min);
    }
    if (fd_is_small(d->max) && (!b->finite[MAX] || fd_small_value(d->max) < b->bound[MAX])) {
      b->finite[MAX] = true;
      b->bound[MAX] = fd_small_value(d->max);
    }
  }
}

// A write by the resource propagator of cumulative/2 (and disjunctive/2,
// serialized/2), ttef_cumulative/2 or cumulatives/2,3, goal
// cumulative(Tasks, Ps), ttef_cumulative(Tasks, L) or
// cumulatives(Tasks, Machines, Flags), through a relation between two or three
// bounds that the constraint implies and that gives the written bound as a sum
// (difference) of the others, so that its steps are those of the bounds read. A
// task's E = S + D: E's minimum is S's plus D's, S's minimum E's less D's
// maximum, and so on (the relations a linear propagator of E = S + D writes
// by). Of cumulative/2 besides: a precedence distance(I, J, Dist) of Ps,
// S_I = S_J + Dist, read the same way; the bounding box of its state (B the
// least start, F the greatest end: F's minimum is an end's, B's maximum a
// start's, a start's minimum B's, an end's maximum F's); the limit L of its
// state, or ttef_cumulative's L (L's minimum is the height of a task of a
// duration of at least 1, a condition narrowing keeps, and that height's
// maximum L's). The bounds read are taken as they stand, as they stood when
// the propagator's run began, or as the run leaves them, each bound read at
// any of these: it computes the places of one pass from its records of that
// time, and writes them back one after the other (a variable in places of two
// tasks, E of one the S of the other, is written from the other task's
// E = S + D as it was; a start written from a precedence and the other start's
// record, which is written after it; E = S + D with S and D one variable, from
// two records of it that lag each other). Each is a bound the variable has or
// had, so the relation is implied either way. Codes (one for each bound that moved, as
// relations_of): 64 + 3 * task number + place (0 start, 1 duration, 2 end) for
// E = S + D, PRECEDENCE + 4 * number + place (0 S_I, 1 S_J, 2 Dist),
// BOX + 4 * task number + kind (0 F's minimum, 1 B's maximum, 2 the start's
// minimum, 3 the end's maximum), LIMIT + 2 * task number + kind (0 L's minimum,
// 1 the height's maximum); 0 when a moved bound is explained by none (the
// resource reasoning wrote it). And B's minimum as the least start's minimum,
// the task's (BOX_EXTREME + 2 * task number), F's maximum as the greatest
// end's maximum (+ 1): extreme_stays checks that the task stays the one.
// Of cumulatives/2,3: where a task surely runs on its machine at a time
// no other task that counts against it may be there, its height's bound
// from the limit's (ALONE + 2 * task number; at least: the minimum, at
// most: the maximum) and the limit's from the height's (+ 1).
constexpr int64_t PRECEDENCE = int64_t{1} << 30, BOX = PRECEDENCE + (int64_t{1} << 28),
                  LIMIT = BOX + (int64_t{1} << 28), BOX_EXTREME = LIMIT + (int64_t{1} << 28),
                  ALONE = BOX_EXTREME + (int64_t{1} << 27);

int64_t task_relations(const lv_foreign_env* env, lv_term item, lv_term goal, lv_term attribute, lv_term lo,
                       lv_term hi) {
  const lv_term var = fd_deref(fd_arg(attribute, FD_ATTR_VAR));
  const lv_term d = fd_attribute_domain(attribute);
  const lv_term before[2] = {lo, hi}, now[2] = {domain_min(d), domain_max(d)};
  int64_t codes[2] = {0, 0};
  // A term's bounds now, at the run's start and as the run leaves them;
  // none for a term that is neither a variable with a domain nor an
  // integer.
  auto read = [&](lv_term x, argument_bounds* b) {
    if (!bounds_before(env, x, var, lo, hi, &b[0])) b[0].finite[MIN] = b[0].finite[MAX] = false;
    b[1] = b[2] = b[0];
    run_start_bounds(env, x, var, &b[1]);
    run_end_bounds(env, x, var, &b[2]);
  };
  // Whether the relation target = first + sign * second (second 0: none)
  // gives a moved bound of var: its code noted. Of the target's side only
  // (MIN or MAX) between the sides given, or (only -1) of both, between
  // the sides given for MIN and exchanged for MAX.
  auto relate = [&](int64_t code, lv_term target, int8_t only, lv_term first, int8_t first_side, lv_term second,
                    int8_t second_side, int sign) {
    if (fd_deref(target) != var) return;
    argument_bounds f[3], g[3];
    bool read_yet = false;
    for (int8_t side : {MIN, MAX}) {
      if (only >= 0 && side != only) continue;
      if (now[side] == before[side] || codes[side] != 0 || !fd_is_small(now[side])) continue;
      if (!read_yet) {
        read(fd_deref(first), f);
        if (second != 0) read(fd_deref(second), g);
        read_yet = true;
      }
      const bool as_given = only >= 0 || side == MIN;
      const int8_t fs = as_given ? first_side : 1 - first_side, gs = as_given ? second_side : 1 - second_side;
      // Each bound read as it stood at one of those times (the records of
      // one variable in two places may lag each other).
      for (int k = 0; k < 9 && codes[side] == 0; k++) {
        const argument_bounds &a = f[k / 3], &c = g[k % 3];
        if (!a.finite[fs] || (second != 0 && !c.finite[gs]) || (second == 0 && k % 3 != 0)) continue;
        const __int128 want =
            static_cast<__int128>(a.bound[fs]) + (second != 0 ? sign * static_cast<__int128>(c.bound[gs]) : 0);
        if (want == fd_small_value(now[side])) codes[side] = code;
      }
    }
  };
  // The task's place k (0 start, 1 duration, 2 end, 3 height), or 0.
  auto place = [](lv_term task, int k) {
    return fd_functor_arity(fd_functor_of(task)) > static_cast<unsigned>(k) ? fd_deref(fd_arg(task, k + 1))
                                                                             : lv_term{0};
  };
  const bool cumulative = fd_functor_of(goal) == fd_functor(name_of(env, CUMULATIVE), 2);
  // Of cumulative/2, its state's limit, least start and greatest end.
  lv_term limit = 0, box_start = 0, box_end = 0;
  if (cumulative && fd_is_struct(item) && fd_is_struct(fd_deref(fd_arg(item, 1)))) {
    const lv_term state = fd_mutable_value(fd_arg(item, 1));
    if (fd_is_compound_struct(state) && fd_functor_arity(fd_functor_of(state)) == 11) {
      lv_term p[3];
      for (int k = 0; k < 3; k++) {
        p[k] = fd_deref(fd_arg(state, 4 + k));
        p[k] = fd_is_compound_struct(p[k]) ? fd_deref(fd_arg(p[k], 1)) : 0;
      }
      limit = p[0];
      box_start = p[1];
      box_end = p[2];
    }
  }
  if (fd_functor_of(goal) == fd_functor(name_of(env, TTEF_CUMULATIVE), 2)) limit = fd_deref(fd_arg(goal, 2));
  // Of cumulatives/2,3: whether at most, and a task's place read now.
  const bool machines = fd_functor_of(goal) == fd_functor(name_of(env, CUMULATIVES), 3);
  const bool at_most = machines && fd_deref(fd_arg(goal, 3)) == fd_make_small(1);
  auto now_of = [&](lv_term x, argument_bounds* b) { return bounds_before(env, x, var, lo, hi, b); };
  // Whether term x may take the value v.
  auto may_be = [&](lv_term x, int64_t v) {
    x = fd_deref(x);
    if (fd_is_small(x)) return fd_small_value(x) == v;
    const lv_term a = fd_is_ref(x) ? fd_rt::get_attributes(env, x, fd_state(env)->module) : 0;
    if (a == 0) return true;
    const lv_term d = fd_attribute_domain(fd_deref(a));
    return fd_is_struct(d) ? fdset_member(fd_make_small(v), fd_deref(fd_arg(d, 1))) != 0 : d == fd_make_small(v);
  };
  // Of cumulatives/2,3: whether the task (its origin o, duration du)
  // surely runs on machine id at a time where no other task may be there
  // with a height that counts against it (above 0 at least, below 0 at
  // most): there its height and the limit bound each other. Narrowing
  // keeps this.
  auto alone = [&](lv_term task, lv_term o, lv_term du, int64_t id) {
    argument_bounds ob, db;
    if (!now_of(o, &ob) || !now_of(du, &db) || !ob.finite[MIN] || !ob.finite[MAX] || !db.finite[MIN]) return false;
    const __int128 a = ob.bound[MAX], e = static_cast<__int128>(ob.bound[MIN]) + db.bound[MIN];
    if (db.bound[MIN] < 1 || a >= e) return false;
    // The others that may count, by their possible span [from, to).
    auto counts_at = [&](__int128 x) {
      for (lv_term l = fd_deref(fd_arg(goal, 1)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
        const lv_term u = fd_deref(fd_list_cells(l)[0]);
        if (u == task) continue;
        if (!fd_is_compound_struct(u) || fd_functor_arity(fd_functor_of(u)) != 5) return true;
        argument_bounds uo, ud, ue, uh;
        if (!may_be(fd_arg(u, 5), id)) continue;
        if (!now_of(fd_deref(fd_arg(u, 1)), &uo) || !now_of(fd_deref(fd_arg(u, 2)), &ud) ||
            !now_of(fd_deref(fd_arg(u, 3)), &ue) || !now_of(fd_deref(fd_arg(u, 4)), &uh))
          return true;
        if (ud.finite[MAX] && ud.bound[MAX] < 1) continue;
        if ((uo.finite[MIN] && x < uo.bound[MIN]) || (ue.finite[MAX] && x >= ue.bound[MAX])) continue;
        if (at_most ? uh.finite[MIN] && uh.bound[MIN] >= 0 : uh.finite[MAX] && uh.bound[MAX] <= 0) continue;
        return true;
      }
      return false;
    };
    if (!counts_at(a)) return true;
    for (lv_term l = fd_deref(fd_arg(goal, 1)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
      const lv_term u = fd_deref(fd_list_cells(l)[0]);
      argument_bounds ue;
      if (u == task || !fd_is_compound_struct(u) || fd_functor_arity(fd_functor_of(u)) != 5 ||
          !now_of(fd_deref(fd_arg(u, 3)), &ue) || !ue.finite[MAX])
        continue;
      if (ue.bound[MAX] > a && ue.bound[MAX] < e && !counts_at(ue.bound[MAX])) return true;
    }
    return false;
  };
  // Of cumulatives/2,3: the limit of the machine of identifier id, or 0.
  auto limit_of = [&](int64_t id) -> lv_term {
    for (lv_term l = fd_deref(fd_arg(goal, 2)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
      const lv_term m = fd_deref(fd_list_cells(l)[0]);
      if (fd_is_compound_struct(m) && fd_functor_arity(fd_functor_of(m)) == 2 &&
          fd_deref(fd_arg(m, 1)) == fd_make_small(id))
        return fd_deref(fd_arg(m, 2));
    }
    return 0;
  };
  int64_t number = 0;
  for (lv_term l = fd_deref(fd_arg(goal, 1)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), number++) {
    const lv_term task = fd_deref(fd_list_cells(l)[0]);
    if (!fd_is_compound_struct(task) || fd_functor_arity(fd_functor_of(task)) < 3) return 0;
    if (number >= (int64_t{1} << 26)) return 0;
    const lv_term s = place(task, 0), du = place(task, 1), e = place(task, 2), h = place(task, 3);
    relate(64 + 3 * number + 2, e, -1, s, MIN, du, MIN, 1);
    relate(64 + 3 * number, s, -1, e, MIN, du, MAX, -1);
    relate(64 + 3 * number + 1, du, -1, e, MIN, s, MAX, -1);
    if (box_start != 0) {
      relate(BOX + 4 * number, box_end, MIN, e, MIN, 0, MIN, 0);
      relate(BOX + 4 * number + 1, box_start, MAX, s, MAX, 0, MAX, 0);
      relate(BOX + 4 * number + 2, s, MIN, box_start, MIN, 0, MIN, 0);
      relate(BOX + 4 * number + 3, e, MAX, box_end, MAX, 0, MAX, 0);
      relate(BOX_EXTREME + 2 * number, box_start, MIN, s, MIN, 0, MIN, 0);
      relate(BOX_EXTREME + 2 * number + 1, box_end, MAX, e, MAX, 0, MAX, 0);
    }
    argument_bounds on;
    if (machines && h != 0 && now_of(place(task, 4), &on) && on.finite[MIN] && on.finite[MAX] &&
        on.bound[MIN] == on.bound[MAX]) {
      const lv_term cap = limit_of(on.bound[MIN]);
      if (cap != 0 && (fd_deref(h) == var || fd_deref(cap) == var) && alone(task, s, du, on.bound[MIN])) {
        relate(ALONE + 2 * number, h, at_most ? MAX : MIN, cap, at_most ? MAX : MIN, 0, MIN, 0);
        relate(ALONE + 2 * number + 1, cap, at_most ? MIN : MAX, h, at_most ? MIN : MAX, 0, MIN, 0);
      }
    }
    if (limit != 0 && h != 0) {
      argument_bounds b;
      if (bounds_before(env, du, var, lo, hi, &b) && b.finite[MIN] && b.bound[MIN] >= 1) {
        relate(LIMIT + 2 * number, limit, MIN, h, MIN, 0, MIN, 0);
        relate(LIMIT + 2 * number + 1, h, MAX, limit, MAX, 0, MAX, 0);
      }
    }
  }
  if (cumulative) {
    // The precedences: distance(I, J, Dist), I and J tasks' numbers.
    auto start_of = [&](lv_term id) -> lv_term {
      for (lv_term l = fd_deref(fd_arg(goal, 1)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
        const lv_term task = fd_deref(fd_list_cells(l)[0]);
        if (fd_functor_arity(fd_functor_of(task)) >= 5 && fd_deref(fd_arg(task, 5)) == id)
          return fd_deref(fd_arg(task, 1));
      }
      return 0;
    };
    number = 0;
    for (lv_term l = fd_deref(fd_arg(goal, 2)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), number++) {
      const lv_term p = fd_deref(fd_list_cells(l)[0]);
      if (number >= (int64_t{1} << 26)) return 0;
      if (!fd_is_compound_struct(p) || fd_functor_of(p) != fd_functor(name_of(env, DISTANCE), 3)) continue;
      const lv_term si = start_of(fd_deref(fd_arg(p, 1))), sj = start_of(fd_deref(fd_arg(p, 2)));
      const lv_term dist = fd_deref(fd_arg(p, 3));
      if (si == 0 || sj == 0) continue;
      relate(PRECEDENCE + 4 * number, si, -1, sj, MIN, dist, MIN, 1);
      relate(PRECEDENCE + 4 * number + 1, sj, -1, si, MIN, dist, MAX, -1);
      relate(PRECEDENCE + 4 * number + 2, dist, -1, si, MIN, sj, MAX, -1);
    }
  }
  for (int8_t side : {MIN, MAX})
    if (now[side] != before[side] && codes[side] == 0) return 0;
  return codes[MIN] | codes[MAX] << 32;
}

// A write by maximum_arg(Xs, I) (goal maximum_arg([p(X, A), ...], I)), or
// its mirror minimum_arg, once I is fixed at i (a condition narrowing
// keeps): Xi is at least every other element, and above each one before
// it. Its propagator writes Xi's minimum as an element Xj's plus 1 (j
// before i) or plus 0 (j after i), and Xj's maximum as Xi's less the same;
// the minimum's writes are these with minima and maximum exchanged and
// the signs turned. The other bounds are taken as they stand or as they
// stood when the run began (it writes its records back one after the
// other). Codes: ARG + 2 * j + 0 for Xi's bound from Xj's, + 1 for Xj's
// from Xi's, for each bound that moved (as relations_of); 0 when a moved
// bound has none.
constexpr int64_t ARG = 64;  // past the codes of abs(X) = Y that abs_edge_stays reads

int64_t arg_relations(const lv_foreign_env* env, lv_term goal, bool maximum, lv_term attribute, lv_term lo,
                      lv_term hi) {
  const lv_term var = fd_deref(fd_arg(attribute, FD_ATTR_VAR));
  argument_bounds index;
  if (!bounds_before(env, fd_deref(fd_arg(goal, 2)), var, lo, hi, &index) || !index.finite[MIN] ||
      !index.finite[MAX] || index.bound[MIN] != index.bound[MAX])
    return 0;
  const int64_t i = index.bound[MIN] - 1;
  // The elements' terms; Xi's.
  const lv_term elements = fd_deref(fd_arg(goal, 1));
  lv_term xi = 0;
  int64_t n = 0;
  for (lv_term l = elements; fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), n++) {
    const lv_term p = fd_deref(fd_list_cells(l)[0]);
    if (!fd_is_compound_struct(p) || n >= (int64_t{1} << 28)) return 0;
    if (n == i) xi = fd_deref(fd_arg(p, 1));
  }
  if (xi == 0) return 0;
  // Xi's bound that moves towards the others (the maximum's minimum), the
  // others' bound that moves towards Xi, and the sign of the gap.
  const int8_t inner = maximum ? MIN : MAX, outer = maximum ? MAX : MIN;
  const int sign = maximum ? 1 : -1;
  // Whether the written bound (side, now value) is the source's bound plus
  // shift, by its bounds now or at the run's start.
  auto match = [&](int8_t side, int64_t value, lv_term source, int64_t shift) {
    argument_bounds b[2];
    if (!bounds_before(env, source, var, lo, hi, &b[0])) return false;
    b[1] = b[0];
    run_start_bounds(env, source, var, &b[1]);
    for (const argument_bounds& x : b)
      if (x.finite[side] && static_cast<__int128>(x.bound[side]) + shift == value) return true;
    return false;
  };
  return moved_bound_codes(attribute, lo, hi, [&](int8_t side, int64_t value) -> int64_t {
    int64_t j = 0;
    for (lv_term l = elements; fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), j++) {
      if (j == i) continue;
      const lv_term xj = fd_deref(fd_arg(fd_deref(fd_list_cells(l)[0]), 1));
      const int64_t gap = j < i ? sign : 0;
      if (xi == var && side == inner && match(side, value, xj, gap)) return ARG + 2 * j;
      if (xj == var && side == outer && match(side, value, xi, -gap)) return ARG + 2 * j + 1;
    }
    return 0;
  });
}

// Whether a write like e (the same item, variable and steps) came within
// the writes the ring compares. A write of sorting/3 or keysorting/3, whose
// relations take a walk over the constraint's lists, is explained only
// then: a cycle's writes come round, a plain propagation's mostly do not
// (the first round of a cycle stays unexplained, and the watch finds it a
// round later).
bool seen_lately(fd_cycle_watch* w, const fd_cycle_write& e) {
  const int64_t last = std::max<int64_t>(0, w->count - FD_CYCLE_RING / 2);
  for (int64_t j = w->count - 1; j >= last; j--) {
    const fd_cycle_write& o = at(w, j);
    if (o.item == e.item && o.attribute == e.attribute && o.min_step == e.min_step && o.max_step == e.max_step)
      return true;
  }
  return false;
}

// The relations that explain a write of the attribute's bounds (before:
// lo..hi, after: its domain now) by the item: the minimum's relation
// and the maximum's, 32 bits each, for each bound that moved; 0 when the
// item is none of the table's or a moved bound has none, and for
// sorting/3 and keysorting/3 unless a write like e came lately.
int64_t relations_of(const lv_foreign_env* env, lv_term item, lv_term attribute, lv_term lo, lv_term hi,
                     const fd_cycle_write& e) {
  bool indexical;
  const lv_term goal = unconditional_goal(env, item, &indexical);
  if (goal == 0) return 0;
  const unsigned arity = fd_functor_arity(fd_functor_of(goal));
  if (!indexical && arity == 4 && fd_functor_of(goal) == fd_functor(name_of(env, IF_THEN_ELSE), 4))
    return choice_relations(env, goal, attribute, lo, hi);
  if (arity < 2 || arity > ARGUMENTS) return 0;
  if (!indexical && arity == 2) {
    if (fd_functor_of(goal) == fd_functor(name_of(env, CUMULATIVE), 2) ||
        fd_functor_of(goal) == fd_functor(name_of(env, TTEF_CUMULATIVE), 2))
      return task_relations(env, item, goal, attribute, lo, hi);
    if (fd_functor_of(goal) == fd_functor(name_of(env, MAXIMUM), 2))
      return extremum_relations(env, goal, true, attribute, lo, hi);
    if (fd_functor_of(goal) == fd_functor(name_of(env, MINIMUM), 2))
      return extremum_relations(env, goal, false, attribute, lo, hi);
    if (fd_functor_of(goal) == fd_functor(name_of(env, ELEMENT), 2))
      return member_relations(env, goal, attribute, lo, hi);
    if (fd_functor_of(goal) == fd_functor(name_of(env, MAXIMUM_ARG), 2))
      return arg_relations(env, goal, true, attribute, lo, hi);
    if (fd_functor_of(goal) == fd_functor(name_of(env, MINIMUM_ARG), 2))
      return arg_relations(env, goal, false, attribute, lo, hi);
    if (fd_functor_of(goal) == fd_functor(name_of(env, ALL_EQUAL_REIF), 2))
      return equal_relations(env, goal, attribute, lo, hi);
  }
  if (!indexical && arity == 3 && fd_functor_of(goal) == fd_functor(name_of(env, CUMULATIVES), 3))
    return task_relations(env, item, goal, attribute, lo, hi);
  if (!indexical && arity == 3 && fd_functor_of(goal) == fd_functor(name_of(env, ELEMENT), 3))
    return element_relations(env, goal, attribute, lo, hi);
  if (!indexical && arity == 3 && fd_functor_of(goal) == fd_functor(name_of(env, SORTING), 3))
    return seen_lately(running_of(env)->watch, e) ? sorting_relations(env, goal, attribute, lo, hi) : 0;
  if (!indexical && arity == 3 && fd_functor_of(goal) == fd_functor(name_of(env, KEYSORTING), 3))
    return seen_lately(running_of(env)->watch, e) ? keysorting_relations(env, goal, attribute, lo, hi) : 0;
  const relation_table* t = table_of(env, indexical, goal);
  if (t == nullptr) return 0;
  // Every argument's bounds before the write.
  const lv_term var = fd_deref(fd_arg(attribute, FD_ATTR_VAR));
  argument_bounds b[ARGUMENTS];
  bool written[ARGUMENTS] = {false, false, false};
  for (unsigned i = 0; i < arity; i++) {
    const lv_term x = fd_deref(fd_arg(goal, i + 1));
    written[i] = x == var;
    if (!bounds_before(env, x, var, lo, hi, &b[i])) return 0;
  }
  const lv_term d = fd_attribute_domain(attribute);
  int64_t relations = 0;
  if (domain_min(d) != lo) {
    int64_t k = relation_for(*t, b, written, MIN, domain_min(d));
    if (k == 0 && t->relations == ABS_RELATIONS && written[1] && !written[0])
      k = abs_edge_relation(env, fd_deref(fd_arg(goal, 1)), attribute, domain_min(d));
    if (k == 0) return 0;
    relations |= k;
  }
  if (domain_max(d) != hi) {
    int64_t k = relation_for(*t, b, written, MAX, domain_max(d));
    if (k == 0 && t->relations == ABS_RELATIONS && written[1] && !written[0])
      k = abs_magnitude_relation(b[0], domain_max(d));
    if (k == 0) return 0;
    relations |= k << 32;
  }
  return relations;
}

// A variable's steps a round (its minimum's and its maximum's) in the
// period ending at write n (p writes): its writes' and its partners'.
void round_steps(fd_cycle_watch* w, int64_t n, int64_t p, lv_term attribute, __int128* up, __int128* down,
                 __int128* low = nullptr, __int128* high = nullptr) {
  *up = *down = 0;
  if (low != nullptr) *low = *high = 0;
  for (int64_t j = 0; j < p; j++) {
    int64_t offset;
    if (!fd_coreferenced(attribute, at(w, n - j).attribute, &offset)) continue;
    *up += at(w, n - j).min_step;
    *down += at(w, n - j).max_step;
    if (low != nullptr) {
      *low += at(w, n - j).low_step;
      *high += at(w, n - j).high_step;
    }
  }
}

// The goal of a linear propagator, posted or reified on a Boolean now
// decided, that holds Sum =< K, Sum = K or Sum >= K + 1 (=< with the
// Boolean 0, taken as -Sum =< -K - 1), and in which the written variable
// comes once; *equation: whether it is an equation (= with the Boolean 1,
// =\= with 0), *coefficient: the variable's coefficient there, negated
// with the sum (*sign -1). 0 for any other item.
lv_term sum_goal(const lv_foreign_env* env, lv_term item, lv_term attribute, int64_t* coefficient, bool* equation,
                 int64_t* sign) {
  if (!fd_is_struct(item) || fd_functor_of(item) != fd_functor(FD_ATOM_GLOBAL, 6)) return 0;
  const lv_term goal = fd_deref(fd_arg(item, 2));
  if (!fd_is_compound_struct(goal) || fd_functor_of(goal) != fd_functor(name_of(env, SCALAR_PRODUCT), 5))
    return 0;
  lv_term b = fd_deref(fd_arg(goal, 5));
  if (fd_is_ref(b)) {
    const lv_term a = fd_rt::get_attributes(env, b, fd_state(env)->module);
    if (a != 0) b = fd_attribute_domain(fd_deref(a));
  }
  if (b != fd_make_small(0) && b != fd_make_small(1)) return 0;
  const bool holds = b == fd_make_small(1);
  const lv_term rel = fd_deref(fd_arg(goal, 3));
  *equation = rel == name_of(env, holds ? EQUAL : DIFFERENT);
  if (rel != name_of(env, AT_MOST) && !*equation) return 0;
  *sign = holds || *equation ? 1 : -1;
  const lv_term var = fd_deref(fd_arg(attribute, FD_ATTR_VAR));
  lv_term cs = fd_deref(fd_arg(goal, 1)), xs = fd_deref(fd_arg(goal, 2));
  int found = 0;
  for (; fd_is_list(cs) && fd_is_list(xs);
       cs = fd_deref(fd_list_cells(cs)[1]), xs = fd_deref(fd_list_cells(xs)[1])) {
    if (fd_deref(fd_list_cells(xs)[0]) != var) continue;
    const lv_term c = fd_deref(fd_list_cells(cs)[0]);
    if (!fd_is_small(c) || c == fd_make_small(0)) return 0;
    *coefficient = *sign * fd_small_value(c);
    found++;
  }
  return found == 1 && cs == FD_NIL && xs == FD_NIL ? goal : 0;
}

// Whether the item is a linear propagator as above in which the written
// variable has the coefficient 1 or -1: each bound it writes there is its
// constant less a sum of multiples of the others' bounds, a step the same
// wherever the bounds lie, as for the binary forms.
bool affine_sum(const lv_foreign_env* env, lv_term item, lv_term attribute) {
  int64_t c = 0, sign;
  bool equation;
  return sum_goal(env, item, attribute, &c, &equation, &sign) != 0 && (c == 1 || c == -1);
}

// Whether a write e of the period ending at write n (p writes) is one of
// a linear propagator as above in which the written variable X has a
// larger coefficient C, whose step is the same round after round: the
// bound written is the quotient by C, rounded, of the constant less the
// sum of the other summands' terms at their bounds (their least terms for
// X's term's greatest, their greatest for its least), and that sum moves
// each round by the steps of those bounds times their coefficients, a
// multiple of C: so the quotient moves by a fixed step too. (A sum that
// moves by anything else is divided in steps that vary.)
bool scaled_sum(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p, const fd_cycle_write& e) {
  int64_t c = 0, sign;
  bool equation;
  const lv_term goal = sum_goal(env, e.item, e.attribute, &c, &equation, &sign);
  if (goal == 0) return false;
  const lv_term var = fd_deref(fd_arg(e.attribute, FD_ATTR_VAR));
  for (int8_t side : {MIN, MAX}) {
    if ((side == MIN ? e.min_step : e.max_step) == 0) continue;
    // Whether X's term's greatest is written (the relation =< gives no
    // other), and the others' sum's move a round.
    const bool greatest = (side == MAX) == (c > 0);
    if (!greatest && !equation) return false;
    __int128 moved = 0;
    lv_term cs = fd_deref(fd_arg(goal, 1)), xs = fd_deref(fd_arg(goal, 2));
    for (; fd_is_list(cs); cs = fd_deref(fd_list_cells(cs)[1]), xs = fd_deref(fd_list_cells(xs)[1])) {
      const lv_term x = fd_deref(fd_list_cells(xs)[0]), coefficient = fd_deref(fd_list_cells(cs)[0]);
      if (x == var || fd_is_small(x)) continue;
      if (!fd_is_small(coefficient)) return false;
      const int64_t cj = sign * fd_small_value(coefficient);
      if (!fd_is_ref(x)) return false;
      const lv_term a = fd_rt::get_attributes(env, x, fd_state(env)->module);
      if (a == 0) return false;
      __int128 up, down;
      round_steps(w, n, p, fd_deref(a), &up, &down);
      // The least term of a positive summand is at its minimum.
      moved += cj * (((cj > 0) == greatest) ? up : down);
    }
    if (moved % c != 0) return false;
  }
  return true;
}

// Whether a write e of the period ending at write n (p writes) is one of
// the divisibility propagator beside an equation, goal gcd_aux(Cs, Xs, K),
// whose step is the same round after round: it moves a bound of X (its
// coefficient A) to the nearest value at or past it with A * X = R modulo
// G, R the constant less the fixed summands and G the others' unfixed
// coefficients' greatest common divisor, values that repeat every
// M = G / gcd(A, G). (Those are the values of a coarser class as more
// summands are fixed, so the move holds under any narrowing.) Where X's
// bound moves each round by a multiple of M, so does the value written.
bool divisibility(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p, const fd_cycle_write& e) {
  if (!fd_is_struct(e.item) || fd_functor_of(e.item) != fd_functor(FD_ATOM_GLOBAL, 6)) return false;
  const lv_term goal = fd_deref(fd_arg(e.item, 2));
  if (!fd_is_compound_struct(goal) || fd_functor_of(goal) != fd_functor(name_of(env, GCD_AUX), 3)) return false;
  const lv_term var = fd_deref(fd_arg(e.attribute, FD_ATTR_VAR));
  int found = 0;
  int64_t a = 0, g = 0;
  lv_term cs = fd_deref(fd_arg(goal, 1)), xs = fd_deref(fd_arg(goal, 2));
  for (; fd_is_list(cs) && fd_is_list(xs); cs = fd_deref(fd_list_cells(cs)[1]), xs = fd_deref(fd_list_cells(xs)[1])) {
    const lv_term x = fd_deref(fd_list_cells(xs)[0]), coefficient = fd_deref(fd_list_cells(cs)[0]);
    if (!fd_is_small(coefficient)) return false;
    const int64_t c = fd_small_value(coefficient);
    if (x == var) {
      a = c;
      found++;
      continue;
    }
    if (fd_is_small(x) || c == 0) continue;
    if (!fd_is_ref(x)) return false;
    const lv_term other = fd_rt::get_attributes(env, x, fd_state(env)->module);
    if (other == 0) return false;
    if (!fd_is_struct(fd_attribute_domain(fd_deref(other)))) continue;  // fixed
    g = std::gcd(g, c < 0 ? -c : c);
  }
  if (found != 1 || a == 0 || g == 0 || cs != FD_NIL || xs != FD_NIL) return false;
  const int64_t m = g / std::gcd(a < 0 ? -a : a, g);
  __int128 up, down;
  round_steps(w, n, p, e.attribute, &up, &down);
  return (e.min_step == 0 || up % m == 0) && (e.max_step == 0 || down % m == 0);
}

// Whether a write e of the period ending at write n (p writes) is one of
// X mod K = Z, K a constant other than 0, moving a bound of X to the
// nearest value at or past it whose remainder Z allows: X's values repeat
// every |K| (a narrower Z only moves it further). Where X's bound moves
// each round by a multiple of K, it meets the same remainder each round
// and the write moves it by the same step. The same for X rem K = Z where
// the bound moves away from 0 on its side of it (X's minimum up from 0 on,
// its maximum down from 0 on): there too the values repeat every |K|.
bool residue(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p, const fd_cycle_write& e) {
  const relation_table* t = nullptr;
  const lv_term goal = table_goal(env, e.item, &t);
  if (goal == 0 || e.low_step != 0 || e.high_step != 0) return false;
  if (fd_functor_of(goal) == fd_functor(name_of(env, REM_GOAL), 3)) {
    const lv_term d = fd_attribute_domain(e.attribute);
    if (e.min_step != 0 && !(e.min_step > 0 && fd_is_small(domain_min(d)) && fd_small_value(domain_min(d)) >= 0))
      return false;
    if (e.max_step != 0 && !(e.max_step < 0 && fd_is_small(domain_max(d)) && fd_small_value(domain_max(d)) <= 0))
      return false;
  } else if (fd_functor_of(goal) != fd_functor(name_of(env, MOD_GOAL), 3)) {
    return false;
  }
  const lv_term x = fd_deref(fd_arg(goal, 1)), k = fd_deref(fd_arg(goal, 2));
  if (!fd_is_ref(x) || x != fd_deref(fd_arg(e.attribute, FD_ATTR_VAR)) || !fd_is_small(k)) return false;
  const int64_t m = fd_small_value(k) < 0 ? -fd_small_value(k) : fd_small_value(k);
  if (m == 0) return false;
  __int128 up, down;
  round_steps(w, n, p, e.attribute, &up, &down);
  return (e.min_step == 0 || up % m == 0) && (e.max_step == 0 || down % m == 0);
}

// Whether a write e of the period ending at write n (p writes) is one of
// Z = X op Y for a bitwise and, or or xor, moving a bound of an argument
// to the nearest value at or past it that carries the bits the fixed
// arguments force on it. Where every argument not fixed has an infinite
// bound (its bits are all open) and no finite bound on the other side of
// 0 (minimum at least 0, maximum below 0: the signs the propagator reads
// stay so), only the fixed ones' bits force any: those below B, the
// longest fixed value's bit length, as that value's bits, and those above
// as its sign, up to however many bits the bounds need. These last must
// force nothing, or the forced bits would grow with the bounds (X \/ Y = 5
// bounds X within 0..7 by them). The bits forced below B are then the same
// round after round, and the bound written is the least (greatest) value
// at or past the one before that carries them, values that repeat every
// 2^B: where the bound moves each round by a multiple of 2^B, the write
// moves it by the same step.
bool bit_residue(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p, const fd_cycle_write& e) {
  bool indexical;
  const lv_term goal = unconditional_goal(env, e.item, &indexical);
  if (goal == 0 || indexical || e.low_step != 0 || e.high_step != 0) return false;
  int op = -1;
  for (int k = 0; k < 3; k++)
    if (fd_functor_of(goal) == fd_functor(name_of(env, static_cast<int8_t>(AND_GOAL + k)), 3)) op = k;
  if (op < 0) return false;
  const lv_term var = fd_deref(fd_arg(e.attribute, FD_ATTR_VAR));
  bool fixed[3], written = false;
  int64_t value[3] = {0, 0, 0};
  int length = 0;
  for (int k = 0; k < 3; k++) {
    const lv_term x = fd_deref(fd_arg(goal, k + 1));
    lv_term lo = x, hi = x;
    if (fd_is_ref(x)) {
      const lv_term a = fd_rt::get_attributes(env, x, fd_state(env)->module);
      if (a == 0) return false;
      const lv_term d = fd_attribute_domain(fd_deref(a));
      lo = domain_min(d);
      hi = domain_max(d);
      written = written || x == var;
    } else if (!fd_is_small(x)) {
      return false;
    }
    fixed[k] = fd_is_small(lo) && lo == hi;
    if (fixed[k]) {
      value[k] = fd_small_value(lo);
      const uint64_t magnitude = static_cast<uint64_t>(value[k] < 0 ? ~value[k] : value[k]);
      length = std::max(length, magnitude == 0 ? 0 : 64 - __builtin_clzll(magnitude));
      continue;
    }
    if (fd_is_small(lo) && fd_is_small(hi)) return false;
    if ((fd_is_small(lo) && fd_small_value(lo) < 0) || (fd_is_small(hi) && fd_small_value(hi) >= 0)) return false;
  }
  if (!written || length == 0) return false;
  // Bit i of the arguments below the length, and their signs at i = length:
  // the values the relation leaves each open argument.
  for (int i = 0; i <= length; i++) {
    unsigned left[3] = {0, 0, 0};
    for (int x = 0; x < 2; x++)
      for (int y = 0; y < 2; y++) {
        const int t[3] = {x, y, op == 0 ? (x & y) : op == 1 ? (x | y) : (x ^ y)};
        bool fits = true;
        for (int k = 0; k < 3; k++) fits = fits && (!fixed[k] || t[k] == ((value[k] >> i) & 1));
        if (fits)
          for (int k = 0; k < 3; k++) left[k] |= 1u << t[k];
      }
    for (int k = 0; k < 3; k++)
      if (!fixed[k] && (left[k] == 0 || (i == length && left[k] != 3))) return false;
  }
  const int64_t m = int64_t{1} << length;
  __int128 up, down;
  round_steps(w, n, p, e.attribute, &up, &down);
  return (e.min_step == 0 || up % m == 0) && (e.max_step == 0 || down % m == 0);
}

// Whether write e, the i-th from write n back in a period of p writes, was
// made by the same item on the same attribute with the same steps in each
// of REPEATS periods the ring still holds (for writes compared by their
// signs alone).
bool same_steps_each_period(fd_cycle_watch* w, int64_t n, int64_t p, int64_t i, const fd_cycle_write& e) {
  if (p * REPEATS > FD_CYCLE_RING || n - i - (REPEATS - 1) * p < 0) return false;
  for (int64_t r = 1; r < REPEATS; r++) {
    const fd_cycle_write& o = at(w, n - i - r * p);
    if (o.item != e.item || o.attribute != e.attribute || o.min_step != e.min_step || o.max_step != e.max_step ||
        o.low_step != e.low_step || o.high_step != e.high_step)
      return false;
  }
  return true;
}

// Whether X and Z are distinct variables, var one of them, neither held at
// an offset from the other; their attributes.
bool apart_operands(const lv_foreign_env* env, lv_term x, lv_term z, lv_term var, lv_term* xa, lv_term* za) {
  if (!fd_is_ref(x) || !fd_is_ref(z) || x == z || (var != x && var != z)) return false;
  *xa = fd_rt::get_attributes(env, x, fd_state(env)->module);
  *za = fd_rt::get_attributes(env, z, fd_state(env)->module);
  int64_t offset;
  return *xa != 0 && *za != 0 && !fd_coreferenced(fd_deref(*xa), fd_deref(*za), &offset);
}

// Whether write e, the i-th from write n back in a period of p writes, is
// one of X * Y = Z with a factor fixed at K (|K| at least 2), writing a
// bound of Z or of the other factor, with the same steps in every period
// compared (its writes are compared by their signs alone): Z's bound is K
// times the other's, which moves by K times a fixed step; the other's is
// Z's divided by K, rounded, which moves by a fixed step where Z's moves
// each round by a multiple of K.
bool scaled_product(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p, int64_t i,
                    const fd_cycle_write& e) {
  const relation_table* t = nullptr;
  const lv_term goal = table_goal(env, e.item, &t);
  if (goal == 0 || t->relations != PRODUCT_RELATIONS || e.low_step != 0 || e.high_step != 0) return false;
  const lv_term var = fd_deref(fd_arg(e.attribute, FD_ATTR_VAR));
  lv_term x = fd_deref(fd_arg(goal, 1)), y = fd_deref(fd_arg(goal, 2));
  const lv_term z = fd_deref(fd_arg(goal, 3));
  // The factor fixed at K, an integer or a variable with one value.
  auto fixed = [&](lv_term f, int64_t* k) {
    argument_bounds b;
    if (f == var || !bounds_before(env, f, var, FD_INF, FD_SUP, &b) || !b.finite[MIN] || !b.finite[MAX] ||
        b.bound[MIN] != b.bound[MAX])
      return false;
    *k = b.bound[MIN];
    return true;
  };
  int64_t k;
  if (!fixed(y, &k)) {
    if (!fixed(x, &k)) return false;
    std::swap(x, y);
  }
  if (k > -2 && k < 2) return false;
  lv_term xa, za;
  if (!apart_operands(env, x, z, var, &xa, &za)) return false;
  if (!same_steps_each_period(w, n, p, i, e)) return false;
  if (var == z) return true;
  __int128 up, down;
  round_steps(w, n, p, fd_deref(za), &up, &down);
  return up % k == 0 && down % k == 0;
}

// Whether write e, the i-th from write n back in a period of p writes, is
// one of X div K = Z (rounding down) with K fixed (|K| at least 2), or of
// X / K = Z (truncating) with X of one sign (rounding down from 0 up, up
// from 0 down, a condition narrowing keeps),
// writing a bound of Z or of X, with the same steps in every period
// compared (its writes are compared by their signs alone): X's bound is K
// times Z's plus a constant (X >= K*Z, X =< K*Z + K - 1 for K above 0),
// which moves by K times a fixed step; Z's is X's divided by K, rounded
// down, which moves by a fixed step where X's moves each round by a
// multiple of K ((x + m*K) div K = x div K + m for either sign of x).
bool scaled_quotient(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p, int64_t i,
                     const fd_cycle_write& e) {
  const relation_table* t = nullptr;
  const lv_term goal = table_goal(env, e.item, &t);
  if (goal == 0 || e.low_step != 0 || e.high_step != 0) return false;
  const bool truncating = t->relations == TRUNCATED_DIVISION.relations;
  if (!truncating && t->relations != FLOOR_DIVISION.relations) return false;
  const lv_term var = fd_deref(fd_arg(e.attribute, FD_ATTR_VAR));
  const lv_term x = fd_deref(fd_arg(goal, 1)), y = fd_deref(fd_arg(goal, 2)), z = fd_deref(fd_arg(goal, 3));
  argument_bounds b;
  if (y == var || !bounds_before(env, y, var, FD_INF, FD_SUP, &b) || !b.finite[MIN] || !b.finite[MAX] ||
      b.bound[MIN] != b.bound[MAX])
    return false;
  const int64_t k = b.bound[MIN];
  if (k > -2 && k < 2) return false;
  lv_term xa, za;
  if (!apart_operands(env, x, z, var, &xa, &za)) return false;
  if (truncating) {
    const lv_term d = fd_attribute_domain(fd_deref(xa));
    const lv_term lo = domain_min(d), hi = domain_max(d);
    if (!(fd_is_small(lo) && fd_small_value(lo) >= 0) && !(fd_is_small(hi) && fd_small_value(hi) <= 0)) return false;
  }
  if (!same_steps_each_period(w, n, p, i, e)) return false;
  if (var == x) return true;
  __int128 up, down;
  round_steps(w, n, p, fd_deref(xa), &up, &down);
  return up % k == 0 && down % k == 0;
}

// A user's indexical whose range is one interval, each finite end a sum
// of constants, fixed arguments' values and arguments' bounds (X in
// dom(Y) + 2, X in (min(Y) - max(Z))..sup, X in C - dom(Y)), possibly
// cut by a range of fixed ends: it writes its target's bounds from those
// bounds by steps that stay the same wherever the bounds lie, as the
// library's binary linear forms do. Its code is read symbolically, each
// end as a constant and the number of bounds it sums; any other operation
// (a union of other ranges, a product, a residue, a branch) leaves it
// unexplained.
struct ix_end {
  static constexpr int MOST = 4;
  int8_t infinite = 0;  // -1 inf, 1 sup, 0 finite
  int8_t terms = 0;
  __int128 constant = 0;
  // The bounds summed, sorted: position * 4 + 2 for a maximum + 1 for a
  // plus sign.
  int32_t term[MOST] = {};
};

ix_end ix_bound(int64_t position, bool maximum) {
  ix_end e;
  e.terms = 1;
  e.term[0] = static_cast<int32_t>(position * 4 + (maximum ? 2 : 0) + 1);
  return e;
}

// The terms of an end in order (a few: insertion).
void ix_sort(ix_end* e) {
  for (int k = 1; k < e->terms && k < ix_end::MOST; k++)
    for (int j = k; j > 0 && e->term[j - 1] > e->term[j]; j--) std::swap(e->term[j - 1], e->term[j]);
}

// Two ends that sum the same bounds.
bool ix_same_terms(const ix_end& a, const ix_end& b) {
  return a.infinite == 0 && b.infinite == 0 && a.terms == b.terms && std::equal(a.term, a.term + a.terms, b.term);
}
struct ix_item {
  bool set;
  ix_end lo, hi;  // a value's is lo alone
};

bool ix_add(ix_end* a, const ix_end& b, int sign) {
  const int8_t bi = static_cast<int8_t>(sign * b.infinite);
  if (a->infinite != 0 || bi != 0) {
    if (a->infinite != 0 && bi != 0 && a->infinite != bi) return false;
    if (a->infinite == 0) a->infinite = bi;
    return true;
  }
  if (a->terms + b.terms > ix_end::MOST) return false;
  for (int k = 0; k < b.terms; k++) a->term[a->terms + k] = sign > 0 ? b.term[k] : b.term[k] ^ 1;
  a->terms = static_cast<int8_t>(a->terms + b.terms);
  ix_sort(a);
  a->constant += sign * b.constant;
  return a->constant > -(static_cast<__int128>(1) << 100) && a->constant < (static_cast<__int128>(1) << 100);
}

ix_end ix_negated(const ix_end& a) {
  ix_end r = a;
  r.infinite = static_cast<int8_t>(-a.infinite);
  r.constant = -a.constant;
  for (int k = 0; k < r.terms; k++) r.term[k] ^= 1;
  ix_sort(&r);
  return r;
}

bool user_indexical_affine(const lv_foreign_env* env, lv_term item) {
  const auto* def = static_cast<const fd_definition*>(fd_term_pointer(fd_deref(fd_arg(item, 1))));
  if (def == nullptr || (def->flags & FD_IX_CHECKING) != 0 || def->form != FD_IX_FORM_NONE) return false;
  const lv_term goal = fd_deref(fd_arg(item, 2));
  if (!fd_is_compound_struct(goal)) return false;
  const int64_t arity = fd_functor_arity(fd_functor_of(goal));
  constexpr int DEPTH = 8;
  ix_item stack[DEPTH];
  int sp = 0;
  const uint64_t* code = def->code;
  for (int64_t pc = 0; pc < def->code_length;) {
    int64_t op = static_cast<int64_t>(code[pc++]);
    if (op >= 65 && op <= 68) op -= 36;
    auto position = [&](int64_t base) { return op == base ? static_cast<int64_t>(code[pc++]) : op - base; };
    auto pop = [&](bool set, ix_item* out) {
      if (sp == 0 || stack[sp - 1].set != set) return false;
      *out = stack[--sp];
      return true;
    };
    ix_item a, b;
    if (sp == DEPTH) return false;
    switch (op) {
      case 41: {
        const lv_term c = static_cast<lv_term>(code[pc++]);
        ix_item v{false, {}, {}};
        if (fd_is_small(c)) v.lo.constant = fd_small_value(c);
        else if (c == FD_INF || c == FD_SUP) v.lo.infinite = c == FD_INF ? -1 : 1;
        else return false;
        stack[sp++] = v;
        break;
      }
      case 25: case 26: case 27: case 28: {
        // A value: the indexical runs only once the argument is fixed.
        const int64_t k = position(25);
        if (k < 1 || k > arity) return false;
        lv_term x = fd_deref(fd_arg(goal, k));
        if (fd_is_ref(x)) {
          const lv_term at = fd_rt::get_attributes(env, x, fd_state(env)->module);
          if (at == 0) return false;
          x = fd_attribute_domain(fd_deref(at));
        }
        if (!fd_is_small(x)) return false;
        ix_item v{false, {}, {}};
        v.lo.constant = fd_small_value(x);
        stack[sp++] = v;
        break;
      }
      case 33: case 34: case 35: case 36: case 37: case 38: case 39: case 40: {
        const int64_t k = position(op <= 36 ? 33 : 37);
        if (k > arity) return false;
        stack[sp++] = ix_item{false, ix_bound(k, op >= 37), {}};
        break;
      }
      case 29: case 30: case 31: case 32: {
        const int64_t k = position(29);
        if (k > arity) return false;
        stack[sp++] = ix_item{true, ix_bound(k, false), ix_bound(k, true)};
        break;
      }
      case 1: stack[sp++] = ix_item{true, {-1, 0, 0}, {1, 0, 0}}; break;
      case 2: case 3: case 4: {
        ix_item s{true, {-1, 0, 0}, {1, 0, 0}};
        if (!pop(false, &a)) return false;
        if (op == 4) {
          if (!pop(false, &b)) return false;
          s.lo = b.lo;
          s.hi = a.lo;
        } else {
          (op == 2 ? s.hi : s.lo) = a.lo;
        }
        stack[sp++] = s;
        break;
      }
      case 19: case 20:
        if (!pop(false, &b) || !pop(false, &a) || !ix_add(&a.lo, b.lo, op == 19 ? 1 : -1)) return false;
        stack[sp++] = a;
        break;
      case 5: case 6: case 73:
        // A set shifted by a value, or the value less each of its values.
        if (!pop(false, &b) || !pop(true, &a)) return false;
        if (op == 73) {
          const ix_end lo = a.lo;
          a.lo = ix_negated(a.hi);
          a.hi = ix_negated(lo);
          if (!ix_add(&a.lo, b.lo, 1) || !ix_add(&a.hi, b.lo, 1)) return false;
        } else if (!ix_add(&a.lo, b.lo, op == 5 ? 1 : -1) || !ix_add(&a.hi, b.lo, op == 5 ? 1 : -1)) {
          return false;
        }
        stack[sp++] = a;
        break;
      case 17: {
        // An intersection with a range of fixed ends: the target's bound,
        // once within that end (as after its first write), is moved only
        // by the other's end.
        if (!pop(true, &b) || !pop(true, &a)) return false;
        const bool a_fixed = a.lo.terms == 0 && a.hi.terms == 0, b_fixed = b.lo.terms == 0 && b.hi.terms == 0;
        if (!a_fixed && !b_fixed) return false;
        stack[sp++] = a_fixed ? b : a;
        break;
      }
      case 13: {
        // A union of two ranges whose ends sum the same bounds (dom(X) - 2
        // \/ dom(X) - 3): its ends are the outer ones, a fixed distance
        // from those bounds.
        if (!pop(true, &b) || !pop(true, &a)) return false;
        if (!ix_same_terms(a.lo, b.lo) || !ix_same_terms(a.hi, b.hi)) return false;
        a.lo.constant = std::min(a.lo.constant, b.lo.constant);
        a.hi.constant = std::max(a.hi.constant, b.hi.constant);
        stack[sp++] = a;
        break;
      }
      case 74: case 75: case 83: case 84: {
        // Sums and differences of the values of two sets.
        if (!pop(true, &b) || !pop(true, &a)) return false;
        const bool sum = op == 74 || op == 83;
        if (!ix_add(&a.lo, sum ? b.lo : b.hi, sum ? 1 : -1) || !ix_add(&a.hi, sum ? b.hi : b.lo, sum ? 1 : -1))
          return false;
        if (op >= 83) return sp == 0 && pc == def->code_length;
        stack[sp++] = a;
        break;
      }
      case 46: case 47: case 48:
        if (op != 47 && !pop(false, &b)) return false;
        if (op != 46 && !pop(false, &a)) return false;
        return sp == 0 && pc == def->code_length;
      case 52: return pop(true, &a) && sp == 0 && pc == def->code_length;
      default: return false;
    }
  }
  return false;
}

// Whether the item's write of the attribute is one of an indexical of the
// library's binary linear forms that holds its constraint, or its
// negation where that is one of them (of an inequality the strict one the
// other way; of X =\= Y + C and X + Y =\= C the equation), or of a linear
// propagator as above.
bool affine(const lv_foreign_env* env, lv_term item, lv_term attribute) {
  if (affine_sum(env, item, attribute)) return true;
  if (!fd_is_struct(item) || fd_functor_of(item) != fd_functor(FD_ATOM_INDEXICAL, 8)) return false;
  const int truth = acting_truth(env, item);
  if (truth < 0) return false;
  lv_term goal = fd_deref(fd_arg(item, 2));
  if (!fd_is_compound_struct(goal)) return false;
  if (fd_functor_arity(fd_functor_of(goal)) != 3 || !library_indexical(item)) return user_indexical_affine(env, item);
  for (const int8_t name : {SHIFT_AT_MOST, SUM_AT_MOST, SUM_AT_LEAST})
    if (fd_functor_of(goal) == fd_functor(name_of(env, name), 3)) return true;
  static constexpr int8_t EQUATIONS[2][2] = {{SHIFT_DIFFERENT, SUM_DIFFERENT}, {SHIFT_EQUAL, SUM_EQUAL}};
  for (const int8_t name : EQUATIONS[truth])
    if (fd_functor_of(goal) == fd_functor(name_of(env, name), 3)) return true;
  return user_indexical_affine(env, item);
}

// Write n, e, for the count of creeping: like the last one counted (the
// same item moving the same bounds of the same variable the same ways,
// by any steps), within half the ring of it. A gap of more starts the
// count afresh from e; after fd_cycle_forget the count goes on from e.
void note_loose(fd_cycle_watch* w, int64_t n, const fd_cycle_write& e) {
  if (e.min_step == 0 && e.max_step == 0) return;
  if (w->loose_anchor < 0 || n - w->loose_anchor > FD_CYCLE_RING / 2) {
    if (w->loose_anchor >= 0) w->loose_repeats = 0;
    w->loose_anchor = n;
    return;
  }
  const fd_cycle_write& a = at(w, w->loose_anchor);
  if (a.item != e.item || a.attribute != e.attribute || sign(a.min_step) != sign(e.min_step) ||
      sign(a.max_step) != sign(e.max_step))
    return;
  w->loose_anchor = n;
  if (++w->loose_repeats >= SUSPECT_REPEATS && w->suspect_asked == 0) w->suspect = e.attribute;
}

// The period ending at write n (p writes) repeats the one before it.
bool repeats(fd_cycle_watch* w, int64_t n, int64_t p) {
  for (int64_t i = 0; i < p; i++)
    if (!same(at(w, n - i), at(w, n - p - i))) return false;
  return true;
}

// The rounds for which the bound (maximum or minimum) of the term source
// of terms (each(f) calls f(k, term) for term k, 0 up) stays the extreme of
// those of every term (the largest maximum, the smallest minimum), in the
// cycle whose last period ends at write n (p writes); -1 when it is not the
// extreme now or a bound is not a small integer.
template <typename Each>
int64_t extreme_rounds_of(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p, Each each,
                          bool maximum, int64_t source) {
  // A term's bound now and its step a round.
  auto element = [&](lv_term x, int64_t* bound, int64_t* step) {
    x = fd_deref(x);
    *step = 0;
    if (fd_is_small(x)) {
      *bound = fd_small_value(x);
      return true;
    }
    if (!fd_is_ref(x)) return false;
    const lv_term a = fd_rt::get_attributes(env, x, fd_state(env)->module);
    if (a == 0) return false;
    const lv_term attribute = fd_deref(a);
    const lv_term d = fd_attribute_domain(attribute);
    const lv_term b = maximum ? domain_max(d) : domain_min(d);
    if (!fd_is_small(b)) return false;
    *bound = fd_small_value(b);
    __int128 up, down;
    round_steps(w, n, p, attribute, &up, &down);
    *step = static_cast<int64_t>(maximum ? down : up);
    return true;
  };
  int64_t bound_i = 0, step_i = 0;
  bool found = false, known = true;
  each([&](int64_t k, lv_term x) {
    if (k == source) {
      found = true;
      known = element(x, &bound_i, &step_i);
    }
  });
  if (!found || !known) return -1;
  int64_t rounds = INT64_MAX;
  each([&](int64_t k, lv_term x) {
    if (k == source || rounds < 0) return;
    int64_t bound, step;
    if (!element(x, &bound, &step)) {
      rounds = -1;
      return;
    }
    // The gap to the source's bound, and how much of it a round closes.
    const __int128 gap = maximum ? static_cast<__int128>(bound_i) - bound : static_cast<__int128>(bound) - bound_i;
    const __int128 closing = maximum ? static_cast<__int128>(step) - step_i : static_cast<__int128>(step_i) - step;
    if (gap < 0) rounds = -1;
    else if (closing > 0) rounds = static_cast<int64_t>(std::min<__int128>(rounds, gap / closing));
  });
  return rounds;
}

int64_t extreme_rounds(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p, lv_term list, int place,
                       bool maximum, int64_t source, lv_term index = 0);

// The same for a relation code of maximum(M, Xs) (minimum, element) of
// M's maximum (minimum); INT64_MAX for one not through the extreme.
int64_t extreme_code_stays(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p, lv_term goal,
                           bool maximum, int64_t code, lv_term index = 0) {
  if ((code & EXTREME) == 0) return INT64_MAX;
  return extreme_rounds(env, w, n, p, fd_deref(fd_arg(goal, 2)), 1, maximum, ((code & ~EXTREME) - 4) / 4, index);
}

// Whether the write of M's bound by maximum(M, Xs) through the elements'
// largest maximum, Xi's (minimum(M, Xs): smallest minimum), keeps that
// relation all the way on, in the cycle whose last period ends at write n
// (p writes): the rounds for which Xi's stays the extreme, every other
// element's bound lying no further out (one that moves towards M's slower
// than Xi's is passed after some rounds); -1 when it is not the extreme
// now or a bound is not a small integer. INT64_MAX for any other write.
// Of element_member(X, Xs) (goal element(X, Xs)), the same for each of
// X's bounds written so: its maximum as the elements' largest maximum,
// its minimum as their smallest minimum; of element(I, Xs, V), for V's
// bounds so, over the elements I still indexes; of if_then_else(C, T, E,
// R), for R's, over T and E. Of cumulative/2, for its bounding box's least
// start and greatest end.
int64_t extreme_stays(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p, const fd_cycle_write& e) {
  if (e.relations == 0 || !fd_is_struct(e.item) || fd_functor_of(e.item) != fd_functor(FD_ATOM_GLOBAL, 6))
    return INT64_MAX;
  const lv_term goal = fd_deref(fd_arg(e.item, 2));
  if (!fd_is_compound_struct(goal)) return INT64_MAX;
  if (fd_functor_of(goal) == fd_functor(name_of(env, CUMULATIVE), 2)) {
    int64_t rounds = INT64_MAX;
    for (const int64_t code : {e.relations & 0xffffffff, e.relations >> 32})
      if (code >= BOX_EXTREME && code < BOX_EXTREME + (int64_t{1} << 27)) {
        const bool end = (code - BOX_EXTREME) % 2 == 1;
        rounds = std::min(rounds, extreme_rounds(env, w, n, p, fd_deref(fd_arg(goal, 1)), end ? 3 : 1, end,
                                                 (code - BOX_EXTREME) / 2));
      }
    return rounds;
  }
  if (fd_functor_of(goal) == fd_functor(name_of(env, ELEMENT), 2))
    return std::min(extreme_code_stays(env, w, n, p, goal, true, e.relations >> 32),
                    extreme_code_stays(env, w, n, p, goal, false, e.relations & 0xffffffff));
  if (fd_functor_of(goal) == fd_functor(name_of(env, ELEMENT), 3)) {
    const lv_term index = fd_deref(fd_arg(goal, 1));
    return std::min(extreme_code_stays(env, w, n, p, goal, true, e.relations >> 32, index),
                    extreme_code_stays(env, w, n, p, goal, false, e.relations & 0xffffffff, index));
  }
  if (fd_functor_of(goal) == fd_functor(name_of(env, IF_THEN_ELSE), 4)) {
    int64_t rounds = INT64_MAX;
    for (const bool maximum : {false, true}) {
      const int64_t code = maximum ? e.relations >> 32 : e.relations & 0xffffffff;
      if ((code & EXTREME) == 0) continue;
      rounds = std::min(rounds, extreme_rounds_of(env, w, n, p, [&](auto f) {
        f(0, fd_arg(goal, 2));
        f(1, fd_arg(goal, 3));
      }, maximum, ((code & ~EXTREME) - 4) / 4));
    }
    return rounds;
  }
  const bool maximum = fd_functor_of(goal) == fd_functor(name_of(env, MAXIMUM), 2);
  if (!maximum && fd_functor_of(goal) != fd_functor(name_of(env, MINIMUM), 2)) return INT64_MAX;
  return extreme_code_stays(env, w, n, p, goal, maximum, maximum ? e.relations >> 32 : e.relations & 0xffffffff);
}

// The same over the terms at place of the items of a list; where index
// is given (an element/3's), over the items whose position (from 1) is
// one of its values only.
int64_t extreme_rounds(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p, lv_term list, int place,
                       bool maximum, int64_t source, lv_term index) {
  fdset indexes = 0;
  if (index != 0 && !fd_is_small(index)) {
    const lv_term a = fd_is_ref(index) ? fd_rt::get_attributes(env, index, fd_state(env)->module) : 0;
    if (a == 0) return -1;
    const lv_term d = fd_attribute_domain(fd_deref(a));
    if (fd_is_struct(d)) indexes = fd_deref(fd_arg(d, 1));
    else index = d;
  }
  auto live = [&](int64_t k) {
    if (index == 0) return true;
    return indexes == 0 ? fd_is_small(index) && fd_small_value(index) == k
                        : fdset_member(fd_make_small(k), indexes) != 0;
  };
  return extreme_rounds_of(env, w, n, p, [&](auto f) {
    int64_t k = 0;
    for (lv_term l = list; fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), k++)
      if (live(k + 1)) f(k, fd_arg(fd_deref(fd_list_cells(l)[0]), place));
  }, maximum, source);
}

// Whether the writes e of the period ending at write n (p writes) by a
// relation of the tables whose condition holds only until two bounds meet
// (min(X, Y) = Z: Z's minimum as X's while X's is at most Y's), or until a
// bound passes 0 (X mod Y = Z: Z's maximum as Y's less 1 while Y's is at
// least 1) keep that
// relation all the way on: the rounds for which the condition stays, from
// the bounds now and their steps a round; -1 when it does not hold now or
// a bound is not a small integer. INT64_MAX for any other write.
int64_t transient_stays(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p, const fd_cycle_write& e) {
  if (e.relations == 0 || !fd_is_struct(e.item)) return INT64_MAX;
  const bool indexical = fd_functor_of(e.item) == fd_functor(FD_ATOM_INDEXICAL, 8);
  if (!indexical && fd_functor_of(e.item) != fd_functor(FD_ATOM_GLOBAL, 6)) return INT64_MAX;
  const lv_term goal = fd_deref(fd_arg(e.item, 2));
  if (!fd_is_compound_struct(goal)) return INT64_MAX;
  const relation_table* t = indexical && !library_indexical(e.item) ? nullptr : table_of(env, indexical, goal);
  if (t == nullptr) return INT64_MAX;
  // An argument's bound now (side) and its step a round.
  auto bound = [&](int8_t i, int8_t side, __int128* value, __int128* step) {
    const lv_term x = fd_deref(fd_arg(goal, i + 1));
    *step = 0;
    if (fd_is_small(x)) {
      *value = fd_small_value(x);
      return true;
    }
    if (!fd_is_ref(x)) return false;
    const lv_term a = fd_rt::get_attributes(env, x, fd_state(env)->module);
    if (a == 0) return false;
    const lv_term d = fd_attribute_domain(fd_deref(a));
    const lv_term b = side == MIN ? domain_min(d) : domain_max(d);
    if (!fd_is_small(b)) return false;
    *value = fd_small_value(b);
    __int128 up, down;
    round_steps(w, n, p, fd_deref(a), &up, &down);
    *step = side == MIN ? up : down;
    return true;
  };
  // The rounds for which a condition over arguments i and j stays; -1
  // when it cannot be told.
  auto condition_rounds = [&](int8_t condition, int8_t i, int8_t j) -> int64_t {
    __int128 a, a_step, b, b_step, gap, closing;
    if (condition == MIN_AT_MOST || condition == MAX_AT_LEAST) {
      const int8_t side = condition == MIN_AT_MOST ? MIN : MAX;
      if (!bound(i, side, &a, &a_step) || !bound(j, side, &b, &b_step)) return -1;
      // The gap between the two bounds, and how much of it a round closes.
      gap = side == MIN ? b - a : a - b;
      closing = side == MIN ? a_step - b_step : b_step - a_step;
    } else if (condition == MIN_ONE || condition == MAX_MINUS_ONE || condition == MAX_ONE ||
               condition == MIN_MINUS_ONE || condition == ODD_MIN_ONE) {
      // A bound at 1 (-1) that any move of it passes.
      const int8_t side = condition == MIN_ONE || condition == MIN_MINUS_ONE || condition == ODD_MIN_ONE ? MIN : MAX;
      if (!bound(i, side, &a, &a_step)) return -1;
      gap = 0;
      closing = side == MIN ? a_step : -a_step;
    } else if (condition >= MAX_POSITIVE && condition <= MIN_NEGATIVE) {
      // The gap between the bound and the last value the condition allows.
      const int8_t side = condition == MAX_POSITIVE || condition == MAX_NONNEGATIVE ? MAX : MIN;
      if (!bound(i, side, &a, &a_step)) return -1;
      const int64_t last = condition == MAX_POSITIVE ? 1 : condition == MIN_NEGATIVE ? -1 : 0;
      gap = side == MAX ? a - last : last - a;
      closing = side == MAX ? -a_step : a_step;
    } else {
      return INT64_MAX;
    }
    if (gap < 0) return -1;
    return closing > 0 ? static_cast<int64_t>(std::min<__int128>(INT64_MAX, gap / closing)) : INT64_MAX;
  };
  int64_t rounds = INT64_MAX;
  for (const int64_t code : {e.relations & 0xffffffff, e.relations >> 32}) {
    if (code < 1 || code > t->count) continue;
    const bound_relation& r = t->relations[code - 1];
    for (const int64_t k : {condition_rounds(r.condition, r.a, r.b), condition_rounds(r.also, r.c, r.c)}) {
      if (k < 0) return -1;
      rounds = std::min(rounds, k);
    }
  }
  return rounds;
}

// Whether the write of Y's minimum by abs(X) = Y as the least magnitude
// of X's values (X's domain two intervals around 0, inner edges A < 0 <
// B) keeps that relation all the way on, in the cycle whose last period
// ends at write n (p writes): the rounds for which the edge it reads stays
// the nearer to 0; -1 when X's domain is not such now. INT64_MAX for any
// other write.
int64_t abs_edge_stays(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p, const fd_cycle_write& e) {
  const int64_t code = e.relations & 0xffffffff, max_code = e.relations >> 32;
  const bool edge = code == ABS_FROM_HIGH || code == ABS_FROM_LOW;
  const bool bound = max_code == ABS_FROM_MAX || max_code == ABS_FROM_MIN;
  if (!edge && !bound) return INT64_MAX;
  // The codes are abs's own: another global's may take the same numbers.
  if (!fd_is_struct(e.item) || fd_functor_of(e.item) != fd_functor(FD_ATOM_GLOBAL, 6)) return INT64_MAX;
  const lv_term goal = fd_deref(fd_arg(e.item, 2));
  if (!fd_is_compound_struct(goal) || fd_functor_of(goal) != fd_functor(name_of(env, ABS_GOAL), 2)) return INT64_MAX;
  const lv_term x = fd_deref(fd_arg(goal, 1));
  if (!fd_is_ref(x)) return -1;
  const lv_term xa = fd_rt::get_attributes(env, x, fd_state(env)->module);
  if (xa == 0) return -1;
  const lv_term d = fd_attribute_domain(fd_deref(xa));
  __int128 up, down, low, high;
  round_steps(w, n, p, fd_deref(xa), &up, &down, &low, &high);
  // The rounds for which a pair of X's magnitudes (a gap between them
  // and how much of it a round closes) keeps its order.
  auto stays = [](__int128 gap, __int128 closing) -> int64_t {
    if (gap < 0) return -1;
    return closing > 0 ? static_cast<int64_t>(std::min<__int128>(INT64_MAX, gap / closing)) : INT64_MAX;
  };
  int64_t rounds = INT64_MAX;
  if (edge) {
    int64_t a, b;
    if (!edges_of(env, x, e.attribute, &a, &b) || a >= 0 || b <= 0) return -1;
    rounds = code == ABS_FROM_HIGH ? stays(-static_cast<__int128>(a) - b, low + high)
                                   : stays(static_cast<__int128>(a) + b, -(low + high));
  }
  if (bound && rounds >= 0) {
    if (!fd_is_struct(d) || !fd_is_small(domain_min(d)) || !fd_is_small(domain_max(d))) return -1;
    const __int128 l = fd_small_value(domain_min(d)), h = fd_small_value(domain_max(d));
    if (l >= 0 || h <= 0) return -1;
    rounds = std::min(rounds, max_code == ABS_FROM_MAX ? stays(h + l, -(up + down)) : stays(-l - h, up + down));
  }
  return rounds;
}

// Whether the writes of X's edges by X / Y = Z (or X div Y = Z) as Z's
// minimum times Y's values nearest 0 keep that step all the way on, in the
// cycle whose last period ends at write n (p writes): Y is not moved
// there. -1 when it is; INT64_MAX for any other write.
int64_t divisor_stays(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p, const fd_cycle_write& e) {
  if ((e.edge_relations & 0xffffffff) != QUOTIENT_EDGES && (e.edge_relations >> 32) != QUOTIENT_EDGES)
    return INT64_MAX;
  const lv_term y = fd_deref(fd_arg(fd_deref(fd_arg(e.item, 2)), 2));
  if (!fd_is_ref(y)) return -1;
  const lv_term ya = fd_rt::get_attributes(env, y, fd_state(env)->module);
  if (ya == 0) return -1;
  __int128 up, down, low, high;
  round_steps(w, n, p, fd_deref(ya), &up, &down, &low, &high);
  return up == 0 && down == 0 && low == 0 && high == 0 ? INT64_MAX : -1;
}

// Whether term t holds one of the variables vs (n of them), walked to a
// depth; a term deeper than that counts as holding one.
bool holds_variable(lv_term t, const lv_term* vs, int n, int depth) {
  for (;;) {
    t = fd_deref(t);
    if (fd_is_ref(t)) return std::find(vs, vs + n, t) != vs + n;
    if (depth == 0) return fd_is_list(t) || fd_is_compound_struct(t);
    if (fd_is_list(t)) {
      if (holds_variable(fd_list_cells(t)[0], vs, n, depth - 1)) return true;
      t = fd_list_cells(t)[1];
      continue;
    }
    if (!fd_is_compound_struct(t)) return false;
    const unsigned arity = fd_functor_arity(fd_functor_of(t));
    for (unsigned i = 1; i < arity; i++)
      if (holds_variable(fd_arg(t, i), vs, n, depth - 1)) return true;
    if (arity == 0) return false;
    t = fd_arg(t, arity);
    depth--;
  }
}

// The variable of the attribute and those kept equal to it up to a
// constant, into vs (SHARED at most): their number, 0 when there are more.
constexpr int SHARED = 16;

int sharing(lv_term attribute, lv_term* vs) {
  int count = 0;
  for (lv_term l = fd_mutable_value(fd_struct_cells(attribute)[FD_ATTR_COREFERENCES]); fd_is_list(l);
       l = fd_deref(fd_list_cells(l)[1])) {
    const lv_term v = fd_deref(fd_arg(fd_deref(fd_arg(fd_deref(fd_list_cells(l)[0]), 2)), FD_ATTR_VAR));
    if (!fd_is_ref(v)) continue;
    if (count == SHARED) return 0;
    vs[count++] = v;
  }
  if (count == 0) vs[count++] = fd_deref(fd_arg(attribute, FD_ATTR_VAR));
  return count;
}

// Calls read(o, vs, count) for each write o of the period ending at write
// n (p writes) that writes a variable other than e's (or one kept equal to
// it up to a constant) and names e's variable, whose sharing group is vs
// (count entries); with skip_loose, loose writes are passed over. False
// when there is no group, when such a write is not an indexical or a
// propagator, or when read returns false.
template <class Read>
bool each_reader(fd_cycle_watch* w, int64_t n, int64_t p, const fd_cycle_write& e, bool skip_loose, Read read) {
  lv_term vs[SHARED];
  const int count = sharing(e.attribute, vs);
  if (count == 0) return false;
  for (int64_t i = 0; i < p; i++) {
    const fd_cycle_write& o = at(w, n - i);
    int64_t offset;
    if ((skip_loose && o.loose) || fd_coreferenced(o.attribute, e.attribute, &offset)) continue;
    if (!fd_is_struct(o.item)) return false;
    const lv_term f = fd_functor_of(o.item);
    if (f != fd_functor(FD_ATOM_INDEXICAL, 8) && f != fd_functor(FD_ATOM_GLOBAL, 6)) return false;
    if (holds_variable(fd_arg(o.item, 2), vs, count, 64) && !read(o, vs, count)) return false;
  }
  return true;
}

// Whether the variable written by e is one that no other write of the
// period ending at write n (p writes) can read: every item that writes
// another variable there is an indexical or a propagator whose goal names
// neither it nor a variable kept equal to it up to a constant. Its writes
// then feed nothing of the cycle, and need no relation: the cycle is
// moved on without it, and its own propagators, woken by the moves, write
// it from where the others stand then.
bool sink(fd_cycle_watch* w, int64_t n, int64_t p, const fd_cycle_write& e) {
  return each_reader(w, n, p, e, false, [](const fd_cycle_write&, const lv_term*, int) { return false; });
}

// Whether the variable of a loose write e is read by the other writes of
// the period ending at write n (p writes) only through conditions that
// narrowing keeps: each item that writes another variable there and names
// it (or a variable kept equal to it up to a constant) writes by
// relations of the tables whose bounds come from other arguments and that
// test its argument at most for a sign or for lying below another (or is
// loose itself, and so read alike). Its moves, by whatever steps, then
// change none of the others' steps: the cycle is moved on without it
// (X // Y = Q with Y above 0 writes X's and Q's bounds from each other's;
// Y's it narrows from theirs, by a step that changes every round).
bool read_through_conditions(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p,
                             const fd_cycle_write& e) {
  if (!e.loose) return false;
  return each_reader(w, n, p, e, true, [env](const fd_cycle_write& o, const lv_term* vs, int count) {
    const relation_table* t = nullptr;
    const lv_term goal = table_goal(env, o.item, &t);
    if (goal == 0 || o.low_step != 0 || o.high_step != 0) return false;
    // The arguments of o's goal that are e's variable or move with it.
    bool reads[ARGUMENTS] = {false, false, false};
    const unsigned arity = fd_functor_arity(fd_functor_of(goal));
    for (unsigned k = 0; k < arity && k < ARGUMENTS; k++) {
      const lv_term x = fd_deref(fd_arg(goal, k + 1));
      reads[k] = fd_is_ref(x) && std::find(vs, vs + count, x) != vs + count;
    }
    const int64_t codes[2] = {o.relations & 0xffffffff, o.relations >> 32};
    const int64_t steps[2] = {o.min_step, o.max_step};
    for (int side = 0; side < 2; side++) {
      if (codes[side] == 0 && steps[side] == 0) continue;
      if (codes[side] < 1 || codes[side] > t->count) return false;
      const bound_relation& r = t->relations[codes[side] - 1];
      if (reads[r.source] || reads[r.target] || (r.plus >= 0 && reads[r.plus])) return false;
      const bool transient = r.condition >= MIN_AT_MOST;
      if (transient && (reads[r.a] || reads[r.b])) return false;
    }
    return true;
  });
}

// The attribute of argument k (1 the root X, 2 the square Y) of the goal
// of a square's propagator X * X = Y; 0 for any other item.
lv_term square_argument(const lv_foreign_env* env, lv_term item, unsigned k) {
  if (!square(env, item)) return 0;
  bool indexical;
  const lv_term x = fd_deref(fd_arg(unconditional_goal(env, item, &indexical), k));
  if (!fd_is_ref(x)) return 0;
  const lv_term a = fd_rt::get_attributes(env, x, fd_state(env)->module);
  return a == 0 ? 0 : fd_deref(a);
}

// Whether a root moves away from 0 by its steps a round (up, down; low,
// high of its inner edges): its minimum up from 1 on, or its maximum down
// from -1 on, or the inner edges of its two intervals around 0 (the
// values a square leaves a root of both signs) apart, neither bound
// moving.
bool away_from_zero(lv_term attribute, __int128 up, __int128 down, __int128 low = 0, __int128 high = 0) {
  const lv_term d = fd_attribute_domain(attribute);
  if (low != 0 || high != 0) {
    int64_t a, b;
    return up == 0 && down == 0 && low <= 0 && high >= 0 && hole_of(d, &a, &b) && a <= -1 && b >= 1;
  }
  if (up > 0 && down == 0) return fd_is_small(domain_min(d)) && fd_small_value(domain_min(d)) >= 1;
  if (down < 0 && up == 0) return fd_is_small(domain_max(d)) && fd_small_value(domain_max(d)) <= -1;
  return false;
}

// The rounds for which a root moving away from 0 (its bounds' steps a
// round up, down, its inner edges' low, high) keeps its square within the
// small integers and the square's maximum: past that the square's own
// write ends the cycle (a failure, or the overflow), which the rounds
// left to run then meet as propagation would.
int64_t root_rounds(lv_term root, lv_term square_attribute, __int128 up, __int128 down, __int128 low,
                    __int128 high) {
  const lv_term top = domain_max(fd_attribute_domain(square_attribute));
  const int64_t most = fd_is_small(top) ? fd_small_value(top) : FD_SMALL_MAX;
  if (most < 0) return -1;
  int64_t limit = static_cast<int64_t>(std::sqrt(static_cast<double>(most)));
  while (limit > 0 && static_cast<__int128>(limit) * limit > most) limit--;
  while (static_cast<__int128>(limit + 1) * (limit + 1) <= most) limit++;
  // The root's magnitude nearest 0 that moves, and its step a round.
  const lv_term d = fd_attribute_domain(root);
  __int128 magnitude, step;
  int64_t a, b;
  if (low != 0 || high != 0) {
    if (!hole_of(d, &a, &b)) return -1;
    magnitude = std::min<__int128>(-static_cast<__int128>(a), b);
    step = std::min<__int128>(low == 0 ? high : -low, high == 0 ? -low : high);
  } else if (up > 0) {
    magnitude = fd_small_value(domain_min(d));
    step = up;
  } else {
    magnitude = -static_cast<__int128>(fd_small_value(domain_max(d)));
    step = -down;
  }
  if (step <= 0 || magnitude > limit) return -1;
  return static_cast<int64_t>((limit - magnitude) / step);
}

// Whether write e, the i-th from write n back in a period of p writes, is
// a square's write of its root X away from 0 by the same step in every
// period compared (a square's writes are compared by their signs alone):
// the root of Y's bound, Y moved by relations of fixed steps from the
// square of X's bound, keeps the step it showed.
bool square_root(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p, int64_t i,
                 const fd_cycle_write& e) {
  if (e.attribute != square_argument(env, e.item, 1) ||
      !away_from_zero(e.attribute, e.min_step, e.max_step, e.low_step, e.high_step))
    return false;
  return same_steps_each_period(w, n, p, i, e);
}

// Whether the attribute is the square Y of a square X * X = Y of the
// period ending at write n (p writes) whose root moves away from 0. Its
// steps grow round after round, so it is not moved on: its propagator
// writes it anew from the root's moved bound. What follows it by fixed
// steps moves at least as far, round for round, as the steps of this
// period give.
bool growing_square(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p, lv_term attribute) {
  for (int64_t i = 0; i < p; i++) {
    const lv_term item = at(w, n - i).item;
    if (square_argument(env, item, 2) != attribute) continue;
    const lv_term root = square_argument(env, item, 1);
    if (root == 0) continue;
    __int128 up, down, low, high;
    round_steps(w, n, p, root, &up, &down, &low, &high);
    if (away_from_zero(root, up, down, low, high)) return true;
  }
  return false;
}

// Whether the goal of an item names the variable of the attribute, as an
// argument or an element of a list argument (a linear propagator's).
bool goal_names(lv_term item, lv_term attribute) {
  if (!fd_is_struct(item)) return false;
  const lv_term goal = fd_deref(fd_arg(item, 2)), var = fd_deref(fd_arg(attribute, FD_ATTR_VAR));
  if (!fd_is_compound_struct(goal) || !fd_is_ref(var)) return false;
  for (unsigned k = 1; k <= fd_functor_arity(fd_functor_of(goal)); k++) {
    lv_term x = fd_deref(fd_arg(goal, k));
    if (x == var) return true;
    for (; fd_is_list(x); x = fd_deref(fd_list_cells(x)[1]))
      if (fd_deref(fd_list_cells(x)[0]) == var) return true;
  }
  return false;
}

// Whether a write of a linear form (affine) reads a square that one of
// the last writes (before write n) moved by a step that grows: the form
// passes those steps on, so its own are compared by their signs alone,
// as the square's. plan_jumps takes such a write only beside the square's
// root moving away from 0, and does not move its variable: propagation
// writes it anew from the root's moved bound.
constexpr int64_t FOLLOWED = 64;

bool follows_square(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, const fd_cycle_write& e) {
  if (!affine(env, e.item, e.attribute)) return false;
  for (int64_t j = n - 1; j >= 0 && j >= n - FOLLOWED; j--) {
    const fd_cycle_write& o = at(w, j);
    if (o.loose && o.attribute != e.attribute && square_argument(env, o.item, 2) == o.attribute &&
        goal_names(e.item, o.attribute))
      return true;
  }
  return false;
}

// Whether the item reads the square of a square whose root moves away
// from 0 in the period ending at write n (p writes).
bool reads_growing_square(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p, lv_term item) {
  for (int64_t i = 0; i < p; i++) {
    const lv_term attribute = at(w, n - i).attribute;
    if (goal_names(item, attribute) && growing_square(env, w, n, p, attribute)) return true;
  }
  return false;
}

// Whether write o moved its bound by a step that grows round after
// round: a square's write of the square, or a write by relations that
// follows such a write (follows_growing).
bool grows(const lv_foreign_env* env, const fd_cycle_write& o) {
  return o.loose && (square_argument(env, o.item, 2) == o.attribute || o.relations != 0);
}

// Whether a write e of a table's constraint, explained by its relations,
// takes a bound from a variable whose last write (before write n) grew:
// its own steps grow with it (X mod Y = Z with X fixed at -1 gives Y's
// minimum as Z's plus 1, Z a quotient's dividend moved by the product of
// two moving bounds), so it is compared by their signs alone.
bool follows_growing(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, const fd_cycle_write& e) {
  const relation_table* t = nullptr;
  const lv_term goal = table_goal(env, e.item, &t);
  if (goal == 0) return false;
  const int64_t codes[2] = {e.relations & 0xffffffff, e.relations >> 32};
  for (int side = 0; side < 2; side++) {
    if (codes[side] < 1 || codes[side] > t->count) continue;
    const lv_term source = fd_deref(fd_arg(goal, t->relations[codes[side] - 1].source + 1));
    if (!fd_is_ref(source)) continue;
    for (int64_t j = n - 1; j >= 0 && j >= n - FOLLOWED; j--) {
      const fd_cycle_write& o = at(w, j);
      if (fd_deref(fd_arg(o.attribute, FD_ATTR_VAR)) != source) continue;
      if (grows(env, o)) return true;
      break;
    }
  }
  return false;
}

// Whether the period ending at write n (p writes) holds a square's write
// of its root away from 0 by the same step in every period compared: the
// writes whose steps grow from it are written anew from the moved root.
bool root_moves(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p) {
  for (int64_t i = 0; i < p; i++)
    if (square_root(env, w, n, p, i, at(w, n - i))) return true;
  return false;
}

// The moves that take the cycle whose last period ends at write n (p
// writes) to near its end: into the watch's jumps, their number; 0 when it is not
// one to move on (or the end is close anyway).
int32_t plan_jumps(const lv_foreign_env* env, fd_cycle_watch* w, int64_t n, int64_t p) {
  // The rounds until a moving bound passes the opposite bound or the small
  // integers, or a relation through an extreme stops holding.
  int64_t rounds = INT64_MAX;
  // The writes of variables that feed nothing of the cycle, whose writes
  // have no relation (sinks).
  bool sunk[FD_CYCLE_RING] = {};
  for (int64_t i = 0; i < p; i++) {
    const fd_cycle_write& e = at(w, n - i);
    // A write that moves only inner edges is explained by their relations
    // alone.
    const bool bounds = e.min_step != 0 || e.max_step != 0, edges = e.low_step != 0 || e.high_step != 0;
    if (e.loose && e.relations == 0 && affine(env, e.item, e.attribute)) {
      // A linear form passing on a square's growing steps: not moved.
      if (!reads_growing_square(env, w, n, p, e.item)) return 0;
      sunk[i] = true;
      continue;
    }
    if (e.loose && e.relations != 0) {
      // A relation passing on growing steps: not moved.
      if (!root_moves(env, w, n, p)) return 0;
      sunk[i] = true;
      continue;
    }
    const bool root = square_root(env, w, n, p, i, e);
    if (root) {
      // A root moved on no further than its square allows.
      __int128 up, down, low, high;
      round_steps(w, n, p, e.attribute, &up, &down, &low, &high);
      const lv_term square_attribute = square_argument(env, e.item, 2);
      const int64_t room = square_attribute == 0 ? -1 : root_rounds(e.attribute, square_attribute, up, down, low, high);
      if (room < 0) return 0;
      rounds = std::min(rounds, room);
      continue;
    }
    if (((bounds || !edges) && e.relations == 0 && !affine(env, e.item, e.attribute) &&
         !scaled_sum(env, w, n, p, e) && !divisibility(env, w, n, p, e) && !residue(env, w, n, p, e) &&
         !bit_residue(env, w, n, p, e) &&
         !scaled_product(env, w, n, p, i, e) && !scaled_quotient(env, w, n, p, i, e)) ||
        (edges && e.edge_relations == 0)) {
      if (!sink(w, n, p, e) && !read_through_conditions(env, w, n, p, e) &&
          !growing_square(env, w, n, p, e.attribute) && !(e.loose && root_moves(env, w, n, p)))
        return 0;
      sunk[i] = true;
      continue;
    }
    const int64_t stays = std::min({extreme_stays(env, w, n, p, e), abs_edge_stays(env, w, n, p, e),
                                    transient_stays(env, w, n, p, e), divisor_stays(env, w, n, p, e)});
    if (stays < 0) return 0;
    rounds = std::min(rounds, stays);
  }
  // Per variable of the period: its steps a round. Domains of two
  // intervals whose edges move: moved on only where no bound moves.
  int32_t count = 0, holes = 0;
  fd_cycle_jump hole_jumps[MOST_JUMPS];
  for (int64_t i = 0; i < p; i++) {
    const lv_term attribute = at(w, n - i).attribute;
    bool seen = false;
    int64_t offset;
    for (int64_t j = 0; j < i && !seen; j++) seen = fd_coreferenced(attribute, at(w, n - j).attribute, &offset);
    for (int64_t j = 0; j < p && !seen; j++)
      seen = sunk[j] && fd_coreferenced(attribute, at(w, n - j).attribute, &offset);
    if (seen) continue;
    __int128 up, down, low, high;
    round_steps(w, n, p, attribute, &up, &down, &low, &high);
    const lv_term d = fd_attribute_domain(attribute);
    int64_t a, b;
    if (hole_of(d, &a, &b) && (low != 0 || high != 0)) {
      // A domain of two intervals whose inner edges move: the rounds until
      // one of them empties (or an edge passes the small integers). It is
      // not moved on itself: the propagators the others' moves wake write
      // it anew from theirs, in one write each.
      if (up < 0 || down > 0 || low > 0 || high < 0) return 0;
      const __int128 lo = fd_is_small(domain_min(d)) ? fd_small_value(domain_min(d)) : FD_SMALL_MIN;
      const __int128 hi = fd_is_small(domain_max(d)) ? fd_small_value(domain_max(d)) : FD_SMALL_MAX;
      if (up - low > 0) rounds = static_cast<int64_t>(std::min<__int128>(rounds, (a - lo) / (up - low)));
      if (high - down > 0) rounds = static_cast<int64_t>(std::min<__int128>(rounds, (hi - b) / (high - down)));
      if (up == 0 && down == 0 && holes < MOST_JUMPS) {
        hole_jumps[holes] = fd_cycle_jump{attribute, static_cast<int64_t>(low), static_cast<int64_t>(high), 0, 0};
        hole_jumps[holes++].edges = true;
      } else {
        holes = MOST_JUMPS + 1;  // none moved on
      }
      continue;
    }
    if (low != 0 || high != 0) return 0;
    if (up == 0 && down == 0) continue;
    if (up < 0 || down > 0 || count == MOST_JUMPS) return 0;
    if (!fd_is_struct(d)) return 0;
    const lv_term lo = domain_min(d), hi = domain_max(d);
    if ((up > 0 && !fd_is_small(lo)) || (down < 0 && !fd_is_small(hi))) return 0;
    const fdset set = fd_deref(fd_arg(d, 1));
    if (fdset_rest(set) != FD_NIL) {
      // A domain with holes: a moving bound takes a bigger step at the end
      // of its interval. The rounds until it comes there.
      fdset last = set;
      while (fdset_rest(last) != FD_NIL) last = fdset_rest(last);
      const lv_term first_max = fdset_first_max(set), last_min = fdset_first_min(last);
      if (!fd_is_small(first_max) || !fd_is_small(last_min)) return 0;
      const __int128 below = fd_small_value(first_max) - fd_small_value(lo);
      const __int128 above = fd_small_value(hi) - fd_small_value(last_min);
      if (up > 0) rounds = static_cast<int64_t>(std::min<__int128>(rounds, below / up));
      if (down < 0) rounds = static_cast<int64_t>(std::min<__int128>(rounds, above / -down));
      jumps_of(w)[count++] = fd_cycle_jump{attribute, static_cast<int64_t>(up), static_cast<int64_t>(down), 0, 0};
      continue;
    }
    // The rounds until the domain empties (both bounds moving, or one
    // moving towards a finite other) or a bound passes the small integers.
    __int128 room, speed = up - down;
    if (up > 0 && down < 0) room = fd_small_value(hi) - fd_small_value(lo);
    else if (up > 0) room = (fd_is_small(hi) ? fd_small_value(hi) : FD_SMALL_MAX) - fd_small_value(lo);
    else room = fd_small_value(hi) - (fd_is_small(lo) ? fd_small_value(lo) : FD_SMALL_MIN);
    rounds = static_cast<int64_t>(std::min<__int128>(rounds, room / speed + 1));
    jumps_of(w)[count++] = fd_cycle_jump{attribute, static_cast<int64_t>(up), static_cast<int64_t>(down), 0, 0};
  }
  if (count == 0 && holes > 0 && holes <= MOST_JUMPS) {
    // Only the edges of holes move (each round widens them by the steps
    // their relations give): the holes are moved on.
    std::copy(hole_jumps, hole_jumps + holes, jumps_of(w));
    count = holes;
  }
  if (count == 0 || rounds <= MARGIN) return 0;
  // Every moving bound (or edge) on by all rounds but the last MARGIN:
  // still within its domain and the small integers, and the propagators
  // the move wakes (a constraint that ends the cycle sooner, a bound met on
  // the way) act before those rounds are over.
  const int64_t skip = rounds - MARGIN;
  for (int32_t k = 0; k < count; k++) {
    fd_cycle_jump& j = jumps_of(w)[k];
    const lv_term d = fd_attribute_domain(j.attribute);
    if (j.edges) {
      int64_t a, b;
      if (!hole_of(d, &a, &b)) return 0;
      j.min = fd_make_small(a + j.up * skip);
      j.max = fd_make_small(b + j.down * skip);
      continue;
    }
    j.min = j.up == 0 ? domain_min(d) : fd_make_small(fd_small_value(domain_min(d)) + j.up * skip);
    j.max = j.down == 0 ? domain_max(d) : fd_make_small(fd_small_value(domain_max(d)) + j.down * skip);
  }
  return count;
}

}  // namespace

void fd_cycle_watch_start(const lv_foreign_env* env) {
  fd_running* r = running_of(env);
  if (r->watch == nullptr) {
    r->watch = static_cast<fd_cycle_watch*>(fd_rt::checkalloc(env, WATCH_BYTES, 1));
    for (int32_t k = 0; k < MOST_JUMPS; k++) new (&jumps_of(r->watch)[k]) fd_cycle_jump{};
    for (int k = 0; k < NAMES; k++) {
      r->watch->names[k] = fd_rt::atom(env, NAME_TEXTS[k]);
      fd_rt::register_atom(env, r->watch->names[k]);
    }
  }
  fd_cycle_watch* w = r->watch;
  w->count = 0;
  w->anchor = -1;
  w->streak = 0;
  w->jumps_ready = 0;
  w->pending_attribute = 0;
  w->records = nullptr;
  w->record_count = 0;
  w->loose_anchor = -1;
  w->loose_repeats = 0;
  w->suspect = 0;
  w->suspect_asked = 0;
  r->watching = 1;
}

void fd_cycle_forget(const lv_foreign_env* env) {
  fd_running* r = running_of(env);
  if (r->watch == nullptr) return;
  r->watch->count = 0;
  r->watch->anchor = -1;
  r->watch->streak = 0;
  r->watch->jumps_ready = 0;
  r->watch->pending_attribute = 0;
  r->watch->records = nullptr;
  r->watch->record_count = 0;
  // The count of creeping goes on (a propagation that returns to the
  // Prolog level for garbage collection keeps creeping), from a new write.
  r->watch->loose_anchor = -1;
  r->watch->suspect = 0;
}

void fd_cycle_watch_stop(const lv_foreign_env* env) {
  fd_running* r = running_of(env);
  r->watching = 0;
  if (r->watch != nullptr) r->watch->jumps_ready = 0;
}

void fd_cycle_note_before(const lv_foreign_env* env, lv_term attribute) {
  fd_cycle_watch* w = running_of(env)->watch;
  w->pending_attribute = 0;
  w->pending_lex.valid = false;
  if (attribute == 0) return;
  attribute = fd_deref(attribute);
  const lv_term d = fd_attribute_domain(attribute);
  w->pending_attribute = attribute;
  w->pending_domain = d;
  w->pending_min = domain_min(d);
  w->pending_max = domain_max(d);
  w->pending_hole = hole_of(d, &w->pending_low, &w->pending_high);
  w->pending_lex = lex_write_of(env, running_of(env)->slot.term, attribute);
}

void fd_cycle_note_after(const lv_foreign_env* env) {
  fd_running* r = running_of(env);
  fd_cycle_watch* w = r->watch;
  const lv_term attribute = w->pending_attribute;
  w->pending_attribute = 0;
  if (attribute == 0 || w->jumps_ready != 0) return;
  const lv_term d = fd_attribute_domain(attribute);
  // A write that left the domain as it was (a record written back with the
  // bounds a partner's move gave it already) moves nothing: not noted.
  if (d == w->pending_domain) return;
  fd_cycle_write e{attribute, r->slot.term, 0, 0, 0, 0, 0, 0};
  if (!step_of(w->pending_min, domain_min(d), &e.min_step) || !step_of(w->pending_max, domain_max(d), &e.max_step)) {
    // A bound that is not a small integer (or a bound variable): no cycle
    // through this write.
    w->anchor = -1;
    w->streak = 0;
    return;
  }
  e.run = r->runs;
  e.relations = w->pending_lex.valid ? lex_relations(w->pending_lex, attribute, w->pending_min, w->pending_max)
                                  : relations_of(env, e.item, attribute, w->pending_min, w->pending_max, e);
  if (e.relations == 0 && !w->pending_lex.valid)
    e.loose = table_goal(env, e.item, nullptr) != 0 || square(env, e.item) || follows_square(env, w, w->count, e);
  else if (!w->pending_lex.valid)
    e.loose = follows_growing(env, w, w->count, e);
  int64_t low, high;
  if (w->pending_hole && hole_of(d, &low, &high) && (low != w->pending_low || high != w->pending_high)) {
    e.loose = false;
    e.low_step = low - w->pending_low;
    e.high_step = high - w->pending_high;
    e.edge_relations = edge_relations_of(env, e.item, attribute, w->pending_low, w->pending_high, low, high);
  }
  const int64_t n = w->count++;
  at(w, n) = e;
  note_loose(w, n, e);
  if (w->anchor < 0 || n - w->anchor > FD_CYCLE_RING / 2) {
    // A fresh anchor: the write the next period must begin with.
    w->anchor = n;
    w->streak = 0;
    return;
  }
  if (!same(e, at(w, w->anchor))) return;
  const int64_t p = n - w->anchor, first = n - 2 * p;
  if (first < 0 || first < w->count - FD_CYCLE_RING) {
    // Too few writes noted to compare: the period begins here.
    w->streak = 0;
    w->anchor = n;
    return;
  }
  // A period that does not repeat the one before may be part of a longer
  // one in which the anchor's write comes more than once (the same writes
  // in an order that alternates from round to round): the anchor stays,
  // and the next time its write comes the longer period is compared.
  if (!repeats(w, n - 1, p)) return;
  w->streak++;
  w->anchor = n;
  if (w->streak < REPEATS) return;
  w->jumps_ready = plan_jumps(env, w, n - 1, p);
  w->streak = 0;
}

bool fd_cycle_jump_ready(const lv_foreign_env* env) {
  fd_running* r = running_of(env);
  return r->watch->jumps_ready != 0;
}

lv_term fd_cycle_take_suspect(const lv_foreign_env* env) {
  fd_cycle_watch* w = running_of(env)->watch;
  if (w->suspect == 0) return 0;
  const lv_term var = fd_deref(fd_arg(w->suspect, FD_ATTR_VAR));
  w->suspect = 0;
  w->suspect_asked = 1;
  return var;
}

void fd_cycle_take_jumps(lv_foreign_env* env) {
  fd_running* r = running_of(env);
  fd_cycle_watch* w = r->watch;
  const int32_t count = w->jumps_ready;
  // The attributes in term references (a tell may move the heap), then
  // the tells, whose wake-ups carry the propagation on.
  lv_term_ref refs = fd_rt::new_term_ref(env);
  fd_termref(env, refs) = jumps_of(w)[0].attribute;
  for (int32_t k = 1; k < count; k++) fd_termref(env, fd_rt::new_term_ref(env)) = jumps_of(w)[k].attribute;
  fd_cycle_jump jumps[MOST_JUMPS];
  std::copy(jumps_of(w), jumps_of(w) + count, jumps);
  fd_cycle_watch_stop(env);
  r->runs = 0;  // watched again after as many items as at first
  for (int32_t k = 0; k < count; k++) {
    const lv_term attribute = fd_deref(fd_termref(env, refs + k));
    const lv_term var = fd_deref(fd_arg(attribute, FD_ATTR_VAR));
    const lv_term d = fd_attribute_domain(attribute);
    // The run went on after the cycle was found: the domain as it stands
    // now narrowed to the new bounds (where they leave it values).
    if (!fd_is_ref(var) || !fd_is_struct(d)) continue;
    if (jumps[k].edges) {
      // The hole widened to the new edges, where values stay.
      const fdset set = fd_deref(fd_arg(d, 1));
      const int64_t low = fd_small_value(jumps[k].min), high = fd_small_value(jumps[k].max);
      if (high - low < 2) continue;
      const fdset rest = fdset_delete_interval(env, set, fd_make_small(low + 1), fd_make_small(high - 1));
      if (rest != FD_NIL && fdset_compare(rest, set) != FDSET_EQUAL) fd_tell_fdset(env, attribute, var, rest, 0);
      continue;
    }
    const lv_term lo = fd_bound_compare(jumps[k].min, domain_min(d)) > 0 ? jumps[k].min : domain_min(d);
    const lv_term hi = fd_bound_compare(jumps[k].max, domain_max(d)) < 0 ? jumps[k].max : domain_max(d);
    if (fd_bound_compare(lo, hi) > 0) continue;
    const int64_t event = 9 | (lo != domain_min(d) ? 2 : 0) | (hi != domain_max(d) ? 4 : 0);
    if (event == 9) continue;
    const fdset set = fd_deref(fd_arg(d, 1));
    if (fdset_rest(set) == FD_NIL) {
      fd_tell_interval(env, attribute, var, lo, hi, event, 0);
    } else if (fdset_intersects_interval(set, lo, hi)) {
      fd_tell_fdset(env, attribute, var, fdset_restrict(env, set, lo, hi), 0);
    }
  }
  fd_rt::reset_term_refs(env, refs);
}

void fd_cycle_free(const lv_foreign_env* env, fd_running* r) {
  if (r->watch == nullptr) return;
  for (int k = 0; k < NAMES; k++) fd_rt::unregister_atom(env, r->watch->names[k]);
  fd_rt::checkdealloc(env, r->watch, WATCH_BYTES, 1);
  r->watch = nullptr;
}

bool fd_coreferenced(lv_term one, lv_term other, int64_t* offset) {
  *offset = 0;
  if (one == other) return true;
  int64_t keys[2] = {0, 0};
  bool found[2] = {false, false};
  for (lv_term l = fd_mutable_value(fd_struct_cells(one)[FD_ATTR_COREFERENCES]); fd_is_list(l);
       l = fd_deref(fd_list_cells(l)[1])) {
    const lv_term entry = fd_deref(fd_list_cells(l)[0]);
    const lv_term a = fd_deref(fd_arg(entry, 2));
    for (int k = 0; k < 2; k++)
      if (a == (k == 0 ? one : other)) {
        keys[k] = fd_small_value(fd_deref(fd_arg(entry, 1)));
        found[k] = true;
      }
  }
  if (!found[0] || !found[1]) return false;
  *offset = keys[0] - keys[1];
  return true;
}
