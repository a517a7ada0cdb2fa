// value_precede_chain over a real engine: its edge cases, and against
// enumeration on random small domains: no solution lost, fixed tuples
// accepted exactly when they satisfy the relation, and a search that finds
// exactly the solutions.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>

#include "domsolve/global_terms.h"

namespace {

using oracle::domains;
using oracle::values;

class ValuePrecede : public oracle::GlobalTest {
 protected:
  void post_chain(const std::vector<lv_term_ref>& vs, const values& chain) {
    lv_term state = build("s", {ints(chain), pairs(vs), small(0), small(0), fresh(), small(0)});
    post_global(build("value_precede_chain", {fresh(), fresh(), fresh()}), state, list({}));
  }
  constraint chain(const values& cv) {
    constraint c;
    c.post = [this, cv](const std::vector<lv_term_ref>& vs) { post_chain(vs, cv); };
    c.holds = [cv](const values& t) {
      // Vk at some position needs Vk-1 at an earlier one.
      for (size_t k = 1; k < cv.size(); k++) {
        auto at = std::find(t.begin(), t.end(), cv[k]);
        if (at != t.end() && std::find(t.begin(), at, cv[k - 1]) == at) return false;
      }
      return true;
    };
    return c;
  }
};

TEST_F(ValuePrecede, EdgeCases) {
  // A chain too long to keep a table of its suffixes.
  values long_chain(1500);
  std::iota(long_chain.begin(), long_chain.end(), 1);
  const struct {
    const char* what;
    values chain;
    domains ds;
    const char* outcome;
  } cases[] = {
      {"position 0 keeps only the first chain value", {1, 2, 3}, {{0, 1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
       "[[0|1]] [[1|2]] [[1|3]]"},
      {"a value outside the chain needs nothing", {1, 2}, {{1, 5}, {1, 2, 5}}, "[[1|1],[5|5]] [[1|2],[5|5]]"},
      {"one chain value: nothing to prune", {4}, {{3, 4}, {4, 5}}, "[[3|4]] [[4|5]]"},
      {"earliest and latest meet: fixed", {1, 2}, {{1, 2, 3}, {2}}, "[[1|1]] [[2|2]]"},
      {"the last value needed everywhere before it", {1, 2, 3}, {{0, 1, 2}, {2, 3}, {3}}, "[[1|1]] [[2|2]] [[3|3]]"},
      {"a needed value with no place", {1, 2}, {{0}, {2}}, "fail"},
      {"chain order, not value order", {3, 1}, {{1, 3}, {1, 3}}, "[[3|3]] [[1|1],[3|3]]"},
      {"no variables", {1, 2}, {}, ""},
      {"a long chain", long_chain, {{0, 1, 2, 1499, 1500}, {1, 2, 3, 1500}, {2, 3, 4}}, "[[0|1]] [[1|2]] [[2|3]]"},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post_chain(vs, c.chain);
    EXPECT_EQ(outcome(vs), c.outcome) << c.what;
  }
}

// Changes after posting are repaired from the positions they touch, in a
// branch and after backtracking out of it (the tables restored).
TEST_F(ValuePrecede, RepairsAcrossBacktracking) {
  begin_call();
  values d = {1, 2, 3};
  std::vector<lv_term_ref> vs = make_vars({d, d, d, d});
  post_chain(vs, {1, 2, 3});
  ASSERT_EQ(outcome(vs), "[[1|1]] [[1|2]] [[1|3]] [[1|3]]");
  run_steps(vs, {
      {3, 3, true, "[[1|1]] [[1|2]] [[1|3]] [[3|3]]"},   // V3 needed by position 3
      {2, 1, false, "[[1|1]] [[2|2]] [[1|1]] [[3|3]]"},  // then V2 only at position 1
      {1, 1, true, "[[1|1]] [[1|1]] [[1|2]] [[1|3]]"},   // V2 first at position 2
      {2, 1, false, "[[1|1]] [[1|1]] [[1|1]] [[1|2]]"},  // V3 cannot appear
      {3, 2, false, "[[1|1]] [[1|1]] [[1|1]] [[2|2]]"},
  });
}

// Two variables changed before the propagator runs: what the first one's
// daemon records survives the second one's.
TEST_F(ValuePrecede, ChangesInOneBatch) {
  for (bool reversed : {false, true}) {
    begin_call();
    terms::push_choice(w, 0);
    std::vector<lv_term_ref> vs = make_vars({{1, 5}, {1, 2, 5}, {1, 2, 5}, {1, 2, 5}});
    post_chain(vs, {1, 2});
    ASSERT_TRUE(!call_failed() && propagate());
    const char* sets[2][2] = {{"[[2|2]]", "[[1|1],[5|5]]"}, {"[[1|1],[5|5]]", "[[2|2]]"}};
    size_t first = reversed ? 2 : 1;
    fd_in_set(&env, vs[first], ref(sets[reversed][0]), 1);
    fd_in_set(&env, vs[3 - first], ref(sets[reversed][1]), 1);
    // V2 needed by position 1, so V1 at position 0.
    EXPECT_EQ(outcome(vs), "[[1|1]] [[2|2]] [[1|1],[5|5]] [[1|2],[5|5]]") << reversed;
    backtrack();
  }
}

TEST_F(ValuePrecede, AgainstEnumeration) {
  std::mt19937 rng(207);
  for (int round = 0; round < 300; round++) {
    values pool = {-1, 0, 1, 2, 3};
    std::shuffle(pool.begin(), pool.end(), rng);
    values cv(pool.begin(), pool.begin() + 1 + static_cast<int>(rng() % 4));
    int n = 1 + static_cast<int>(rng() % 5);
    domains ds;
    for (int i = 0; i < n; i++) ds.push_back(oracle::random_domain(rng, -1, 3));
    constraint c = chain(cv);
    std::string what = "chain " + oracle::set_text(cv);
    for (const values& d : ds) what.append(" ").append(oracle::set_text(d));
    check_round(ds, c, what, rng, round);
  }
}

}  // namespace
