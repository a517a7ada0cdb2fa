// bc_alldiff_lia (bounds-consistent all-different with sum, sum-of-squares
// and product items) over a real engine: the edge cases as a table, and
// random domains against enumeration: no value of a solution removed,
// fixed values accepted exactly when pairwise different with each result
// its expression, a search finding exactly the solutions; where an item's
// reasoning applies, each result's bounds at least as tight as the extreme
// values of its expression over pairwise-different values of the final
// spans.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "domsolve/global_terms.h"

namespace {

using oracle::domains;
using oracle::values;

// One extra constraint beside the all-different: a fold over some of the first n variables whose
// value a separate result variable must equal. The entries of positions are 0-based indices into a
// tuple or domain list, and the list may be empty in the random rounds.
struct item {
  int64_t kind;  // 1 sum, 2 squares, 3 product
  values positions;
};

int64_t expression(const item& it, const values& t) {
  // The accumulator starts at the neutral element, so an item with no positions evaluates to 0 for
  // kinds 1 and 2 and to 1 for kind 3. With the values 2 and 5, squares give 4 + 25 = 29 and a
  // product gives 1 * 2 * 5 = 10.
  int64_t acc = it.kind == 3 ? 1 : 0;
  for (int64_t p : it.positions) {
    int64_t v = t[static_cast<size_t>(p)];
    acc = it.kind == 1 ? acc + v : it.kind == 2 ? acc + v * v : acc * v;
  }
  return acc;
}

// Ties the propagator to its oracle: post sets it up in the engine, holds decides whether a full
// tuple is a solution, tight judges the bounds left, and lia bundles the three for the enumeration
// checks. All of them rely on the same layout, n variables followed by one result per item.
class BcAlldiffLia : public oracle::GlobalTest {
 protected:
  // The first n variables differ; variable n + i is item i's result.
  void post(const std::vector<lv_term_ref>& vs, size_t n, const std::vector<item>& items, int64_t exclude) {
    std::vector<lv_term_ref> xs(vs.begin(), vs.begin() + static_cast<long>(n));
    std::vector<lv_term> its;
    for (size_t i = 0; i < items.size(); i++)
      its.push_back(build("i", {small(items[i].kind), ints(items[i].positions), pair(vs[n + i])}));
    lv_term state = build("s", {pairs(xs), small(0), small(exclude), list(its), fresh(), small(0)});
    // The events cover vs, not just xs, so the results are registered beside the variables that
    // must differ.
    post_global(read("bc_alldiff_lia(x)"), state, events(vs, "minmax"));
  }
  static bool holds(const values& t, size_t n, const std::vector<item>& items) {
    // Only the first n values enter the set, so a result may equal a variable or another result:
    // with n = 2 and a sum over both, 1, 3, 4 holds, and 0, 3, 3 does too.
    std::set<int64_t> s(t.begin(), t.begin() + static_cast<long>(n));
    if (s.size() != n) return false;
    for (size_t i = 0; i < items.size(); i++)
      if (t[n + i] != expression(items[i], t)) return false;
    return true;
  }
  // The items' reasoning applies when their variables are non-negative
  // (squares) or positive (products).
  static bool applies(const item& it, const domains& ds) {
    for (int64_t p : it.positions) {
      // The front of a domain serves as its minimum, so domains must be non-empty and ascending.
      // Sums pass whatever the sign.
      int64_t lo = ds[static_cast<size_t>(p)].front();
      if ((it.kind == 2 && lo < 0) || (it.kind == 3 && lo < 1)) return false;
    }
    return true;
  }
  // "" when each applicable item's result lies within the extremes of its
  // expression over pairwise-different values of its variables' spans.
  static std::string tight(const domains& after, size_t n, const std::vector<item>& items) {
    domains spans;
    for (size_t i = 0; i < n; i++) {
      values h;
      // Holes are filled in because the bounds reasoning is measured on intervals: a domain of 1
      // and 3 counts here as 1, 2, 3.
      for (int64_t v = after[i].front(); v <= after[i].back(); v++) h.push_back(v);
      spans.push_back(h);
    }
    for (size_t i = 0; i < items.size(); i++) {
      if (!applies(items[i], after)) continue;
      int64_t lo = INT64_MAX, hi = INT64_MIN;
      values t(n);
      // Walks the full product of the n spans, so its cost grows exponentially with n; it is a
      // std::function so that it can call itself.
      std::function<void(size_t)> walk = [&](size_t j) {
        if (j == n) {
          std::set<int64_t> s;
          for (int64_t p : items[i].positions) s.insert(t[static_cast<size_t>(p)]);
          // Only the item's own variables need to differ here, not all n, which gives wider
          // extremes than the whole constraint would. If no tuple qualifies, lo stays at INT64_MAX
          // and the comparison below reports the item.
          if (s.size() < items[i].positions.size()) return;
          lo = std::min(lo, expression(items[i], t));
          hi = std::max(hi, expression(items[i], t));
          return;
        }
        for (int64_t v : spans[j]) {
          t[j] = v;
          walk(j + 1);
        }
      };
      walk(0);
      const values& r = after[n + i];
      // A result narrower than the extremes passes, since other items or its starting domain may
      // have cut it further.
      if (r.front() < lo || r.back() > hi) return "result " + std::to_string(i) + " looser than its expression's extremes";
    }
    return "";
  }
  constraint lia(size_t n, const std::vector<item>& items, int64_t exclude, bool strength = true) {
    constraint c;
    // n and items are captured by value, so the closures stay valid after the arguments of lia are
    // gone.
    c.post = [this, n, items, exclude](const std::vector<lv_term_ref>& vs) { post(vs, n, items, exclude); };
    c.holds = [n, items](const values& t) { return holds(t, n, items); };
    if (strength) c.strength = [n, items](const domains& after) { return tight(after, n, items); };
    return c;
  }
  static values range(int64_t lo, int64_t hi) {
    values v;
    for (int64_t x = lo; x <= hi; x++) v.push_back(x);
    return v;
  }
};

TEST_F(BcAlldiffLia, EdgeCases) {
  const values r100 = range(0, 100);
  const struct {
    const char* what;
    domains ds;  // the variables, then the results
    std::vector<item> items;
    // With 1, values in no domain do not count as room: in the two cases over 1, 3 and 1, 3 and 1,
    // 3, 4, nothing holds 2, so the first two use up 1..3 and the third must be 4, sum 8. With 0,
    // the span 1..3 still seems to have a free value, and the sum only narrows to 6..9.
    int64_t exclude;
    const char* outcome;
  } cases[] = {
      {"a sum over three variables in 1..3", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, r100}, {{1, {0, 1, 2}}}, 0,
       "[[1|3]] [[1|3]] [[1|3]] [[6|6]]"},
      {"the sum caps the largest", {range(1, 9), range(1, 9), range(0, 4)}, {{1, {0, 1}}}, 1,
       "[[1|3]] [[1|3]] [[3|4]]"},
      {"a sum over negative values", {{-5, -4, -3}, {-5, -4, -3}, {-5, -4, -3}, range(-100, 100)}, {{1, {0, 1, 2}}}, 1,
       "[[-5|-3]] [[-5|-3]] [[-5|-3]] [[-12|-12]]"},
      {"squares of two non-negative variables", {range(0, 9), range(0, 9), range(0, 4)}, {{2, {0, 1}}}, 1,
       "[[0|2]] [[0|2]] [[1|4]]"},
      {"squares over negative values wait", {range(-3, 3), range(-3, 3), r100}, {{2, {0, 1}}}, 1,
       "[[-3|3]] [[-3|3]] [[0|100]]"},
      {"a product of positive variables", {range(1, 9), range(1, 9), range(1, 9), range(0, 7)}, {{3, {0, 1, 2}}}, 1,
       "[[1|3]] [[1|3]] [[1|3]] [[6|6]]"},
      {"a product with a fixed 0", {{0}, range(1, 3), r100}, {{3, {0, 1}}}, 1, "[[0|0]] [[1|3]] [[0|0]]"},
      {"all fixed, excluded", {{2}, {5}, r100}, {{2, {0, 1}}}, 1, "[[2|2]] [[5|5]] [[29|29]]"},
      {"all fixed, not excluded", {{2}, {5}, r100}, {{3, {0, 1}}}, 0, "[[2|2]] [[5|5]] [[10|10]]"},
      {"a value no domain holds is skipped", {{1, 3}, {1, 3}, {1, 3, 4}, r100}, {{1, {0, 1, 2}}}, 1,
       "[[1|1],[3|3]] [[1|1],[3|3]] [[4|4]] [[8|8]]"},
      {"without exclusion it is not", {{1, 3}, {1, 3}, {1, 3, 4}, r100}, {{1, {0, 1, 2}}}, 0,
       "[[1|1],[3|3]] [[1|1],[3|3]] [[1|1],[3|4]] [[6|9]]"},
      {"the result too small", {range(1, 3), range(1, 3), range(0, 2)}, {{1, {0, 1}}}, 0, "fail"},
      {"an item over a subset", {range(1, 3), range(1, 3), range(1, 3), range(0, 3)}, {{1, {0, 2}}}, 1,
       "[[1|2]] [[3|3]] [[1|2]] [[3|3]]"},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    // Each item owns one trailing domain, so four domains with one item leave n = 3.
    post(vs, c.ds.size() - c.items.size(), c.items, c.exclude);
    EXPECT_EQ(outcome(vs), c.outcome) << c.what;
  }
}

// Infinite bounds: the bounds pass moves the finite side; an item with an
// unbounded variable waits; nothing overflows near the small integers' ends.
TEST_F(BcAlldiffLia, InfiniteAndLargeBounds) {
  const struct {
    const char* what;
    // Two variables, then the result, as set text because inf and sup have no place in a list of
    // values. In the last case the extremes are -2^60 + (2^60 - 2) = -2 and -(2^60 - 1) + (2^60 -
    // 1) = 0.
    const char* domains[3];
    int64_t kind;
    const char* outcome;
  } cases[] = {
      {"an unbounded variable waits", {"[[1|sup]]", "[[1|2]]", "[[0|100]]"}, 1, "[[1|sup]] [[1|2]] [[0|100]]"},
      {"an unbounded result is narrowed", {"[[1|2]]", "[[1|2]]", "[[inf|sup]]"}, 1, "[[1|2]] [[1|2]] [[3|3]]"},
      {"huge squares clamp without overflow", {"[[1000000000000000000|1000000000000000001]]",
       "[[1000000000000000000|1000000000000000001]]", "[[0|sup]]"}, 2, "fail"},
      {"huge products clamp without overflow", {"[[1000000000000000000|1000000000000000001]]",
       "[[1000000000000000000|1000000000000000001]]", "[[1|1000]]"}, 3, "fail"},
      {"sums at the ends of the small integers", {"[[-1152921504606846976|-1152921504606846975]]",
       "[[1152921504606846974|1152921504606846975]]", "[[inf|sup]]"}, 1,
       "[[-1152921504606846976|-1152921504606846975]] [[1152921504606846974|1152921504606846975]] [[-2|0]]"},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<lv_term_ref> vs;
    for (const char* d : c.domains) {
      lv_term_ref v = LV_new_term_ref();
      w->termrefs[v].term = read("_");
      fd_in_set(&env, v, ref(d), 1);
      vs.push_back(v);
    }
    post(vs, 2, {{c.kind, {0, 1}}}, 1);
    std::string got = "fail";
    // Posting alone can already fail the call, so that is tested before propagating; either way
    // got keeps "fail".
    if (!call_failed() && propagate()) {
      got.clear();
      for (lv_term_ref v : vs) {
        lv_term_ref a = ref("_");
        fd_arg_attribute(&env, v, 0, a);
        lv_term d = fd_attribute_domain(lv_deref(term(a)));
        // A fixed variable's domain is a bare small integer, so it is written out as a one-value
        // interval to match the expected text.
        std::string set = lv_is_small(d) ? "[[" + text_of(ref(d)) + "|" + text_of(ref(d)) + "]]"
                                         : text_of(ref(lv_struct_cells(d)[1]));
        got += (got.empty() ? "" : " ") + set;
      }
    }
    EXPECT_EQ(got, c.outcome) << c.what;
  }
}

TEST_F(BcAlldiffLia, AgainstEnumeration) {
  std::mt19937 rng(107);
  // The lower ends -2, 0 and 1 matter to applies: from 0 upwards squares are always judged for
  // tightness, and from 1 upwards products are too.
  const int64_t spans[][2] = {{-2, 3}, {0, 4}, {1, 5}};
  for (int round = 0; round < 300; round++) {
    size_t n = 2 + rng() % 3;
    int64_t kind = 1 + static_cast<int64_t>(rng() % 3);
    const int64_t* span = spans[rng() % 3];
    domains ds;
    for (size_t i = 0; i < n; i++) ds.push_back(oracle::random_domain(rng, span[0], span[1]));
    std::vector<item> items;
    size_t m = rng() % 4 == 0 ? 2 : 1;
    for (size_t i = 0; i < m; i++) {
      item it{i == 0 ? kind : 1 + static_cast<int64_t>(rng() % 3), {}};
      for (size_t j = 0; j < n; j++)
        if (rng() % 3 != 0) it.positions.push_back(static_cast<int64_t>(j));
      // This only bites when n is 4 and every position was drawn.
      if (it.positions.size() > 3) it.positions.resize(3);
      items.push_back(it);
    }
    // Each result over a random part of the values its expression reaches.
    for (const item& it : items) {
      int64_t lo = INT64_MAX, hi = INT64_MIN;
      values t(n);
      // Equal values are not ruled out here, so a result may be given values that no
      // pairwise-different tuple reaches, and rounds without a solution can occur.
      std::function<void(size_t)> walk = [&](size_t j) {
        if (j == n) {
          lo = std::min(lo, expression(it, t));
          hi = std::max(hi, expression(it, t));
          return;
        }
        for (int64_t v : ds[j]) {
          t[j] = v;
          walk(j + 1);
        }
      };
      walk(0);
      int64_t width = std::min<int64_t>(hi - lo, 14);
      // As width is at most hi - lo, the modulus is at least 1. For lo = 2 and hi = 50, width is
      // 14 and from falls in 2..36, so the window of width + 1 values stays within lo..hi.
      int64_t from = lo + static_cast<int64_t>(rng() % static_cast<uint64_t>(hi - lo - width + 1));
      // One extra value on each side lets the domain hold results out of reach. Appending in item
      // order puts item i's result at n + i, and the walk reads only the first n entries.
      ds.push_back(oracle::random_domain(rng, from - 1, from + width + 1));
    }
    int64_t exclude = static_cast<int64_t>(rng() % 2);
    std::string what = "bc_alldiff_lia exclude " + std::to_string(exclude) + ":";
    for (const values& d : ds) what += " " + oracle::set_text(d);
    for (const item& it : items) {
      what += " item " + std::to_string(it.kind) + " [";
      for (int64_t p : it.positions) what += " " + std::to_string(p);
      what += " ]";
    }
    check_round(ds, lia(n, items, exclude), what, rng, round);
    // Stops at the first failing round, whose text in what lists the domains and items needed to
    // rebuild it.
    if (HasFailure()) break;
  }
}

}  // namespace
