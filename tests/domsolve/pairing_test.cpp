// pairing over a real engine: its edge cases, and against enumeration on
// random small domains: no solution lost, every value left supported by
// the partner's domain, fixed tuples accepted exactly when they satisfy the
// relation, and a search that finds exactly the solutions.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "domsolve/global_terms.h"

namespace {

using oracle::domains;
using oracle::values;

class Pairing : public oracle::GlobalTest {
 protected:
  // vs: X[0..n-1], then Y[0..n-1].
  void post_pairing(const std::vector<lv_term_ref>& vs) {
    size_t n = vs.size() / 2;
    std::vector<lv_term_ref> xs(vs.begin(), vs.begin() + n), ys(vs.begin() + n, vs.end());
    lv_term state = build("s", {pairs(xs), pairs(ys), small(0), fresh(), small(0)});
    post_global(build("pairing", {fresh(), fresh()}), state, events(vs));
  }
  constraint paired() {
    constraint c;
    c.post = [this](const std::vector<lv_term_ref>& vs) { post_pairing(vs); };
    c.holds = [](const values& t) {
      int64_t n = static_cast<int64_t>(t.size() / 2);
      for (int64_t i = 0; i < n; i++)
        for (int64_t j = 0; j < n; j++)
          if ((t[i] == j + 1) != (t[n + j] == i + 1)) return false;
      for (int64_t v : t)
        if (v < 1 || v > n) return false;
      return true;
    };
    return c;
  }
};

TEST_F(Pairing, EdgeCases) {
  const struct {
    const char* what;
    domains ds;
    const char* outcome;
  } cases[] = {
      {"no items", {}, ""},
      {"inverse fixed lists", {{2}, {1}, {2}, {1}}, "[[2|2]] [[1|1]] [[2|2]] [[1|1]]"},
      {"X[1] = 2 with 1 missing from Y[2]", {{2}, {1, 2}, {1, 2}, {2}}, "fail"},
      {"a value removed from X removes its pair from Y", {{1, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
       "[[1|1],[3|3]] [[1|3]] [[1|3]] [[1|3]] [[2|3]] [[1|3]]"},
      {"values outside 1..N", {{0, 2, 5}, {-1, 1, 2}, {1, 2, 9}, {1, 2}}, "[[2|2]] [[1|1]] [[2|2]] [[1|1]]"},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post_pairing(vs);
    EXPECT_EQ(outcome(vs), c.outcome) << c.what;
  }
}

// A variable fixed with its partner fixed is set aside: the state counts
// those set aside in it, and backtracking returns to the older count.
TEST_F(Pairing, SetsAsideSettledPairs) {
  begin_call();
  std::vector<lv_term_ref> vs = make_vars({{2}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1}, {1, 2, 3}});
  post_pairing(vs);
  ASSERT_EQ(outcome(vs), "[[2|2]] [[1|1],[3|3]] [[1|1],[3|3]] [[2|3]] [[1|1]] [[2|3]]");
  auto removed = [this] {
    lv_term mutable_term = lv_struct_cells(lv_deref(term(last_propagator)))[1];
    return lv_small_value(lv_deref(lv_struct_cells(fd_mutable_value(lv_deref(mutable_term)))[3]));
  };
  EXPECT_EQ(removed(), 2);
  terms::push_choice(w, 0);
  fd_in_set(&env, vs[1], ref("[[3|3]]"), 1);
  EXPECT_EQ(outcome(vs), "[[2|2]] [[3|3]] [[1|1]] [[3|3]] [[1|1]] [[2|2]]");
  backtrack();
  EXPECT_EQ(removed(), 2);
  fd_in_set(&env, vs[3], ref("[[3|3]]"), 1);
  EXPECT_EQ(outcome(vs), "[[2|2]] [[3|3]] [[1|1]] [[3|3]] [[1|1]] [[2|2]]");
}

TEST_F(Pairing, AgainstEnumeration) {
  std::mt19937 rng(203);
  for (int round = 0; round < 300; round++) {
    int64_t n = 1 + static_cast<int64_t>(rng() % 4);
    domains ds;
    for (int64_t i = 0; i < 2 * n; i++) ds.push_back(oracle::random_domain(rng, round % 2 ? 0 : 1, round % 2 ? n + 1 : n));
    constraint c = paired();
    std::string what = "pairing";
    for (const values& d : ds) what.append(" ").append(oracle::set_text(d));
    check_round(ds, c, what, rng, round);
  }
}

}  // namespace
