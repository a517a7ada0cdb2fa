// bin_packing over a real engine: its subset-sum test and bin-count bound
// against enumeration, its edge cases, and the propagator against
// enumeration on random small instances.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "domsolve/global_terms.h"
#include "sched/bin_packing.h"

namespace {

using oracle::domains;
using oracle::values;

// Every subset sum of the sizes.
std::set<int64_t> subset_sums(const values& x) {
  std::set<int64_t> sums{0};
  for (int64_t v : x) {
    std::set<int64_t> more = sums;
    for (int64_t s : sums) more.insert(s + v);
    sums = more;
  }
  return sums;
}

TEST(BinPackingPure, NoSumAgainstSubsetSums) {
  std::mt19937 rng(211);
  for (int round = 0; round < 20000; round++) {
    values x;
    for (size_t i = 0, n = rng() % 7; i < n; i++) x.push_back(1 + static_cast<int64_t>(rng() % 9));
    std::sort(x.begin(), x.end(), [](int64_t a, int64_t b) { return a > b; });
    const size_t skip = x.empty() || rng() % 2 ? x.size() : rng() % x.size();
    values kept;
    for (size_t i = 0; i < x.size(); i++)
      if (i != skip) kept.push_back(x[i]);
    std::set<int64_t> sums = subset_sums(kept);
    const int64_t p = static_cast<int64_t>(rng() % 30) - 3, q = p + static_cast<int64_t>(rng() % 6);
    values row = x;
    row.push_back(0);
    int64_t low, high;
    const bool gap = bin_packing_no_sum_skip(row.data(), row.size(), skip, p, q, &low, &high);
    bool any = false;
    for (int64_t s : sums) any = any || (p <= s && s <= q);
    if (gap) {
      EXPECT_FALSE(any) << "round " << round;
      EXPECT_TRUE(sums.count(low) && low < p) << "round " << round;
      EXPECT_TRUE(sums.count(high) && high > q) << "round " << round;
    }
  }
  const struct {
    values x;
    int64_t p, q;
    bool gap;
    int64_t low, high;
  } cases[] = {
      {{5, 5, 5}, 6, 9, true, 5, 10}, {{5, 5, 5}, 5, 5, false, 1, 0}, {{}, 1, 1, false, 1, 0},
      {{4, 3}, 5, 6, true, 4, 7},     {{4, 3}, 0, 2, false, 1, 0},    {{4, 3}, 8, 9, false, 1, 0},
      {{6, 1, 1}, 3, 5, true, 2, 6},
  };
  for (const auto& c : cases) {
    values row = c.x;
    row.push_back(0);
    int64_t low, high;
    EXPECT_EQ(bin_packing_no_sum(row.data(), row.size(), c.p, c.q, &low, &high), c.gap) << c.p << ".." << c.q;
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
  }
}

// Whether the sizes fit into bins bins of capacity t (first fit over every
// order of choices).
bool packable(const values& sizes, size_t i, values& room) {
  if (i == sizes.size()) return true;
  for (size_t k = 0; k < room.size(); k++) {
    if (room[k] < sizes[i]) continue;
    room[k] -= sizes[i];
    bool ok = packable(sizes, i + 1, room);
    room[k] += sizes[i];
    if (ok) return true;
  }
  return false;
}

bool count_fits(const values& sizes, int64_t t, int64_t bins) {
  return bin_packing_count_fits(sizes.data(), static_cast<int64_t>(sizes.size()), t, bins);
}

TEST(BinPackingPure, BinCountBoundAgainstPacking) {
  std::mt19937 rng(223);
  for (int round = 0; round < 5000; round++) {
    const int64_t t = 2 + static_cast<int64_t>(rng() % 9), bins = 1 + static_cast<int64_t>(rng() % 4);
    values sizes;
    for (size_t i = 0, n = 1 + rng() % 7; i < n; i++) sizes.push_back(1 + static_cast<int64_t>(rng() % t));
    values room(static_cast<size_t>(bins), t);
    if (!count_fits(sizes, t, bins)) {
      EXPECT_FALSE(packable(sizes, 0, room)) << "round " << round;
    }
  }
  EXPECT_FALSE(count_fits(values{6, 6, 6}, 10, 2));  // three above half
  EXPECT_TRUE(count_fits(values{6, 4, 6, 4}, 10, 2));
  EXPECT_FALSE(count_fits(values{7, 4, 4, 4}, 10, 2));  // 4 + 4 + 4 over the 3 and 6 left
}

// Sizes next to the top of the small integers: their sums pass 2^63 and
// must neither wrap nor hide a gap.
TEST(BinPackingPure, SumsPastSixtyFourBits) {
  const int64_t top = (int64_t{1} << 60) - 1;
  values row(9, top);  // nine sizes: their sum passes 2^63
  row.push_back(0);
  int64_t low, high;
  // Between one size and two there is no subset sum.
  EXPECT_TRUE(bin_packing_no_sum(row.data(), row.size(), top + 1, 2 * top - 1, &low, &high));
  EXPECT_EQ(low, top);
  EXPECT_EQ(high, 2 * top);
  EXPECT_FALSE(bin_packing_no_sum(row.data(), row.size(), 3 * top, 3 * top, &low, &high));
  // Nine sizes into four bins holding two each: one too many.
  values sizes(9, top);
  EXPECT_FALSE(count_fits(sizes, 2 * top, 4));
  EXPECT_TRUE(count_fits(sizes, 2 * top, 5));
}

class BinPacking : public oracle::GlobalTest {
 protected:
  // The variables: the items' bins, then the loads. Sizes non-increasing.
  void post_bin_packing(const std::vector<lv_term_ref>& vs, const values& sizes, const values& bins) {
    std::vector<lv_term_ref> items(vs.begin(), vs.begin() + static_cast<std::ptrdiff_t>(sizes.size()));
    std::vector<lv_term_ref> loads(vs.begin() + static_cast<std::ptrdiff_t>(sizes.size()), vs.end());
    lv_term state = build("bin_packing", {pairs(items), ints(sizes), ints(bins), pairs(loads), small(0), fresh(),
                                          small(0)});
    std::vector<lv_term> es;
    for (lv_term_ref v : items) es.push_back(build("dom", {term(v)}));
    for (lv_term_ref v : loads) es.push_back(build("minmax", {term(v)}));
    post_global(build("bin_packing", {fresh(), fresh()}), state, list(es));
  }
  static bool holds(const values& t, const values& sizes, const values& bins) {
    values load(bins.size(), 0);
    for (size_t i = 0; i < sizes.size(); i++) {
      auto at = std::find(bins.begin(), bins.end(), t[i]);
      if (at == bins.end()) return false;
      load[static_cast<size_t>(at - bins.begin())] += sizes[i];
    }
    for (size_t k = 0; k < bins.size(); k++)
      if (t[sizes.size() + k] != load[k]) return false;
    return true;
  }
  constraint bin_packing(const values& sizes, const values& bins) {
    constraint c;
    c.post = [this, sizes, bins](const std::vector<lv_term_ref>& vs) { post_bin_packing(vs, sizes, bins); };
    c.holds = [sizes, bins](const values& t) { return holds(t, sizes, bins); };
    return c;
  }
};

TEST_F(BinPacking, EdgeCases) {
  const struct {
    domains ds;
    values sizes, bins;
    const char* after;
  } cases[] = {
      // One bin: the load is the total, both items take it.
      {{{1, 2}, {1, 2}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0}}, {4, 3}, {1, 2}, "[[1|1]] [[1|1]] [[7|7]] [[0|0]]"},
      // Loads 3 and 4 decide the items.
      {{{1, 2}, {1, 2}, {3}, {0, 4}}, {4, 3}, {1, 2}, "[[2|2]] [[1|1]] [[3|3]] [[4|4]]"},
      // No subset of 5, 5, 5 makes 6..9.
      {{{1, 2}, {1, 2}, {1, 2}, {6, 7, 8, 9}, {0, 15}}, {5, 5, 5}, {1, 2}, "fail"},
      // A window [6, 6] without an exact sum rises to 10.
      {{{1, 2}, {1, 2}, {1, 2}, {6, 7, 8, 9, 10}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
       {5, 5, 5},
       {1, 2},
       "[[1|2]] [[1|2]] [[1|2]] [[10|10]] [[5|5]]"},
      // Three items of 6 into two bins of 10.
      {{{1, 2}, {1, 2}, {1, 2}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
       {6, 6, 6},
       {1, 2},
       "fail"},
      // Values that are no bin number go; size 0 goes anywhere.
      {{{0, 1, 5}, {1, 3}, {0, 2, 9}}, {2, 0}, {1}, "[[1|1]] [[1|1]] [[2|2]]"},
      // No items: every load 0.
      {{{0, 1}, {0, 3}}, {}, {1, 2}, "[[0|0]] [[0|0]]"},
  };
  for (const auto& c : cases) {
    begin_call();
    terms::push_choice(w, 0);
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post_bin_packing(vs, c.sizes, c.bins);
    EXPECT_EQ(outcome(vs), c.after);
    backtrack();
  }
}

TEST_F(BinPacking, AgainstEnumeration) {
  std::mt19937 rng(227);
  for (int round = 0; round < 300; round++) {
    const size_t e = 1 + rng() % 5, nb = 1 + rng() % 3;
    values sizes;
    for (size_t i = 0; i < e; i++) sizes.push_back(static_cast<int64_t>(rng() % 5));
    std::sort(sizes.begin(), sizes.end(), [](int64_t a, int64_t b) { return a > b; });
    values bins;
    for (int64_t v = 0; bins.size() < nb; v++)
      if (rng() % 2) bins.push_back(v);
    domains ds;
    for (size_t i = 0; i < e; i++) ds.push_back(oracle::random_domain(rng, 0, bins.back() + 1));
    for (size_t k = 0; k < nb; k++) ds.push_back(oracle::random_domain(rng, 0, rng() % 2 ? 6 : 10));
    std::string what = "round " + std::to_string(round) + " sizes " + oracle::set_text(sizes) + " bins " +
                       oracle::set_text(bins) + " domains";
    for (const values& d : ds) what += " " + oracle::set_text(d);
    check_round(ds, bin_packing(sizes, bins), what, rng, round);
  }
}

}  // namespace
