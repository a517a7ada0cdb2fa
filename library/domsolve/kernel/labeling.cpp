// The labeling step of $fd_labeling/7: choose a variable, split its domain,
// leave the other part to a choicepoint of the step's own, and propagate,
// all in C. Backtracking into that choicepoint restores X0-X7 and calls the
// built-in again, which is the re-entry with the part left in X1.
//
// Registers: X0 the variable, X1 [] for a new step or the part this branch
// keeps, X2 the variables still to label, X3 the choice counter, X4 the
// option word, X5 bb(Cost, Incumbent) for branch and bound, or
// bb(Cost, Incumbent, Limit) with a limit on the failures counted, X6 a
// structure of four variables that receive the outcome, X1, X2 and X3.
#include "kernel/labeling.h"

#include "kernel/attributes.h"
#include "kernel/dvar.h"
#include "kernel/errors.h"
#include "kernel/fd_assert.h"
#include "kernel/foreign_predicates.h"
#include "kernel/propagation.h"
#include "kernel/queues.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"

namespace {

constexpr int STEP_REGISTERS = 7;
constexpr int64_t FRAME_WORDS = 6;  // alternative, local top, H, TR, E, CP

// Outcomes.
constexpr int64_t FAILED = -1;

int64_t frame_registers(const uint32_t* alternative) {
  uint32_t size = alternative[-1];
  if (size % 8 != 0) return -1;
  return static_cast<int64_t>(size / 8) - FRAME_WORDS;
}

lv_term solver_attribute(const lv_foreign_env* env, lv_term var) {
  lv_term a = fd_rt::get_attributes(env, var, fd_state(env)->module);
  return a == 0 ? 0 : fd_deref(a);
}

// The domain of a variable as a set off the heap; 0 for no domain variable.
fdset domain_set(const lv_foreign_env* env, lv_term var) {
  lv_term attribute = solver_attribute(env, var);
  if (fd_functor_of(attribute) != FD_FUNCTOR_V_7) return 0;
  lv_term d = fd_attribute_domain(attribute);
  fdset s = fd_is_small(d) ? fdset_interval(env, d, d) : fd_deref(fd_arg(d, 1));
  return fdset_copy_off_heap(env, s);
}

// Narrows the variable to lo..hi, or to the set when it is not 0, exporting
// a change at once: 0 when nothing is left.
int narrow(lv_foreign_env* env, lv_term var, fdset set, lv_term lo, lv_term hi, int live) {
  var = fd_deref(var);
  if (fd_is_small(var))
    return set != 0 ? fdset_member(var, set) : fd_value_compare_interval(var, lo, hi) == 0;
  lv_term attribute = solver_attribute(env, var);
  if (!fd_is_ref(var) || fd_functor_of(attribute) != FD_FUNCTOR_V_7) return 0;
  lv_term_ref a = fd_rt::new_term_ref(env), v = fd_rt::new_term_ref(env);
  fd_termref(env, a) = attribute;
  fd_termref(env, v) = var;
  dvar d;
  dvar_init(env, &d, fd_make_ref(&fd_termref(env, a)), fd_make_ref(&fd_termref(env, v)));
  int r = set != 0 ? dvar_fix_set(env, &d, set) : dvar_fix_interval(env, &d, lo, hi);
  if (r > 0) {
    dvar_export_mode(env, &d, 0, 0, live);
  } else if (r == 0 && set != 0 && fdset_min(set) == fdset_max(set)) {
    // A one-value domain left unbound (not made by propagation, which
    // binds it) is bound here, or the step would choose it for ever.
    dvar_bind_value(env, &d, fdset_min(set), live);
  }
  fd_rt::reset_term_refs(env, a);
  return r != -1;
}

// X5's argument i, when X5 is a structure that has one.
lv_term bb_arg(const fd_engine* w, unsigned i) {
  lv_term bb = fd_deref(w->X[5]);
  if (!fd_is_compound_struct(bb) || fd_functor_arity(fd_functor_of(bb)) < i) return 0;
  return fd_deref(fd_arg(bb, i));
}

// Whether the failures counted have reached the limit X5 gives.
bool limit_reached(const lv_foreign_env* env) {
  lv_term limit = bb_arg(fd_engine_of(env), 3);
  return limit != 0 && fd_is_small(limit) && fd_state(env)->failures >= fd_small_value(limit);
}

// The cost bound of branch and bound on re-entry: 0 when the cost cannot
// lie on the side of the incumbent that the option word asks for.
int bound_cost(lv_foreign_env* env, lv_term bb, int64_t options, int live) {
  bb = fd_deref(bb);
  if (!fd_is_compound_struct(bb) || fd_functor_arity(fd_functor_of(bb)) < 2) return 1;
  lv_term c = fd_incumbent_cost(env, fd_deref(fd_arg(bb, 2)));
  if (!fd_is_small(c)) return 1;  // no incumbent yet
  lv_term lo = (options & FD_LABEL_BELOW_INCUMBENT) ? FD_INF : fd_key_bound(fd_small_value(c) + 1);
  lv_term hi = (options & FD_LABEL_ABOVE_INCUMBENT) ? FD_SUP : fd_key_bound(fd_small_value(c) - 1);
  lv_term cost = fd_deref(fd_arg(bb, 1));
  if (!fd_is_small(cost) && !fd_is_ref(cost)) return 1;
  if (fd_is_ref(cost) && fd_functor_of(solver_attribute(env, cost)) != FD_FUNCTOR_V_7) return 1;
  return narrow(env, cost, 0, lo, hi, live);
}

// What the last scan of the variables found, kept while the step goes
// down one branch without returning (new_steps): the best variable and the
// runner-up (in the step's term references MEMO_BEST and MEMO_SECOND),
// their positions in the list X2 was at the scan, and how far X2 has moved
// on since. Valid only while each node since the scan wrote the domain of
// the variable it chose and nothing else: every other variable then keeps
// its keys, and under first-fail and dom_w_deg the chosen one's keys only
// improve as its domain shrinks (weights grow only on failures, which end
// the descent), so that it stays the best while unbound and the runner-up
// takes its place once it is bound.
constexpr int MEMO_BEST = STEP_REGISTERS, MEMO_SECOND = STEP_REGISTERS + 1;

struct scan_memo {
  bool valid = false;
  bool has_second = false;
  int64_t best_position = 0, second_position = 0;
  int64_t shift = 0;
};

struct step {
  lv_foreign_env* env;
  fd_engine* w;
  lv_term_ref r[STEP_REGISTERS + 2];
  int live;
  int64_t options;
  scan_memo memo;
  int64_t narrow_writes = 0, propagate_writes = 0;  // domain writes of the last node
};

void save(step& s) {
  for (int i = 0; i < STEP_REGISTERS; i++) fd_termref(s.env, s.r[i]) = s.w->X[i];
}
void restore(step& s) {
  for (int i = 0; i < STEP_REGISTERS; i++) s.w->X[i] = fd_termref(s.env, s.r[i]);
  fd_rt::reset_term_refs(s.env, s.r[MEMO_SECOND] + 1);
}

// Narrows X0 to the set (off the heap), bounding the cost too when asked,
// and propagates: the driver's outcome, or -1 for a failed narrowing. Each
// call is one search node.
int64_t narrow_and_propagate(step& s, fdset set, bool with_bound) {
  fd_kernel_tables* tables = fd_tables(s.env);
  tables->nodes++;
  save(s);
  fd_queue_open(s.env);
  int64_t writes = tables->domain_writes;
  bool ok = narrow(s.env, s.w->X[0], set, 0, 0, s.live) != 0;
  if (ok && with_bound) ok = bound_cost(s.env, fd_termref(s.env, s.r[5]), s.options, s.live) != 0;
  s.narrow_writes = tables->domain_writes - writes;
  writes = tables->domain_writes;
  int64_t outcome;
  if (ok) {
    outcome = fd_evaluate_indexical(s.env, s.r[1]);
    s.propagate_writes = tables->domain_writes - writes;
  } else {
    fd_state(s.env)->failures++;
    fd_queue_reset(s.env);
    outcome = FAILED;
  }
  restore(s);
  return outcome;
}

// Re-entry from the step's choicepoint with the part X1 keeps.
int64_t reenter(step& s, const uint32_t* alternative) {
  fd_engine* w = s.w;
  fdset kept = fd_deref(w->X[1]);
  if ((s.options & FD_LABEL_ENUMERATE) && !fdset_singleton(kept)) {
    // One value now; the rest to a choicepoint of its own.
    lv_term v = fd_choose_value(kept, s.options);
    fd_scratch_reset(s.env);
    fdset rest = fdset_copy_off_heap(s.env, fdset_delete_value(s.env, kept, v));
    w->X[1] = fdset_copy_checked(s.env, rest, 4, s.live);
    fd_push_label_choicepoint(s.env, alternative);
    lv_term* h = w->H;
    w->H += 4;
    h[0] = fd_make_list(h + 2);
    h[1] = FD_NIL;
    h[2] = v;
    h[3] = v;
    w->X[1] = fd_make_list(h);
  }
  fd_scratch_reset(s.env);
  fdset set = fdset_copy_off_heap(s.env, fd_deref(w->X[1]));
  bool bound = (s.options & (FD_LABEL_BELOW_INCUMBENT | FD_LABEL_ABOVE_INCUMBENT)) != 0;
  return narrow_and_propagate(s, set, bound);
}

// The part of S that a new choice takes first: the preferred value when
// it is not 0, else as the option word says.
fdset first_part(const lv_foreign_env* env, fdset set, int64_t options, lv_term preferred) {
  if (preferred != 0) return fdset_interval(env, preferred, preferred);
  if ((options & FD_LABEL_BISECT) == 0) {
    lv_term v = fd_choose_value(set, options);
    return fdset_interval(env, v, v);
  }
  int64_t a = fd_small_value(fdset_min(set)), b = fd_small_value(fdset_max(set));
  lv_term mid = fd_make_small((a & b) + ((a ^ b) >> 1));  // floor((a + b) / 2), without overflow
  // The upper half first only when asked for alone; with neither or both
  // direction bits the lower half comes first, so that both branches are
  // proper parts of the domain.
  bool upper = (options & FD_LABEL_DOWN) && !(options & FD_LABEL_UP);
  return upper ? fdset_restrict(env, set, fd_bound_succ(mid), FD_SUP) : fdset_restrict(env, set, FD_INF, mid);
}

// A scan of the list X2 from its first unbound element (in X0): the best
// variable and the runner-up in *c; returns the best's position in X2 (0
// for the head).
int64_t scan_variables(step& s, int64_t heuristic, fd_choice* c) {
  *c = fd_choice{fd_deref(s.w->X[0]), 0, 0, 0, true};
  fd_var_score(s.env, c->var, heuristic, &c->key1, &c->key2);
  fd_choose_best(s.env, fd_deref(s.w->X[2]), heuristic, c);
  return c->position;
}

// The memo's choice, or -1 when a scan must make it.
int64_t remembered_choice(step& s) {
  scan_memo& m = s.memo;
  if (!m.valid) return -1;
  lv_term best = fd_deref(fd_termref(s.env, s.r[MEMO_BEST]));
  if (fd_is_ref(best)) {
    s.w->X[0] = best;
    return m.best_position - m.shift;
  }
  if (!m.has_second) return -1;
  lv_term second = fd_deref(fd_termref(s.env, s.r[MEMO_SECOND]));
  if (!fd_is_ref(second)) return -1;
  fd_termref(s.env, s.r[MEMO_BEST]) = second;
  m.best_position = m.second_position;
  m.has_second = false;
  s.w->X[0] = second;
  return m.best_position - m.shift;
}

// The best variable of the list X2 from its first unbound element (in X0),
// put in X0; returns its position in X2 (0 for the head).
int64_t choose_variable(step& s, int64_t heuristic) {
  if (heuristic == FD_HEUR_FIRST) return 0;
  bool memo = heuristic == FD_HEUR_DOM_W_DEG || heuristic == FD_HEUR_FF;
  if (memo) {
    int64_t position = remembered_choice(s);
    if (position >= 0) {
#ifdef LV_ENABLE_ASSERTS
      lv_term chosen = s.w->X[0];
      s.w->X[0] = fd_deref(fd_list_cells(fd_deref(s.w->X[2]))[0]);
      fd_choice check;
      LV_ASSERT(scan_variables(s, heuristic, &check) == position && check.var == chosen);
      s.w->X[0] = chosen;
#endif
      return position;
    }
  }
  fd_choice c;
  int64_t position = scan_variables(s, heuristic, &c);
  s.w->X[0] = c.var;
  if (memo) {
    s.memo = scan_memo{true, c.has_second && !c.cut_short, c.position, c.second_position, 0};
    fd_termref(s.env, s.r[MEMO_BEST]) = c.var;
    fd_termref(s.env, s.r[MEMO_SECOND]) = c.has_second ? c.second : FD_NIL;
  }
  return position;
}

// The incumbent's value of the variable at the position in the list X2,
// when it lies in the set: the incumbent's values are those of the whole
// list that X2 is the rest of, so X2's length places it. 0 when there is
// no incumbent solution yet or the lengths do not fit.
lv_term guided_value(const step& s, int64_t position, fdset set) {
  lv_term incumbent = bb_arg(s.w, 2);
  if (incumbent == 0 || !fd_is_small(fd_incumbent_cost(s.env, incumbent))) return 0;
  int64_t count;
  const lv_term* values = fd_incumbent_values(s.env, incumbent, &count);
  int64_t rest = 0;
  for (lv_term l = fd_deref(s.w->X[2]); fd_is_list(l) && rest <= count; l = fd_deref(fd_list_cells(l)[1])) rest++;
  int64_t index = count - rest + position;
  if (values == nullptr || rest > count || index < 0 || index >= count) return 0;
  lv_term v = values[2 * index];
  return fd_is_small(v) && fdset_member(v, set) ? v : 0;
}

// New choices while variables are left: the outcome of the first that
// gives a nonzero one, else 0. A forced event check ends the walk, but not
// before the step's first choice when only events are due (chosen: a
// choice was made on re-entry): the check that let the step's call run on
// leaves the check forced while events stay queued, and a step that gave
// way at once made no choice between two runs of events (with an event
// queued at every run, the search stood still). Woken goals always run
// before the next choice.
int64_t new_steps(step& s, const uint32_t* alternative, int64_t heuristic, bool chosen) {
  fd_engine* w = s.w;
  // A second pointer moving at half speed over the skipped elements: a
  // cyclic list of bound elements ends the walk instead of looping.
  lv_term slow = fd_deref(w->X[2]);
  uint64_t skipped = 0;
  for (;;) {
    lv_term list = fd_deref(w->X[2]);
    if (!fd_is_list(list)) return 0;
    if (fd_soft_limit(w) == nullptr && (chosen || w->wakeup_count != 0)) return 0;
    lv_term head = fd_deref(fd_list_cells(list)[0]);
    if (!fd_is_ref(head)) {
      w->X[2] = fd_deref(fd_list_cells(list)[1]);
      s.memo.shift++;
      if (++skipped % 2 == 0) slow = fd_deref(fd_list_cells(slow)[1]);
      if (w->X[2] == slow) w->X[2] = FD_NIL;
      continue;
    }
    slow = list;
    skipped = 0;
    w->X[2] = list;
    w->X[0] = head;
    bool scored = solver_attribute(s.env, head) != 0;
    if (!scored) s.memo.valid = false;
    int64_t position = scored ? choose_variable(s, heuristic) : 0;
    fd_scratch_reset(s.env);
    lv_term counter = fd_deref(w->X[3]);
    w->X[3] = fd_make_small((fd_is_small(counter) ? fd_small_value(counter) : 0) + 1);
    fdset set = domain_set(s.env, w->X[0]);
    if (set == 0 || !fd_is_small(fdset_min(set)) || !fd_is_small(fdset_max(set))) {
      fd_raise_system_error(s.env, "labeling a variable without a finite domain");
      return FAILED;
    }
    lv_term preferred = (s.options & FD_LABEL_GUIDED) ? guided_value(s, position, set) : 0;
    fdset first = first_part(s.env, set, s.options, preferred);
    fdset rest = fdset_subtract(s.env, set, first);
    if (rest != FD_NIL) {
      w->X[1] = fdset_copy_checked(s.env, rest, 0, s.live);
      fd_push_label_choicepoint(s.env, alternative);
    }
    int64_t outcome = narrow_and_propagate(s, first, false);
    if (outcome != 0) return outcome;
    // The memo holds while this node wrote the chosen variable's domain
    // once and propagation wrote none.
    if (s.narrow_writes != 1 || s.propagate_writes != 0) s.memo.valid = false;
    chosen = true;
  }
}

}  // namespace

int64_t fd_label_heuristic(int64_t options) {
  int64_t score = options & FD_LABEL_SCORE_BITS;
  if (score != 0) return __builtin_ctzll(static_cast<uint64_t>(score)) - 1;
  return (options & FD_LABEL_DOM_W_DEG) ? FD_HEUR_DOM_W_DEG : FD_HEUR_FIRST;
}

lv_term fd_choose_value(fdset set, int64_t options) {
  if (options & FD_LABEL_UP) return fdset_min(set);
  if (options & FD_LABEL_DOWN) return fdset_max(set);
  if (options & FD_LABEL_MIDDLE) return fd_make_small(fdset_middle(set));
  return fd_make_small(fdset_median(set));
}

void fd_push_label_choicepoint(const lv_foreign_env* env, const uint32_t* alternative) {
  fd_engine* w = fd_engine_of(env);
  int64_t registers = frame_registers(alternative);
  LV_ASSERT(registers >= STEP_REGISTERS && registers <= 256);
  int64_t bytes = 8 * (FRAME_WORDS + registers);
  if (reinterpret_cast<char*>(w->B) - reinterpret_cast<char*>(w->TR) < bytes + FD_TRAIL_GAP_BYTES)
    fd_rt::choice_overflow(env, FD_TRAIL_REQUEST_CELLS);
  w->X[7] = FD_NIL;
  lv_term* b = w->B - (FRAME_WORDS + registers);
  b[0] = reinterpret_cast<lv_term>(alternative);
  b[1] = reinterpret_cast<lv_term>(w->local_top);
  b[2] = reinterpret_cast<lv_term>(w->H);
  b[3] = reinterpret_cast<lv_term>(w->TR);
  b[4] = reinterpret_cast<lv_term>(w->E);
  b[5] = reinterpret_cast<lv_term>(w->CP);
  for (int64_t i = 0; i < registers; i++) b[FRAME_WORDS + i] = w->X[i];
  w->B = b;
  w->HB = w->H;
  w->saved_local_top = w->local_top;
}

void fd_label_step(lv_foreign_env* env, const uint32_t* alternative, int64_t extra) {
  fd_engine* w = fd_engine_of(env);
  int64_t registers = alternative != nullptr ? frame_registers(alternative) : -1;
  if (registers < STEP_REGISTERS || registers > 256 || extra < 0 || extra > 256 - 8) {
    fd_raise_system_error(env, "labeling step without a proper choicepoint record");
    return;
  }
  step s{env, w, {}, static_cast<int>(extra) + STEP_REGISTERS, 0, {}};
  for (lv_term_ref& r : s.r) r = fd_rt::new_term_ref(env);
  bool fresh = fd_deref(w->X[1]) == FD_NIL;
  if (fresh)
    for (int i = 2; i < STEP_REGISTERS; i++) w->X[i] = fd_deref(w->X[i]);
  lv_term options = fd_deref(w->X[4]);
  s.options = fd_is_small(options) ? fd_small_value(options) : 0;
  // A search that has used up its failures ends on re-entry, before the
  // branch is taken, and is restarted by its caller.
  int64_t outcome = fresh ? 0 : limit_reached(env) ? FD_LABEL_LIMIT_REACHED : reenter(s, alternative);
  if (outcome == 0) outcome = new_steps(s, alternative, fd_label_heuristic(s.options), !fresh);

  lv_term report = fd_deref(w->X[6]);
  if (fd_is_compound_struct(report) && fd_functor_arity(fd_functor_of(report)) >= 4) {
    const lv_term values[4] = {fd_make_small(outcome), w->X[1], w->X[2], w->X[3]};
    for (unsigned i = 0; i < 4; i++) {
      lv_term v = fd_deref(fd_arg(report, i + 1));
      if (fd_is_ref(v)) fd_bind(env, fd_ref_cell(v), values[i]);
    }
  }
  fd_rt::reset_term_refs(env, s.r[0]);
}
