// The side conditions of lex_chain: bound vectors raised or lowered to
// them, and domains narrowed by them. See lex_side.h.
#include "global/lex_side.h"

#include <algorithm>

#include "kernel/fd_assert.h"
#include "kernel/fdset.h"

namespace {

int cmp(lv_term a, lv_term b) { return fd_bound_compare(a, b); }

// The next domain value beyond v: above it when raising, below when
// lowering (`sup` / `inf` when there is none).
lv_term beyond(const dvar* x, lv_term v, bool raise) {
  return raise ? dvar_next_value_tagged(x, v) : dvar_prev_value_tagged(x, v);
}

bool member(lv_term v, fdset t) { return fd_is_small(v) && fdset_member(v, t) != 0; }

// The domain's values in t (in) or outside it.
fdset part(const lv_foreign_env* env, dvar* x, fdset t, bool in) {
  fdset s = dvar_get_set(env, x);
  return in ? fdset_intersection(env, s, t) : fdset_subtract(env, s, t);
}
// The first value of the domain's part beyond v in the direction (v null:
// the first of all): `sup` / `inf` when there is none.
lv_term part_beyond(const lv_foreign_env* env, dvar* x, fdset t, bool in, lv_term v, bool raise) {
  fdset s = part(env, x, t, in);
  if (fdset_empty(s)) return raise ? FD_SUP : FD_INF;
  if (v == 0) return raise ? fdset_min(s) : fdset_max(s);
  return raise ? fdset_next_value(s, v) : fdset_prev_value(s, v);
}

bool inside(const lv_foreign_env* env, dvar* x, fdset t) {
  int code = dvar_compare_set(env, x, t);
  return code == FDSET_EQUAL || code == FDSET_INSIDE;
}

// v, which holds fewer than need values of t, moved in the direction to
// the nearest vector holding at least need (and, where the prefix allows,
// at most limit) of them; false when there is none.
bool count_repair(const lv_foreign_env* env, dvar* x, int32_t e, lv_term* v, fdset t, int64_t need, int64_t limit,
                  bool raise, int32_t* counts) {
  int64_t have = 0, n = 0;
  for (int32_t p = 0; p < e; p++) have += member(v[p], t);
  int32_t i = e - 1;
  for (; i >= 0; i--) {
    if (member(v[i], t)) have--;
    bool meets = dvar_intersects_set(env, &x[i], t) != 0;
    n += meets;
    bool moves = raise ? cmp(v[i], x[i].max) < 0 : cmp(x[i].min, v[i]) < 0;
    if (have + n < need || !moves) continue;
    if (have + n > need || !meets) break;
    lv_term next = part_beyond(env, &x[i], t, true, v[i], raise);
    if (fd_is_small(next)) break;
  }
  if (i < 0) return false;
  // counts[p]: the positions after p whose domains lie inside t.
  counts[e - 1] = 0;
  for (int32_t p = e - 2; p >= i; p--) counts[p] = counts[p + 1] + (inside(env, &x[p + 1], t) ? 1 : 0);
  int64_t slack = have + n - need;
  for (int32_t p = i; p < e; p++) {
    bool meets = dvar_intersects_set(env, &x[p], t) != 0;
    lv_term value;
    if (p == i) {
      value = slack > 0 || !meets ? beyond(&x[p], v[p], raise) : part_beyond(env, &x[p], t, true, v[p], raise);
    } else if (slack == 0 && meets) {
      value = part_beyond(env, &x[p], t, true, 0, raise);
    } else {
      value = raise ? x[p].min : x[p].max;
      // At the limit already: a value outside t where the domain has one
      // (where it has none, no vector with this prefix keeps the limit,
      // and the bound stays on the near side of every one that does).
      if (have + counts[p] == limit) {
        lv_term out = part_beyond(env, &x[p], t, false, 0, raise);
        if (fd_is_small(out)) value = out;
      }
    }
    LV_ASSERT(fd_is_small(value));
    v[p] = value;
    bool in = member(value, t);
    if (!in && meets) slack--;
    if (in) have++;
  }
  return true;
}

// v moved in the direction to the nearest strictly increasing vector of
// the domains; false when there is none.
bool increasing_adjust(dvar* x, int32_t e, lv_term* v, bool raise, lv_term* lo, lv_term* hi) {
  if (e == 0) return true;
  lo[0] = x[0].min;
  for (int32_t i = 1; i < e; i++) lo[i] = cmp(x[i].min, lo[i - 1]) > 0 ? x[i].min : dvar_next_value_tagged(&x[i], lo[i - 1]);
  hi[e - 1] = x[e - 1].max;
  for (int32_t i = e - 2; i >= 0; i--)
    hi[i] = cmp(x[i].max, hi[i + 1]) < 0 ? x[i].max : dvar_prev_value_tagged(&x[i], hi[i + 1]);
  int32_t i = 0;
  while (i < e) {
    if (i == 0) {
      if (raise ? cmp(v[0], hi[0]) > 0 : cmp(v[0], lo[0]) < 0) return false;
      i = 1;
      continue;
    }
    if (raise) {
      if (cmp(v[i], v[i - 1]) <= 0) {
        v[i] = dvar_next_value_tagged(&x[i], v[i - 1]);
        for (int32_t k = i + 1; k < e; k++) v[k] = lo[k];
      }
      if (cmp(v[i], hi[i]) > 0) {
        v[i - 1] = dvar_next_value_tagged(&x[i - 1], v[i - 1]);
        for (int32_t k = i; k < e; k++) v[k] = lo[k];
        i--;
      } else {
        i++;
      }
    } else if (cmp(v[i], lo[i]) < 0 || cmp(v[i], v[i - 1]) <= 0) {
      v[i - 1] = dvar_prev_value_tagged(&x[i - 1], v[i - 1]);
      for (int32_t k = i; k < e; k++) v[k] = hi[k];
      i--;
    } else {
      i++;
    }
  }
  return true;
}

bool same_vector(const lv_term* a, const lv_term* b, int32_t e) { return std::equal(a, a + e, b); }

}  // namespace

bool lex_side_adjust(const lv_foreign_env* env, const lex_side* side, dvar* x, int32_t e, lv_term* v, bool raise,
                     lex_work* work) {
  const bool count = (side->option & LEX_COUNT) != 0, increasing = (side->option & LEX_INCREASING) != 0;
  for (;;) {
    bool changed = false;
    if (count) {
      int64_t j = 0;
      for (int32_t p = 0; p < e; p++) j += member(v[p], side->set);
      if (j < side->least) {
        if (!count_repair(env, x, e, v, side->set, side->least, side->most, raise, work->counts)) return false;
        changed = true;
      } else if (j > side->most) {
        if (!count_repair(env, x, e, v, side->complement, e - side->most, e - side->least, raise, work->counts))
          return false;
        changed = true;
      }
    }
    if (increasing) {
      std::copy(v, v + e, work->w);
      if (!increasing_adjust(x, e, v, raise, work->lo, work->hi)) return false;
      changed = changed || !same_vector(v, work->w, e);
    }
    if (!(count && increasing) || !changed) return true;
  }
}

bool lex_lower_step(const lv_foreign_env* env, const lex_side* side, dvar* x, const lv_term* bound, int32_t e,
                    bool strict, lv_term* out, lex_work* work) {
  int32_t p = 0, r = -1;
  for (; p < e && dvar_contains(&x[p], bound[p]); p++)
    if (cmp(bound[p], x[p].max) < 0) r = p;
  int32_t q = p < e && cmp(bound[p], x[p].max) < 0 ? p : p == e && !strict ? e : r;
  if (q < 0) return false;
  for (int32_t i = 0; i < q; i++) out[i] = bound[i];
  if (q < e) out[q] = dvar_next_value_tagged(&x[q], bound[q]);
  for (int32_t i = q + 1; i < e; i++) out[i] = x[i].min;
  return !lex_has_sides(side) || lex_side_adjust(env, side, x, e, out, true, work);
}

bool lex_upper_step(const lv_foreign_env* env, const lex_side* side, dvar* x, const lv_term* bound, int32_t e,
                    bool strict, lv_term* out, lex_work* work) {
  int32_t p = 0, r = -1;
  for (; p < e && dvar_contains(&x[p], bound[p]); p++)
    if (cmp(x[p].min, bound[p]) < 0) r = p;
  int32_t q = p < e && cmp(x[p].min, bound[p]) < 0 ? p : p == e && !strict ? e : r;
  if (q < 0) return false;
  for (int32_t i = 0; i < q; i++) out[i] = bound[i];
  if (q < e) out[q] = dvar_prev_value_tagged(&x[q], bound[q]);
  for (int32_t i = q + 1; i < e; i++) out[i] = x[i].max;
  return !lex_has_sides(side) || lex_side_adjust(env, side, x, e, out, false, work);
}

int32_t lex_side_cut(const lv_foreign_env* env, const lex_side* side, dvar* x, const lv_term* lo, const lv_term* hi,
                     int32_t e, int32_t j, lex_work* work) {
  if ((side->option & LEX_COUNT) == 0) {
    if (j < e && cmp(dvar_next_value_tagged(&x[j], lo[j]), hi[j]) >= 0) {
      int32_t cut = j + 1;
      while (cut < e && x[cut].min == hi[cut] && x[cut].max == lo[cut]) cut++;
      return cut;
    }
    return j;
  }
  // The first position mid at which a vector can lie above lo without
  // following hi up to mid: the smallest vector above lo's prefix with a
  // larger value at mid either follows hi through mid or is none.
  int32_t a = j, z = e;
  lv_term* probe = work->probe;
  lv_term* result = work->s;
  while (z > a) {
    int32_t mid = (a + z) / 2;
    for (int32_t i = 0; i < mid; i++) probe[i] = lo[i];
    probe[mid] = fd_bound_succ(lo[mid]);
    for (int32_t i = mid + 1; i < e; i++) probe[i] = x[i].min;
    // No vector above the probe: nothing lies there, so either answer
    // keeps every vector; the cut moves on.
    if (!lex_lower_step(env, side, x, probe, e, false, result, work) || same_vector(result, hi, mid + 1))
      a = mid + 1;
    else
      z = mid;
  }
  return a;
}

namespace {

// The undecided positions from s (domain neither inside t nor outside it)
// narrowed into t: -1 failure, else whether one changed.
int narrow_undecided(const lv_foreign_env* env, dvar* x, int32_t s, int32_t e, fdset set, fdset into) {
  bool changed = false;
  for (int32_t p = s; p < e; p++) {
    int code = dvar_compare_set(env, &x[p], set);
    if (code == FDSET_EQUAL || code == FDSET_INSIDE || code == FDSET_DISJOINT) continue;
    int r = dvar_fix_set(env, &x[p], into);
    if (r < 0) return -1;
    changed = changed || r > 0;
  }
  return changed;
}

bool decided(const lv_foreign_env* env, dvar* x, fdset set) {
  int code = dvar_compare_set(env, x, set);
  return code == FDSET_EQUAL || code == FDSET_INSIDE || code == FDSET_DISJOINT;
}

// With room for one more value of t among the undecided positions from s
// (the others must take t), against ref (the upper bound when upper, else
// the lower bound): a vector no further than ref follows ref from s while
// each position can only match it there (a decided one by its bound, an
// undecided one by its nearest value of t). A position whose values of t
// all lie beyond ref's takes its value outside t, so the undecided ones
// after it take t. Up to the position where the scan stopped, a value
// outside t lies on ref's side of ref's value. -1 failure, else whether a
// domain changed.
int one_more_against(const lv_foreign_env* env, const lex_side* side, dvar* x, int32_t e, int32_t s, fdset t,
                     const lv_term* ref, bool upper) {
  int32_t k = s;
  bool mark = false;
  for (; k + 1 < e; k++) {
    if (decided(env, &x[k], side->set)) {
      if ((upper ? x[k].min : x[k].max) == ref[k]) continue;
      break;
    }
    fdset d = dvar_get_set(env, &x[k]);
    lv_term m = upper ? fdset_first_common(d, t) : fdset_intersect_witness(d, t);
    int c = cmp(m, ref[k]);
    if (c == 0) continue;
    mark = upper ? c > 0 : c < 0;
    break;
  }
  if (mark && k + 1 < e) {
    int r = narrow_undecided(env, x, k + 1, e, side->set, t);
    if (r != 0) return r;
  }
  bool pruned = false;
  for (int32_t p = s; p <= k; p++) {
    if (!fd_is_small(ref[p]) || decided(env, &x[p], side->set)) continue;
    lv_term bound = p < k ? (upper ? fd_bound_pred(ref[p]) : fd_bound_succ(ref[p])) : ref[p];
    fdset keep = upper ? fdset_union_interval(env, t, FD_INF, bound) : fdset_union_interval(env, t, bound, FD_SUP);
    int r = dvar_fix_set(env, &x[p], keep);
    if (r < 0) return -1;
    pruned = pruned || r > 0;
  }
  return pruned;
}

// With room for one more value of t, x_s and x_(s+1) undecided, and x_s's
// values other than lo_s and hi_s all outside t: a vector whose x_(s+1)
// lies strictly between hi_(s+1) and lo_(s+1) takes one of those at s, so
// x_(s+1) takes t there. -1 failure, else whether a domain changed.
int one_more_pair(const lv_foreign_env* env, dvar* x, int32_t s, fdset t, fdset other, const lv_term* lo,
                  const lv_term* hi) {
  fdset rest = fdset_subtract(env, dvar_get_set(env, &x[s]), fdset_pair(env, lo[s], hi[s]));
  if (fdset_intersects(rest, t)) return 0;
  return dvar_prune_set(env, &x[s + 1], fdset_restrict(env, other, fd_bound_succ(hi[s + 1]), fd_bound_pred(lo[s + 1])));
}

// With room for one more value of t: the last undecided position from s
// takes t unless a vector in [lo, hi] has every other undecided position
// in t, found as the smallest increasing vector at or above lo on a copy
// of the domains so narrowed. -1 failure, else whether a domain changed.
int one_more_last(const lv_foreign_env* env, const lex_side* side, dvar* x, int32_t e, int32_t s, fdset t,
                  const lv_term* lo, const lv_term* hi, lex_work* work) {
  dvar* y = work->copies + 2 * e;
  for (int32_t p = 0; p < e; p++) dvar_copy(env, &y[p], &x[p]);
  bool ok = true;
  for (int32_t p = 0; p < s && ok; p++) ok = dvar_fix_value(env, &y[p], lo[p]) >= 0;
  int32_t last = -1;
  for (int32_t p = s; p < e && ok; p++) {
    if (decided(env, &x[p], side->set)) continue;
    if (last >= 0) ok = dvar_fix_set(env, &y[last], t) >= 0;
    last = p;
  }
  if (last < 0) return 0;
  lex_side increasing = *side;
  increasing.option &= LEX_INCREASING;
  lv_term* v = work->probe;
  bool beyond_hi = !ok || !lex_lower_step(env, &increasing, y, lo, e, false, v, work);
  for (int32_t p = s; p < e && !beyond_hi; p++) {
    int c = cmp(v[p], hi[p]);
    if (c != 0) {
      beyond_hi = c > 0;
      break;
    }
  }
  return beyond_hi ? dvar_fix_set(env, &x[last], t) : 0;
}

// The count narrowing from position s, the positions before it fixed to
// lo's values, for the vectors in [lo, hi]: when the values outside Set
// (or inside it) already reach the most the count allows, the undecided
// positions take the others; when they come within one, the passes above
// against either bound. -1 failure, else whether a domain changed.
int count_narrow(const lv_foreign_env* env, const lex_side* side, dvar* x, const lv_term* lo, const lv_term* hi,
                 int32_t e, int32_t s, lex_work* work) {
  int64_t in = 0, out = 0;
  for (int32_t p = 0; p < s; p++) {
    LV_ASSERT(dvar_is_fixed(&x[p]));
    (member(x[p].min, side->set) ? in : out)++;
  }
  bool pruned = false;
  for (;;) {
    int64_t si = 0, so = 0;
    for (int32_t p = s; p < e; p++) {
      int code = dvar_compare_set(env, &x[p], side->set);
      if (code == FDSET_EQUAL || code == FDSET_INSIDE) si++;
      if (code == FDSET_DISJOINT) so++;
    }
    if (si + so == e - s) return pruned;
    if (out + so >= e - side->least) {
      int r = narrow_undecided(env, x, s, e, side->set, side->set);
      return r < 0 ? -1 : pruned || r > 0;
    }
    if (in + si >= side->most) {
      int r = narrow_undecided(env, x, s, e, side->set, side->complement);
      return r < 0 ? -1 : pruned || r > 0;
    }
    // Room for one more value outside Set (then T is Set: the others
    // take it), or for one more inside it (T is the complement).
    const bool room[2] = {out + so == e - side->least - 1, in + si == side->most - 1};
    if (!room[0] && !room[1]) return pruned;
    const fdset ts[2] = {side->set, side->complement};
    int r = 0;
    for (int t = 0; t < 4 && r == 0; t++)
      if (room[t % 2]) r = one_more_against(env, side, x, e, s, ts[t % 2], t < 2 ? hi : lo, t < 2);
    if (r == 0 && s + 1 < e && fd_is_small(lo[s]) && fd_is_small(hi[s]) && fd_is_small(lo[s + 1]) &&
        fd_is_small(hi[s + 1]) && fd_small_value(hi[s + 1]) + 1 < fd_small_value(lo[s + 1]) &&
        !decided(env, &x[s], side->set) && !decided(env, &x[s + 1], side->set))
      for (int t = 0; t < 2 && r == 0; t++)
        if (room[t]) r = one_more_pair(env, x, s, ts[t], ts[1 - t], lo, hi);
    for (int t = 0; t < 2 && r == 0; t++)
      if (room[t]) r = one_more_last(env, side, x, e, s, ts[t], lo, hi, work);
    if (r < 0) return -1;
    if (r == 0) return pruned;
    pruned = true;
  }
}

// Narrows x within [lo, hi] by the count condition from the cut c.
int count_side(const lv_foreign_env* env, const lex_side* side, dvar* x, const lv_term* lo, const lv_term* hi,
               int32_t e, int32_t c, lex_work* work) {
  int32_t f = 0;
  while (f < e && dvar_is_fixed(&x[f])) f++;
  if (f >= c) return count_narrow(env, side, x, lo, hi, e, f, work);
  if (c >= e) return 0;
  // The vectors in [lo, hi] begin with lo's first c values or with hi's:
  // each kind narrowed on a copy of the variables, and each position from
  // c on keeps the values of either copy.
  bool pruned = false;
  dvar* copy[2] = {work->copies, work->copies + e};
  bool empty[2] = {false, false};
  for (int k = 0; k < 2; k++) {
    const lv_term* bound = k == 0 ? lo : hi;
    dvar* y = copy[k];
    for (int32_t p = 0; p < e; p++) dvar_copy(env, &y[p], &x[p]);
    bool ok = true;
    for (int32_t p = 0; p < c && ok; p++) ok = dvar_fix_value(env, &y[p], bound[p]) >= 0;
    // The positions from c follow the bound while they can only take its
    // value there.
    int32_t a = c;
    while (ok) {
      int r = k == 0 ? dvar_fix_interval(env, &y[a], bound[a], FD_SUP) : dvar_fix_interval(env, &y[a], FD_INF, bound[a]);
      ok = r >= 0;
      if (!ok || !dvar_is_fixed(&y[a]) || y[a].min != bound[a]) break;
      a++;
      if (a == e) break;
    }
    lv_term* s = work->s;
    if (ok) {
      for (int32_t p = 0; p < c; p++) s[p] = bound[p];
      for (int32_t p = c; p < e; p++) s[p] = k == 0 ? y[p].max : y[p].min;
      ok = lex_side_adjust(env, side, y, e, s, k != 0, work);
    }
    if (ok) ok = count_narrow(env, side, y, k == 0 ? lo : s, k == 0 ? s : hi, e, a, work) >= 0;
    empty[k] = !ok;
  }
  for (int32_t p = c; p < e; p++) {
    fdset keep = FD_NIL;
    for (int k = 0; k < 2; k++)
      if (!empty[k]) keep = fdset_union(env, keep, dvar_get_set(env, &copy[k][p]));
    int r = dvar_fix_set(env, &x[p], keep);
    if (r < 0) return -1;
    pruned = pruned || r > 0;
  }
  return pruned;
}

// Narrows x by the increasing condition: each value below the next
// position's maximum and above the previous one's minimum; then each
// position at least the least value any increasing vector at or above lo
// can give it. -1 failure, else whether a domain changed.
int increasing_side(const lv_foreign_env* env, dvar* x, const lv_term* lo, int32_t e, lex_work* work) {
  bool pruned = false;
  auto note = [&pruned](int r) {
    pruned = pruned || r > 0;
    return r >= 0;
  };
  for (int32_t i = e - 2; i >= 0; i--)
    if (!note(dvar_fix_interval(env, &x[i], FD_INF, fd_bound_pred(x[i + 1].max)))) return -1;
  for (int32_t i = 1; i < e; i++)
    if (!note(dvar_fix_interval(env, &x[i], fd_bound_succ(x[i - 1].min), FD_SUP))) return -1;
  lv_term* w = work->w;
  lv_term* probe = work->probe;
  std::copy(lo, lo + e, w);
  for (int32_t j = 0; j + 1 < e; j++) {
    if (dvar_is_fixed(&x[j])) continue;
    for (int32_t k = 0; k < j; k++) probe[k] = x[k].min;
    probe[j] = dvar_next_value_tagged(&x[j], x[j].min);
    for (int32_t k = j + 1; k < e; k++) probe[k] = dvar_next_value_tagged(&x[k], probe[k - 1]);
    for (int32_t k = 0; k < e; k++)
      if (cmp(w[k], probe[k]) > 0) w[k] = probe[k];
  }
  for (int32_t k = e - 1; k >= 1; k--)
    if (!note(dvar_fix_interval(env, &x[k], w[k], FD_SUP))) return -1;
  return pruned;
}

}  // namespace

int lex_side_narrow(const lv_foreign_env* env, const lex_side* side, dvar* x, const lv_term* lo, const lv_term* hi,
                    int32_t e, int32_t c, lex_work* work) {
  const bool count = (side->option & LEX_COUNT) != 0, increasing = (side->option & LEX_INCREASING) != 0;
  bool pruned = false;
  for (;;) {
    if (count) {
      int r = count_side(env, side, x, lo, hi, e, c, work);
      if (r < 0) return -1;
      pruned = pruned || r > 0;
    }
    if (!increasing) return pruned;
    int r = increasing_side(env, x, lo, e, work);
    if (r < 0) return -1;
    pruned = pruned || r > 0;
    if (!count || r == 0) return pruned;
  }
}

bool lex_side_holds(const lv_foreign_env* env, const lex_side* side, dvar* x, int32_t e) {
  if (side->option & LEX_COUNT) {
    int64_t si = 0, so = 0;
    for (int32_t p = 0; p < e; p++) {
      int code = dvar_compare_set(env, &x[p], side->set);
      if (code == FDSET_EQUAL || code == FDSET_INSIDE) si++;
      if (code == FDSET_DISJOINT) so++;
    }
    if (si < side->least || e - so > side->most) return false;
  }
  if (side->option & LEX_INCREASING)
    for (int32_t i = 0; i + 1 < e; i++)
      if (cmp(x[i].max, x[i + 1].min) >= 0) return false;
  return true;
}
