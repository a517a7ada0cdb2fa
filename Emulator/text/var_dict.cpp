// The dictionary of a clause's named variables.
#include "text/var_dict.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/atoms.h"
#include "core/predefined_atoms.h"
#include "core/stack_shift.h"
#include "core/unify.h"

namespace {

struct name_entry {
  lv_term name;
  lv_term var;
  int64_t count;
};

// Names of a clause found by a scan up to this many, by a hash table
// beyond.
constexpr size_t SCAN_LIMIT = 16;

}  // namespace

int prolog_dict_build(lv_worker* w) {
  const lv_term pair = lv_make_functor(lv_atom_from_text("-", LV_ATOM_FIND_OR_CREATE), 2);
  uint64_t n = 0;
  lv_term l = lv_deref(w->X[0]);
  for (; lv_is_list(l); l = lv_deref(lv_list_cells(l)[1])) {
    lv_term p = lv_deref(lv_list_cells(l)[0]);
    if (!lv_is_struct(p) || lv_struct_cells(p)[0] != pair || !lv_is_atom(lv_deref(lv_struct_cells(p)[1]))) return 0;
    if (++n > (uint64_t{1} << 32)) return 0;  // a cyclic list
  }
  if (l != LV_ATOM_NIL) return 0;
  // Room first: no collection moves the occurrences while they are read.
  lv_heap_room(w, static_cast<int64_t>(6 * n) + 8, 2);
  std::vector<name_entry> names;
  std::unordered_map<lv_term, size_t> index;
  for (l = lv_deref(w->X[0]); lv_is_list(l); l = lv_deref(lv_list_cells(l)[1])) {
    const lv_term* p = lv_struct_cells(lv_deref(lv_list_cells(l)[0]));
    lv_term name = lv_deref(p[1]);
    size_t found = names.size();
    if (names.size() <= SCAN_LIMIT) {
      for (size_t j = 0; j < names.size(); j++)
        if (names[j].name == name) {
          found = j;
          break;
        }
    } else {
      if (index.empty())
        for (size_t j = 0; j < names.size(); j++) index.emplace(names[j].name, j);
      auto it = index.find(name);
      if (it != index.end()) found = it->second;
    }
    if (found < names.size()) {
      names[found].count++;
      if (!cunify(w, p[2], names[found].var)) return 0;
    } else {
      names.push_back({name, p[2], 1});
      if (!index.empty()) index.emplace(name, names.size() - 1);
    }
  }
  const lv_term entry = lv_make_functor(lv_atom_from_text("v", LV_ATOM_FIND_OR_CREATE), 3);
  lv_term* h = w->H;
  w->H += 6 * names.size();
  lv_term dict = LV_ATOM_NIL;
  for (size_t j = names.size(); j-- > 0;) {
    lv_term* c = h + 6 * j;
    c[0] = entry;
    c[1] = names[j].name;
    c[2] = names[j].var;
    c[3] = lv_make_small(names[j].count);
    c[4] = lv_make_struct(c);
    c[5] = dict;
    dict = lv_make_list(c + 4);
  }
  return cunify(w, w->X[1], dict);
}
