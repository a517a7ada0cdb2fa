// bc_alldiff over a real engine: the edge cases as a table, and random
// domains (some with holes) against enumeration: no value of a solution
// is removed, every bound left has a support among the intervals spanned by
// the other domains (bounds consistency), fixed values are accepted exactly
// when pairwise different, and a search finds exactly the solutions.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "domsolve/global_terms.h"

namespace {

using oracle::domains;
using oracle::values;

class BcAlldiff : public oracle::GlobalTest {
 protected:
  void post(const std::vector<lv_term_ref>& vs) {
    lv_term state = build("s", {pairs(vs), small(0), fresh(), small(0)});
    post_global(read("bc_alldiff(x)"), state, events(vs, "minmax"));
  }
  static values range(int64_t lo, int64_t hi) {
    values v;
    for (int64_t x = lo; x <= hi; x++) v.push_back(x);
    return v;
  }
  static bool different(const values& t) {
    std::set<int64_t> s(t.begin(), t.end());
    return s.size() == t.size();
  }
};

TEST_F(BcAlldiff, EdgeCases) {
  const struct {
    const char* what;
    domains ds;
    const char* outcome;
  } cases[] = {
      {"three variables over two values", {{1, 2}, {1, 2}, {1, 2}}, "fail"},
      {"a Hall interval pushes the third", {{1, 2}, {1, 2}, {1, 2, 3}}, "[[1|2]] [[1|2]] [[3|3]]"},
      {"a wide variable pushed past it", {{1, 2}, {1, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, "[[1|2]] [[1|2]] [[3|10]]"},
      {"a new bound in a hole runs again", {{1, 2}, {1, 2}, {1, 2, 5, 6, 7, 8, 9}}, "[[1|2]] [[1|2]] [[5|9]]"},
      {"maxima pushed down", {{5, 6}, {5, 6}, {1, 2, 3, 4, 5, 6}}, "[[5|6]] [[5|6]] [[1|4]]"},
      {"fixed and different", {{1}, {3}, {2}}, "[[1|1]] [[3|3]] [[2|2]]"},
      {"fixed and equal", {{2}, {2}, {1, 2, 3}}, "fail"},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post(vs);
    EXPECT_EQ(outcome(vs), c.outcome) << c.what;
  }
}

TEST_F(BcAlldiff, AgainstEnumeration) {
  std::mt19937 rng(106);
  for (int round = 0; round < 300; round++) {
    int n = 2 + static_cast<int>(rng() % 4);
    domains ds;
    std::string what = "bc_alldiff:";
    for (int i = 0; i < n; i++) ds.push_back(oracle::random_domain(rng, -2, 4));
    for (const values& d : ds) what += " " + oracle::set_text(d);
    constraint c;
    c.post = [this](const std::vector<lv_term_ref>& vs) { post(vs); };
    c.holds = different;
    c.strength = [this, &c](const domains& after) { return bounds_supported(after, c); };
    check(ds, c, what, round % 10 == 0);
    values t;
    for (const values& d : ds) t.push_back(d[rng() % d.size()]);
    check_fixed(t, c, what + " fixed");
  }
}

// Variables with an infinite bound: the table, and random intervals (some
// reaching inf or sup) against enumeration with each infinite bound stood in
// for by one beyond all finite values by more than the number of
// variables: every finite bound left is the bounds-consistent one, an
// infinite bound stays, failure exactly when there is no solution.
class BcAlldiffInfinite : public BcAlldiff {
 protected:
  std::vector<lv_term_ref> vars_of(const std::vector<std::string>& sets) {
    std::vector<lv_term_ref> vs;
    for (const std::string& d : sets) {
      lv_term_ref v = LV_new_term_ref();
      w->termrefs[v].term = read("_");
      fd_in_set(&env, v, ref(d), 1);
      vs.push_back(v);
    }
    return vs;
  }
  std::string set_of(lv_term_ref v) {
    lv_term_ref a = ref("_");
    fd_arg_attribute(&env, v, 0, a);
    lv_term d = fd_attribute_domain(lv_deref(term(a)));
    return lv_is_small(d) ? "[[" + text_of(ref(d)) + "|" + text_of(ref(d)) + "]]" : text_of(ref(lv_struct_cells(d)[1]));
  }
  std::string outcome_text(const std::vector<lv_term_ref>& vs) {
    if (call_failed() || !propagate()) return "fail";
    std::string out;
    for (lv_term_ref v : vs) out += (out.empty() ? "" : " ") + set_of(v);
    return out;
  }
};

TEST_F(BcAlldiffInfinite, EdgeCases) {
  const std::string top = "1152921504606846975", bottom = "-1152921504606846976";
  const struct {
    const char* what;
    std::vector<std::string> sets;
    std::string outcome;
  } cases[] = {
      {"a maximum pushed below a Hall interval", {"[[1|2]]", "[[1|2]]", "[[inf|2]]"}, "[[1|2]] [[1|2]] [[inf|0]]"},
      {"a minimum pushed above it", {"[[1|2]]", "[[1|2]]", "[[1|sup]]"}, "[[1|2]] [[1|2]] [[3|sup]]"},
      {"unbounded both ways", {"[[inf|sup]]", "[[1|2]]", "[[1|2]]"}, "[[inf|sup]] [[1|2]] [[1|2]]"},
      {"two fixed equal beside an unbounded one", {"[[inf|sup]]", "[[1|1]]", "[[1|1]]"}, "fail"},
      {"only half-bounded variables", {"[[inf|5]]", "[[5|sup]]"}, "[[inf|5]] [[5|sup]]"},
      {"pushed past the largest value", {"[[" + top + "|" + top + "]]", "[[1152921504606846974|sup]]",
       "[[1152921504606846974|" + top + "]]"}, "fail"},
      {"pushed past the smallest value", {"[[" + bottom + "|" + bottom + "]]", "[[inf|-1152921504606846975]]",
       "[[" + bottom + "|-1152921504606846975]]"}, "fail"},
      {"at the largest value", {"[[" + top + "|" + top + "]]", "[[1|sup]]"},
       "[[" + top + "|" + top + "]] [[1|sup]]"},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<lv_term_ref> vs = vars_of(c.sets);
    post(vs);
    EXPECT_EQ(outcome_text(vs), c.outcome) << c.what;
  }
}

TEST_F(BcAlldiffInfinite, AgainstEnumeration) {
  std::mt19937 rng(1061);
  for (int round = 0; round < 300; round++) {
    size_t n = 2 + rng() % 4;
    // Each interval: lo and hi in -2..4, either replaced by inf or sup now
    // and then; the stand-ins lie n + 1 beyond.
    std::vector<int64_t> lo(n), hi(n);
    std::vector<bool> open_lo(n), open_hi(n);
    std::vector<std::string> sets;
    std::string what = "bc_alldiff:";
    for (size_t i = 0; i < n; i++) {
      int64_t a = -2 + static_cast<int64_t>(rng() % 7), b = -2 + static_cast<int64_t>(rng() % 7);
      lo[i] = std::min(a, b);
      hi[i] = std::max(a, b);
      open_lo[i] = rng() % 4 == 0;
      open_hi[i] = rng() % 4 == 0;
      sets.push_back("[[" + (open_lo[i] ? std::string("inf") : std::to_string(lo[i])) + "|" +
                     (open_hi[i] ? std::string("sup") : std::to_string(hi[i])) + "]]");
      what += " " + sets.back();
      if (open_lo[i]) lo[i] = -2 - static_cast<int64_t>(n) - 1;
      if (open_hi[i]) hi[i] = 4 + static_cast<int64_t>(n) + 1;
    }
    domains spans;
    for (size_t i = 0; i < n; i++) spans.push_back(range(lo[i], hi[i]));
    constraint c;
    c.holds = different;
    std::set<values> sols = solutions(spans, c);
    std::string expected = "fail";
    if (!sols.empty()) {
      expected.clear();
      for (size_t i = 0; i < n; i++) {
        values u = used(sols, i);
        expected += std::string(expected.empty() ? "" : " ") + "[[" +
                    (open_lo[i] ? std::string("inf") : std::to_string(u.front())) + "|" +
                    (open_hi[i] ? std::string("sup") : std::to_string(u.back())) + "]]";
      }
    }
    begin_call();
    terms::push_choice(w, 0);
    std::vector<lv_term_ref> vs = vars_of(sets);
    post(vs);
    std::string got = outcome_text(vs);
    // A variable with two infinite bounds may lose values inside; only its
    // bounds are compared.
    if (got != "fail") {
      std::string bounds;
      for (lv_term_ref v : vs) {
        std::string s = set_of(v);
        size_t bar = s.find('|'), last = s.rfind('|');
        bounds += std::string(bounds.empty() ? "" : " ") + s.substr(0, bar) + s.substr(last, std::string::npos);
      }
      got = bounds;
    }
    EXPECT_EQ(got, expected) << what;
    backtrack();
  }
}

}  // namespace
