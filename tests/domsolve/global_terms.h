// Test support for the global propagators: their state terms built over
// the oracle's variables (pairs p(X, Attribute), lists, integers), posting
// through $fd_post_global, and the strength checks they share.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "domsolve/oracle.h"

namespace oracle {

class GlobalTest : public OracleTest {
 protected:
  lv_term small(int64_t v) { return lv_make_small(v); }

  // name(args...) (an atom when there are none).
  lv_term build(const std::string& name, const std::vector<lv_term>& args) {
    if (args.empty()) return read(name);
    std::string text = name + "(";
    for (size_t i = 0; i < args.size(); i++) text += i ? ",_" : "_";
    lv_term t = lv_deref(read(text + ")"));
    for (size_t i = 0; i < args.size(); i++) lv_struct_cells(t)[i + 1] = args[i];
    return t;
  }

  lv_term list(const std::vector<lv_term>& items) {
    if (items.empty()) return read("[]");
    std::string text = "[";
    for (size_t i = 0; i < items.size(); i++) text += i ? ",_" : "_";
    lv_term l = lv_deref(read(text + "]"));
    lv_term t = l;
    for (lv_term item : items) {
      lv_list_cells(t)[0] = item;
      t = lv_deref(lv_list_cells(t)[1]);
    }
    return l;
  }
  lv_term ints(const values& vs) {
    std::vector<lv_term> items;
    for (int64_t v : vs) items.push_back(small(v));
    return list(items);
  }

  lv_term pair(lv_term_ref v) {
    lv_term a = attribute_of(v);
    return build("p", {term(v), a});
  }
  lv_term pairs(const std::vector<lv_term_ref>& vs) {
    std::vector<lv_term> ps;
    for (lv_term_ref v : vs) ps.push_back(pair(v));
    return list(ps);
  }
  // Event(V) for each variable.
  lv_term events(const std::vector<lv_term_ref>& vs, const std::string& event = "dom") {
    std::vector<lv_term> es;
    for (lv_term_ref v : vs) es.push_back(build(event, {term(v)}));
    return list(es);
  }
  lv_term fresh() { return read("_"); }

  // Posts the propagator: goal (whose functor chooses the C function),
  // state, the suspensions' events; flags as $fd_post_global takes them.
  void post_global(lv_term goal, lv_term state, lv_term event_list, int64_t flags = 0) {
    lv_term_ref g = ref(goal), s = ref(state), e = ref(event_list);
    lv_term_ref p = LV_new_term_ref();
    fd_post_global(&env, g, s, flags, ref("[]"), e, p);
    last_propagator = p;
  }
  lv_term_ref last_propagator = 0;
  // The state term of the propagator posted last, as text.
  std::string last_state() {
    lv_term mutable_term = lv_struct_cells(lv_deref(term(last_propagator)))[1];
    return text(fd_mutable_value(lv_deref(mutable_term)));
  }

  std::string domains_text(const std::vector<lv_term_ref>& vs) {
    std::string out;
    for (lv_term_ref v : vs) {
      if (!out.empty()) out += " ";
      out += set_text(domain_of(v));
    }
    return out;
  }

  // The domains after propagation, or "fail".
  std::string outcome(const std::vector<lv_term_ref>& vs) {
    return !call_failed() && propagate() ? domains_text(vs) : "fail";
  }

  // One step of a run of changes after posting: variable var fixed to
  // value, in a new branch (backtracking out of the previous one first) or
  // in the current one, and the domains expected afterwards.
  struct step {
    size_t var;
    int64_t value;
    bool new_branch;
    const char* outcome;
  };
  void run_steps(const std::vector<lv_term_ref>& vs, const std::vector<step>& steps) {
    bool branch = false;
    for (const step& s : steps) {
      if (s.new_branch && branch) backtrack();
      if (s.new_branch) terms::push_choice(w, 0);
      branch = true;
      begin_call();
      std::string v = std::to_string(s.value);
      fd_in_set(&env, vs[s.var], ref("[[" + v + "|" + v + "]]"), 1);
      EXPECT_EQ(outcome(vs), s.outcome) << "variable " << s.var << " = " << s.value;
    }
    backtrack();
  }

  // The values of variable i used by some solution.
  static values used(const std::set<values>& sols, size_t i) {
    std::set<int64_t> u;
    for (const values& s : sols) u.insert(s[i]);
    return values(u.begin(), u.end());
  }
  // "" when every value left in the variables named by gac is used by some
  // solution of the final domains, and the bounds of those named by bounds
  // are; else what is wrong.
  std::string supported(const domains& after, const constraint& c, const std::vector<size_t>& gac,
                        const std::vector<size_t>& bounds = {}) {
    std::set<values> sols = solutions(after, c);
    for (size_t i : gac)
      if (used(sols, i) != after[i]) return "variable " + std::to_string(i) + " keeps a value of no solution";
    for (size_t i : bounds) {
      values u = used(sols, i);
      if (u.empty() || u.front() != after[i].front() || u.back() != after[i].back())
        return "variable " + std::to_string(i) + " keeps a bound of no solution";
    }
    return "";
  }

  // "" when each bound of every variable is used by some solution over the
  // intervals the domains span.
  std::string bounds_supported(const domains& after, const constraint& c) {
    domains hulls;
    for (const values& d : after) {
      values h;
      for (int64_t v = d.front(); v <= d.back(); v++) h.push_back(v);
      hulls.push_back(h);
    }
    std::set<values> sols = solutions(hulls, c);
    for (size_t i = 0; i < after.size(); i++) {
      bool lo = false, hi = false;
      for (const values& s : sols) {
        lo = lo || s[i] == after[i].front();
        hi = hi || s[i] == after[i].back();
      }
      if (!lo || !hi) return "variable " + std::to_string(i) + " keeps an unsupported bound";
    }
    return "";
  }

  // A relation two propagators share through one Common term, which
  // common(users) builds; post(X, Y, Common) posts one of them. Over [A, B]
  // and [B, C] in 0..3 the relation must leave A = 1, B = 2, C = 3. The
  // Common term's block is retired when the second user takes the
  // relation; the relation outlives it while a propagator holds it and goes
  // with the last one; backtracking leaves no block and no memory behind.
  // Each case runs twice, and the second pass counts the memory (the first
  // lets the solver's own tables grow to the size they need).
  using common_builder = std::function<lv_term(int64_t users)>;
  using common_poster = std::function<void(lv_term_ref, lv_term_ref, lv_term)>;
  void check_shared_common(const common_builder& common, const common_poster& post) {
    for (int pass = 0; pass < 2; pass++) {
      begin_call();
      int64_t blocks = live_blocks();
      uint64_t bytes = lv_mem_category_bytes(LV_CAT_MISC);
      terms::push_choice(w, 0);
      std::vector<lv_term_ref> vs = make_vars({{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}});
      lv_term c = common(2);
      EXPECT_EQ(live_blocks(), blocks + 1);
      post(vs[0], vs[1], c);
      EXPECT_TRUE(!call_failed() && propagate());
      EXPECT_EQ(live_blocks(), blocks + 2);  // the Common term's and the first propagator's
      post(vs[1], vs[2], c);
      EXPECT_EQ(outcome(vs), "[[1|1]] [[2|2]] [[3|3]]");
      EXPECT_EQ(live_blocks(), blocks);  // all entailed, the Common term's retired
      if (pass == 1) {  // the relation with them
        EXPECT_EQ(lv_mem_category_bytes(LV_CAT_MISC), bytes);
      }
      backtrack();
      EXPECT_EQ(live_blocks(), blocks);
      if (pass == 1) {
        EXPECT_EQ(lv_mem_category_bytes(LV_CAT_MISC), bytes);
      }
    }
  }
  // A relation announced for two users that only one takes: its Common
  // term keeps it until backtracking over the builder frees the block.
  void check_unused_common(const common_builder& common, const common_poster& post) {
    for (int pass = 0; pass < 2; pass++) {
      begin_call();
      int64_t blocks = live_blocks();
      uint64_t bytes = lv_mem_category_bytes(LV_CAT_MISC);
      terms::push_choice(w, 0);
      std::vector<lv_term_ref> vs = make_vars({{0, 1, 2, 3}, {0, 1, 2, 3}});
      post(vs[0], vs[1], common(2));
      EXPECT_TRUE(!call_failed() && propagate());
      EXPECT_EQ(live_blocks(), blocks + 2);
      backtrack();
      EXPECT_EQ(live_blocks(), blocks);
      if (pass == 1) {
        EXPECT_EQ(lv_mem_category_bytes(LV_CAT_MISC), bytes);
      }
    }
  }

  // One round of a random differential test: the checks of check() (the
  // collector forced every tenth round), and every third round a random
  // tuple of the domains posted fixed.
  void check_round(const domains& ds, const constraint& c, const std::string& what, std::mt19937& rng, int round) {
    check(ds, c, what, round % 10 == 0);
    if (round % 3 != 0) return;
    values t;
    for (const values& d : ds) t.push_back(d[rng() % d.size()]);
    check_fixed(t, c, what + " fixed");
  }
};

}  // namespace oracle
