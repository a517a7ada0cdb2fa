// The dictionary of a clause's named variables.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/worker.h"

// The names of a clause's named variables in the order of their first
// occurrence, each with the variable of that occurrence and its count of
// occurrences; looked up by a scan while there are few, by a hash table
// beyond.
class lv_var_names {
 public:
  // An occurrence of name with the variable x: the variable of the name's
  // first occurrence, x itself when this is the first (*first true).
  lv_term occurrence(lv_term name, lv_term x, bool* first);
  // The number of names.
  size_t size() const { return entries_.size(); }
  // v(Name, Var, Count) for each name in turn, as a list built on the heap
  // in room made for 6 cells per name.
  lv_term dict(lv_worker* w) const;
  void clear();

 private:
  struct entry {
    lv_term name;
    lv_term var;
    int64_t count;
  };
  std::vector<entry> entries_;
  std::unordered_map<lv_term, size_t> index_;
};

// $dict_build(+Occs, -Dict): Occs the occurrences Name-Var of a clause's
// named variables in turn ($read_tokens/5's list); Dict v(Name, Var, Count)
// for each name in the order of its first occurrence, Var its first
// variable, which each later occurrence's variable is unified with, Count
// its occurrences. Fails for a list of anything but such pairs.
int prolog_dict_build(lv_worker* w);
