// Tells: a variable's domain narrowed (stored in its attribute's domain
// mutable, value-trailed) and its suspensions woken; coreferenced variables
// get the shifted domain and share the value through queue 0.
#include "kernel/attributes.h"
#include "kernel/dvar.h"
#include "kernel/engine.h"
#include "kernel/fd_assert.h"
#include "kernel/fdset.h"
#include "kernel/fdset_walk.h"
#include "kernel/propagation.h"
#include "kernel/roots.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"

namespace {

// Heap words for a dom/4 term with its set of n intervals.
int64_t domain_words(int64_t intervals) { return 5 + 4 * intervals; }

int64_t interval_count(lv_term domain) {
  if (!fd_is_struct(domain)) return 0;
  int64_t n = 0;
  for (fdset s = fd_deref(fd_arg(domain, 1)); s != FD_NIL; s = fdset_rest(s)) n++;
  return n;
}

// The heap grown for words cells, attribute and var kept valid across it.
[[gnu::noinline]] void grow(const lv_foreign_env* env, int64_t words, lv_term* attribute, lv_term* var, int xreg) {
  fd_engine* w = fd_engine_of(env);
  w->X[xreg] = *attribute;
  w->X[xreg + 1] = *var;
  fd_rt::call_overflow(env, words + FD_HEAP_RESERVE_CELLS, xreg + 2);
  *attribute = fd_deref(w->X[xreg]);
  *var = fd_deref(w->X[xreg + 1]);
}

// Makes room for words heap cells with attribute and var kept valid. Every
// tell passes here and almost always finds the room: the test stays inline.
[[gnu::always_inline]] inline void room(const lv_foreign_env* env, int64_t words, lv_term* attribute, lv_term* var,
                                        int xreg) {
  fd_engine* w = fd_engine_of(env);
  if (w->heap_hard_limit - w->H < words + FD_HEAP_RESERVE_CELLS) [[unlikely]]
    grow(env, words, attribute, var, xreg);
}

lv_term size_of(fdset s) { return fdset_size_fits(s) ? fd_make_small(fdset_size(s)) : FD_SUP; }

// dom(Set, Min, Max, Size) on the heap for a set already on the heap.
lv_term make_domain(fd_engine* w, fdset set) {
  lv_term* d = w->H;
  w->H += 5;
  d[0] = FD_FUNCTOR_DOM_4;
  d[1] = set;
  d[2] = fdset_min(set);
  d[3] = fdset_max(set);
  d[4] = size_of(set);
  return fd_make_struct(d);
}

void store_domain(const lv_foreign_env* env, lv_term attribute, lv_term domain) {
  fd_tables(env)->domain_writes++;
  fd_trail_assign(env, domain, fd_struct_cells(attribute)[FD_ATTR_DOMAIN]);
}

// The size of the interval [lo, hi] (keys), or -1 when it is infinite.
int64_t interval_size(int64_t lo, int64_t hi) {
  if (lo == FD_KEY_INF || hi == FD_KEY_SUP) return -1;
  return hi - lo + 1;
}

// Adds an interval's size to *size; an infinite one makes it -1 for good.
void add_size(int64_t* size, int64_t lo, int64_t hi) {
  int64_t n = interval_size(lo, hi);
  if (*size < 0 || n < 0) *size = -1;
  else *size += n;
}

lv_term size_term(int64_t size) { return size >= 0 && size <= FD_SMALL_MAX ? fd_make_small(size) : FD_SUP; }

// The wake-up after a tell that stored a domain whose value the teller
// knows: the domain itself when it stored a small integer, else [].
void wake_stored(const lv_foreign_env* env, lv_term attribute, lv_term var, int64_t event, lv_term value, int xreg);

void tell_value(const lv_foreign_env* env, lv_term attribute, lv_term var, lv_term value, int xreg, int64_t extra) {
  if (!fd_is_small(value)) {
    fd_set_overflow(env, value == FD_SUP ? FD_OVERFLOW_SUP : FD_OVERFLOW_INF);
    return;
  }
  int64_t event = fd_value_event(fd_attribute_domain(attribute), value) | extra;
  store_domain(env, attribute, value);
  wake_stored(env, attribute, var, event, value, xreg);
}

// The variable's domain becomes the set. Only the cells of the set that lie
// off the heap are copied onto it; the rest of the list on the heap (a tail
// shared with the present domain, as the set operations leave it) is linked
// in as it is, so that a tell costs what changed, not the domain's length.
// The size and the maximum follow from the present domain when the set
// shares its tail: the present size less that of the cells before the
// shared tail, plus that of the copied ones.
// The event `extra` is added to that of the change (a domain told again,
// cut, before its wake-up).
void tell_set(const lv_foreign_env* env, lv_term attribute, lv_term var, fdset set, int xreg, int64_t extra) {
  LV_ASSERT(set != FD_NIL);
  if (fdset_singleton(set)) {
    tell_value(env, attribute, var, fdset_min(set), xreg, extra);
    return;
  }
  int64_t prefix;
  lv_term* anchor = fdset_detach_prefix(env, &set, &prefix);
  fd_pin(env, anchor);
  room(env, 4 * prefix + 5, &attribute, &var, xreg);
  fd_unpin(env, anchor);

  fd_engine* w = fd_engine_of(env);
  lv_term* h = w->H;
  fdset head = FD_NIL;
  lv_term* link = &head;
  int64_t copied = 0;
  int32_t overflow = FD_OVERFLOW_NONE;
  lv_term last_max = 0;
  // A part past the small integers ([inf|inf] first, [sup|sup] last) is
  // an overflow; under overflow = fail its values fail and it is left out,
  // the small values beside it kept.
  bool cut_past = false;
  fdset t = set;
  for (int64_t i = 0; i < prefix; i++, t = fdset_rest(t)) {
    const lv_term* iv = fdset_interval_cell(t);
    const int32_t past = iv[0] == FD_SUP ? FD_OVERFLOW_SUP : iv[1] == FD_INF ? FD_OVERFLOW_INF : FD_OVERFLOW_NONE;
    if (past != FD_OVERFLOW_NONE) [[unlikely]] {
      overflow = past;
      cut_past = !fd_overflow_raises(env);
      if (cut_past) continue;
    }
    h[0] = fd_make_list(h + 2);
    h[2] = iv[0];
    h[3] = iv[1];
    *link = fd_make_list(h);
    link = &h[1];
    add_size(&copied, fd_bound_key(iv[0]), fd_bound_key(iv[1]));
    last_max = iv[1];
    h += 4;
  }
  *link = t;  // the shared rest, or []
  if (cut_past && overflow != FD_OVERFLOW_NONE) {
    if (head == FD_NIL) {  // nothing small left
      fd_set_overflow(env, overflow);
      fd_overflow_not_held(env);
      return;
    }
    overflow = FD_OVERFLOW_NONE;
    if (t == FD_NIL && fdset_singleton(head)) {
      tell_value(env, attribute, var, fdset_min(head), xreg, extra);
      return;
    }
  }
  w->H = h;
  if (overflow != FD_OVERFLOW_NONE) {
    fd_set_overflow(env, overflow);
    fd_overflow_not_held(env);
  }

  lv_term old = fd_attribute_domain(attribute);
  lv_term min = fdset_first_min(head), max = 0, size = FD_SUP;
  if (t == FD_NIL) {
    max = last_max;
    size = size_term(copied);
  } else if (fd_is_struct(old) && fd_is_small(fd_deref(fd_arg(old, 4))) && copied >= 0) {
    // The cells of the present domain before the shared rest.
    int64_t before = 0;
    fdset o = fd_deref(fd_arg(old, 1));
    for (; o != FD_NIL && o != t; o = fdset_rest(o)) add_size(&before, fd_bound_key(fdset_first_min(o)),
                                                              fd_bound_key(fdset_first_max(o)));
    if (o == t && before >= 0) {
      max = fd_deref(fd_arg(old, 3));
      size = size_term(fd_small_value(fd_deref(fd_arg(old, 4))) - before + copied);
    }
  }
  if (max == 0) {  // no rest shared with the present domain: the whole set counts
    max = fdset_max(head);
    size = size_of(head);
  }
  lv_term* d = w->H;
  w->H += 5;
  d[0] = FD_FUNCTOR_DOM_4;
  d[1] = head;
  d[2] = min;
  d[3] = max;
  d[4] = size;
  int64_t event = FD_EVENT_DOM | extra;
  if (fd_is_struct(old)) {
    if (fd_deref(fd_arg(old, 2)) != min) event |= FD_EVENT_MIN;
    if (fd_deref(fd_arg(old, 3)) != max) event |= FD_EVENT_MAX;
  }
  store_domain(env, attribute, fd_make_struct(d));
  wake_stored(env, attribute, var, event, FD_NIL, xreg);
}

// A set told with no earlier event to carry.
void tell_set(const lv_foreign_env* env, lv_term attribute, lv_term var, fdset set, int xreg) {
  tell_set(env, attribute, var, set, xreg, 0);
}

// Coreferenced variables share their values up to the shifts (a partner's
// value is this one's plus a shift in low..high), so a partner cannot keep
// an open end of its own: a finite bound that would move a partner past an
// end of the small integers (X #= Y + 5, Y in 0..2^60-3) is an overflow,
// reported where it is met (the answers with Y past 2^60-6 need X past the
// end; cut there, they were left out). Under overflow = fail those answers
// fail, and the cut is exact: the domain is told again without the values
// that pass (true; the told domain's wake-up is then done), the values left
// keeping their answers. Infinite ends are left as they are; a domain every
// value of which moves a partner past an end is the shift's own overflow.
// Under fail an open end is cut too where its interval lies wholly past
// (inf..-2 \/ 0..sup with partners at X - (2^60-1)): every value of it
// needs a partner past the end, and the shifted set would carry a part past
// the small integers beside small values.
bool partners_past_ends(const lv_foreign_env* env, lv_term attribute, lv_term var, int64_t low, int64_t high,
                        int64_t event, int xreg) {
  lv_term domain = fd_attribute_domain(attribute);
  if (!fd_is_struct(domain)) return false;
  // Keys and small integers are below 2^60 in magnitude: no 64-bit overflow.
  int64_t lo = FD_SMALL_MIN - low, hi = FD_SMALL_MAX - high;
  lv_term dmin = fd_deref(fd_arg(domain, 2)), dmax = fd_deref(fd_arg(domain, 3));
  fdset set = fd_deref(fd_arg(domain, 1));
  bool above = fd_is_small(dmax) && fd_small_value(dmax) > hi;
  bool below = fd_is_small(dmin) && fd_small_value(dmin) < lo;
  const bool raises = fd_overflow_raises(env);
  if (!raises && fdset_rest(set) != FD_NIL) {
    if (dmin == FD_INF && fd_bound_key(fdset_first_max(set)) < lo) below = true;
    if (dmax == FD_SUP) {
      fdset last = set;
      while (fdset_rest(last) != FD_NIL) last = fdset_rest(last);
      if (fd_bound_key(fdset_first_min(last)) > hi) above = true;
    }
  }
  if (!above && !below) return false;
  if (!raises) {
    // No small value keeps every partner small when lo or hi lies past.
    fdset kept = lo > FD_SMALL_MAX || hi < FD_SMALL_MIN
                     ? FD_NIL
                     : fdset_restrict(env, set, below ? fd_make_small(lo) : FD_INF, above ? fd_make_small(hi) : FD_SUP);
    if (kept != FD_NIL) {
      tell_set(env, attribute, var, kept, xreg, event);
      return true;
    }
  }
  fd_set_overflow(env, above ? FD_OVERFLOW_SUP : FD_OVERFLOW_INF);
  fd_overflow_not_held(env);
  return false;
}

// The set moved by a shift past the small integers, as 64-bit keys; the
// infinite ends stay.
fdset shift_keys(const lv_foreign_env* env, fdset s, int64_t shift) {
  fdset_walk::out_list out(env);
  for (fdset t = s; t != FD_NIL; t = fdset_rest(t)) {
    const lv_term* iv = fdset_interval_cell(t);
    int64_t lo = fd_bound_key(iv[0]), hi = fd_bound_key(iv[1]);
    out.add(lo == FD_KEY_INF ? lo : lo + shift, hi == FD_KEY_SUP ? hi : hi + shift);
  }
  return out.finish();
}
}  // namespace

int64_t fd_value_event(lv_term old, lv_term value) {
  lv_term lo = fd_is_struct(old) ? fd_deref(fd_arg(old, 2)) : old;
  lv_term hi = fd_is_struct(old) ? fd_deref(fd_arg(old, 3)) : old;
  int64_t event = FD_EVENT_VAL | FD_EVENT_DOM | FD_EVENT_FIXED;
  if (value != lo) event |= FD_EVENT_MIN;
  if (value != hi) event |= FD_EVENT_MAX;
  return event;
}

void fd_tell_value(const lv_foreign_env* env, lv_term attribute, lv_term var, lv_term value, int xreg) {
  tell_value(env, attribute, var, value, xreg, 0);
}

void fd_tell_interval(const lv_foreign_env* env, lv_term attribute, lv_term var, lv_term min, lv_term max,
                      int64_t event, int xreg) {
  // One value left: the variable is fixed, so it is told as a value.
  if (min == max) {
    fd_tell_value(env, attribute, var, min, xreg);
    return;
  }
  room(env, domain_words(1), &attribute, &var, xreg);
  fd_engine* w = fd_engine_of(env);
  lv_term* h = w->H;
  w->H += 9;
  h[0] = fd_make_list(h + 2);
  h[1] = FD_NIL;
  h[2] = min;
  h[3] = max;
  h[4] = FD_FUNCTOR_DOM_4;
  h[5] = fd_make_list(h);
  h[6] = min;
  h[7] = max;
  // The size of one interval: no walk of the set.
  h[8] = fd_is_small(min) && fd_is_small(max) ? size_term(fd_small_value(max) - fd_small_value(min) + 1) : FD_SUP;
  if (min == FD_SUP || max == FD_INF) {
    fd_set_overflow(env, min == FD_SUP ? FD_OVERFLOW_SUP : FD_OVERFLOW_INF);
    fd_overflow_not_held(env);
  }
  store_domain(env, attribute, fd_make_struct(h + 4));
  wake_stored(env, attribute, var, event, FD_NIL, xreg);
}

void fd_tell_fdset(const lv_foreign_env* env, lv_term attribute, lv_term var, lv_term set, int xreg) {
  tell_set(env, attribute, var, set, xreg);
}

void fd_tell_fdset_globalize(const lv_foreign_env* env, lv_term attribute, lv_term var, lv_term set, int xreg) {
  tell_set(env, attribute, var, set, xreg);
}

int fd_inner_member(lv_term domain, lv_term value) {
  if (!fd_is_struct(domain) || !fd_is_small(value)) return -1;
  lv_term lo = fd_deref(fd_arg(domain, 2)), hi = fd_deref(fd_arg(domain, 3));
  if (!fd_is_small(lo) || !fd_is_small(hi) || !fd_is_small(fd_deref(fd_arg(domain, 4)))) return -1;
  int64_t v = fd_small_value(value);
  if (v <= fd_small_value(lo) || v >= fd_small_value(hi)) return -1;
  for (fdset s = fd_deref(fd_arg(domain, 1)); s != FD_NIL; s = fdset_rest(s)) {
    if (v < fd_small_value(fdset_first_min(s))) return 0;
    if (v <= fd_small_value(fdset_first_max(s))) return 1;
  }
  return 0;
}

void fd_tell_without_inner(const lv_foreign_env* env, lv_term attribute, lv_term var, lv_term value, int xreg) {
  const int64_t v = fd_small_value(value);
  // The intervals before the one holding the value are copied, the ones
  // after it shared: room for those, the two halves and dom/4.
  int64_t before = 0;
  for (fdset s = fd_deref(fd_arg(fd_attribute_domain(attribute), 1)); fd_small_value(fdset_first_max(s)) < v;
       s = fdset_rest(s))
    before++;
  room(env, 4 * (before + 2) + 5, &attribute, &var, xreg);
  lv_term old = fd_attribute_domain(attribute);
  fdset s = fd_deref(fd_arg(old, 1));
  fd_engine* w = fd_engine_of(env);
  lv_term* h = w->H;
  fdset head = FD_NIL;
  lv_term* link = &head;
  auto add = [&](lv_term lo, lv_term hi) {
    h[0] = fd_make_list(h + 2);
    h[2] = lo;
    h[3] = hi;
    *link = fd_make_list(h);
    link = &h[1];
    h += 4;
  };
  for (; fd_small_value(fdset_first_max(s)) < v; s = fdset_rest(s)) add(fdset_first_min(s), fdset_first_max(s));
  if (fdset_first_min(s) != value) add(fdset_first_min(s), fd_make_small(v - 1));
  if (fdset_first_max(s) != value) add(fd_make_small(v + 1), fdset_first_max(s));
  *link = fdset_rest(s);
  h[0] = FD_FUNCTOR_DOM_4;
  h[1] = head;
  h[2] = fd_deref(fd_arg(old, 2));
  h[3] = fd_deref(fd_arg(old, 3));
  h[4] = fd_make_small(fd_small_value(fd_deref(fd_arg(old, 4))) - 1);
  w->H = h + 5;
  store_domain(env, attribute, fd_make_struct(h));
  wake_stored(env, attribute, var, FD_EVENT_DOM, FD_NIL, xreg);
}

lv_term fd_coref_shift(const lv_foreign_env* env, lv_term domain, int64_t shift) {
  fd_engine* w = fd_engine_of(env);
  // Keys and small integers are below 2^60 in magnitude, so the shift
  // between two coreferences (up to 2^61) and a bound moved by it stay
  // within 64 bits; only the result is taken to an infinity past the ends.
  if (!fd_is_struct(domain)) {
    lv_term v = fd_key_bound(fd_small_value(domain) + shift);
    if (!fd_is_small(v)) {
      fd_set_overflow(env, v == FD_SUP ? FD_OVERFLOW_SUP : FD_OVERFLOW_INF);
      fd_overflow_not_held(env);
    }
    return v;
  }
  fdset set = fd_is_small(fd_key_bound(shift)) ? fdset_add_constant(env, fd_deref(fd_arg(domain, 1)), fd_make_small(shift))
                                                : shift_keys(env, fd_deref(fd_arg(domain, 1)), shift);
  fdset copy = fdset_copy_checked(env, set, 5, 0);
  if (fdset_min(copy) == FD_SUP || fdset_max(copy) == FD_INF) {
    fd_set_overflow(env, fdset_min(copy) == FD_SUP ? FD_OVERFLOW_SUP : FD_OVERFLOW_INF);
    fd_overflow_not_held(env);
  }
  return make_domain(w, copy);
}

namespace {

// A wake-up of a variable whose coreference list is other than its own entry
// alone.
[[gnu::noinline]] void wake_coreferenced(const lv_foreign_env* env, lv_term attribute, lv_term var, int64_t event,
                                         int xreg) {
  lv_term domain = fd_attribute_domain(attribute);
  lv_term value = fd_is_small(domain) ? domain : FD_NIL;
  lv_term list = fd_mutable_value(fd_struct_cells(attribute)[FD_ATTR_COREFERENCES]);
  // Partners: every entry Key-Attribute of the list but this one. A
  // partner's value is this one's plus c less its key.
  int64_t partners = 0, c = 0, key_min = INT64_MAX, key_max = INT64_MIN;
  for (lv_term t = list; fd_is_list(t); t = fd_deref(fd_list_cells(t)[1])) {
    lv_term entry = fd_deref(fd_list_cells(t)[0]);
    int64_t key = fd_small_value(fd_deref(fd_arg(entry, 1)));
    if (key < key_min) key_min = key;
    if (key > key_max) key_max = key;
    if (fd_deref(fd_arg(entry, 2)) == attribute) c = key;
    else partners++;
  }
  fd_engine* w = fd_engine_of(env);
  if (partners == 0) {
    w->X[xreg] = attribute;
    int64_t e = fd_prune_and_wake(env, fd_deref(var), event, value, xreg + 1);
    attribute = fd_deref(w->X[xreg]);
    if (e > 0) fd_enqueue_list(env, e, attribute, value);
    return;
  }
  if (partners_past_ends(env, attribute, var, c - key_max, c - key_min, event, xreg)) return;
  // Room for every partner's shifted domain at once, so that nothing moves
  // while the list is walked.
  int64_t words = partners * (domain_words(interval_count(domain)) + 2);
  if (w->heap_hard_limit - w->H < words + FD_HEAP_RESERVE_CELLS) {
    w->X[xreg] = attribute;
    fd_rt::call_overflow(env, words + FD_HEAP_RESERVE_CELLS, xreg + 1);
    attribute = fd_deref(w->X[xreg]);
    domain = fd_attribute_domain(attribute);
    list = fd_mutable_value(fd_struct_cells(attribute)[FD_ATTR_COREFERENCES]);
  }
  int64_t base = c + (fd_is_small(value) ? fd_small_value(value) : 0);
  fd_queue_push_front(env, 0, fd_make_small(base));
  fd_queue_push_front(env, 0, list);
  fd_queue_push_front(env, 0, fd_make_small(event | 0xe));
  fd_queue_push_front(env, 0, domain);
  for (lv_term t = list; fd_is_list(t); t = fd_deref(fd_list_cells(t)[1])) {
    lv_term entry = fd_deref(fd_list_cells(t)[0]);
    lv_term other = fd_deref(fd_arg(entry, 2));
    if (other == attribute) continue;
    int64_t l = fd_small_value(fd_deref(fd_arg(entry, 1)));
    lv_term shifted = fd_coref_shift(env, domain, c - l);
    fd_tables(env)->domain_writes++;
    fd_trail_assign(env, shifted, fd_struct_cells(other)[FD_ATTR_DOMAIN]);
  }
}

// Whether the variable has partners: its coreference list is other than its
// own entry alone (most variables have none).
bool has_partners(lv_term attribute) {
  lv_term list = fd_mutable_value(fd_struct_cells(attribute)[FD_ATTR_COREFERENCES]);
  if (!fd_is_list(list)) return false;
  const lv_term* cell = fd_list_cells(list);
  return fd_is_list(fd_deref(cell[1])) || fd_deref(fd_arg(fd_deref(cell[0]), 2)) != attribute;
}

void wake_stored(const lv_foreign_env* env, lv_term attribute, lv_term var, int64_t event, lv_term value, int xreg) {
  if (has_partners(attribute)) {
    wake_coreferenced(env, attribute, var, event, xreg);
    return;
  }
  // No value event: nothing is bound, nothing made on the heap, and the
  // suspensions are woken at once.
  if ((event & FD_EVENT_VAL) == 0) {
    fd_state(env)->prunings++;
    if (event > 0) fd_enqueue_list(env, event, attribute, value);
    return;
  }
  fd_engine* w = fd_engine_of(env);
  w->X[xreg] = attribute;
  int64_t e = fd_prune_and_wake(env, fd_deref(var), event, value, xreg + 1);
  attribute = fd_deref(w->X[xreg]);
  if (e > 0) fd_enqueue_list(env, e, attribute, value);
}

}  // namespace

void fd_wake(const lv_foreign_env* env, lv_term attribute, lv_term var, int64_t event, int xreg) {
  lv_term domain = fd_attribute_domain(attribute);
  wake_stored(env, attribute, var, event, fd_is_small(domain) ? domain : FD_NIL, xreg);
}

int64_t fd_prune_and_wake(const lv_foreign_env* env, lv_term var, int64_t event, lv_term value, int xreg) {
  fd_solver_state* st = fd_state(env);
  st->prunings++;
  if ((event & FD_EVENT_VAL) == 0) return event;
  // Bound already: a unification from Prolog binds before it tells.
  if (!fd_is_ref(var)) return event + FD_EVENT_BOUND;
  typedef int single_fn(lv_worker*, lv_term, const lv_module*);
  fd_engine* w = fd_engine_of(env);
  if (fd_rt::support<single_fn>(env, LV_SUPPORT_single_attribute)(fd_rt::worker(env), var, st->module)) {
    fd_bind(env, fd_ref_cell(var), value);
  } else {
    // Bound by the loop once the solver's attribute is gone, so that the
    // engine's own wake-up is not entered in the middle of propagation.
    if (w->heap_hard_limit - w->H < 3 + FD_HEAP_RESERVE_CELLS) {
      w->X[xreg] = var;
      fd_rt::call_overflow(env, 3 + FD_HEAP_RESERVE_CELLS, xreg + 1);
      var = fd_deref(w->X[xreg]);
    }
    lv_term* h = w->H;
    w->H += 3;
    h[0] = FD_FUNCTOR_MINUS_2;
    h[1] = var;
    h[2] = value;
    fd_queue_push_back(env, FD_QUEUE_BINDINGS, fd_make_struct(h));
  }
  return event + FD_EVENT_BOUND;
}
