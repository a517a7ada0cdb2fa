// diffn over a real engine: its edge cases, and the propagator against
// enumeration on random small instances in one to three dimensions.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "domsolve/global_terms.h"

namespace {

using oracle::domains;
using oracle::values;

class Diffn : public oracle::GlobalTest {
 protected:
  // The variables: per box and dimension its origin, then its length. The
  // propagator attaches its own daemons, so it is posted without
  // suspensions.
  void post_diffn(const std::vector<lv_term_ref>& vs, size_t k, bool strict) {
    std::vector<lv_term> boxes;
    for (size_t box = 0; box < vs.size() / (2 * k); box++) {
      std::vector<lv_term> dims;
      for (size_t j = 0; j < k; j++) {
        lv_term_ref o = vs[2 * (box * k + j)], l = vs[2 * (box * k + j) + 1];
        dims.push_back(list({pair(o), pair(l)}));
      }
      boxes.push_back(list(dims));
    }
    lv_term state = build("diffn", {small(static_cast<int64_t>(k)), list(boxes), small(strict ? 1 : 0),
                                    small(static_cast<int64_t>(boxes.size())), fresh(), small(0)});
    post_global(build("diffn", {fresh(), fresh()}), state, list({}));
  }
  static bool holds(const values& t, size_t k, bool strict) {
    const size_t n = t.size() / (2 * k);
    auto o = [&](size_t b, size_t j) { return t[2 * (b * k + j)]; };
    auto l = [&](size_t b, size_t j) { return t[2 * (b * k + j) + 1]; };
    auto skipped = [&](size_t b) {
      for (size_t j = 0; j < k; j++)
        if (!strict && l(b, j) <= 0) return true;
      return false;
    };
    for (size_t a = 0; a < n; a++)
      for (size_t b = a + 1; b < n; b++) {
        if (skipped(a) || skipped(b)) continue;
        bool apart = false;
        for (size_t j = 0; j < k; j++) apart = apart || o(a, j) + l(a, j) <= o(b, j) || o(b, j) + l(b, j) <= o(a, j);
        if (!apart) return false;
      }
    return true;
  }
  constraint diffn(size_t k, bool strict) {
    constraint c;
    c.post = [this, k, strict](const std::vector<lv_term_ref>& vs) { post_diffn(vs, k, strict); };
    c.holds = [k, strict](const values& t) { return holds(t, k, strict); };
    return c;
  }
};

TEST_F(Diffn, EdgeCases) {
  const struct {
    domains ds;
    size_t k;
    bool strict;
    const char* after;
  } cases[] = {
      // Two boxes fixed on the same point.
      {{{1}, {2}, {1}, {2}, {1}, {2}, {1}, {2}}, 2, true, "fail"},
      // A length of 0 without strictness: the box lies anywhere.
      {{{1}, {0}, {1}, {2}, {0, 1, 2, 3}, {2}, {0, 1, 2, 3}, {2}}, 2, false, "[[1|1]] [[0|0]] [[1|1]] [[2|2]] [[0|3]] [[2|2]] [[0|3]] [[2|2]]"},
      // Strict: a box of length 0 may not lie strictly inside another.
      {{{0}, {4}, {1, 2, 3, 4}, {0}}, 1, true, "[[0|0]] [[4|4]] [[4|4]] [[0|0]]"},
      // One dimension: intervals on a line; the hole in 0..5 is skipped.
      {{{0}, {3}, {0, 1, 2, 4, 5}, {2}}, 1, true, "[[0|0]] [[3|3]] [[4|5]] [[2|2]]"},
      // A box whose compulsory part forbids the middle of a row.
      {{{2}, {2}, {0}, {3}, {0, 1, 2, 3, 4, 5}, {2}, {1}, {1}}, 2, true,
       "[[2|2]] [[2|2]] [[0|0]] [[3|3]] [[0|0],[4|5]] [[2|2]] [[1|1]] [[1|1]]"},
      // Lengths are never pruned.
      {{{0}, {2}, {1, 2}, {1, 2, 3, 4, 5}}, 1, true, "[[0|0]] [[2|2]] [[2|2]] [[1|5]]"},
  };
  for (const auto& c : cases) {
    begin_call();
    terms::push_choice(w, 0);
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post_diffn(vs, c.k, c.strict);
    EXPECT_EQ(outcome(vs), c.after);
    backtrack();
  }
}

// Boxes fixed one by one, back to the state after posting, others fixed:
// each change reaches the boxes it can affect, also after backtracking.
TEST_F(Diffn, BacktrackingToAnEarlierState) {
  begin_call();
  terms::push_choice(w, 0);
  // Three intervals of length 2 on 0..6, and one far away that meets none.
  std::vector<lv_term_ref> vs =
      make_vars({{0, 1, 2, 3, 4}, {2}, {0, 1, 2, 3, 4}, {2}, {0, 1, 2, 3, 4}, {2}, {20, 21, 22}, {1}});
  post_diffn(vs, 1, false);
  ASSERT_EQ(outcome(vs), "[[0|4]] [[2|2]] [[0|4]] [[2|2]] [[0|4]] [[2|2]] [[20|22]] [[1|1]]");
  run_steps(vs, {
                    {0, 0, true, "[[0|0]] [[2|2]] [[2|2],[4|4]] [[2|2]] [[2|2],[4|4]] [[2|2]] [[20|22]] [[1|1]]"},
                    {2, 4, false, "[[0|0]] [[2|2]] [[4|4]] [[2|2]] [[2|2]] [[2|2]] [[20|22]] [[1|1]]"},
                    {4, 0, true, "[[2|2],[4|4]] [[2|2]] [[2|2],[4|4]] [[2|2]] [[0|0]] [[2|2]] [[20|22]] [[1|1]]"},
                    {6, 21, false, "[[2|2],[4|4]] [[2|2]] [[2|2],[4|4]] [[2|2]] [[0|0]] [[2|2]] [[21|21]] [[1|1]]"},
                    {0, 2, false, "[[2|2]] [[2|2]] [[4|4]] [[2|2]] [[0|0]] [[2|2]] [[21|21]] [[1|1]]"},
                    {2, 1, true, "fail"},
                    {6, 20, true, "[[0|4]] [[2|2]] [[0|4]] [[2|2]] [[0|4]] [[2|2]] [[20|20]] [[1|1]]"},
                    {2, 2, false, "[[0|0],[4|4]] [[2|2]] [[2|2]] [[2|2]] [[0|0],[4|4]] [[2|2]] [[20|20]] [[1|1]]"},
                });
  backtrack();
}

TEST_F(Diffn, AgainstEnumeration) {
  std::mt19937 rng(307);
  for (int round = 0; round < 400; round++) {
    const size_t k = 1 + rng() % 3, n = 2 + rng() % (k == 1 ? 3 : 2);
    const bool strict = rng() % 2;
    domains ds;
    for (size_t box = 0; box < n; box++)
      for (size_t j = 0; j < k; j++) {
        ds.push_back(oracle::random_domain(rng, 0, k == 3 ? 2 : 4));
        ds.push_back(rng() % (k == 1 ? 3 : 5) ? values{static_cast<int64_t>(rng() % 3) + (strict ? 0 : 1)}
                                              : oracle::random_domain(rng, 0, 2));
      }
    check_round(ds, diffn(k, strict), "round " + std::to_string(round), rng, round);
  }
}

}  // namespace
