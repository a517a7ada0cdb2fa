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
// One past a maximum: the sup key for sup; past the largest small integer
// a key of its own, so that a label ending there ends at that integer.
int64_t after_key(lv_term max) {
  if (max == FD_SUP) return KEY_SUP;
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

struct key_pair {
  int64_t lo, hi;
};

struct label_set {
  fdset covered;
  int32_t first;  // the number of the column's first label: its place in the label arrays
  int32_t count;
};

// The compiler's working arrays, from the solver allocator; release frees
// them all, and every way out of the compiler calls it.
struct work {
  const lv_foreign_env* env;
  fd_words domains, rows, kept, perm, distinct, column, sorted, index, stack, cur;
  fd_words points, label_lo, label_hi, numbers, number_start, items, entries, row_terms, vars;
  key_pair* intervals;
  int64_t interval_room;
  label_set* labels;

  void release() {
    for (fd_words* a : {&domains, &rows, &kept, &perm, &distinct, &column, &sorted, &index, &stack, &cur, &points,
                        &label_lo, &label_hi, &numbers, &number_start, &items, &entries, &row_terms, &vars})
      fd_words_free(env, a);
    if (intervals != nullptr) fd_free(env, intervals);
    if (labels != nullptr) fd_free(env, labels);
    intervals = nullptr;
    labels = nullptr;
  }
};

int64_t* ints(fd_words* a) { return reinterpret_cast<int64_t*>(a->data); }

// The labels of one column over the sets base[0], base[stride], ... (n of
// them), appended to the label arrays.
void cut_labels(work* w, const fdset* base, int64_t n, int64_t stride, label_set* out) {
  const lv_foreign_env* env = w->env;
  int64_t m = 0;
  for (int64_t r = 0; r < n; r++)
    for (fdset t = base[r * stride]; t != FD_NIL; t = fdset_rest(t)) m++;
  if (m > w->interval_room) {
    const size_t bytes = static_cast<size_t>(m) * sizeof(key_pair);
    w->intervals = static_cast<key_pair*>(w->intervals == nullptr ? fd_malloc(env, bytes) : fd_realloc(env, w->intervals, bytes));
    w->interval_room = m;
  }
  key_pair* intervals = w->intervals;
  w->points.count = 0;
  m = 0;
  for (int64_t r = 0; r < n; r++)
    for (fdset t = base[r * stride]; t != FD_NIL; t = fdset_rest(t)) {
      int64_t lo = key_of(fdset_first_min(t)), after = after_key(fdset_first_max(t));
      fd_words_push(env, &w->points, static_cast<uint64_t>(lo));
      fd_words_push(env, &w->points, static_cast<uint64_t>(after));
      intervals[m++] = key_pair{lo, key_of(fdset_first_max(t))};
    }
  int64_t* points = ints(&w->points);
  std::sort(points, points + w->points.count);
  const int64_t np = std::unique(points, points + w->points.count) - points;
  std::sort(intervals, intervals + m,
            [](const key_pair& x, const key_pair& y) { return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi; });
  fdset_builder b;
  fdset_builder_init(&b);
  for (int64_t i = 0; i < m;) {
    int64_t lo = intervals[i].lo, hi = intervals[i].hi;
    int64_t j = i + 1;
    for (; j < m && (hi == KEY_SUP || intervals[j].lo <= hi + 1); j++) hi = std::max(hi, intervals[j].hi);
    fdset_builder_add_interval(env, &b, bound_of(lo), bound_of(hi));
    i = j;
  }
  out->covered = b.head;
  out->first = static_cast<int32_t>(w->label_lo.count);
  // Between consecutive points: a label where the values are covered; it
  // ends one before the next point, or at sup.
  for (int64_t i = 0; i + 1 < np; i++) {
    bool covered = points[i] == KEY_INF   ? out->covered != FD_NIL && fdset_first_min(out->covered) == FD_INF
                   : points[i] > FD_SMALL_MAX ? false
                                              : fdset_member(bound_of(points[i]), out->covered) != 0;
    if (!covered) continue;
    fd_words_push(env, &w->label_lo, static_cast<uint64_t>(points[i]));
    fd_words_push(env, &w->label_hi, static_cast<uint64_t>(points[i + 1] == KEY_SUP ? KEY_SUP : points[i + 1] - 1));
  }
  out->count = static_cast<int32_t>(w->label_lo.count - out->first);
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
  // Every return below goes through done, which frees the working arrays.
  work wk{};
  wk.env = env;
  auto done = [&wk](int64_t result) {
    wk.release();
    return result;
  };
  lv_term t = fd_deref(fd_termref(env, domains_ref));
  for (; fd_is_list(t); t = fd_deref(fd_list_cells(t)[1])) {
    bool plain = true;
    lv_term s = fd_deref(fd_list_cells(t)[0]);
    if (fdset_check(s, &plain) == 0) break;
    fd_words_push(env, &wk.domains, fdset_copy_off_heap(env, plain ? s : fdset_plain(env, s)));
  }
  if (t != FD_NIL || wk.domains.count == 0) {
    fd_rt::unify_terms(env, fd_termref(env, culprit_ref), fd_termref(env, domains_ref));
    return done(3);
  }
  const int64_t h = wk.domains.count, c = h + (aux ? 1 : 0);
  const fdset* domains = wk.domains.data;
  // The entries as sets, row by row; the tuple numbers of the kept rows.
  int64_t q = 0;
  for (t = fd_deref(fd_termref(env, tuples_ref)); fd_is_list(t); t = fd_deref(fd_list_cells(t)[1]), q++) {
    lv_term tuple = fd_deref(fd_list_cells(t)[0]);
    if (fd_proper_length(tuple) != h) {
      fd_rt::unify_terms(env, fd_termref(env, culprit_ref), tuple);
      return done(2);
    }
    const int64_t start = wk.rows.count;
    if (aux) fd_words_push(env, &wk.rows, fdset_interval(env, fd_make_small(q + 1), fd_make_small(q + 1)));
    bool keep = true;
    int64_t col = 0;
    for (lv_term e = tuple; fd_is_list(e); e = fd_deref(fd_list_cells(e)[1]), col++) {
      fdset s;
      lv_term entry = fd_deref(fd_list_cells(e)[0]);
      if (!expression_set(env, comma, entry, 0, &s)) {
        fd_rt::unify_terms(env, fd_termref(env, culprit_ref), entry);
        return done(1);
      }
      if (s == FD_NIL || (!no_check && !fdset_intersects(s, domains[col]))) keep = false;
      fd_words_push(env, &wk.rows, s);
    }
    if (keep) fd_words_push(env, &wk.kept, static_cast<uint64_t>(q));
    else wk.rows.count = start;
  }
  if (t != FD_NIL) {
    fd_rt::unify_terms(env, fd_termref(env, culprit_ref), fd_termref(env, tuples_ref));
    return done(2);
  }
  const fdset* rows = wk.rows.data;
  const int64_t* kept = ints(&wk.kept);
  const int64_t k = wk.kept.count;
  if (k == 0) {
    wk.release();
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
  fd_words_resize(env, &wk.perm, c);
  int64_t* perm = ints(&wk.perm);
  for (int64_t i = 0; i < c; i++) perm[i] = i;
  if (id3) {
    fd_words_resize(env, &wk.distinct, c);
    fd_words_resize(env, &wk.column, k);
    int64_t* distinct = ints(&wk.distinct);
    fdset* column = wk.column.data;
    for (int64_t col = 0; col < c; col++) {
      for (int64_t r = 0; r < k; r++) column[r] = rows[r * c + col];
      std::sort(column, column + k, [](fdset a, fdset b) { return set_compare(a, b) < 0; });
      distinct[col] = 1;
      for (int64_t i = 1; i < k; i++) distinct[col] += set_compare(column[i - 1], column[i]) != 0;
    }
    // Most distinct entries first; ties keep their column order.
    std::sort(perm, perm + c, [distinct](int64_t a, int64_t b) { return distinct[a] != distinct[b] ? distinct[a] > distinct[b] : a < b; });
  }
  // Rows in the chosen order, sorted, then compressed.
  fd_words_resize(env, &wk.sorted, k * c);
  fdset* sorted = wk.sorted.data;
  for (int64_t r = 0; r < k; r++)
    for (int64_t i = 0; i < c; i++) sorted[r * c + i] = rows[r * c + perm[i]];
  fd_words_resize(env, &wk.index, k);
  int64_t* index = ints(&wk.index);
  for (int64_t r = 0; r < k; r++) index[r] = r;
  auto row = [sorted, c](int64_t r) { return &sorted[r * c]; };
  std::sort(index, index + k, [&](int64_t a, int64_t b) {
    for (int64_t i = 0; i < c; i++) {
      int x = set_compare(row(a)[i], row(b)[i]);
      if (x != 0) return x < 0;
    }
    return false;
  });
  // The compressed rows: a stack of c sets per row.
  fd_words_resize(env, &wk.stack, k * c);
  fd_words_resize(env, &wk.cur, c);
  fdset* stack = wk.stack.data;
  fdset* cur = wk.cur.data;
  int64_t stack_rows = 0;
  for (int64_t x = 0; x < k; x++) {
    std::copy(row(index[x]), row(index[x]) + c, cur);
    while (stack_rows > 0) {
      const fdset* top = &stack[(stack_rows - 1) * c];
      int64_t differ = 0, at = -1;
      for (int64_t i = 0; i < c; i++)
        if (set_compare(top[i], cur[i]) != 0) differ++, at = i;
      if (differ > 1) break;
      if (differ == 1) cur[at] = fdset_union(env, cur[at], top[at]);
      stack_rows--;
    }
    std::copy(cur, cur + c, &stack[stack_rows++ * c]);
  }
  // Labels per column, numbered through all columns in order.
  wk.labels = static_cast<label_set*>(fd_malloc(env, static_cast<size_t>(c) * sizeof(label_set)));
  label_set* labels = wk.labels;
  for (int64_t i = 0; i < c; i++) {
    label_set& ls = labels[i];
    cut_labels(&wk, stack + i, stack_rows, c, &ls);
    if (perm[i] < (aux ? 1 : 0)) continue;
    ls.covered = fdset_intersection(env, ls.covered, domains[perm[i] - (aux ? 1 : 0)]);
  }
  const int64_t number = wk.label_lo.count;
  const int64_t* label_lo = ints(&wk.label_lo);
  const int64_t* label_hi = ints(&wk.label_hi);
  // Each compressed entry as its label numbers: entry e's are
  // numbers[number_start[e] .. number_start[e + 1]).
  fd_words_push(env, &wk.number_start, 0);
  for (int64_t r = 0; r < stack_rows; r++)
    for (int64_t i = 0; i < c; i++) {
      const label_set& ls = labels[i];
      const int64_t* lo_end = label_lo + ls.first + ls.count;
      for (fdset s = stack[r * c + i]; s != FD_NIL; s = fdset_rest(s)) {
        int64_t lo = key_of(fdset_first_min(s)), hi = key_of(fdset_first_max(s));
        for (const int64_t* at = std::lower_bound(label_lo + ls.first, lo_end, lo); at < lo_end && *at <= hi; at++)
          fd_words_push(env, &wk.numbers, static_cast<uint64_t>(at - label_lo));
      }
      fd_words_push(env, &wk.number_start, static_cast<uint64_t>(wk.numbers.count));
    }
  const int64_t number_count = wk.numbers.count;
  const int64_t* numbers = ints(&wk.numbers);
  const int64_t* number_start = ints(&wk.number_start);
  // The results on the heap, in one stretch.
  int64_t words = 2 * number_count + 2 * stack_rows * (c + 1) + 2 * k + 3 * h + 4 * c + 2 + 6 * number;
  for (int64_t i = 0; i < c; i++)
    for (fdset s = labels[i].covered; s != FD_NIL; s = fdset_rest(s)) words += 4;
  fd_heap_room(env, words + FD_HEAP_RESERVE_CELLS, 0);
  heap_writer w{fd_engine_of(env)->H};
  fd_words_resize(env, &wk.entries, c);
  fd_words_resize(env, &wk.row_terms, stack_rows);
  fd_words_resize(env, &wk.items, std::max({number, k, c}));
  lv_term* items = wk.items.data;
  lv_term* entries = wk.entries.data;
  lv_term* row_terms = wk.row_terms.data;
  for (int64_t r = 0; r < stack_rows; r++) {
    for (int64_t i = 0; i < c; i++) {
      const int64_t e = r * c + i, from = number_start[e], count = number_start[e + 1] - from;
      for (int64_t j = 0; j < count; j++) items[j] = fd_make_small(numbers[from + j]);
      entries[i] = w.list(items, count);
    }
    row_terms[r] = w.list(entries, c);
  }
  lv_term compressed = w.list(row_terms, stack_rows);
  // The kept tuples, read again: making heap room may have moved them.
  {
    int64_t next = 0;
    int64_t n = 0;
    for (t = fd_deref(fd_termref(env, tuples_ref)); fd_is_list(t) && next < k; t = fd_deref(fd_list_cells(t)[1]), n++)
      if (kept[next] == n) items[next++] = fd_list_cells(t)[0];
  }
  lv_term kept_list = w.list(items, k);
  fd_words_resize(env, &wk.vars, h);
  lv_term* vars = wk.vars.data;
  for (int64_t i = 0; i < h; i++) vars[i] = w.var();
  lv_term aux_var = aux ? w.var() : 0;
  lv_term vars_list = w.list(vars, h);
  for (int64_t i = 0; i < c; i++) {
    int64_t col = perm[i] - (aux ? 1 : 0);
    items[i] = col < 0 ? aux_var : vars[col];
  }
  lv_term ordered_list = w.list(items, c);
  const lv_term lit = fd_state(env)->functors[FD_F_LIT_3];
  int64_t made = 0;
  for (int64_t i = 0; i < c; i++) {
    const label_set& ls = labels[i];
    for (int32_t j = ls.first; j < ls.first + ls.count; j++) {
      lv_term* s = w.take(4);
      s[0] = lit;
      s[1] = fd_make_small(i);
      s[2] = bound_of(label_lo[j]);
      s[3] = bound_of(label_hi[j]);
      items[made++] = fd_make_struct(s);
    }
  }
  lv_term label_list = w.list(items, made);
  for (int64_t i = 0; i < c; i++) items[i] = w.set(labels[i].covered);
  lv_term column_list = w.list(items, c);
  LV_ASSERT(w.h <= fd_engine_of(env)->H + words);
  fd_engine_of(env)->H = w.h;
  wk.release();
  if (!fd_rt::unify_terms(env, fd_termref(env, compressed_ref), compressed) ||
      !fd_rt::unify_terms(env, fd_termref(env, kept_ref), kept_list) ||
      !fd_rt::unify_terms(env, fd_termref(env, vars_ref), vars_list) ||
      !fd_rt::unify_terms(env, fd_termref(env, ordered_ref), ordered_list) ||
      !fd_rt::unify_terms(env, fd_termref(env, labels_ref), label_list) ||
      !fd_rt::unify_terms(env, fd_termref(env, column_domains_ref), column_list))
    fd_rt::fail(env);
  return 0;
}
