// local_cardinality: N variables over V listed values, each value with a
// cardinality variable: the number of variables taking value v lies in the
// domain of v's cardinality variable.
//
// State: s(ActiveVars, ActiveValues, Items, ValueItems, Handle, Stamp);
// Items the variables as pairs p(X, Attribute), ValueItems the terms
// Value-p(C, Attribute) in strictly ascending order of Value. A value
// outside the list is no value of any variable.
//
// The block keeps the graph of which variable can take which value as
// adjacency lists, ascending on both sides: a variable's values (its
// in-degree their number) and a value's variables (its out-degree), from
// call to call: at the end of a call every active variable's list is its
// domain, so the next call in the same branch reads again only the
// variables whose domains now have fewer values than their lists; a call in
// another state (its stamp is not the one the last call left) reads every
// active variable again. A read walks the domain's intervals against the
// value table and notes the pairs found on one side only; they are toggled
// in the variables' lists and, sorted by value, in the values' lists. Then
// it counts: for every value v, a the variables that can take it and j
// those that can take nothing else; the cardinality variable is narrowed to
// j..a. A value whose cardinality minimum is a claims all its variables
// (they lose every other value); a value whose maximum is j is full (the
// other variables lose it). The counting is repeated while it removes
// edges; then each variable keeps only its values in the graph. Every step
// costs the edges it looks at, not variables times values.
//
// Values whose variables can take nothing else, and variables whose one
// value is such a value, are settled: they leave the active prefixes of two
// order arrays, whose lengths are ActiveVars and ActiveValues, so that
// backtracking to an older state restores them. A settled variable's list
// holds its one settled value, and an active variable can take no settled
// value, so the lists of the settled ones need no reading after
// backtracking.
#include <algorithm>
#include <cstring>

#include "global/pairs.h"
#include "global/value_graph.h"
#include "kernel/attributes.h"
#include "kernel/fd_assert.h"
#include "kernel/errors.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/propagation.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

namespace {

struct lcc_block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_termref_slot* refs;  // the cardinality variables' pairs, then the variables'
  int32_t n, v;
  int64_t stamp;       // the stamp of the state the last call left
  int32_t* var_order;  // variable numbers 0..n-1, active first
  int32_t* val_order;  // value numbers 0..v-1, active first
  lv_term* values;     // per value, ascending
  dvar* d;             // d[0..v-1] the cardinality variables, d[v..v+n-1] the variables
  fd_value_graph graph;
};

void lcc_destroy(void* p) {
  auto* b = static_cast<lcc_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  fd_value_graph_free(b->env, &b->graph);
  fd_free(b->env, b);
}

// Value items Value-Pair with strictly ascending small-integer values.
bool value_items_well_formed(lv_term list) {
  bool first = true;
  int64_t last = 0;
  for (list = fd_deref(list); fd_is_list(list); list = fd_deref(fd_list_cells(list)[1])) {
    lv_term item = fd_deref(fd_list_cells(list)[0]);
    if (fd_functor_of(item) != FD_FUNCTOR_MINUS_2) return false;
    lv_term value = fd_deref(fd_arg(item, 1));
    if (!fd_is_small(value) || !fd_is_pair(fd_arg(item, 2))) return false;
    if (!first && fd_small_value(value) <= last) return false;
    first = false;
    last = fd_small_value(value);
  }
  return list == FD_NIL;
}

int64_t state_stamp(lv_term state) {
  return fd_small_value(fd_deref(fd_arg(state, fd_functor_arity(fd_functor_of(state)))));
}

bool lcc_state_well_formed(lv_term state) {
  return fd_is_compound_struct(state) && fd_functor_arity(fd_functor_of(state)) == 6 &&
         fd_is_small(fd_deref(fd_arg(state, 1))) && fd_is_small(fd_deref(fd_arg(state, 2))) &&
         fd_pair_list_well_formed(fd_arg(state, 3)) && value_items_well_formed(fd_arg(state, 4));
}

// The listed values in x's domain (their positions), ascending, into out
// (when not null); returns their number.
int32_t domain_values(const lcc_block* b, int32_t x, int32_t* out) {
  return fd_domain_value_indices(&b->d[b->v + x], b->values, b->v, out);
}

lcc_block* lcc_create(lv_foreign_env* env, lv_term_ref new_state, int64_t n, int64_t v) {
  lv_term state = fd_deref(fd_termref(env, new_state));
  size_t size = sizeof(lcc_block) + static_cast<size_t>(n + v) * sizeof(dvar) + static_cast<size_t>(v) * sizeof(lv_term) +
                static_cast<size_t>(n + v) * sizeof(int32_t);
  auto* b = static_cast<lcc_block*>(fd_new_handle_block(env, size, fd_arg(state, 5), 0));
  *b = lcc_block{};
  b->destroy = lcc_destroy;
  b->env = env;
  b->n = static_cast<int32_t>(n);
  b->v = static_cast<int32_t>(v);
  b->d = reinterpret_cast<dvar*>(b + 1);
  b->values = reinterpret_cast<lv_term*>(b->d + n + v);
  b->var_order = reinterpret_cast<int32_t*>(b->values + v);
  b->val_order = b->var_order + n;
  b->stamp = -1;
  for (int32_t i = 0; i < n; i++) b->var_order[i] = i;
  for (int32_t i = 0; i < v; i++) b->val_order[i] = i;
  b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(2 * (n + v)));
  state = fd_deref(fd_termref(env, new_state));
  int32_t i = 0;
  for (lv_term l = fd_deref(fd_arg(state, 4)); fd_is_list(l); l = fd_deref(fd_list_cells(l)[1]), i++) {
    lv_term item = fd_deref(fd_list_cells(l)[0]);
    b->values[i] = fd_deref(fd_arg(item, 1));
    fd_pair_take(env, fd_arg(item, 2), &b->refs[2 * i], &b->d[i]);
  }
  fd_pair_list_take(env, fd_arg(state, 3), &b->refs[2 * v], &b->d[v]);
  state = fd_deref(fd_termref(env, new_state));
  fd_struct_cells(state)[3] = FD_NIL;
  fd_struct_cells(state)[4] = FD_NIL;
  // Capacities: the edges as posted (the graph itself starts empty).
  auto* cap = static_cast<int32_t*>(fd_malloc(env, static_cast<size_t>(n + v + 1) * sizeof(int32_t)));
  std::fill(cap, cap + n + v, 0);
  auto* row = static_cast<int32_t*>(fd_malloc(env, static_cast<size_t>(v + 1) * sizeof(int32_t)));
  for (int32_t x = 0; x < n; x++) {
    cap[x] = domain_values(b, x, row);
    for (int32_t k = 0; k < cap[x]; k++) cap[n + row[k]]++;
  }
  fd_free(env, row);
  fd_value_graph_alloc(env, &b->graph, static_cast<int32_t>(n), static_cast<int32_t>(v), cap);
  fd_free(env, cap);
  return b;
}

int32_t* var_list(lcc_block* b, int32_t x) { return fd_value_graph_row(&b->graph, x); }
const int32_t* val_list(lcc_block* b, int32_t c) { return fd_value_graph_column(&b->graph, c); }

// The scratch of one call.
struct lcc_pass {
  int32_t rows, cols;     // active variables and values
  int32_t* forced;        // per value: its variables that can take nothing else
  int32_t* decided_by;    // per variable: the value that decides it, or -1
  uint8_t* value_decided; // per value
  fd_graph_scratch graph;
};

// The lists of the variables in xs (ascending) made their domains, the
// values' lists following.
void read_rows(lcc_block* b, lcc_pass& g, const int32_t* xs, int32_t count) {
  for (int32_t r = 0; r < count; r++) {
    int32_t* now = g.graph.tmp;
    int32_t m = domain_values(b, xs[r], now);
    fd_value_graph_set_row(&b->graph, &g.graph, xs[r], now, m);
  }
  fd_value_graph_apply(&b->graph, &g.graph);
}

// One counting pass; returns -1 on failure, else whether a value claimed
// or filled (so that edges may go).
int lcc_count_values(lv_foreign_env* env, lcc_block* b, lcc_pass& g) {
  bool decided = false;
  for (int32_t r = 0; r < g.rows; r++) g.decided_by[b->var_order[r]] = -1;
  for (int32_t k = 0; k < g.cols; k++) {
    int32_t c = b->val_order[k];
    g.value_decided[c] = 0;
    const int32_t* list = val_list(b, c);
    int32_t a = b->graph.outdeg[c], j = 0;
    for (int32_t i = 0; i < a; i++)
      if (b->graph.indeg[list[i]] == 1) j++;
    g.forced[c] = j;
    dvar* card = &b->d[c];
    lv_term tj = fd_make_small(j), ta = fd_make_small(a);
    if (fd_bound_compare(card->min, tj) < 0 || fd_bound_compare(card->max, ta) > 0)
      if (dvar_fix_interval(env, card, tj, ta) < 0) return -1;
    if (j >= a) continue;
    bool claims = card->min == ta, full = !claims && card->max == tj;
    if (!claims && !full) continue;
    g.value_decided[c] = 1;
    decided = true;
    for (int32_t i = 0; i < a; i++) {
      int32_t x = list[i];
      if (full && b->graph.indeg[x] != 1) continue;
      if (g.decided_by[x] >= 0 && g.decided_by[x] != c) return -1;
      g.decided_by[x] = c;
    }
  }
  return decided ? 1 : 0;
}

// Removes the edges the decisions exclude (a variable decided by v keeps
// only v, an undecided one loses every decided value); returns how many
// went.
int64_t lcc_remove_decided(lcc_block* b, lcc_pass& g, int32_t* xs) {
  // Variables in ascending order, so that each value's removals ascend.
  std::copy(b->var_order, b->var_order + g.rows, xs);
  std::sort(xs, xs + g.rows);
  return fd_value_graph_remove(&b->graph, &g.graph, xs, g.rows,
                               [&g](int32_t x, int32_t c) { return g.decided_by[x] == (g.value_decided[c] ? c : -1); });
}

// all: every active variable's list read again (else only those whose
// domains shrank below their lists).
int lcc_run(lv_foreign_env* env, lcc_block* b, int32_t av, int32_t al, bool all, int32_t* av_out, int32_t* al_out) {
  *av_out = av;
  *al_out = al;
  std::sort(b->val_order, b->val_order + al);
  for (int32_t c = 0; c < al; c++) dvar_refresh(env, &b->d[b->val_order[c]]);
  // Scratch: per value and per variable entries, and the graph's.
  size_t bytes = static_cast<size_t>(b->v) * (sizeof(int32_t) + 1) + static_cast<size_t>(b->n) * 2 * sizeof(int32_t) +
                 fd_graph_scratch_bytes(&b->graph) + 16;
  auto* scratch = static_cast<char*>(fd_malloc(env, bytes));
  lcc_pass g{};
  g.rows = av;
  g.cols = al;
  fd_graph_scratch_init(&b->graph, &g.graph, scratch);
  g.forced = reinterpret_cast<int32_t*>(scratch + fd_graph_scratch_bytes(&b->graph));
  g.decided_by = g.forced + b->v;
  int32_t* xs = g.decided_by + b->n;
  g.value_decided = reinterpret_cast<uint8_t*>(xs + b->n);
  int32_t reread = 0;
  for (int32_t r = 0; r < av; r++) {
    int32_t x = b->var_order[r];
    dvar* d = &b->d[b->v + x];
    dvar_refresh(env, d);
    if (all || dvar_size(d) < b->graph.indeg[x]) xs[reread++] = x;
  }
  std::sort(xs, xs + reread);
  read_rows(b, g, xs, reread);
  int status = 2;
  for (;;) {
    int counted = lcc_count_values(env, b, g);
    if (counted < 0) {
      status = 4;
      break;
    }
    if (counted == 0 || lcc_remove_decided(b, g, xs) == 0) break;
  }
  if (status != 4) {
    bool entailed = true;
    for (int32_t r = 0; r < av && status != 4; r++) {
      int32_t x = b->var_order[r];
      dvar* d = &b->d[b->v + x];
      if (b->graph.indeg[x] > 1) entailed = false;
      if (b->graph.indeg[x] == dvar_size(d)) continue;
      fdset_builder fb;
      fdset_builder_init(&fb);
      const int32_t* list = var_list(b, x);
      for (int32_t i = 0; i < b->graph.indeg[x]; i++) fdset_builder_add_value(env, &fb, b->values[list[i]]);
      if (dvar_fix_set(env, d, fb.head) < 0) status = 4;
    }
    if (status != 4) status = entailed ? 3 : 2;
  }
  if (status != 4) {
    // Settle the values nobody else can take, then the variables with one
    // settled value; both move behind the active prefixes.
    auto* active_value = g.value_decided;  // reused: 1 while the value stays active
    for (int32_t k = 0; k < al; k++) {
      int32_t c = b->val_order[k];
      active_value[c] = g.forced[c] < b->graph.outdeg[c] ? 1 : 0;
    }
    int32_t front_r = 0, back_r = av - 1;
    while (front_r <= back_r) {
      int32_t x = b->var_order[front_r];
      bool keep = b->graph.indeg[x] > 1 || (b->graph.indeg[x] == 1 && active_value[var_list(b, x)[0]] != 0);
      if (keep) {
        front_r++;
        continue;
      }
      std::swap(b->var_order[front_r], b->var_order[back_r]);
      back_r--;
    }
    int32_t front = 0, back = al - 1;
    while (front <= back) {
      if (active_value[b->val_order[front]]) {
        front++;
        continue;
      }
      std::swap(b->val_order[front], b->val_order[back]);
      back--;
    }
    *av_out = front_r;
    *al_out = front;
  }
  fd_free(env, scratch);
  return status;
}

}  // namespace

int local_cardinality(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  lcc_block* b;
  if (fd_is_ref(handle)) {
    if (!lcc_state_well_formed(state)) {
      fd_raise_system_error(env, "local_cardinality: malformed state");
      return 0;
    }
    b = lcc_create(env, new_state, fd_proper_length(fd_arg(state, 3)), fd_proper_length(fd_arg(state, 4)));
    state = fd_deref(fd_termref(env, new_state));
  } else {
    b = static_cast<lcc_block*>(fd_handle_pointer(handle));
  }
  int64_t av = std::clamp<int64_t>(fd_small_value(fd_deref(fd_arg(state, 1))), 0, b->n);
  int64_t al = std::clamp<int64_t>(fd_small_value(fd_deref(fd_arg(state, 2))), 0, b->v);
  int32_t av_after, al_after;
  // A state other than the one the last call left: every row read again.
  bool all = state_stamp(state) - 1 != b->stamp;
  int status = lcc_run(env, b, static_cast<int32_t>(av), static_cast<int32_t>(al), all, &av_after, &al_after);
  // A failed call may leave rows behind their domains: the next call reads
  // them all.
  b->stamp = status == 4 ? -1 : state_stamp(fd_deref(fd_termref(env, new_state)));
  if (status != 4) {
    state = fd_deref(fd_termref(env, new_state));
    fd_struct_cells(state)[1] = fd_make_small(av_after);
    fd_struct_cells(state)[2] = fd_make_small(al_after);
    // The records this call refreshed: the active values' and variables'.
    auto* order = static_cast<int32_t*>(fd_malloc(env, static_cast<size_t>(av + al + 1) * sizeof(int32_t)));
    int32_t k = 0;
    for (int64_t c = 0; c < al; c++) order[k++] = b->val_order[c];
    for (int64_t r = 0; r < av; r++) order[k++] = b->v + b->var_order[r];
    dvar_export_changed(env, b->d, order, k, actions);
    fd_free(env, order);
  }
  return fd_propagator_exit(env, new_state, actions, goal, status, 0);
}
