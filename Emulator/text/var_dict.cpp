// The dictionary of a clause's named variables.
#include "text/var_dict.h"

#include "core/atoms.h"
#include "core/predefined_atoms.h"
#include "core/stack_shift.h"
#include "core/unify.h"

namespace {

// Names found by a scan up to this many, by a hash table beyond.
constexpr size_t SCAN_LIMIT = 16;

}  // namespace

// Names are compared as term words, so the caller must pass them dereferenced.
lv_term lv_var_names::occurrence(lv_term name, lv_term x, bool* first) {
  size_t found = entries_.size();
  if (entries_.size() <= SCAN_LIMIT) {
    for (size_t j = 0; j < entries_.size(); j++)
      if (entries_[j].name == name) {
        found = j;
        break;
      }
  } else {
    // The table is built from the entries so far at the first lookup with 17 names held; from then
    // on a new name is also added to it below, which keeps the two in step.
    if (index_.empty())
      for (size_t j = 0; j < entries_.size(); j++) index_.emplace(entries_[j].name, j);
    auto it = index_.find(name);
    if (it != index_.end()) found = it->second;
  }
  *first = found == entries_.size();
  if (!*first) {
    entries_[found].count++;
    return entries_[found].var;
  }
  entries_.push_back({name, x, 1});
  if (!index_.empty()) index_.emplace(name, entries_.size() - 1);
  return x;
}

lv_term lv_var_names::dict(lv_worker* w) const {
  const lv_term entry = lv_make_functor(lv_atom_from_text("v", LV_ATOM_FIND_OR_CREATE), 3);
  lv_term* h = w->H;
  // Four cells for the v/3 term and two for its list cell. The room is not checked here, so the
  // caller must have made it.
  w->H += 6 * entries_.size();
  lv_term dict = LV_ATOM_NIL;
  // Goes from the last name to the first, so that the tail of each list cell is already built.
  for (size_t j = entries_.size(); j-- > 0;) {
    lv_term* c = h + 6 * j;
    c[0] = entry;
    c[1] = entries_[j].name;
    c[2] = entries_[j].var;
    c[3] = lv_make_small(entries_[j].count);
    c[4] = lv_make_struct(c);
    c[5] = dict;
    dict = lv_make_list(c + 4);
  }
  return dict;
}

void lv_var_names::clear() {
  entries_.clear();
  // A leftover table would keep old positions, since emplace does not replace an existing key.
  index_.clear();
}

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
  // n counts occurrences, and there are at least as many of them as names, so the room made covers
  // the dictionary.
  lv_var_names names;
  for (l = lv_deref(w->X[0]); lv_is_list(l); l = lv_deref(lv_list_cells(l)[1])) {
    const lv_term* p = lv_struct_cells(lv_deref(lv_list_cells(l)[0]));
    bool first = false;
    lv_term var = names.occurrence(lv_deref(p[1]), p[2], &first);
    // For X-A, Y-B, X-C this unifies C with A, and the dictionary is v(X,A,2), v(Y,B,1). If the
    // two cannot be unified, the call fails.
    if (!first && !cunify(w, p[2], var)) return 0;
  }
  return cunify(w, w->X[1], names.dict(w));
}
