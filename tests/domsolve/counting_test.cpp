// The counting propagators over a real engine: the edge cases as tables,
// and each against enumeration on random small domains: no solution lost,
// the counting claims at the fixpoint, fixed tuples accepted exactly when
// they satisfy the relation, and a search that finds exactly the
// solutions.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "domsolve/global_terms.h"

namespace {

using oracle::domains;
using oracle::values;

class Counting : public oracle::GlobalTest {
 protected:
  // local_cardinality: the n variables vs[0..n-1], then one count per key.
  void post_lcc(const std::vector<lv_term_ref>& vs, const values& keys) {
    size_t n = vs.size() - keys.size();
    std::vector<lv_term_ref> xs(vs.begin(), vs.begin() + static_cast<long>(n));
    std::vector<lv_term> items;
    for (size_t i = 0; i < keys.size(); i++) items.push_back(build("-", {small(keys[i]), pair(vs[n + i])}));
    lv_term state = build("s", {small(static_cast<int64_t>(n)), small(static_cast<int64_t>(keys.size())), pairs(xs),
                                list(items), fresh(), small(0)});
    post_global(read("local_cardinality"), state, events(vs));
  }
  constraint lcc(const values& keys) {
    constraint c;
    c.post = [this, keys](const std::vector<lv_term_ref>& vs) { post_lcc(vs, keys); };
    c.holds = [keys](const values& t) {
      size_t n = t.size() - keys.size();
      for (size_t i = 0; i < n; i++)
        if (std::find(keys.begin(), keys.end(), t[i]) == keys.end()) return false;
      for (size_t k = 0; k < keys.size(); k++)
        if (std::count(t.begin(), t.begin() + static_cast<long>(n), keys[k]) != t[n + k]) return false;
      return true;
    };
    // Each count lies within the variables bound to its key and those able
    // to take it; no variable keeps a value that is no key.
    c.strength = [keys](const domains& after) -> std::string {
      size_t n = after.size() - keys.size();
      for (size_t i = 0; i < n; i++)
        for (int64_t v : after[i])
          if (std::find(keys.begin(), keys.end(), v) == keys.end()) return "a variable keeps a value that is no key";
      for (size_t k = 0; k < keys.size(); k++) {
        int64_t forced = 0, possible = 0;
        for (size_t i = 0; i < n; i++) {
          bool in = std::binary_search(after[i].begin(), after[i].end(), keys[k]);
          possible += in;
          forced += in && after[i].size() == 1;
        }
        if (after[n + k].front() < forced || after[n + k].back() > possible)
          return "count " + std::to_string(k) + " outside its forced..possible range";
      }
      return "";
    };
    return c;
  }

  // nvalue: N = vs[0], the variables vs[1..].
  void post_nvalue(const std::vector<lv_term_ref>& vs) {
    std::vector<lv_term_ref> xs(vs.begin() + 1, vs.end());
    lv_term state = build("s", {pair(vs[0]), pairs(xs), small(static_cast<int64_t>(xs.size())), small(0), fresh(),
                                small(0)});
    post_global(build("nvalue", {fresh(), fresh()}), state, events(vs));
  }
  static int64_t distinct(const values& t) { return static_cast<int64_t>(std::set<int64_t>(t.begin() + 1, t.end()).size()); }
  constraint nvalue() {
    constraint c;
    c.post = [this](const std::vector<lv_term_ref>& vs) { post_nvalue(vs); };
    c.holds = [](const values& t) { return distinct(t) == t[0]; };
    // N's maximum is no more than the most distinct values the variables'
    // domains allow.
    c.strength = [](const domains& after) -> std::string {
      domains xs = after;
      xs[0] = {0};
      constraint any;
      any.holds = [](const values&) { return true; };
      int64_t most = 0;
      for (const values& t : solutions(xs, any)) most = std::max(most, distinct(t));
      return after[0].back() <= most ? "" : "N above the most distinct values";
    };
    return c;
  }
};

TEST_F(Counting, LocalCardinalityEdgeCases) {
  const struct {
    const char* what;
    values keys;
    domains ds;  // the variables, then the counts
    const char* outcome;
  } cases[] = {
      {"two full keys leave x nothing", {1, 2}, {{1, 2}, {1}, {2}, {0, 1}, {0, 1}}, "fail"},
      {"a count at its possible number claims its variables",
       {1, 2, 3},
       {{1, 2}, {1, 3}, {2, 3}, {2}, {0, 1, 2}, {0, 1, 2}},
       "[[1|1]] [[1|1]] [[2|3]] [[2|2]] [[0|1]] [[0|1]]"},
      {"all fixed: the counts are fixed, entailed", {1, 2, 5}, {{1}, {5}, {5}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}},
       "[[1|1]] [[5|5]] [[5|5]] [[1|1]] [[0|0]] [[2|2]]"},
      {"values outside the keys go", {2, 4}, {{1, 2, 3, 4}, {0, 1, 2, 3, 4, 5}, {0, 1, 2}, {0, 1, 2}},
       "[[2|2],[4|4]] [[2|2],[4|4]] [[0|2]] [[0|2]]"},
      {"a full key is removed from the others", {1, 2}, {{1}, {1, 2}, {1, 2}, {1}, {0, 1, 2, 3}},
       "[[1|1]] [[2|2]] [[2|2]] [[1|1]] [[2|2]]"},
      {"no keys", {}, {{1, 2}}, "fail"},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post_lcc(vs, c.keys);
    EXPECT_EQ(outcome(vs), c.outcome) << c.what;
  }
}

TEST_F(Counting, LocalCardinalityBacktrackingRestoresTheGraph) {
  // Fixing x to 1 fills key 1 and takes it from y; after backtracking y
  // can take 1 again, and fixing y to 1 is then accepted.
  begin_call();
  terms::push_choice(w, 0);
  std::vector<lv_term_ref> vs = make_vars({{1, 2}, {1, 2}, {0, 1}, {0, 1, 2}});
  post_lcc(vs, {1, 2});
  ASSERT_TRUE(propagate());
  terms::push_choice(w, 0);
  fd_in_set(&env, vs[0], ref("[[1|1]]"), 1);
  ASSERT_TRUE(!call_failed() && propagate());
  EXPECT_EQ(domains_text(vs), "[[1|1]] [[2|2]] [[1|1]] [[1|1]]");
  backtrack();
  fd_in_set(&env, vs[1], ref("[[1|1]]"), 1);
  ASSERT_TRUE(!call_failed() && propagate());
  EXPECT_EQ(domains_text(vs), "[[2|2]] [[1|1]] [[1|1]] [[1|1]]");
  backtrack();
}

TEST_F(Counting, LocalCardinalityAgainstEnumeration) {
  std::mt19937 rng(208);
  for (int round = 0; round < 300; round++) {
    int n = 1 + static_cast<int>(rng() % 4);
    values keys;
    for (int64_t v = -1; v <= 3; v++)
      if (rng() % 2 == 0) keys.push_back(v);
    if (keys.empty()) keys.push_back(1);
    domains ds;
    for (int i = 0; i < n; i++) ds.push_back(oracle::random_domain(rng, -2, 4));
    for (size_t k = 0; k < keys.size(); k++) ds.push_back(oracle::random_domain(rng, 0, n));
    std::string what = "local_cardinality";
    for (const values& d : ds) what += " " + oracle::set_text(d);
    check_round(ds, lcc(keys), what, rng, round);
  }
}

TEST_F(Counting, NvalueEdgeCases) {
  const struct {
    const char* what;
    domains ds;  // N, the variables
    const char* outcome;
  } cases[] = {
      {"certainly used values", {{0, 1, 2, 3, 4}, {1}, {1, 2}, {3}}, "[[2|3]] [[1|1]] [[1|2]] [[3|3]]"},
      {"pairwise disjoint domains fix N", {{0, 1, 2, 3, 4, 5}, {1, 2}, {3, 4}, {5, 6}}, "[[3|3]] [[1|2]] [[3|4]] [[5|6]]"},
      {"N at the matching: x3 takes the value only it can give",
       {{3}, {1, 2}, {1, 2}, {1, 2, 3}},
       "[[3|3]] [[1|2]] [[1|2]] [[3|3]]"},
      {"all fixed", {{0, 1, 2, 3}, {4}, {2}, {4}}, "[[2|2]] [[4|4]] [[2|2]] [[4|4]]"},
      {"N at the sweep bound: the shared value is taken", {{1}, {1, 2}, {2, 3}, {2, 9}}, "[[1|1]] [[2|2]] [[2|2]] [[2|2]]"},
      {"N above what the domains allow", {{3}, {1, 2}, {1, 2}, {2}}, "fail"},
      {"N at the independent-set bound: a group's common values", {{2}, {3, 5}, {1, 3}, {2, 5}, {2, 4, 5}},
       "[[2|2]] [[3|3],[5|5]] [[1|1],[3|3]] [[2|2],[5|5]] [[2|2],[5|5]]"},
      {"N at the sweep bound: values outside the groups' windows", {{2}, {1, 2, 5}, {4, 5}, {3, 4, 6}, {1, 2, 3}},
       "[[2|2]] [[1|2],[5|5]] [[4|5]] [[3|4]] [[1|3]]"},
      {"N at the matching: a free value's variable may take it", {{2}, {1, 2}, {2, 3}},
       "[[2|2]] [[1|2]] [[2|3]]"},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post_nvalue(vs);
    EXPECT_EQ(outcome(vs), c.outcome) << c.what;
  }
}

// The graph, the matching and the settled values and variables follow
// backtracking: each run of steps goes back to the state after posting
// (or stays in the branch) and must see the domains of that state again.
TEST_F(Counting, NvalueBacktrackingRestoresTheGraph) {
  const struct {
    const char* what;
    domains ds;  // N, the variables
    std::vector<step> steps;
  } cases[] = {
      // x1 = 1 and x2 = 1 settle value 1 and both variables; in the next
      // branch x2 takes 3 and x1 has its two values again.
      {"values settled in one branch come back in the next",
       {{1, 2, 3}, {1, 2}, {1, 2, 3}, {3, 4}},
       {{1, 1, true, "[[2|3]] [[1|1]] [[1|3]] [[3|4]]"},
        {2, 1, false, "[[2|2]] [[1|1]] [[1|1]] [[3|4]]"},
        {2, 3, true, "[[2|3]] [[1|2]] [[3|3]] [[3|4]]"},
        {3, 3, false, "[[2|2]] [[1|2]] [[3|3]] [[3|3]]"},
        {0, 1, true, "fail"},
        {3, 4, true, "[[2|3]] [[1|2]] [[1|3]] [[4|4]]"}}},
      // N = 3 takes value 3 for x3; the next branch has N = 2 and x3 all
      // its values.
      {"N at the matching's size in one branch, below it in the next",
       {{2, 3}, {1, 2}, {1, 2}, {1, 2, 3}},
       {{0, 3, true, "[[3|3]] [[1|2]] [[1|2]] [[3|3]]"},
        {0, 2, true, "[[2|2]] [[1|2]] [[1|2]] [[1|3]]"},
        {3, 3, false, "[[2|2]] [[1|2]] [[1|2]] [[3|3]]"},
        {1, 1, true, "[[2|3]] [[1|1]] [[1|2]] [[1|3]]"},
        {0, 3, false, "[[3|3]] [[1|1]] [[2|2]] [[3|3]]"}}},
      // Three variables fixed apart and N = 3 in one branch; in the next
      // the fourth variable is fixed first.
      {"a matching made deep in one branch, other variables fixed in the next",
       {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}},
       {{1, 1, true, "[[1|4]] [[1|1]] [[1|4]] [[1|4]] [[1|4]]"},
        {2, 2, false, "[[2|4]] [[1|1]] [[2|2]] [[1|4]] [[1|4]]"},
        {3, 3, false, "[[3|4]] [[1|1]] [[2|2]] [[3|3]] [[1|4]]"},
        {0, 3, false, "[[3|3]] [[1|1]] [[2|2]] [[3|3]] [[1|3]]"},
        {4, 4, true, "[[1|4]] [[1|4]] [[1|4]] [[1|4]] [[4|4]]"},
        {0, 1, false, "[[1|1]] [[4|4]] [[4|4]] [[4|4]] [[4|4]]"},
        {0, 2, true, "[[2|2]] [[1|4]] [[1|4]] [[1|4]] [[1|4]]"},
        {1, 1, false, "[[2|2]] [[1|1]] [[1|4]] [[1|4]] [[1|4]]"},
        {2, 2, false, "[[2|2]] [[1|1]] [[2|2]] [[1|2]] [[1|2]]"}}},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post_nvalue(vs);
    ASSERT_TRUE(!call_failed() && propagate()) << c.what;
    run_steps(vs, c.steps);
  }
}

TEST_F(Counting, NvalueAgainstEnumeration) {
  std::mt19937 rng(209);
  for (int round = 0; round < 300; round++) {
    int n = 1 + static_cast<int>(rng() % 4);
    domains ds;
    ds.push_back(oracle::random_domain(rng, 0, n + 1));
    for (int i = 0; i < n; i++) ds.push_back(oracle::random_domain(rng, -1, 4));
    std::string what = "nvalue";
    for (const values& d : ds) what += " " + oracle::set_text(d);
    check_round(ds, nvalue(), what, rng, round);
  }
}

}  // namespace
