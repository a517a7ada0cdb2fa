// $code_vars: the compiler's variable analysis of a clause, in C. One walk
// over the head arguments and the body items finds each variable's first
// and last chunk, its number of occurrences and where it first occurs, and
// the heap cells of each segment; lvc_occurrences/5 and the steps after it
// in boot/comp_gen.pl (which remain the analysis of the compiler run on
// another host) give the same terms.
#include "store/code_vars.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "core/heap_struct.h"
#include "core/lv_assert.h"
#include "core/predefined_atoms.h"
#include "core/stack_shift.h"
#include "core/unify.h"
#include "core/worker.h"
#include "text/token_terms.h"

namespace {

struct vars_atoms {
  lv_term call, inline_, cutto, getbarrier, cut, fail, v, perm, p, void_, temp, none, false_;

  static lv_term functor(const char* name, unsigned arity) { return lv_make_functor(lv_kept_atom(name), arity); }

  vars_atoms()
      : call(functor("call", 2)),
        inline_(functor("inline", 1)),
        cutto(functor("cutto", 1)),
        getbarrier(functor("getbarrier", 1)),
        cut(lv_kept_atom("cut")),
        fail(lv_kept_atom("fail")),
        v(functor("v", 7)),
        perm(functor("perm", 2)),
        p(functor("p", 2)),
        void_(lv_kept_atom("void")),
        temp(lv_kept_atom("temp")),
        none(lv_kept_atom("none")),
        false_(lv_kept_atom("false")) {}
};

// Where a variable first occurs: in the head, a barrier's variable, the
// arguments of a call (of the chunk the call ends) or elsewhere in the body.
enum class where : uint8_t { head, barrier, call, body };

struct var_info {
  lv_term var;
  int64_t first, last, count;
  where first_where;
  int64_t y;  // the place among the permanent variables, -1 for none
};

// Beyond this many term cells walked the Prolog analysis takes the clause
// (a cyclic term never ends the walk).
constexpr uint64_t MAX_STEPS = uint64_t{1} << 24;

// The variables found by a linear search while few, then by a map.
constexpr size_t FEW_VARS = 16;

struct analysis {
  const vars_atoms& k = lv_kept_atoms<vars_atoms>();
  std::vector<var_info> vars;
  std::unordered_map<lv_term, uint32_t> index;
  std::vector<lv_term> stack;
  std::vector<int64_t> needs;
  std::vector<uint32_t> perms;  // indices into vars, in their order
  int64_t ncalls = 0;
  uint64_t steps = 0;
  bool direct = false;  // the first item after the barriers is a call

  void reset() {
    vars.clear();
    index.clear();
    needs.clear();
    perms.clear();
    ncalls = 0;
    steps = 0;
    direct = false;
  }

  void occurrence(lv_term var, int64_t chunk, where w) {
    uint32_t i = 0;
    size_t n = vars.size();
    if (n <= FEW_VARS) {
      while (i < n && vars[i].var != var) i++;
    } else {
      auto it = index.find(var);
      i = it == index.end() ? static_cast<uint32_t>(n) : it->second;
    }
    if (i < n) {
      vars[i].last = chunk;
      vars[i].count++;
      return;
    }
    vars.push_back({var, chunk, chunk, 1, w, -1});
    if (n + 1 == FEW_VARS + 1) {
      for (uint32_t j = 0; j <= n; j++) index.emplace(vars[j].var, j);
    } else if (n + 1 > FEW_VARS + 1) {
      index.emplace(var, static_cast<uint32_t>(n));
    }
  }

  // The variable occurrences of t left to right, and the heap cells
  // building t may take (lvc_term_walk/4): 1 for a variable, 3 for a float
  // or an integer box of one limb, a compound's arguments' and its
  // arguments and 5 more.
  bool walk(lv_term t, int64_t chunk, where w, int64_t* cells) {
    stack.clear();
    stack.push_back(t);
    while (!stack.empty()) {
      lv_term u = lv_deref(stack.back());
      stack.pop_back();
      if (++steps > MAX_STEPS) return false;
      if (lv_is_ref(u)) {
        occurrence(u, chunk, w);
        *cells += 1;
      } else if (lv_is_atomic(u)) {
        // atoms and small integers take no cells
      } else if (lv_is_list(u)) {
        const lv_term* c = lv_list_cells(u);
        *cells += 2 + 1 + 4;
        stack.push_back(c[1]);
        stack.push_back(c[0]);
      } else {
        const lv_term* s = lv_struct_cells(u);
        if (lv_is_box_header(s[0])) {
          if (!lv_box_is_float(s[0]) && s[0] != LV_BOX_INT1) return false;
          *cells += 3;
          continue;
        }
        unsigned a = lv_functor_arity(s[0]);
        *cells += a + 1 + 4;
        for (unsigned j = a; j >= 1; j--) stack.push_back(s[j]);
      }
    }
    return true;
  }

  bool has_variable(lv_term t) {
    stack.clear();
    stack.push_back(t);
    while (!stack.empty()) {
      lv_term u = lv_deref(stack.back());
      stack.pop_back();
      if (++steps > MAX_STEPS || lv_is_ref(u)) return true;
      if (lv_is_list(u)) {
        stack.push_back(lv_list_cells(u)[0]);
        stack.push_back(lv_list_cells(u)[1]);
      } else if (lv_is_compound(u)) {
        const lv_term* s = lv_struct_cells(u);
        for (unsigned j = lv_functor_arity(s[0]); j >= 1; j--) stack.push_back(s[j]);
      }
    }
    return false;
  }

  bool run(lv_term args, lv_term items) {
    int64_t seg = 0;
    lv_term s = lv_deref(args);
    for (; lv_is_list(s); s = lv_deref(lv_list_cells(s)[1]))
      if (!walk(lv_list_cells(s)[0], 1, where::head, &seg)) return false;
    if (s != LV_ATOM_NIL) return false;
    int64_t chunk = 1;
    bool first_item = true;
    for (s = lv_deref(items); lv_is_list(s); s = lv_deref(lv_list_cells(s)[1])) {
      lv_term item = lv_deref(lv_list_cells(s)[0]);
      bool barrier = false;
      if (item == k.cut || item == k.fail) {
        // no terms
      } else if (!lv_is_struct(item)) {
        return false;
      } else {
        lv_term f = lv_struct_cells(item)[0];
        lv_term a = lv_struct_cells(item)[1];
        if (f == k.call) {
          if (first_item) direct = true;
          if (has_variable(a) || !walk(lv_struct_cells(item)[2], chunk, where::call, &seg)) return false;
          needs.push_back(seg);
          seg = 0;
          chunk++;
          ncalls++;
        } else if (f == k.inline_ || f == k.cutto) {
          if (!walk(a, chunk, where::body, &seg)) return false;
        } else if (f == k.getbarrier) {
          if (!walk(a, chunk, where::barrier, &seg)) return false;
          barrier = true;
        } else {
          return false;
        }
      }
      if (!barrier) first_item = false;
    }
    if (s != LV_ATOM_NIL) return false;
    needs.push_back(seg);
    for (int64_t n : needs)
      if (!lv_fits_small(n)) return false;
    // Permanent variables: latest last chunk first, then in order.
    for (uint32_t i = 0; i < vars.size(); i++)
      if (vars[i].first != vars[i].last) perms.push_back(i);
    std::stable_sort(perms.begin(), perms.end(), [&](uint32_t a, uint32_t b) { return vars[a].last > vars[b].last; });
    for (uint32_t y = 0; y < perms.size(); y++) vars[perms[y]].y = y;
    return true;
  }

  // Set at the start of the body (lvc_preinit_vars/3): a permanent variable
  // first met after the head, other than a barrier's or, when the first
  // call comes first, in that call's arguments.
  bool preset(const var_info& v) const {
    return !(v.first_where == where::head || v.first_where == where::barrier ||
             (v.first_where == where::call && v.first == 1 && direct));
  }

  uint64_t cells() const {
    uint64_t pre = 0;
    for (uint32_t i : perms) pre += preset(vars[i]) ? 1 : 0;
    return vars.size() * (2 + 8) + perms.size() * (3 + 2 + 3) + pre * 2 + needs.size() * 2;
  }
};

struct builder {
  lv_term* h;

  lv_term make(lv_term functor, std::initializer_list<lv_term> args) { return lv_lay_struct(&h, functor, args); }

  // Appends x to the list whose open tail is *tail.
  void push(lv_term** tail, lv_term x) {
    lv_term* cell = h;
    h += 2;
    cell[0] = x;
    **tail = lv_make_list(cell);
    *tail = &cell[1];
  }
};

}  // namespace

int prolog_code_vars(lv_worker* w) {
  analysis a;
  if (!a.run(w->X[0], w->X[1])) return 0;
  uint64_t cells = a.cells();
  int64_t need = static_cast<int64_t>(cells) + 16;
  if (w->heap_hard_limit - w->H < need) {
    // The heap may move: the variables are found again where they are now.
    lv_heap_room(w, need, 7);
    a.reset();
    bool again = a.run(w->X[0], w->X[1]);
    LV_ASSERT(again && a.cells() == cells);
    (void)again;
  }
  const vars_atoms& k = a.k;
  builder b{w->H};
  lv_term table = LV_ATOM_NIL, perms = LV_ATOM_NIL, pre = LV_ATOM_NIL, needs = LV_ATOM_NIL;
  lv_term* tail = &table;
  for (const var_info& v : a.vars) {
    lv_term cls = v.y >= 0 ? b.make(k.perm, {lv_make_small(v.y), lv_make_small(v.last)})
                  : v.count == 1 ? k.void_
                                 : k.temp;
    b.push(&tail, b.make(k.v, {v.var, cls, k.none, k.false_, k.false_, k.false_, k.false_}));
  }
  *tail = LV_ATOM_NIL;
  tail = &perms;
  for (uint32_t i : a.perms) b.push(&tail, b.make(k.p, {a.vars[i].var, lv_make_small(a.vars[i].last)}));
  *tail = LV_ATOM_NIL;
  tail = &pre;
  for (uint32_t i : a.perms)
    if (a.preset(a.vars[i])) b.push(&tail, a.vars[i].var);
  *tail = LV_ATOM_NIL;
  tail = &needs;
  for (int64_t n : a.needs) b.push(&tail, lv_make_small(n));
  *tail = LV_ATOM_NIL;
  LV_ASSERT(static_cast<uint64_t>(b.h - w->H) == cells);
  w->H = b.h;
  return cunify(w, w->X[2], table) && cunify(w, w->X[3], perms) && cunify(w, w->X[4], pre) &&
         cunify(w, w->X[5], lv_make_small(a.ncalls)) && cunify(w, w->X[6], needs);
}
