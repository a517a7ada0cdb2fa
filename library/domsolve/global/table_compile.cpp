// $fd_table_compile(+Tuples, -Kept, -Compressed, -Labels, +Domains,
// -ColumnDomains, -Vars, -OrderedVars, +Order, +Method, -Culprit, -Status):
// a table of tuples over h columns, each entry an integer or a domain
// expression, turned into the pieces of a decision diagram.
//
// Entries: an integer; {} (no value); {I1, ..., In}; Min..Max (Min an
// integer or inf, Max an integer or sup); \E; E1 /\ E2; E1 \/ E2. Domains
// is one fdset per column. A tuple is dropped when an entry has no value,
// or (unless Method is "table") when an entry misses its column's domain;
// Kept lists the tuples left, as given. Order "id3" puts the columns with
// more distinct entries first; Method "aux" adds a first column numbering
// the tuples (1, 2, ...). The kept rows are sorted and compressed: a row
// equal to the one before it goes, and two rows that differ in one column
// become one whose entry there is the union. Each column's entries are then
// cut into disjoint labels lit(Position, Min, Max), numbered from 0 through
// all columns in the chosen order, and each compressed entry becomes the
// list of the numbers of its labels. ColumnDomains gives per column (in
// the chosen order) the values its labels cover, within the column's
// domain; Vars is one fresh variable per given column and OrderedVars
// those (with the tuple-number variable first under "aux") in the chosen
// order.
//
// Status 0: done (with no tuple kept: Compressed, Kept and Labels [],
// ColumnDomains the Domains, Vars and OrderedVars one fresh variable).
// Status 1: Culprit is an entry that is no domain expression. Status 2:
// Culprit is a tuple that is no list of h entries. Status 3: Culprit is
// Domains, which is no list of fdsets. Nothing else is bound then.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel/errors.h"
#include "kernel/fd_assert.h"
#include "kernel/fdset.h"
#include "kernel/foreign_predicates.h"
#include "kernel/memory.h"
#include "kernel/solver_state.h"
#include "kernel/state_terms.h"
#include "kernel/term_helpers.h"

namespace {

constexpr int MAX_NESTING = 1000;

// The set of a domain expression on the number stack; false when the term
// is none. comma: the functor ','/2. Unions and intersections are followed down their left arm
// without recursion, so long chains cost no stack.
bool expression_set(const lv_foreign_env* env, lv_term comma, lv_term t, int depth, fdset* out) {
  const fd_solver_state* st = fd_state(env);
  t = fd_deref(t);
  if (depth > MAX_NESTING) return false;
  if (fd_is_small(t)) {
    *out = fdset_interval(env, t, t);
    return true;
  }
  if (t == FD_ATOM_BRACES) {
    *out = FD_NIL;
    return true;
  }
  lv_term f = fd_functor_of(t);
  if (f == FD_FUNCTOR_BRACES_1) {
    fdset s = FD_NIL;
    lv_term rest = fd_deref(fd_arg(t, 1));
    for (;;) {
      lv_term item = rest;
      bool more = fd_functor_of(rest) == comma;
      if (more) item = fd_deref(fd_arg(rest, 1));
      if (!fd_is_small(item)) return false;
      s = fdset_union_interval(env, s, item, item);
      if (!more) break;
      rest = fd_deref(fd_arg(rest, 2));
    }
    *out = s;
    return true;
  }
  if (f == st->functors[FD_F_RANGE_2]) {
    lv_term lo = fd_deref(fd_arg(t, 1)), hi = fd_deref(fd_arg(t, 2));
    if (!(fd_is_small(lo) || lo == FD_INF) || !(fd_is_small(hi) || hi == FD_SUP)) return false;
    *out = fdset_interval(env, lo, hi);
    return true;
  }
  if (f == st->functors[FD_F_COMPLEMENT_1]) {
    fdset s;
    if (!expression_set(env, comma, fd_arg(t, 1), depth + 1, &s)) return false;
    *out = fdset_complement_op(env, s);
    return true;
  }
  if (f == st->functors[FD_F_UNION_2] || f == st->functors[FD_F_INTERSECTION_2]) {
    // Walk the left arm, then combine the right operands from the bottom up.
    int n = 0;
    lv_term arm = t;
    while ((fd_functor_of(arm) == st->functors[FD_F_UNION_2] || fd_functor_of(arm) == st->functors[FD_F_INTERSECTION_2]) &&
           n <= MAX_NESTING * 100) {
      arm = fd_deref(fd_arg(arm, 1));
      n++;
    }
    fdset acc;
    if (n > MAX_NESTING * 100 || !expression_set(env, comma, arm, depth + 1, &acc)) return false;
    for (int level = n - 1; level >= 0; level--) {
      lv_term node = t;
      for (int k = 0; k < level; k++) node = fd_deref(fd_arg(node, 1));
      fdset right;
      if (!expression_set(env, comma, fd_arg(node, 2), depth + 1, &right)) return false;
      acc = fd_functor_of(node) == st->functors[FD_F_UNION_2] ? fdset_union(env, acc, right)
                                                               : fdset_intersection(env, acc, right);
    }
    *out = acc;
    return true;
  }
  return false;
}

// Bounds as ordered 64-bit keys: inf lowest, sup highest.
constexpr int64_t KEY_INF = INT64_MIN, KEY_SUP = INT64_MAX;
int64_t key_of(lv_term b) { return b == FD_INF ? KEY_INF : b == FD_SUP ? KEY_SUP : fd_small_value(b); }
lv_term bound_of(int64_t k) { return k == KEY_INF ? FD_INF : k == KEY_SUP ? FD_SUP : fd_make_small(k); }
// One past a maximum (sup, or past the small integers, gives the sup key).
int64_t after_key(lv_term max) {
  if (max == FD_SUP || fd_small_value(max) >= FD_SMALL_MAX) return KEY_SUP;
  return fd_small_value(max) + 1;
}

// Sets compared interval by interval, by minimum then maximum; a set that
// ends first is smaller.
int set_compare(fdset a, fdset b) {
  for (; a != FD_NIL && b != FD_NIL; a = fdset_rest(a), b = fdset_rest(b)) {
    int64_t x = key_of(fdset_first_min(a)), y = key_of(fdset_first_min(b));
    if (x != y) return x < y ? -1 : 1;
    x = key_of(fdset_first_max(a));
    y = key_of(fdset_first_max(b));
    if (x != y) return x < y ? -1 : 1;
  }
  return a == FD_NIL ? (b == FD_NIL ? 0 : -1) : 1;
}

struct label_set {
  std::vector<int64_t> lo, hi;  // the column's labels, ascending (keys)
  fdset covered;
  int32_t first;  // the number of the column's first label
};

// The labels of one column over the sets given.
void cut_labels(const lv_foreign_env* env, const std::vector<fdset>& sets, label_set* out) {
  std::vector<int64_t> points;
  std::vector<std::pair<int64_t, int64_t>> intervals;
  for (fdset s : sets)
    for (fdset t = s; t != FD_NIL; t = fdset_rest(t)) {
      int64_t lo = key_of(fdset_first_min(t)), after = after_key(fdset_first_max(t));
      points.push_back(lo);
      points.push_back(after);
      intervals.emplace_back(lo, key_of(fdset_first_max(t)));
    }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  std::sort(intervals.begin(), intervals.end());
  fdset_builder b;
  fdset_builder_init(&b);
  for (size_t i = 0; i < intervals.size();) {
    int64_t lo = intervals[i].first, hi = intervals[i].second;
    size_t j = i + 1;
    for (; j < intervals.size() && (hi == KEY_SUP || intervals[j].first <= hi + 1); j++) hi = std::max(hi, intervals[j].second);
    fdset_builder_add_interval(env, &b, bound_of(lo), bound_of(hi));
    i = j;
  }
  out->covered = b.head;
  // Between consecutive points: a label where the values are covered; it
  // ends one before the next point, or at sup.
  for (size_t i = 0; i + 1 < points.size(); i++) {
    bool covered = points[i] == KEY_INF ? out->covered != FD_NIL && fdset_first_min(out->covered) == FD_INF
                                        : fdset_member(bound_of(points[i]), out->covered) != 0;
    if (!covered) continue;
    out->lo.push_back(points[i]);
    out->hi.push_back(points[i + 1] == KEY_SUP ? KEY_SUP : points[i + 1] - 1);
  }
}

// Heap building: cells are written from the top, counted beforehand.
struct heap_writer {
  lv_term* h;
  lv_term* take(int64_t n) {
    lv_term* p = h;
    h += n;
    return p;
  }
  lv_term var() {
    lv_term* p = take(1);
    *p = fd_make_ref(p);
    return fd_make_ref(p);
  }
  // A list of the terms given.
  lv_term list(const lv_term* items, int64_t n) {
    lv_term head = FD_NIL;
    lv_term* link = &head;
    for (int64_t i = 0; i < n; i++) {
      lv_term* c = take(2);
      c[0] = items[i];
      *link = fd_make_list(c);
      link = &c[1];
    }
    *link = FD_NIL;
    return head;
  }
  lv_term set(fdset s) {
    lv_term head = FD_NIL;
    lv_term* link = &head;
    for (; s != FD_NIL; s = fdset_rest(s)) {
      lv_term* c = take(4);
      c[0] = fd_make_list(c + 2);
      c[2] = fdset_first_min(s);
      c[3] = fdset_first_max(s);
      *link = fd_make_list(c);
      link = &c[1];
    }
    *link = FD_NIL;
    return head;
  }
};

bool text_is(fd_w text, const char* what) {
  return text != 0 && std::strcmp(reinterpret_cast<const char*>(text), what) == 0;
}

}  // namespace

int64_t fd_table_compile(lv_foreign_env* env, fd_t tuples_ref, fd_t kept_ref, fd_t compressed_ref, fd_t labels_ref,
                         fd_t domains_ref, fd_t column_domains_ref, fd_t vars_ref, fd_t ordered_ref, fd_w order,
                         fd_w method, fd_t culprit_ref) {
  fd_scratch_reset(env);
  const bool id3 = text_is(order, "id3"), aux = text_is(method, "aux"), no_check = text_is(method, "table");
  // Column domains, copied off the heap.
  const lv_term comma = fd_functor(fd_rt::atom(env, ","), 2);
  if (fd_proper_length(fd_termref(env, tuples_ref)) < 0) {
    fd_rt::unify_terms(env, fd_termref(env, culprit_ref), fd_termref(env, tuples_ref));
    return 2;
  }
  std::vector<fdset> domains;
  lv_term t = fd_deref(fd_termref(env, domains_ref));
  for (; fd_is_list(t); t = fd_deref(fd_list_cells(t)[1])) {
    bool plain = true;
    lv_term s = fd_deref(fd_list_cells(t)[0]);
    if (fdset_check(s, &plain) == 0) break;
    domains.push_back(fdset_copy_off_heap(env, plain ? s : fdset_plain(env, s)));
  }
  if (t != FD_NIL || domains.empty()) {
    fd_rt::unify_terms(env, fd_termref(env, culprit_ref), fd_termref(env, domains_ref));
    return 3;
  }
  const int64_t h = static_cast<int64_t>(domains.size()), c = h + (aux ? 1 : 0);
  // The entries as sets, row by row; the tuple numbers of the kept rows.
  std::vector<fdset> rows;
  std::vector<int64_t> kept;
  int64_t q = 0;
  for (t = fd_deref(fd_termref(env, tuples_ref)); fd_is_list(t); t = fd_deref(fd_list_cells(t)[1]), q++) {
    lv_term tuple = fd_deref(fd_list_cells(t)[0]);
    if (fd_proper_length(tuple) != h) {
      fd_rt::unify_terms(env, fd_termref(env, culprit_ref), tuple);
      return 2;
    }
    size_t start = rows.size();
    if (aux) rows.push_back(fdset_interval(env, fd_make_small(q + 1), fd_make_small(q + 1)));
    bool keep = true;
    int64_t col = 0;
    for (lv_term e = tuple; fd_is_list(e); e = fd_deref(fd_list_cells(e)[1]), col++) {
      fdset s;
      lv_term entry = fd_deref(fd_list_cells(e)[0]);
      if (!expression_set(env, comma, entry, 0, &s)) {
        fd_rt::unify_terms(env, fd_termref(env, culprit_ref), entry);
        return 1;
      }
      if (s == FD_NIL || (!no_check && !fdset_intersects(s, domains[static_cast<size_t>(col)]))) keep = false;
      rows.push_back(s);
    }
    if (keep) kept.push_back(q);
    else rows.resize(start);
  }
  if (t != FD_NIL) {
    fd_rt::unify_terms(env, fd_termref(env, culprit_ref), fd_termref(env, tuples_ref));
    return 2;
  }
  const int64_t k = static_cast<int64_t>(kept.size());
  if (k == 0) {
    fd_heap_room(env, 1 + FD_HEAP_RESERVE_CELLS, 0);
    heap_writer w{fd_engine_of(env)->H};
    lv_term v = w.var();
    fd_engine_of(env)->H = w.h;
    if (!fd_rt::unify_terms(env, fd_termref(env, kept_ref), FD_NIL) ||
        !fd_rt::unify_terms(env, fd_termref(env, compressed_ref), FD_NIL) ||
        !fd_rt::unify_terms(env, fd_termref(env, labels_ref), FD_NIL) ||
        !fd_rt::unify_terms(env, fd_termref(env, column_domains_ref), fd_termref(env, domains_ref)) ||
        !fd_rt::unify_terms(env, fd_termref(env, vars_ref), v) || !fd_rt::unify_terms(env, fd_termref(env, ordered_ref), v))
      fd_rt::fail(env);
    return 0;
  }
  // Column order: the row columns are 0..c-1 (the tuple number first with
  // aux); perm[i] is the row column at position i.
  std::vector<int64_t> perm(static_cast<size_t>(c));
  for (int64_t i = 0; i < c; i++) perm[static_cast<size_t>(i)] = i;
  if (id3) {
    std::vector<int64_t> distinct(static_cast<size_t>(c));
    for (int64_t col = 0; col < c; col++) {
      std::vector<fdset> s;
      for (int64_t r = 0; r < k; r++) s.push_back(rows[static_cast<size_t>(r * c + col)]);
      std::sort(s.begin(), s.end(), [](fdset a, fdset b) { return set_compare(a, b) < 0; });
      distinct[static_cast<size_t>(col)] = 1;
      for (size_t i = 1; i < s.size(); i++) distinct[static_cast<size_t>(col)] += set_compare(s[i - 1], s[i]) != 0;
    }
    std::stable_sort(perm.begin(), perm.end(),
                     [&](int64_t a, int64_t b) { return distinct[static_cast<size_t>(a)] > distinct[static_cast<size_t>(b)]; });
  }
  // Rows in the chosen order, sorted, then compressed.
  std::vector<fdset> sorted(static_cast<size_t>(k * c));
  for (int64_t r = 0; r < k; r++)
    for (int64_t i = 0; i < c; i++)
      sorted[static_cast<size_t>(r * c + i)] = rows[static_cast<size_t>(r * c + perm[static_cast<size_t>(i)])];
  std::vector<int64_t> index(static_cast<size_t>(k));
  for (int64_t r = 0; r < k; r++) index[static_cast<size_t>(r)] = r;
  auto row = [&](int64_t r) { return &sorted[static_cast<size_t>(r * c)]; };
  std::sort(index.begin(), index.end(), [&](int64_t a, int64_t b) {
    for (int64_t i = 0; i < c; i++) {
      int x = set_compare(row(a)[i], row(b)[i]);
      if (x != 0) return x < 0;
    }
    return false;
  });
  std::vector<std::vector<fdset>> stack;
  for (int64_t r : index) {
    std::vector<fdset> cur(row(r), row(r) + c);
    while (!stack.empty()) {
      int64_t differ = 0, at = -1;
      for (int64_t i = 0; i < c; i++)
        if (set_compare(stack.back()[static_cast<size_t>(i)], cur[static_cast<size_t>(i)]) != 0) differ++, at = i;
      if (differ > 1) break;
      if (differ == 1) cur[static_cast<size_t>(at)] = fdset_union(env, cur[static_cast<size_t>(at)], stack.back()[static_cast<size_t>(at)]);
      stack.pop_back();
    }
    stack.push_back(cur);
  }
  // Labels per column, numbered through all columns in order.
  std::vector<label_set> labels(static_cast<size_t>(c));
  int32_t number = 0;
  for (int64_t i = 0; i < c; i++) {
    std::vector<fdset> sets;
    for (const auto& r : stack) sets.push_back(r[static_cast<size_t>(i)]);
    label_set& ls = labels[static_cast<size_t>(i)];
    cut_labels(env, sets, &ls);
    ls.first = number;
    number += static_cast<int32_t>(ls.lo.size());
    if (perm[static_cast<size_t>(i)] < (aux ? 1 : 0)) continue;
    ls.covered = fdset_intersection(env, ls.covered, domains[static_cast<size_t>(perm[static_cast<size_t>(i)] - (aux ? 1 : 0))]);
  }
  // Each compressed entry as its label numbers.
  std::vector<std::vector<int32_t>> numbers;
  int64_t number_count = 0;
  for (const auto& r : stack)
    for (int64_t i = 0; i < c; i++) {
      const label_set& ls = labels[static_cast<size_t>(i)];
      std::vector<int32_t> ns;
      for (fdset s = r[static_cast<size_t>(i)]; s != FD_NIL; s = fdset_rest(s)) {
        int64_t lo = key_of(fdset_first_min(s)), hi = key_of(fdset_first_max(s));
        size_t at = static_cast<size_t>(std::lower_bound(ls.lo.begin(), ls.lo.end(), lo) - ls.lo.begin());
        for (; at < ls.lo.size() && ls.lo[at] <= hi; at++) ns.push_back(ls.first + static_cast<int32_t>(at));
      }
      number_count += static_cast<int64_t>(ns.size());
      numbers.push_back(std::move(ns));
    }
  // The results on the heap, in one stretch.
  int64_t words = 2 * number_count + 2 * static_cast<int64_t>(stack.size()) * (c + 1) + 2 * k + 3 * h + 4 * c + 2 + 6 * number;
  for (const label_set& ls : labels)
    for (fdset s = ls.covered; s != FD_NIL; s = fdset_rest(s)) words += 4;
  fd_heap_room(env, words + FD_HEAP_RESERVE_CELLS, 0);
  heap_writer w{fd_engine_of(env)->H};
  std::vector<lv_term> items, entries, row_terms;
  for (size_t r = 0; r < stack.size(); r++) {
    entries.clear();
    for (int64_t i = 0; i < c; i++) {
      items.clear();
      for (int32_t n : numbers[r * static_cast<size_t>(c) + static_cast<size_t>(i)]) items.push_back(fd_make_small(n));
      entries.push_back(w.list(items.data(), static_cast<int64_t>(items.size())));
    }
    row_terms.push_back(w.list(entries.data(), c));
  }
  lv_term compressed = w.list(row_terms.data(), static_cast<int64_t>(row_terms.size()));
  // The kept tuples, read again: making heap room may have moved them.
  items.clear();
  {
    size_t next = 0;
    int64_t n = 0;
    for (t = fd_deref(fd_termref(env, tuples_ref)); fd_is_list(t) && next < kept.size(); t = fd_deref(fd_list_cells(t)[1]), n++)
      if (kept[next] == n) {
        items.push_back(fd_list_cells(t)[0]);
        next++;
      }
  }
  lv_term kept_list = w.list(items.data(), k);
  std::vector<lv_term> vars(static_cast<size_t>(h));
  for (int64_t i = 0; i < h; i++) vars[static_cast<size_t>(i)] = w.var();
  lv_term aux_var = aux ? w.var() : 0;
  lv_term vars_list = w.list(vars.data(), h);
  items.clear();
  for (int64_t i = 0; i < c; i++) {
    int64_t col = perm[static_cast<size_t>(i)] - (aux ? 1 : 0);
    items.push_back(col < 0 ? aux_var : vars[static_cast<size_t>(col)]);
  }
  lv_term ordered_list = w.list(items.data(), c);
  items.clear();
  const lv_term lit = fd_state(env)->functors[FD_F_LIT_3];
  for (int64_t i = 0; i < c; i++) {
    const label_set& ls = labels[static_cast<size_t>(i)];
    for (size_t j = 0; j < ls.lo.size(); j++) {
      lv_term* s = w.take(4);
      s[0] = lit;
      s[1] = fd_make_small(i);
      s[2] = bound_of(ls.lo[j]);
      s[3] = bound_of(ls.hi[j]);
      items.push_back(fd_make_struct(s));
    }
  }
  lv_term label_list = w.list(items.data(), static_cast<int64_t>(items.size()));
  items.clear();
  for (const label_set& ls : labels) items.push_back(w.set(ls.covered));
  lv_term column_list = w.list(items.data(), c);
  LV_ASSERT(w.h <= fd_engine_of(env)->H + words);
  fd_engine_of(env)->H = w.h;
  if (!fd_rt::unify_terms(env, fd_termref(env, compressed_ref), compressed) ||
      !fd_rt::unify_terms(env, fd_termref(env, kept_ref), kept_list) ||
      !fd_rt::unify_terms(env, fd_termref(env, vars_ref), vars_list) ||
      !fd_rt::unify_terms(env, fd_termref(env, ordered_ref), ordered_list) ||
      !fd_rt::unify_terms(env, fd_termref(env, labels_ref), label_list) ||
      !fd_rt::unify_terms(env, fd_termref(env, column_domains_ref), column_list))
    fd_rt::fail(env);
  return 0;
}
