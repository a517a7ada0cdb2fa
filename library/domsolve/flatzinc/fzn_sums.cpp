// fzn_lin_le_holds/4: whether a FlatZinc inequality Sum(Ci*Xi) =< K holds
// whatever values its variables take, as library(flatzinc)'s
// fzn_lin_le_holds/5 decides it, in one walk over the lists: the sum's
// largest value from the bounds (Ci*max(Xi) for Ci > 0, Ci*min(Xi)
// otherwise) is K or less, and the coefficients' magnitudes add up to less
// than 2^60. 1 when it holds, 0 when it does not (a variable without a
// bound on the side its coefficient needs, or magnitudes adding up too far),
// and -1 for anything else (lists not proper, cyclic or of other lengths, an
// element no small integer or variable, an attribute of another form): the
// front end then decides it itself.
#include "kernel/attributes.h"
#include "kernel/foreign_predicates.h"
#include "kernel/solver_state.h"
#include "kernel/terms.h"

namespace {

constexpr int64_t HOLDS = 1, FAILS = 0, UNDECIDED = -1;

// The magnitudes' sum must stay below 2^60. Under it, every term's value
// is below 2^120 in magnitude and their sum below 2^121: no overflow.
constexpr __int128 MAGNITUDE_LIMIT = static_cast<__int128>(1) << 60;

// The bound of x that a coefficient of sign positive takes (its greatest
// value for a positive coefficient, else its least): FAILS where that
// bound is infinite, UNDECIDED where x is no variable of a known form.
int64_t bound_of(const lv_foreign_env* env, lv_term x, bool positive, __int128* value) {
  if (fd_is_small(x)) {
    *value = fd_small_value(x);
    return HOLDS;
  }
  if (!fd_is_ref(x)) return UNDECIDED;
  lv_term a = fd_rt::get_attributes(env, x, fd_state(env)->module);
  if (a == 0) return FAILS;  // every integer: no bound
  a = fd_deref(a);
  if (fd_functor_of(a) != FD_FUNCTOR_V_7) return UNDECIDED;
  lv_term d = fd_attribute_domain(a);
  if (fd_is_small(d)) {
    *value = fd_small_value(d);
    return HOLDS;
  }
  if (fd_functor_of(d) == 0 || fd_functor_arity(fd_functor_of(d)) != 4) return UNDECIDED;
  lv_term b = fd_deref(fd_arg(d, positive ? 3 : 2));
  if (fd_is_small(b)) {
    *value = fd_small_value(b);
    return HOLDS;
  }
  return fd_is_atom(b) ? FAILS : UNDECIDED;
}

}  // namespace

int64_t fzn_lin_le_holds(lv_foreign_env* env, fd_t coefficients, fd_t variables, fd_t bound) {
  lv_term cs = fd_deref(fd_termref(env, coefficients));
  lv_term xs = fd_deref(fd_termref(env, variables));
  lv_term k = fd_deref(fd_termref(env, bound));
  if (!fd_is_small(k)) return UNDECIDED;
  __int128 magnitudes = 0, sum = 0;
  // A cyclic list of coefficients (zeros keep the magnitudes from ever
  // passing the limit) is caught by comparing each cell with one kept at
  // every power of two of the steps taken: in a cycle they meet.
  lv_term kept = cs;
  uint64_t steps = 0, next_keep = 1;
  for (; fd_is_list(cs) && fd_is_list(xs);
       cs = fd_deref(fd_list_cells(cs)[1]), xs = fd_deref(fd_list_cells(xs)[1])) {
    if (++steps == next_keep) {
      kept = cs;
      next_keep *= 2;
    } else if (cs == kept) {
      return UNDECIDED;
    }
    lv_term c = fd_deref(fd_list_cells(cs)[0]);
    if (!fd_is_small(c)) return UNDECIDED;
    int64_t a = fd_small_value(c);
    __int128 v = 0;
    int64_t r = bound_of(env, fd_deref(fd_list_cells(xs)[0]), a > 0, &v);
    if (r != HOLDS) return r;
    magnitudes += a < 0 ? -static_cast<__int128>(a) : a;
    // The magnitudes only grow: past the limit here, past it at the end.
    if (magnitudes >= MAGNITUDE_LIMIT) return FAILS;
    sum += v * a;
  }
  if (cs != FD_NIL || xs != FD_NIL) return UNDECIDED;
  return sum <= fd_small_value(k) ? HOLDS : FAILS;
}
