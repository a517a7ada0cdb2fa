// global_cardinality over a real engine: its edge cases, and against
// enumeration on random small domains, without and with costs: no solution
// lost, exact acceptance when fixed, a search finding exactly the
// solutions; the variables keep only values that some assignment within
// the count bounds uses, the counts lie within [fixed to the value, able
// to take it], and C's bounds are the extreme costs when C holds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "domsolve/global_terms.h"

namespace {

using oracle::domains;
using oracle::values;

// Posts global_cardinality into the engine and judges the domains that come back. A shape
// describes one instance: post_gcc turns it and the variables into the engine's state term, while
// make wraps the same shape as a constraint with a way to post it, an exact test and a tightness
// test. Both tests rest on total and counts_hold, which work on plain integers without the engine.
// The table tests call post_gcc directly; the random test goes through make and check_round.
class Gcc : public oracle::GlobalTest {
 protected:
  // The variables are vs[0..n), the counts vs[n..n+m), then C with costs.
  struct shape {
    size_t n;
    values keys;
    // costs[i][j] is the price of variable i taking keys[j]. Being empty is what marks an instance
    // as having no C.
    std::vector<values> costs;  // n rows of m, or none
    // Read only when there are costs: whether post_gcc also posts one helper per variable.
    bool helpers = true;
  };

  void post_gcc(const std::vector<lv_term_ref>& vs, const shape& s) {
    size_t n = s.n, m = s.keys.size();
    std::vector<lv_term_ref> xs(vs.begin(), vs.begin() + static_cast<long>(n));
    std::vector<lv_term> entries;
    std::vector<lv_term> evs;
    // The variables are registered with dom but the counts below with minmax, as the counts matter
    // here through their bounds.
    for (lv_term_ref x : xs) evs.push_back(build("dom", {term(x)}));
    for (size_t j = 0; j < m; j++) {
      entries.push_back(build("v", {small(s.keys[j]), pair(vs[n + j])}));
      evs.push_back(build("minmax", {term(vs[n + j])}));
    }
    bool costs = !s.costs.empty();
    lv_term cost_term = read("none");
    if (costs) {
      std::vector<lv_term> rows;
      for (const values& r : s.costs) rows.push_back(ints(r));
      lv_term_ref c = vs[n + m];
      cost_term = build("c", {term(c), attribute_of(c), list(rows)});
      evs.push_back(build("dom", {term(c)}));
    }
    lv_term state = build("s", {small(static_cast<int64_t>(n)), small(static_cast<int64_t>(m)), pairs(xs), list(entries),
                                small(costs), cost_term, small(0), fresh(), small(0)});
    lv_term_ref p = LV_new_term_ref();
    // p receives the posted term, which the helpers below need, so this call has to come first.
    fd_post_global(&env, ref(build("global_cardinality", {fresh(), fresh(), fresh()})), ref(state), 0, ref("[]"),
                   ref(list(evs)), p);
    if (!costs || !s.helpers) return;
    // The same cell of the posted term goes into each helper's state, tying all helpers to this
    // one propagator.
    lv_term mut = lv_deref(lv_struct_cells(term(p))[1]);
    for (size_t i = 0; i < n; i++) {
      // A helper carries its variable's index i, counted from 0 as in the rows of costs, and is
      // registered on that variable alone.
      lv_term hs = build("s", {small(static_cast<int64_t>(i)), term(xs[i]), mut});
      lv_term_ref q = LV_new_term_ref();
      fd_post_global(&env, ref(build("global_cardinality_helper", {fresh(), fresh()})), ref(hs), 0, ref("[]"),
                     ref(list({build("val", {term(xs[i])})})), q);
    }
  }

  // Adds up the price of each variable's value, found through its position in keys. With keys {1,
  // 2} and costs {{1, 5}, {2, 7}}, the tuple (2, 1) gives 5 + 2 = 7. Each of the first n values
  // must be a key, or the lookup runs past the row, so callers check counts_hold first.
  static int64_t total(const shape& s, const values& t) {
    int64_t c = 0;
    for (size_t i = 0; i < s.n; i++) {
      size_t j = static_cast<size_t>(std::find(s.keys.begin(), s.keys.end(), t[i]) - s.keys.begin());
      c += s.costs[i][j];
    }
    return c;
  }
  // Every variable on a key, the counts right; with counts only within
  // [lo, hi] when relaxed.
  static bool counts_hold(const shape& s, const values& t, const domains* relaxed) {
    for (size_t j = 0; j < s.keys.size(); j++) {
      int64_t k = 0;
      for (size_t i = 0; i < s.n; i++) k += t[i] == s.keys[j];
      // The relaxed test compares with the ends of the count's domain and ignores holes: {0, 2}
      // admits a count of 1. The exact test wants the count in the tuple itself.
      if (relaxed ? k < (*relaxed)[s.n + j].front() || k > (*relaxed)[s.n + j].back() : k != t[s.n + j]) return false;
    }
    // A value outside the keys adds to no count, so the loop above cannot notice it.
    for (size_t i = 0; i < s.n; i++)
      if (std::find(s.keys.begin(), s.keys.end(), t[i]) == s.keys.end()) return false;
    return true;
  }

  constraint make(const shape& s) {
    constraint c;
    // The shape is copied into the closures, which outlive this call; the fixture is held by
    // pointer and must outlive the constraint.
    c.post = [this, s](const std::vector<lv_term_ref>& vs) { post_gcc(vs, s); };
    c.holds = [s](const values& t) {
      // counts_hold stands first because total is defined only for tuples whose values are all
      // keys.
      return counts_hold(s, t, nullptr) && (s.costs.empty() || total(s, t) == t[s.n + s.keys.size()]);
    };
    // Returns an empty string when the domains are tight enough, otherwise a text naming the first
    // thing found too wide.
    c.strength = [s](const domains& after) -> std::string {
      // The assignments of the variables alone with counts in their bounds.
      size_t n = s.n, m = s.keys.size();
      domains xs(after.begin(), after.begin() + static_cast<long>(n));
      constraint relaxed;
      relaxed.holds = [&](const values& t) {
        values full = t;
        // Pads the tuple to the full layout; the relaxed test reads the count domains, not these
        // zeros.
        full.resize(n + m, 0);
        return counts_hold(s, full, &after);
      };
      std::set<values> tuples = solutions(xs, relaxed);
      for (size_t i = 0; i < n; i++)
        for (int64_t v : after[i]) {
          // The two sides of C are supported separately, perhaps by different assignments. With C
          // in 4..6, a value whose assignments cost 0 and 10 passes, though none costs 4 to 6.
          bool below = false, above = false;
          for (const values& u : tuples) {
            if (u[i] != v) continue;
            int64_t c = s.costs.empty() ? 0 : total(s, u);
            below = below || s.costs.empty() || c <= after[n + m].back();
            above = above || s.costs.empty() || c >= after[n + m].front();
          }
          if (!below || !above) return "variable " + std::to_string(i) + " keeps " + std::to_string(v);
        }
      for (size_t j = 0; j < m; j++) {
        // fixed counts the variables already down to this key, can those that still hold it.
        // Domains {1}, {1, 2}, {2} give key 1 a count between 1 and 2.
        int64_t fixed = 0, can = 0;
        for (size_t i = 0; i < n; i++) {
          fixed += after[i].size() == 1 && after[i][0] == s.keys[j];
          can += std::binary_search(after[i].begin(), after[i].end(), s.keys[j]);
        }
        if (after[n + j].front() < fixed || after[n + j].back() > can) return "count " + std::to_string(j) + " too wide";
      }
      // With no assignment left, lo and hi would keep their starting extremes and mean nothing.
      if (!s.costs.empty() && !tuples.empty()) {
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (const values& u : tuples) {
          lo = std::min(lo, total(s, u));
          hi = std::max(hi, total(s, u));
        }
        const values& c = after[n + m];
        // Checked only if C's domain contains the least cost; where that cost falls in a hole,
        // nothing is demanded of the minimum.
        if (std::binary_search(c.begin(), c.end(), lo) && c.front() != lo) return "C's minimum is not the least cost";
        if (std::binary_search(c.begin(), c.end(), hi) && c.back() != hi) return "C's maximum is not the greatest cost";
      }
      return "";
    };
    return c;
  }
};

// The cost rows can be worked by hand. Prices {1, 5} and {2, 7} give 1 + 2 = 3 at the least and 5
// + 7 = 12 at the most. With C at most 4, any use of value 2 costs at least 7, so both variables
// become 1 and C 3. In the last row value 2 costs 10, above 6, and what remains costs 0, below 4,
// so it fails.
TEST_F(Gcc, EdgeCases) {
  const struct {
    const char* what;
    shape s;
    domains ds;
    const char* outcome;
  } cases[] = {
      {"each value at most once: the third variable loses 1 and 2",
       {3, {1, 2, 3}, {}},
       {{1, 2}, {1, 2}, {1, 2, 3}, {0, 1}, {0, 1}, {0, 1}},
       "[[1|2]] [[1|2]] [[3|3]] [[0|1]] [[0|1]] [[1|1]]"},
      {"a count above the variables that can take its value",
       {3, {1, 2}, {}},
       {{1, 2}, {2, 3}, {2, 3}, {2, 3}, {0, 1, 2, 3}},
       "fail"},
      {"values not among the keys leave the domains",
       {2, {1, 3}, {}},
       {{0, 1, 2, 3, 4}, {1, 2}, {0, 1, 2}, {0, 1, 2}},
       "[[1|1],[3|3]] [[1|1]] [[1|2]] [[0|1]]"},
      {"a count of 0 removes its value",
       {2, {1, 2}, {}},
       {{1, 2}, {1, 2}, {0}, {0, 1, 2, 3}},
       "[[2|2]] [[2|2]] [[0|0]] [[2|2]]"},
      {"no variables: every count 0", {0, {1, 2}, {}}, {{0, 1}, {0, 1, 2}}, "[[0|0]] [[0|0]]"},
      {"no keys with variables", {1, {}, {}}, {{1, 2}}, "fail"},
      {"counts whose sum cannot reach n", {3, {1, 2}, {}}, {{1, 2}, {1, 2}, {1, 2}, {0, 1}, {0, 1}}, "fail"},
      {"all fixed", {2, {1, 2}, {}}, {{1}, {2}, {0, 1, 2}, {0, 1, 2}}, "[[1|1]] [[2|2]] [[1|1]] [[1|1]]"},
      {"costs: C between the cheapest and the dearest",
       {2, {1, 2}, {{1, 5}, {2, 7}}},
       {{1, 2}, {1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
       "[[1|2]] [[1|2]] [[0|2]] [[0|2]] [[3|12]]"},
      {"costs: a small C forces the cheap pairs",
       {2, {1, 2}, {{1, 5}, {2, 7}}},
       {{1, 2}, {1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2, 3, 4}},
       "[[1|1]] [[1|1]] [[2|2]] [[0|0]] [[3|3]]"},
      {"costs: C between the extremes only through holes",
       {2, {1, 2}, {{0, 10}, {0, 10}}},
       {{1, 2}, {1, 2}, {0, 1, 2}, {0, 1, 2}, {4, 5, 6}},
       "fail"},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post_gcc(vs, c.s);
    EXPECT_EQ(outcome(vs), c.outcome) << c.what;
  }
}

TEST_F(Gcc, FixingAVariableNarrowsC) {
  begin_call();
  shape s{2, {1, 2}, {{1, 5}, {2, 7}}, true};
  // C starts wider than the possible costs 3 to 12, so the bounds tested below must come from
  // propagation.
  std::vector<lv_term_ref> vs = make_vars({{1, 2}, {1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}});
  post_gcc(vs, s);
  ASSERT_TRUE(propagate());
  // X1 = 2: C is at least 5 + 2 and at most 5 + 7.
  terms::push_choice(w, 0);
  // The variable is fixed after a first propagation, so the new bounds depend on the propagator
  // waking again, not on posting.
  fd_in_set(&env, vs[0], ref("[[2|2]]"), 1);
  ASSERT_TRUE(propagate());
  EXPECT_EQ(oracle::set_text(domain_of(vs[4])), "[[7|12]]");
  backtrack();
}

TEST_F(Gcc, AgainstEnumeration) {
  std::mt19937 rng(5104);
  for (int round = 0; round < 1000; round++) {
    // Odd rounds have costs. Of these, rounds 1, 5, 9 and so on run without helpers and rounds 3,
    // 7, 11 with them.
    bool costs = round % 2 == 1;
    shape s;
    s.n = 1 + rng() % 4;
    size_t m = 1 + rng() % 3;
    // A set keeps the keys distinct and ascending; they are drawn from -1 to 3.
    std::set<int64_t> keys;
    while (keys.size() < m) keys.insert(static_cast<int64_t>(rng() % 5) - 1);
    s.keys.assign(keys.begin(), keys.end());
    s.helpers = round % 4 != 1;
    domains ds;
    // The range reaches beyond the keys on the low side, so some domains hold values that have to
    // go.
    for (size_t i = 0; i < s.n; i++) ds.push_back(oracle::random_domain(rng, -2, 3));
    // Counts are often left open, so that many instances have solutions.
    for (size_t j = 0; j < m; j++) {
      // The upper end n + 1 is one more than any count can be, which gives the propagator
      // something to cut.
      ds.push_back(oracle::random_domain(rng, 0, static_cast<int64_t>(s.n) + 1));
      // 0 to 5 covers each possible count, n being at most 4.
      if (rng() % 2 == 0) ds.back() = values{0, 1, 2, 3, 4, 5};
    }
    if (costs) {
      for (size_t i = 0; i < s.n; i++) {
        values row;
        // Prices run from -2 to 4, so totals can be negative.
        for (size_t j = 0; j < m; j++) row.push_back(static_cast<int64_t>(rng() % 7) - 2);
        s.costs.push_back(row);
      }
      ds.push_back(oracle::random_domain(rng, -4, 14));
      // Totals lie between 4 * -2 = -8 and 4 * 4 = 16, so this wide domain can miss only -8 and
      // -7.
      if (rng() % 2 == 0) ds.back() = values{-6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    }
    // The text spells out keys and domains, but not the prices, to identify the instance.
    std::string what = costs ? "gcc with costs" : "gcc";
    for (int64_t k : s.keys) what += " " + std::to_string(k);
    for (const values& d : ds) what += " " + oracle::set_text(d);
    check_round(ds, make(s), what, rng, round);
  }
}

}  // namespace
