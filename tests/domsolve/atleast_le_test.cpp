// atleast_le over a real engine: the edge cases as a table, random
// problems against enumeration (no solution lost, fixed tuples accepted
// exactly when they satisfy it, a search finds exactly the solutions), and
// variables with infinite bounds.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "domsolve/global_terms.h"

namespace {

using oracle::domains;
using oracle::values;

// Each test posts through post, and holds restates the constraint as plain arithmetic, so the
// random rounds have something independent of the propagator to compare with. The fixed tables
// spell out the expected domains instead.
class AtleastLe : public oracle::GlobalTest {
 protected:
  // The same set term goes into both the state and the posted constraint. S is passed on as given,
  // so callers keep it ascending; coefs pairs with vs by position and needs the same length.
  void post(const std::vector<lv_term_ref>& vs, int64_t k, const values& s, const values& coefs, int64_t l) {
    lv_term set = read(oracle::set_text(s));
    lv_term state = build("s", {small(k), set, pairs(vs), ints(coefs), small(l), small(0), fresh(), small(0)});
    std::vector<lv_term> xs;
    for (lv_term_ref v : vs) xs.push_back(term(v));
    post_global(build("atleast_le", {small(k), set, list(xs), ints(coefs), small(l)}), state, read("[]"));
  }
  // The domain term of a variable (infinite bounds included).
  std::string dom_text(lv_term_ref x) {
    // Reads the domain term out of the variable's attribute under the state's module, so that inf
    // and sup appear in the text as they stand.
    return text(fd_attribute_domain(lv_deref(get_attributes(w, term(x), state->module))));
  }
  // The binary search needs s in ascending order. Both conditions must hold: at least k values of
  // t lie in s, and the weighted sum is at most l.
  static bool holds(const values& t, int64_t k, const values& s, const values& coefs, int64_t l) {
    int64_t in = 0, sum = 0;
    for (size_t i = 0; i < t.size(); i++) {
      in += std::binary_search(s.begin(), s.end(), t[i]);
      sum += coefs[i] * t[i];
    }
    return in >= k && sum <= l;
  }
};

TEST_F(AtleastLe, EdgeCases) {
  const values range19{1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct row {
    const char* what;
    int64_t k;
    values s;
    domains ds;
    values coefs;
    int64_t l;
    std::string expect;
  };
  // In the first row two variables must be 5 and the third is at least 1, so the sum is at least
  // 11 and L = 10 fails. In the slack row X = 1 forces Y = 5, while X = 5 leaves Y at most 2,
  // hence 1..2 or 5. With K = 0, 2X - Y <= 3 and Y at most 9 give X <= 6.
  for (const row& c : std::vector<row>{
           {"two of three in S overshoot L", 2, {5}, {{1, 5}, {1, 5}, {1, 5}}, {1, 1, 1}, 10, "fail"},
           {"two of three in S within L", 2, {5}, {{1, 5}, {1, 5}, {1, 5}}, {1, 1, 1}, 11, "[[1|1],[5|5]] [[1|1],[5|5]] [[1|1],[5|5]]"},
           {"the slack bounds Y", 1, {5}, {{1, 5}, range19}, {1, 1}, 7, "[[1|1],[5|5]] [[1|2],[5|5]]"},
           {"K above the candidates", 2, {5}, {{1, 5}, {1, 2}}, {1, 1}, 100, "fail"},
           {"K = 0: the linear bound", 0, {5}, {range19, range19}, {2, -1}, 3, "[[1|6]] [[1|9]]"},
           {"all candidates needed: into S", 2, {2, 3}, {{1, 2, 3}, {2, 9}, {1, 4}}, {1, 1, 1}, 100,
            "[[2|3]] [[2|2]] [[1|1],[4|4]]"},
           {"a fixed variable in S counts", 1, {5}, {{5}, range19}, {1, 1}, 8, "[[5|5]] [[1|3]]"},
           {"negative coefficients", 1, {9}, {range19, range19}, {-1, -1}, -12, "[[3|9]] [[3|9]]"},
       }) {
    begin_call();
    // The choice point lets backtrack undo the row's variables and propagator before the next row.
    terms::push_choice(w, 0);
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post(vs, c.k, c.s, c.coefs, c.l);
    EXPECT_EQ(outcome(vs), c.expect) << c.what;
    backtrack();
  }
}

TEST_F(AtleastLe, AgainstEnumeration) {
  std::mt19937 rng(107);
  for (int round = 0; round < 500; round++) {
    int n = 1 + static_cast<int>(rng() % 4);
    domains ds;
    values coefs, s;
    // Coefficients run from -2 to 2, so zero and both signs occur.
    for (int i = 0; i < n; i++) {
      ds.push_back(oracle::random_domain(rng, -2, 5));
      coefs.push_back(static_cast<int64_t>(rng() % 5) - 2);
    }
    // Counting v upwards leaves s sorted, as the binary search in holds requires.
    for (int64_t v = -2; v <= 5; v++)
      if (rng() % 3 == 0) s.push_back(v);
    if (s.empty()) s.push_back(1);
    // K runs from 0 to 3 and can exceed n, which leaves no solution; L runs from -8 to 12.
    int64_t k = static_cast<int64_t>(rng() % 4), l = static_cast<int64_t>(rng() % 21) - 8;
    std::string what = "K " + std::to_string(k) + " S " + oracle::set_text(s) + " L " + std::to_string(l) +
                       " coefficients " + oracle::set_text(coefs);
    for (const values& d : ds) what += " " + oracle::set_text(d);
    constraint con;
    // The lambdas capture the round's locals by reference, so con must be used within this
    // iteration.
    con.post = [&](const std::vector<lv_term_ref>& vs) { post(vs, k, s, coefs, l); };
    con.holds = [&](const values& t) { return holds(t, k, s, coefs, l); };
    check_round(ds, con, what, rng, round);
  }
}

TEST_F(AtleastLe, InfiniteBounds) {
  // X unbounded below: no sum, nothing narrowed, and the propagator stays
  // until X is fixed, then checks it.
  for (auto [value, expect] : std::vector<std::pair<int64_t, bool>>{{4, true}, {7, false}}) {
    begin_call();
    terms::push_choice(w, 0);
    lv_term_ref x = ref(fresh());
    fd_in_set(&env, x, ref("[[inf|sup]]"), 1);
    std::vector<lv_term_ref> vs{x};
    // With K = 0 the set {9} has no say: only X <= 5 decides, so 4 passes and 7 fails.
    post(vs, 0, {9}, {1}, 5);
    EXPECT_TRUE(propagate());
    EXPECT_EQ(dom_text(x), "dom([[inf|sup]],inf,sup,sup)");
    fd_in_set(&env, x, ref("[[" + std::to_string(value) + "|" + std::to_string(value) + "]]"), 1);
    // The failure may come from narrowing X or from propagation, and propagation is skipped once
    // the call has failed.
    EXPECT_EQ(!call_failed() && propagate(), expect) << value;
    backtrack();
  }
  // X unbounded and outside S: Y, the only candidate, is still forced in.
  begin_call();
  terms::push_choice(w, 0);
  lv_term_ref x = ref(fresh());
  fd_in_set(&env, x, ref("[[inf|1]]"), 1);
  std::vector<lv_term_ref> vs = make_vars({{0, 1, 2, 3}});
  // X goes in front, so Y is vs[1] in the check below.
  vs.insert(vs.begin(), x);
  // X is at most 1 and cannot reach {2, 3}, so K = 1 narrows Y from 0..3 to 2..3.
  post(vs, 1, {2, 3}, {1, 1}, 100);
  EXPECT_TRUE(propagate());
  EXPECT_EQ(dom_text(x) + " " + oracle::set_text(domain_of(vs[1])), "dom([[inf|1]],inf,1,sup) [[2|3]]");
  backtrack();
}

}  // namespace
