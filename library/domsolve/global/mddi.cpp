// mddi: A variables form one path of a layered decision diagram.
//
// The diagram is built once by $fd_mddi_common(A, Nodes, Edges, Labels,
// Users, Common) and shared, reference-counted, by every propagator over
// it. Nodes is a list of L integers (node 0 the root, node L the terminal,
// which has no element); Edges a list of terms e(From, To, Label); Labels a
// list of terms l(Var, Min, Max), Min an integer or inf, Max an integer or
// sup. Every edge goes from a node of layer Var to one of layer Var + 1,
// where Var is the variable of its label; the root is layer 0 and the
// terminal layer A. An assignment is accepted when some root-to-terminal
// path carries, for each variable, a label holding its value. The lists
// come from outside: anything out of range, a node met in two layers, or a
// label whose Min lies above its Max is refused with an error.
//
// Each run finds the edges whose label meets its variable's domain, the
// nodes reached from the root and those that reach the terminal over such
// edges, and keeps in each variable the labels of the edges that lie on a
// path (domain consistency). It fails when the terminal is not reached.
//
// State: s(Pairs, Common, 0, Handle, Stamp), the pairs p(X, Attribute) in
// layer order, Common the term -(Handle, 0) of the diagram.
#include <algorithm>
#include <cstring>

#include "global/interval_bag.h"
#include "global/pairs.h"
#include "kernel/attributes.h"
#include "kernel/errors.h"
#include "kernel/foreign_predicates.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "kernel/propagation.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

namespace {

// The shared diagram; edges ordered by layer (the variable of their label).
struct fd_mdd_data {
  int32_t refcount, users;
  int32_t vars, nodes, edges, labels;  // nodes: L + 1 with the terminal
  int32_t *from, *to, *label;          // per edge, in layer order
  int32_t* first_edge;                 // per variable, and the end of the last
  int32_t* label_var;
  lv_term *label_min, *label_max;
};

void mdd_release(const lv_foreign_env* env, fd_mdd_data* m) {
  if (--m->refcount == 0) fd_free(env, m);
}

// The block of a common term, and the first fields of a propagator's.
struct mdd_common_block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_mdd_data* mdd;
};

void common_destroy(void* p) {
  auto* b = static_cast<mdd_common_block*>(p);
  mdd_release(b->env, b->mdd);
  fd_free(b->env, b);
}

struct mddi_block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_mdd_data* mdd;
  fd_termref_slot* refs;
  dvar* d;
};

void mddi_destroy(void* p) {
  auto* b = static_cast<mddi_block*>(p);
  fd_rt::free_globrefs(b->env, b->refs);
  mdd_release(b->env, b->mdd);
  fd_free(b->env, b);
}

bool small_in(lv_term t, int64_t lo, int64_t hi, int64_t* out) {
  t = fd_deref(t);
  if (!fd_is_small(t)) return false;
  *out = fd_small_value(t);
  return *out >= lo && *out <= hi;
}

// The arguments of a three-argument structure, or false.
bool three(lv_term t, lv_term* a) {
  t = fd_deref(t);
  if (!fd_is_compound_struct(t) || fd_functor_arity(fd_functor_of(t)) != 3) return false;
  for (unsigned i = 0; i < 3; i++) a[i] = fd_deref(fd_arg(t, i + 1));
  return true;
}

// Reads and checks the description into a new record; null when it is
// refused, with *culprit the argument at fault (2 Nodes, 3 Edges, 4 Labels).
fd_mdd_data* mdd_build(lv_foreign_env* env, int64_t a, lv_term nodes, lv_term edges, lv_term labels, int* culprit) {
  int64_t l = fd_proper_length(nodes), e = fd_proper_length(edges), n = fd_proper_length(labels);
  *culprit = 2;
  if (l < 1 || l >= INT32_MAX / 2) return nullptr;
  *culprit = 3;
  if (e < 1 || e >= INT32_MAX / 2) return nullptr;
  *culprit = 4;
  if (n < 1 || n >= INT32_MAX / 2) return nullptr;
  for (lv_term t = fd_deref(nodes); fd_is_list(t); t = fd_deref(fd_list_cells(t)[1]))
    if (!fd_is_small(fd_deref(fd_list_cells(t)[0]))) {
      *culprit = 2;
      return nullptr;
    }
  size_t size = sizeof(fd_mdd_data) + static_cast<size_t>(e) * 3 * sizeof(int32_t) +
                static_cast<size_t>(a + 1) * sizeof(int32_t) + static_cast<size_t>(n) * (sizeof(int32_t) + 2 * sizeof(lv_term)) + 16;
  auto* m = static_cast<fd_mdd_data*>(fd_malloc(env, size));
  *m = fd_mdd_data{};
  m->refcount = 1;
  m->vars = static_cast<int32_t>(a);
  m->nodes = static_cast<int32_t>(l + 1);
  m->edges = static_cast<int32_t>(e);
  m->labels = static_cast<int32_t>(n);
  m->label_min = reinterpret_cast<lv_term*>(m + 1);
  m->label_max = m->label_min + n;
  m->from = reinterpret_cast<int32_t*>(m->label_max + n);
  m->to = m->from + e;
  m->label = m->to + e;
  m->first_edge = m->label + e;
  m->label_var = m->first_edge + a + 1;
  int32_t i = 0;
  for (lv_term t = fd_deref(labels); fd_is_list(t); t = fd_deref(fd_list_cells(t)[1]), i++) {
    lv_term x[3];
    int64_t var;
    if (!three(fd_list_cells(t)[0], x) || !small_in(x[0], 0, a - 1, &var) || !(fd_is_small(x[1]) || x[1] == FD_INF) ||
        !(fd_is_small(x[2]) || x[2] == FD_SUP) || fd_bound_compare(x[1], x[2]) > 0) {
      fd_free(env, m);
      return nullptr;
    }
    m->label_var[i] = static_cast<int32_t>(var);
    m->label_min[i] = x[1];
    m->label_max[i] = x[2];
  }
  // The edges, counted per layer and then placed in layer order; every
  // node gets one layer.
  *culprit = 3;
  auto* layer = static_cast<int32_t*>(fd_malloc(env, static_cast<size_t>(l + 1 + e) * sizeof(int32_t)));
  int32_t* input_label = layer + l + 1;
  std::fill(layer, layer + l + 1, -1);
  layer[0] = 0;
  layer[l] = static_cast<int32_t>(a);
  std::fill(m->first_edge, m->first_edge + a + 1, 0);
  bool ok = true;
  i = 0;
  for (lv_term t = fd_deref(edges); fd_is_list(t) && ok; t = fd_deref(fd_list_cells(t)[1]), i++) {
    lv_term x[3];
    int64_t from, to, lab;
    ok = three(fd_list_cells(t)[0], x) && small_in(x[0], 0, l - 1, &from) && small_in(x[1], 1, l, &to) &&
         small_in(x[2], 0, n - 1, &lab);
    if (!ok) break;
    int32_t v = m->label_var[lab];
    for (int64_t node : {from, to}) {
      int32_t want = node == from ? v : v + 1;
      if (layer[node] < 0) layer[node] = want;
      ok = ok && layer[node] == want;
    }
    input_label[i] = static_cast<int32_t>(lab);
    m->first_edge[v + 1]++;
  }
  if (ok) {
    for (int64_t v = 0; v < a; v++) m->first_edge[v + 1] += m->first_edge[v];
    auto* fill = static_cast<int32_t*>(fd_malloc(env, static_cast<size_t>(a + 1) * sizeof(int32_t)));
    std::memcpy(fill, m->first_edge, static_cast<size_t>(a + 1) * sizeof(int32_t));
    i = 0;
    for (lv_term t = fd_deref(edges); fd_is_list(t); t = fd_deref(fd_list_cells(t)[1]), i++) {
      lv_term x[3];
      three(fd_list_cells(t)[0], x);
      int32_t at = fill[m->label_var[input_label[i]]]++;
      m->from[at] = static_cast<int32_t>(fd_small_value(x[0]));
      m->to[at] = static_cast<int32_t>(fd_small_value(x[1]));
      m->label[at] = input_label[i];
    }
    fd_free(env, fill);
  }
  fd_free(env, layer);
  if (!ok) {
    fd_free(env, m);
    return nullptr;
  }
  return m;
}

bool mddi_state_well_formed(lv_term state, fd_mdd_data** mdd) {
  if (!fd_is_compound_struct(state) || fd_functor_arity(fd_functor_of(state)) != 5) return false;
  if (!fd_pair_list_well_formed(fd_arg(state, 1))) return false;
  lv_term common = fd_deref(fd_arg(state, 2));
  if (fd_functor_of(common) != FD_FUNCTOR_MINUS_2) return false;
  lv_term handle = fd_deref(fd_arg(common, 1));
  if (!fd_is_list(handle) || !fd_is_ref(fd_deref(fd_list_cells(handle)[0]))) return false;  // retired
  *mdd = static_cast<mdd_common_block*>(fd_handle_pointer(handle))->mdd;
  return fd_proper_length(fd_arg(state, 1)) == (*mdd)->vars;
}

int mddi_run(lv_foreign_env* env, mddi_block* b) {
  const fd_mdd_data* m = b->mdd;
  for (int32_t v = 0; v < m->vars; v++) dvar_refresh(env, &b->d[v]);
  size_t bytes = static_cast<size_t>(m->nodes) * 2 + static_cast<size_t>(m->edges) + static_cast<size_t>(m->labels);
  auto* scratch = static_cast<uint8_t*>(fd_malloc(env, bytes + 8));
  uint8_t* reached = scratch;
  uint8_t* reaches = reached + m->nodes;
  uint8_t* alive = reaches + m->nodes;
  uint8_t* used = alive + m->edges;
  std::memset(scratch, 0, bytes);
  reached[0] = 1;
  for (int32_t e = 0; e < m->edges; e++) {
    int32_t lab = m->label[e];
    alive[e] = reached[m->from[e]] &&
               dvar_intersects_interval(env, &b->d[m->label_var[lab]], m->label_min[lab], m->label_max[lab]);
    if (alive[e]) reached[m->to[e]] = 1;
  }
  int status = 2;
  if (!reached[m->nodes - 1]) status = 4;
  reaches[m->nodes - 1] = 1;
  for (int32_t e = m->edges - 1; e >= 0 && status != 4; e--)
    if (alive[e] && reaches[m->to[e]]) {
      reaches[m->from[e]] = 1;
      used[m->label[e]] = 1;
    }
  int32_t open = 0;
  for (int32_t v = 0; v < m->vars && status != 4; v++) {
    fd_interval_bag bag;
    fd_interval_bag_init(&bag);
    for (int32_t e = m->first_edge[v]; e < m->first_edge[v + 1]; e++) {
      int32_t lab = m->label[e];
      if (used[lab]) {
        fd_interval_bag_add(env, &bag, m->label_min[lab], m->label_max[lab]);
        used[lab] = 0;  // once
      }
    }
    if (dvar_fix_set(env, &b->d[v], fd_interval_bag_set(&bag)) < 0) status = 4;
    else open += !dvar_is_fixed(&b->d[v]);
  }
  fd_free(env, scratch);
  if (status == 4) return 4;
  return open <= 1 ? 3 : 2;
}

}  // namespace

void fd_mddi_common(lv_foreign_env* env, fd_w vars, fd_t nodes, fd_t edges, fd_t labels, fd_w users, fd_t common) {
  lv_term_ref args[] = {-1, nodes, edges, labels, -1, common};
  if (vars < 1 || vars >= INT32_MAX / 2) {
    fd_raise_system_error(env, "$fd_mddi_common: variable count out of range");
    return;
  }
  int culprit;
  fd_mdd_data* m = mdd_build(env, vars, fd_termref(env, nodes), fd_termref(env, edges), fd_termref(env, labels), &culprit);
  if (m == nullptr) {
    static const char* const kinds[] = {"", "", "mdd_nodes", "mdd_edges", "mdd_labels"};
    fd_raise_type_error(env, kinds[culprit], args[culprit - 1], "$fd_mddi_common", 6, args, culprit);
    return;
  }
  m->users = static_cast<int32_t>(std::clamp<int64_t>(users, 0, INT32_MAX));
  lv_term_ref pair[2] = {fd_rt::new_term_ref(env), fd_rt::new_term_ref(env)};
  lv_term_ref made = fd_rt::new_term_ref(env);
  fd_rt::put_variable(env, pair[0]);
  fd_rt::put_integer(env, pair[1], 0);
  auto* cb = static_cast<mdd_common_block*>(fd_new_handle_block(env, sizeof(mdd_common_block), fd_termref(env, pair[0]), 0));
  cb->destroy = common_destroy;
  cb->env = env;
  cb->mdd = m;
  fd_rt::cons_functor(env, made, fd_rt::atom(env, "-"), 2, pair);
  if (!fd_rt::unify(env, made, common)) fd_rt::fail(env);
  fd_rt::reset_term_refs(env, pair[0]);
}

int mddi(lv_foreign_env* env, fd_t state_ref, fd_t new_state, fd_t actions, fd_t goal) {
  lv_term handle;
  lv_term state = fd_propagator_begin(env, state_ref, new_state, actions, &handle);
  mddi_block* b;
  if (fd_is_ref(handle)) {
    fd_mdd_data* m;
    if (!mddi_state_well_formed(state, &m)) {
      fd_raise_system_error(env, "mddi: malformed state");
      return 0;
    }
    size_t size = sizeof(mddi_block) + static_cast<size_t>(m->vars) * sizeof(dvar);
    b = static_cast<mddi_block*>(fd_new_handle_block(env, size, fd_arg(state, 4), 0));
    *b = mddi_block{};
    b->destroy = mddi_destroy;
    b->env = env;
    b->mdd = m;
    m->refcount++;
    b->d = reinterpret_cast<dvar*>(b + 1);
    b->refs = fd_rt::alloc_globrefs(env, static_cast<uint64_t>(2 * m->vars));
    state = fd_deref(fd_termref(env, new_state));
    fd_pair_list_take(env, fd_arg(state, 1), b->refs, b->d);
    state = fd_deref(fd_termref(env, new_state));
    fd_struct_cells(state)[1] = FD_NIL;
    // The last user posted: the common term's hold on the diagram goes.
    if (--m->users == 0) fd_propagator_entailed(env, state, 2);
  } else {
    b = static_cast<mddi_block*>(fd_handle_pointer(handle));
  }
  int status = mddi_run(env, b);
  if (status != 4) dvar_export_changed(env, b->d, nullptr, b->mdd->vars, actions);
  return fd_propagator_exit(env, new_state, actions, goal, status, 0);
}
