// Suspensions: propagator(EventMask, Kind, Status, Item) terms kept in a
// variable's attribute, added there and queued by event.
#include "kernel/attributes.h"
#include "kernel/engine.h"
#include "kernel/foreign_predicates.h"
#include "kernel/propagation.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"

namespace {

constexpr lv_term ZERO = fd_make_small(0);
constexpr lv_term ONE = fd_make_small(1);

// Conditional bits of an indexical's flag word: it runs only while its
// reification Boolean is open (both), 1 (0x40) or 0 (0x20).
constexpr int64_t IF_ZERO = 0x20, IF_ONE = 0x40;

// Kinds 4-8 go at the front when the variable was bound.
void push(const lv_foreign_env* env, int queue, lv_term item, int64_t mask) {
  if (mask < 0) fd_queue_push_front(env, queue, item);
  else fd_queue_push_back(env, queue, item);
}

bool indexical_may_run(lv_term item, int64_t flags) {
  int64_t cond = flags & (IF_ZERO | IF_ONE);
  if (cond == 0) return true;
  lv_term b = fd_deref(fd_arg(item, 7));
  lv_term value = fd_is_struct(b) ? fd_attribute_domain(b) : b;
  if (cond == (IF_ZERO | IF_ONE)) return !fd_is_small(value);
  return value == (cond == IF_ONE ? ONE : ZERO);
}

// The first argument of a suspension array $array1d(Word, Cells) says:
// - bits 0-5: the base-2 logarithm of its capacity (every array is made
//   here, with a capacity of 2 doubled as it fills);
// - bits 6-10: the union of the event masks of the suspensions it holds (0:
//   not known), so that an event none of them waits for skips the walk;
// - bits 11-59: where the suspensions that wait for more than values lie:
//   positions 0..a-1 and b..e-1 (16 bits each; bit 11 set: not known), so
//   that a change of bounds alone walks those runs only. A variable watched
//   by many value-only suspensions (disequations) and a few on its bounds,
//   posted before and after them, then costs a bounds change only the few.
// Neither union nor runs is trailed: after backtracking they still cover the
// suspensions left.
struct array_word {
  int64_t capacity, events;
  int64_t a, b, e;
  bool runs_unknown;

  static constexpr int64_t FIELD = 0xffff;

  explicit array_word(lv_term array) {
    int64_t w = fd_small_value(fd_deref(fd_arg(array, 1)));
    capacity = int64_t{1} << (w & 63);
    events = (w >> 6) & 31;
    runs_unknown = (w >> 11) & 1;
    a = (w >> 12) & FIELD;
    b = (w >> 28) & FIELD;
    e = (w >> 44) & FIELD;
  }
  array_word(int64_t capacity_, int64_t events_) : capacity(capacity_), events(events_), a(0), b(0), e(0),
                                                   runs_unknown(false) {}

  lv_term term() const {
    LV_ASSERT(capacity >= 2 && (capacity & (capacity - 1)) == 0 && events < 32 && a <= b && b <= e && e <= FIELD);
    return fd_make_small(__builtin_ctzll(static_cast<uint64_t>(capacity)) | events << 6 |
                         int64_t{runs_unknown} << 11 | a << 12 | b << 28 | e << 44);
  }

  // A suspension of event mask m put at position i.
  void note(int64_t i, int64_t m) {
    if ((m & ~int64_t{FD_EVENT_VAL}) == 0 || runs_unknown || i < a || (b <= i && i < e)) return;
    if (i + 1 > FIELD) {
      runs_unknown = true;
    } else if (i == a) {
      a = i + 1;
      if (b <= a) {  // the later run joins the first
        a = a > e ? a : e;
        b = e = a;
      }
    } else if (b == e) {
      b = i;
      e = i + 1;
    } else if (i >= e) {
      e = i + 1;
    } else {
      b = i;
    }
  }
};

}  // namespace

int64_t fd_item_flags(lv_term item) {
  lv_term f = fd_deref(fd_arg(item, 3));
  return fd_is_small(f) ? fd_small_value(f) : 0;
}

void fd_set_item_flags(lv_term item, int64_t flags) { fd_struct_cells(item)[3] = fd_make_small(flags); }

void fd_set_values_only(lv_term propagator, bool on) {
  int64_t flags = fd_item_flags(propagator);
  if (((flags & FD_PROP_VALUES_ONLY) != 0) != on) fd_set_item_flags(propagator, flags ^ FD_PROP_VALUES_ONLY);
}

namespace {

// The daemon of a propagator marked FD_PROP_DAEMON_AT_WAKE, called during
// the wake-up: it reads the store as the tell left it, and every later
// fixing wakes it again, so it decides as it would from the daemon queue.
// Its propagator is queued once, at the back of the daemon's queue.
[[gnu::noinline]] void call_daemon_at_wake(const lv_foreign_env* env, lv_term item) {
  const lv_term* a = fd_struct_cells(item);
  if (!fd_is_ref(fd_deref(a[4]))) return;
  void* block = fd_term_pointer(a[6]);
  lv_term prop = fd_deref(a[1]);
  auto daemon = reinterpret_cast<fd_daemon_fn>(static_cast<void**>(block)[1]);
  // Such a daemon writes nothing: the environment is passed on only for its
  // reads.
  int64_t r = daemon(const_cast<lv_foreign_env*>(env), block, static_cast<lv_term*>(fd_term_pointer(a[2])), &prop);
  LV_ASSERT(r != 4);
  if (r == 1 || r == 3) fd_queue_again(env, static_cast<int>(fd_small_value(a[5])), prop);
}

// A daemon: a change of bounds only for a propagator that looks at values
// only for now; the running propagator's own write wakes it only at
// another position.
inline void wake_daemon(const lv_foreign_env* env, lv_term item, int64_t mask) {
  int64_t flags = fd_item_flags(fd_deref(fd_arg(item, 1)));
  if ((flags & FD_PROP_VALUES_ONLY) && (mask & FD_EVENT_VAL) == 0) return;
  if ((flags & (FD_PROP_IDLE_QUEUED | FD_PROP_QUEUED | FD_PROP_RUNNING)) == (FD_PROP_IDLE_QUEUED | FD_PROP_QUEUED))
    return;
  if ((flags & FD_PROP_RUNNING) && !(flags & FD_PROP_REQUEUE) && !fd_wakes_other_position(env, item)) return;
  if (flags & FD_PROP_DAEMON_AT_WAKE) call_daemon_at_wake(env, item);
  else push(env, 5, item, mask);
}

// The item of a suspension of the kind given, whose event mask meets the
// event's, queued as its kind wants.
void wake_item(const lv_foreign_env* env, int64_t kind, lv_term item, int64_t mask, lv_term value) {
  switch (kind) {
    case FD_KIND_IMPLICATION_0:
    case FD_KIND_IMPLICATION_1:
      if (value == fd_make_small(kind)) fd_queue_push_front(env, 1, item);
      return;
    case FD_KIND_DISEQUATION: {
      if (value != ZERO && value != ONE) return;
      // The open-Boolean counter: the $mutable right behind the item.
      lv_term counter = fd_make_struct(fd_struct_cells(item) + 5);
      int64_t n = fd_small_value(fd_mutable_value(counter));
      fd_trail_assign(env, fd_make_small(n - 1), counter);
      if (n == 2) fd_queue_push_front(env, 2, item);
      return;
    }
    case FD_KIND_WATCHER: {
      // A clause-mode watcher only for one of the two literals its clause
      // watches now.
      if (fd_deref(fd_arg(item, 3)) == ZERO) {
        lv_term literal = fd_deref(fd_arg(item, 1));
        lv_term clause = fd_deref(fd_arg(item, 5));
        if (literal != fd_deref(fd_arg(clause, 1)) && literal != fd_deref(fd_arg(clause, 2))) return;
      }
      // The pair is pushed item last, so that it is read value first.
      fd_queue_push_front(env, 3, item);
      fd_queue_push_front(env, 3, value);
      return;
    }
    case FD_KIND_INDEXICAL: {
      int64_t flags = fd_item_flags(item);
      if ((flags & FD_PROP_QUEUED) || !indexical_may_run(item, flags)) return;
      fd_set_item_flags(item, flags | FD_PROP_QUEUED);
      push(env, 4, item, mask);
      return;
    }
    case FD_KIND_DAEMON:
      wake_daemon(env, item, mask);
      return;
    case FD_KIND_GLOBAL_VAL:
    case FD_KIND_GLOBAL_MINMAX:
    case FD_KIND_GLOBAL_DOM: {
      int64_t flags = fd_item_flags(item);
      if (flags & FD_PROP_QUEUED) {
        if (flags & FD_PROP_RUNNING) fd_note_self_wake(env, kind);
        return;
      }
      fd_set_item_flags(item, flags | FD_PROP_QUEUED);
      push(env, static_cast<int>(kind), item, mask);
      return;
    }
    default:
      return;
  }
}

// Whether a suspension's status is still unbound. It is a reference to its
// own cell, unbound or bound to the truth value, almost always: one load
// tells.
inline bool status_open(lv_term status) {
  if (!fd_is_ref(status)) return false;
  lv_term next = *fd_ref_cell(status);
  if (next == status) return true;
  return fd_is_ref(next) && fd_is_ref(fd_deref(next));
}

}  // namespace

void fd_enqueue(const lv_foreign_env* env, lv_term s, int64_t mask, lv_term value) {
  const lv_term* c = fd_struct_cells(s);
  if ((mask & fd_small_value(fd_deref(c[1]))) == 0) return;
  wake_item(env, fd_small_value(fd_deref(c[2])), fd_deref(c[4]), mask, value);
}

namespace {

// A run of slots [i, i + d) that holds no suspension to wake (each a dead
// one, of a kind that is not woken once dead) may be marked by the small
// integer d in slot i, which every walk then jumps: a variable whose
// constraints are posted again and again (each unification of two of its
// partners retires and reposts them) gathers dead suspensions ahead of its
// live ones, which each event and each look for live items would otherwise
// meet again. A mark is trailed like setarg/3 when the slot is older than
// the newest choicepoint, so that backtracking, which may revive the
// suspensions, takes it away; else every slot of the run is marked (each
// with its distance to the run's end), which lets the dead suspensions go.
// The count of suspensions (fd_degree and the labeling heuristics read it)
// stays as it is.
constexpr int64_t MIN_MARKED_RUN = 4;

// The run [start, end) marked, where it is long enough and not yet marked
// so.
void mark_dead_run(const lv_foreign_env* env, lv_term* start, const lv_term* end) {
  int64_t d = (end - start) / 2;
  lv_term old = *start;
  if (d < MIN_MARKED_RUN || old == fd_make_small(d)) return;
  LV_ASSERT(!fd_is_small(old) || fd_small_value(old) < d);
  fd_engine* w = fd_engine_of(env);
  *start = fd_make_small(d);
  if (fd_older_than_choice(w, start)) {
    lv_term* entry = w->TR;
    entry[0] = fd_make_list(start);
    entry[1] = old;
    entry[2] = fd_make_small(-1);  // the list cell's first argument
    w->TR = entry + 3;
    fd_trail_room(env);
    return;
  }
  // The slots past the run this one extends (and past the runs marked
  // before within it, which keep their marks).
  for (lv_term* p = start + 2 * (fd_is_small(old) ? fd_small_value(old) : 1); p < end;) {
    if (fd_is_small(*p)) {
      p += 2 * fd_small_value(*p);
    } else {
      *p = fd_make_small((end - p) / 2);
      p += 2;
    }
  }
}

// Whether a dead suspension of this kind is still woken: an implication's
// status is its target's variable, which may be the very variable whose
// suspension it is (P #\/ P, or the two unified), bound before its own
// false value is seen; the handler checks the target.
inline bool woken_dead(int64_t kind) { return kind <= FD_KIND_IMPLICATION_1; }

// Walks the slots [p, end) (two words a slot), jumping the marked runs and
// marking the dead runs it meets. A slot in use holds its suspension
// itself (bound to it once), whose mask, kind and item fd_add_suspension
// wrote as they are: visit reads them with no dereferencing, as this walk
// is most of the cost of an event. visit(cells) does the slot's work, and
// says whether the suspension is one that no walk needs.
template <typename Visit>
inline void walk_slots(const lv_foreign_env* env, lv_term* p, const lv_term* end, Visit visit) {
  lv_term* run = nullptr;  // the first slot of the dead run before p
  for (; p < end; p += 2) {
    lv_term s = *p;
    if (fd_is_small(s)) {
      if (run == nullptr) run = p;
      p += 2 * (fd_small_value(s) - 1);
      continue;
    }
    if (!fd_is_struct(s)) s = fd_deref(s);
    if (fd_functor_of(s) == FD_FUNCTOR_PROPAGATOR_4 && visit(fd_struct_cells(s))) {
      if (run == nullptr) run = p;
    } else if (run != nullptr) {
      if (p - run >= 2 * MIN_MARKED_RUN) mark_dead_run(env, run, p);
      run = nullptr;
    }
  }
  // A jump may end past `end`, at the end of its run.
  if (run != nullptr && p - run >= 2 * MIN_MARKED_RUN) mark_dead_run(env, run, p);
}

// Wakes the suspensions of the slots [p, end) that the event of mask meets.
inline void wake_cells(const lv_foreign_env* env, int64_t mask, lv_term value, lv_term* p, const lv_term* end) {
  walk_slots(env, p, end, [&](const lv_term* c) {
    LV_ASSERT(fd_is_small(c[1]) && fd_is_small(c[2]) && (c[2] == fd_make_small(0) || fd_is_struct(c[4])));
    // The event mask first: it lies beside the functor, where the status
    // is a variable elsewhere, and most suspensions miss most events.
    if ((mask & fd_small_value(c[1])) == 0) return false;
    int64_t kind = fd_small_value(c[2]);
    if (!status_open(c[3])) {
      // Deep in a search most suspensions met are dead (disequations
      // entailed once their other variable was fixed): this is their path.
      if (!woken_dead(kind)) return true;
      wake_item(env, kind, c[4], mask, value);
      return false;
    }
    // Daemons first: most live suspensions are.
    if (kind == FD_KIND_DAEMON) wake_daemon(env, c[4], mask);
    else wake_item(env, kind, c[4], mask, value);
    return false;
  });
}

}  // namespace

void fd_enqueue_list(const lv_foreign_env* env, int64_t mask, lv_term attribute, lv_term value) {
  if (mask & FD_EVENT_BOUND) mask = -1;
  const lv_term* a = fd_struct_cells(attribute);
  lv_term array = fd_mutable_value(a[FD_ATTR_SUSPENSIONS]);
  lv_term count = fd_mutable_value(a[FD_ATTR_COUNT]);
  if (fd_functor_of(array) != FD_FUNCTOR_ARRAY1D_2 || !fd_is_small(count)) return;
  array_word word(array);
  if (word.events != 0 && (mask & word.events) == 0) return;
  lv_term* cells = fd_list_cells(fd_deref(fd_arg(array, 2)));
  int64_t n = fd_small_value(count);
  // A change of bounds alone: the two runs of the suspensions that may
  // want it, [0, first_end) and [second, n); else every slot, in order.
  int64_t first_end = n, second = n;
  if ((mask & FD_EVENT_VAL) == 0 && !word.runs_unknown) {
    first_end = word.a < n ? word.a : n;
    n = word.e < n ? word.e : n;
    second = word.b < first_end ? first_end : word.b;
  }
  wake_cells(env, mask, value, cells, cells + 2 * first_end);
  if (second < n) wake_cells(env, mask, value, cells + 2 * second, cells + 2 * n);
}

int64_t fd_suspension_capacity(lv_term array) { return array_word(array).capacity; }

bool fd_suspension_word_covers(lv_term array, int64_t i, int64_t m) {
  array_word word(array);
  if (word.events != 0 && (word.events & m) != m) return false;
  return (m & ~int64_t{FD_EVENT_VAL}) == 0 || word.runs_unknown || i < word.a || (word.b <= i && i < word.e);
}

void fd_add_suspension(const lv_foreign_env* env, lv_term attribute, lv_term event, lv_term item, lv_term value,
                       int xreg) {
  fd_engine* w = fd_engine_of(env);
  const fd_solver_state* st = fd_state(env);
  // The event as a term (dom(_)) or as its functor word.
  event = fd_deref(event);
  lv_term ef = fd_is_struct(event) ? fd_functor_of(event) : event;
  int64_t mask = ef == fd_functor(FD_ATOM_DOM, 1)        ? int64_t{FD_EVENT_DOM}
                 : ef == st->functors[FD_F_MIN_1]        ? FD_EVENT_MIN
                 : ef == st->functors[FD_F_MAX_1]        ? FD_EVENT_MAX
                 : ef == st->functors[FD_F_MINMAX_1]     ? FD_EVENT_MIN | FD_EVENT_MAX
                 : ef == st->functors[FD_F_VAL_1]        ? FD_EVENT_VAL
                                                         : int64_t{0};
  lv_term array = fd_mutable_value(fd_struct_cells(attribute)[FD_ATTR_SUSPENSIONS]);
  int64_t capacity = fd_functor_of(array) == FD_FUNCTOR_ARRAY1D_2 ? array_word(array).capacity : 0;
  // The new array may have twice the capacity; then the suspension and a
  // fresh status variable.
  int64_t words = 4 * (capacity + 1) + 12;
  if (w->heap_hard_limit - w->H < words + FD_HEAP_RESERVE_CELLS) {
    w->X[xreg] = attribute;
    w->X[xreg + 1] = item;
    fd_rt::call_overflow(env, words, xreg + 2);
    attribute = w->X[xreg];
    item = w->X[xreg + 1];
  }
  attribute = fd_deref(attribute);
  item = fd_deref(item);
  const lv_term* a = fd_struct_cells(attribute);
  array = fd_mutable_value(a[FD_ATTR_SUSPENSIONS]);
  int64_t count = fd_small_value(fd_mutable_value(a[FD_ATTR_COUNT]));

  lv_term f = fd_functor_of(item);
  int64_t kind = 0;
  lv_term status = ZERO;
  if (f == fd_functor(FD_ATOM_INDEXICAL, 8)) {
    kind = FD_KIND_INDEXICAL;
    status = fd_arg(item, 4);
  } else if (f == fd_functor(FD_ATOM_DAEMON, 6)) {
    kind = FD_KIND_DAEMON;
    status = fd_arg(item, 4);
  } else if (f == fd_functor(FD_ATOM_GLOBAL, 6)) {
    kind = mask == FD_EVENT_VAL ? FD_KIND_GLOBAL_VAL : mask & (FD_EVENT_MIN | FD_EVENT_MAX) ? FD_KIND_GLOBAL_MINMAX
                                                                                          : FD_KIND_GLOBAL_DOM;
    status = fd_arg(item, 4);
  } else if (f == fd_functor(FD_ATOM_WATCHER, 5)) {
    kind = FD_KIND_WATCHER;
    status = fd_arg(item, 4);
  } else if (f == fd_functor(FD_ATOM_DISEQUATION, 4)) {
    kind = FD_KIND_DISEQUATION;
    lv_term* v = w->H++;
    *v = fd_make_ref(v);
    status = *v;
  } else if (f == fd_functor(FD_ATOM_IMPLICATION, 4)) {
    kind = fd_deref(value) == ONE ? FD_KIND_IMPLICATION_1 : FD_KIND_IMPLICATION_0;
    status = fd_arg(fd_deref(fd_arg(item, 1)), 1);
  }

  lv_term* s = w->H;
  w->H += 5;
  s[0] = FD_FUNCTOR_PROPAGATOR_4;
  s[1] = fd_make_small(mask);
  s[2] = fd_make_small(kind);
  s[3] = status;
  s[4] = item;

  bool is_array = fd_functor_of(array) == FD_FUNCTOR_ARRAY1D_2;
  array_word word = is_array ? array_word(array) : array_word(0, 0);
  capacity = is_array ? word.capacity : 0;
  lv_term* cells = is_array ? fd_list_cells(fd_deref(fd_arg(array, 2))) : nullptr;
  // Events of the suspensions kept: unknown (0) stays unknown.
  if (word.events != 0 || !is_array) word.events |= mask;
  word.note(count, mask);
  // A free slot is an unbound variable: binding it is trailed when the array
  // is older than the newest choicepoint, so that an old array takes a
  // suspension without being copied, and backtracking frees the slot again
  // with the count. A full array (or one whose free slots are not variables)
  // is copied into one of twice the capacity.
  lv_term* slot = is_array && count < capacity ? &cells[2 * count] : nullptr;
  if (slot == nullptr || *slot != fd_make_ref(slot)) {
    int64_t next = count < capacity ? capacity : capacity < 1 ? 2 : 2 * capacity;
    lv_term* h = w->H;
    w->H += 3 + 2 * next;
    lv_term* run = h + 3;
    for (int64_t i = 0; i < next; i++) {
      run[2 * i] = i < count ? cells[2 * i] : fd_make_ref(&run[2 * i]);
      run[2 * i + 1] = i + 1 < next ? fd_make_list(run + 2 * i + 2) : FD_NIL;
    }
    h[0] = FD_FUNCTOR_ARRAY1D_2;
    word.capacity = next;
    h[1] = word.term();
    h[2] = fd_make_list(run);
    fd_trail_assign(env, fd_make_struct(h), a[FD_ATTR_SUSPENSIONS]);
    slot = &run[2 * count];
  } else {
    // Not trailed: backtracking may leave events of suspensions gone, which
    // only makes the walk skip fewer events.
    fd_struct_cells(array)[1] = word.term();
  }
  fd_bind(env, slot, fd_make_struct(s));
  fd_trail_assign(env, fd_make_small(count + 1), a[FD_ATTR_COUNT]);
}

namespace {

// The suspension array and count of each attribute of the list in turn. A
// domain variable on the list stands for the attributes of its coreference
// list that stand for it: its own, and those of variables unified with it,
// which keep theirs.
template <typename F>
void for_suspension_arrays(const lv_foreign_env* env, lv_term attributes, F f) {
  auto visit = [&](lv_term attribute) {
    if (fd_functor_of(attribute) != FD_FUNCTOR_V_7) return;
    const lv_term* a = fd_struct_cells(attribute);
    lv_term array = fd_mutable_value(a[FD_ATTR_SUSPENSIONS]);
    lv_term count = fd_mutable_value(a[FD_ATTR_COUNT]);
    if (fd_functor_of(array) == FD_FUNCTOR_ARRAY1D_2 && fd_is_small(count)) f(array, fd_small_value(count));
  };
  for (lv_term l = fd_deref(attributes); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1])) {
    lv_term x = fd_deref(fd_list_cells(l)[0]);
    if (!fd_is_ref(x)) {
      visit(x);
      continue;
    }
    lv_term own = fd_rt::get_attributes(env, x, fd_state(env)->module);
    if (own == 0 || fd_functor_of(own = fd_deref(own)) != FD_FUNCTOR_V_7) continue;
    for (lv_term c = fd_mutable_value(fd_struct_cells(own)[FD_ATTR_COREFERENCES]); fd_is_list(c);
         c = fd_deref(fd_list_cells(c)[1])) {
      lv_term entry = fd_deref(fd_list_cells(c)[0]);
      if (fd_functor_of(entry) != FD_FUNCTOR_MINUS_2) continue;
      lv_term attribute = fd_deref(fd_arg(entry, 2));
      if (fd_functor_of(attribute) == FD_FUNCTOR_V_7 && fd_deref(fd_arg(attribute, FD_ATTR_VAR)) == x)
        visit(attribute);
    }
  }
}

// f(item) for the item of each live suspension of the array's first count
// slots, in order.
template <typename F>
void for_live_items(const lv_foreign_env* env, lv_term array, int64_t count, F f) {
  lv_term* cells = fd_list_cells(fd_deref(fd_arg(array, 2)));
  walk_slots(env, cells, cells + 2 * count, [&](const lv_term* c) {
    if (!status_open(c[3])) return !woken_dead(fd_small_value(c[2]));
    f(c[4]);
    return false;
  });
}

}  // namespace

void fd_live_items(lv_foreign_env* env, fd_t attributes, fd_t items) {
  // One walk builds the list while the heap has room for its cells, as it
  // mostly has: a variable standing for many attributes (its partners
  // unified with it one by one) is walked once, not once to count and again
  // to build. Where the room runs out first, the cells built are given back
  // and room is made for the list before it is built again.
  fd_engine* w = fd_engine_of(env);
  lv_term* start = w->H;
  bool short_of_room = false;
  lv_term list = FD_NIL;
  lv_term* link = &list;
  auto build = [&](lv_term item) {
    if (short_of_room) return;
    if (w->heap_hard_limit - w->H < 2 + FD_HEAP_RESERVE_CELLS) {
      short_of_room = true;
      return;
    }
    lv_term* h = w->H;
    w->H += 2;
    h[0] = item;
    *link = fd_make_list(h);
    link = &h[1];
  };
  auto walk = [&] {
    list = FD_NIL;
    link = &list;
    short_of_room = false;
    for_suspension_arrays(env, fd_termref(env, attributes), [&](lv_term array, int64_t count) {
      if (!short_of_room) for_live_items(env, array, count, build);
    });
  };
  walk();
  if (short_of_room) {
    w->H = start;
    // Room for every suspension, read from the counts alone; where that is
    // more than the heap has free, room for the live ones only, counted in
    // a walk of their own (most are dead, as a rule) rather than a
    // collection for nothing.
    int64_t most = 0;
    for_suspension_arrays(env, fd_termref(env, attributes), [&](lv_term, int64_t count) { most += count; });
    if (w->heap_hard_limit - w->H < 2 * most + FD_HEAP_RESERVE_CELLS) {
      most = 0;
      for_suspension_arrays(env, fd_termref(env, attributes), [&](lv_term array, int64_t count) {
        for_live_items(env, array, count, [&](lv_term) { most++; });
      });
      fd_heap_room(env, 2 * most + FD_HEAP_RESERVE_CELLS, 0);
    }
    walk();
    LV_ASSERT(!short_of_room);
  }
  *link = FD_NIL;
  fd_termref(env, items) = list;
}
