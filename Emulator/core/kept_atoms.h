// Atoms that C code keeps across calls: registered, so that no atom
// collection reclaims them, and looked up again after a new atom table.
#pragma once

#include <cstdint>

#include "core/atoms.h"
#include "core/term.h"

// The atom of a text, registered so that no atom collection reclaims it:
// for tables of atoms kept across calls (lv_kept_atoms).
inline lv_term lv_kept_atom(const char* text) {
  lv_term atom = lv_atom_from_text(text, LV_ATOM_FIND_OR_CREATE);
  lv_atom_ref_inc(atom);
  return atom;
}

// A table of atom words that T's constructor looks up (with
// lv_kept_atom), made at the first call and again after a new atom table,
// so that C code looks its atoms up once rather than once per call.
template <class T>
const T& lv_kept_atoms() {
  static T* kept = nullptr;
  static uint64_t generation = 0;
  if (kept == nullptr || generation != lv_atoms_generation()) {
    delete kept;
    kept = new T();
    generation = lv_atoms_generation();
  }
  return *kept;
}
