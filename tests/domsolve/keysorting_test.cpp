// keysorting over a real engine: its edge cases, and against enumeration
// on random small domains: no solution lost, fixed tuples accepted exactly
// when they satisfy the relation, and a search (with backtracking over the
// shrinking window) that finds exactly the solutions.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "domsolve/global_terms.h"

namespace {

using oracle::domains;
using oracle::values;

// Fixture that pairs a way to post keysorting with a plain predicate for the same relation. Both
// read one flat vector, X tuples first and Y tuples second, so post_keysorting and the holds
// lambda in sorted must cut it at the same places.
class Keysorting : public oracle::GlobalTest {
 protected:
  // vs: the m X tuples, then the m Y tuples, k + v + 1 variables each.
  void post_keysorting(const std::vector<lv_term_ref>& vs, int64_t k, int64_t v) {
    size_t half = vs.size() / 2;
    // The width k + v + 1 is at least 1, so an empty vs gives m = 0 with no division by zero. With
    // k = 1, v = 0 and 8 variables, half is 4 and m is 2.
    int64_t m = static_cast<int64_t>(half) / (k + v + 1);
    std::vector<lv_term_ref> xs(vs.begin(), vs.begin() + static_cast<ptrdiff_t>(half)), ys(vs.begin() + static_cast<ptrdiff_t>(half), vs.end());
    lv_term state = build("k", {pairs(xs), pairs(ys), small(m), small(k), small(v), small(0), small(0), fresh(), small(0)});
    post_global(build("keysorting", {fresh(), fresh(), fresh()}), state, events(vs, "minmax"));
  }
  // The relation has two parts: Y strictly ascends on its first k + 1 columns, and X holds the
  // same tuples as Y in whatever order. The post lambda captures this, so the constraint must not
  // outlive the fixture.
  constraint sorted(int64_t k, int64_t v) {
    constraint c;
    c.post = [this, k, v](const std::vector<lv_term_ref>& vs) { post_keysorting(vs, k, v); };
    c.holds = [k, v](const values& t) {
      const size_t w = static_cast<size_t>(k + v + 1), m = t.size() / (2 * w);
      std::vector<values> xs, ys;
      for (size_t i = 0; i < m; i++) {
        xs.emplace_back(t.begin() + static_cast<ptrdiff_t>(i * w), t.begin() + static_cast<ptrdiff_t>((i + 1) * w));
        ys.emplace_back(t.begin() + static_cast<ptrdiff_t>((m + i) * w), t.begin() + static_cast<ptrdiff_t>((m + i + 1) * w));
      }
      // Equal prefixes are rejected too: with k = 0 and v = 1 the rows [1, 0] and [1, 1] fail,
      // since only the leading 1 is compared; with k = 1 and v = 0 they pass on the second column.
      for (size_t j = 1; j < m; j++)
        if (!std::lexicographical_compare(ys[j - 1].begin(), ys[j - 1].begin() + k + 1, ys[j].begin(), ys[j].begin() + k + 1))
          return false;
      // Whole tuples are sorted, carried columns included, so the equality below compares
      // multisets and notices a value that ended up beside the wrong key.
      std::sort(xs.begin(), xs.end());
      std::vector<values> sorted_ys = ys;
      std::sort(sorted_ys.begin(), sorted_ys.end());
      return xs == sorted_ys;
    };
    return c;
  }
};

TEST_F(Keysorting, EdgeCases) {
  const values any{0, 1, 2, 3, 4, 5}, wide{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // An outcome is either "fail" or the domains left, in the order of ds. The case of two tuples
  // for one key value fails because the first Y is 2, the second must be larger, and no X exceeds
  // 2.
  const struct {
    const char* what;
    int64_t k, v;
    domains ds;
    const char* outcome;
  } cases[] = {
      {"no tuples", 0, 0, {}, ""},
      {"equal keys ordered by the tie column", 1, 0, {{1}, any, {1}, any, {1}, any, {1}, any},
       "[[1|1]] [[0|5]] [[1|1]] [[0|5]] [[1|1]] [[0|4]] [[1|1]] [[1|5]]"},
      {"keys beyond the positions fail", 0, 1, {{3}, {0}, {4}, {0}, {0, 1, 2}, any, {0, 1, 2, 3, 4}, any}, "fail"},
      {"two tuples for one key value", 0, 0, {{1, 2}, {1, 2}, {2}, {0, 1, 2, 3}}, "fail"},
      {"fixed tuples settle and carry their columns", 0, 1, {{2}, {7}, {1}, {8}, {0, 1, 2}, wide, {0, 1, 2}, wide},
       "[[2|2]] [[7|7]] [[1|1]] [[8|8]] [[1|1]] [[8|8]] [[2|2]] [[7|7]]"},
      {"the travelling column's hull per component", 0, 1, {{1, 2}, {4}, {2}, {6}, {1, 2}, wide, {1, 2}, wide},
       "[[1|1]] [[4|4]] [[2|2]] [[6|6]] [[1|1]] [[4|4]] [[2|2]] [[6|6]]"},
      {"lexicographic row reaching into the tie column", 1, 0, {{0, 1}, {3}, {1}, {0, 1, 2, 3}, any, any, any, any},
       "[[0|1]] [[3|3]] [[1|1]] [[0|3]] [[0|1]] [[0|3]] [[1|1]] [[0|3]]"},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post_keysorting(vs, c.k, c.v);
    EXPECT_EQ(outcome(vs), c.outcome) << c.what;
  }
}

TEST_F(Keysorting, AgainstEnumeration) {
  std::mt19937 rng(202);
  for (int round = 0; round < 300; round++) {
    int64_t m = 1 + static_cast<int64_t>(rng() % 3);
    int64_t w = m == 3 ? 1 + static_cast<int64_t>(rng() % 2) : 1 + static_cast<int64_t>(rng() % 3);
    int64_t k = static_cast<int64_t>(rng() % static_cast<uint64_t>(w)), v = w - k - 1;
    // Keeps enumeration small: 12 variables get two values, at most 4096 assignments, while 8 or
    // fewer get three, at most 6561.
    int64_t top = 2 * m * w > 8 ? 1 : 2;
    domains ds;
    for (int64_t i = 0; i < 2 * m * w; i++) ds.push_back(oracle::random_domain(rng, 0, top));
    // Every other round the domains admit a planted solution: random X
    // tuples, distinct on their first k + 1 columns, and those sorted.
    std::vector<values> xs(static_cast<size_t>(m));
    for (values& x : xs)
      for (int64_t c = 0; c < w; c++) x.push_back(static_cast<int64_t>(rng() % static_cast<uint64_t>(top + 1)));
    std::vector<values> ys = xs;
    // Tuples with equal prefixes may land in either order, which does no harm: distinct then turns
    // false and nothing is planted.
    std::sort(ys.begin(), ys.end(), [k](const values& a, const values& b) {
      return std::lexicographical_compare(a.begin(), a.begin() + k + 1, b.begin(), b.begin() + k + 1);
    });
    bool distinct = true;
    for (size_t j = 1; j < ys.size(); j++)
      distinct = distinct && !std::equal(ys[j - 1].begin(), ys[j - 1].begin() + k + 1, ys[j].begin());
    // Some shapes can never be planted: with m = 3, w = 2 and k = 0, top is 1, and two key values
    // cannot tell three tuples apart.
    if (round % 2 == 0 && distinct) {
      size_t i = 0;
      for (const std::vector<values>* part : {&xs, &ys})
        for (const values& t : *part)
          for (int64_t e : t) {
            values& d = ds[i++];
            // Inserting at the upper bound keeps the domain ascending and free of duplicates: {0,
            // 2} with e = 1 becomes {0, 1, 2}.
            if (!std::binary_search(d.begin(), d.end(), e)) d.insert(std::upper_bound(d.begin(), d.end(), e), e);
          }
    }
    constraint c = sorted(k, v);
    std::string what = "keysorting k=" + std::to_string(k) + " v=" + std::to_string(v);
    for (const values& d : ds) what += " " + oracle::set_text(d);
    check_round(ds, c, what, rng, round);
  }
}

}  // namespace
