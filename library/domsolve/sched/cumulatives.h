// cumulatives' block and the helpers its entry (cumulatives.cpp) and its
// sweep (cumulatives_sweep.cpp) share. Everything is reasoned in at-most
// form: in at-least mode heights and limits change sign.
#pragma once

#include <cstdint>

#include "kernel/dvar.h"
#include "kernel/fdset.h"
#include "kernel/foreign_predicates.h"
#include "kernel/term_helpers.h"

namespace fd_cumulatives {

enum { V_O = 0, V_D = 1, V_E = 2, V_H = 3, V_M = 4 };
enum : int32_t { OPT_AT_MOST = 1, OPT_EVERY_MACHINE = 2, OPT_ENERGY = 4, OPT_LEADING = 8 };

struct block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_termref_slot* refs;  // five pairs per task, then one per machine
  int32_t n, m;
  int32_t options;
  int64_t ref_stamp;  // the stamp a call continuing the last one reads
  __int128 slack;     // the limits' spread (max - min summed) in the last call
  // The sweep window: the least origin and the greatest end when posted.
  int64_t window_a, window_b;
  // When posted, in at-most form: the longest duration, the least greatest
  // height, and whether some height could be negative.
  int64_t longest;
  int64_t least_top;
  bool negative;
  dvar* v;            // five per task
  dvar* limit;        // per machine
  int64_t* ids;       // machine identifiers, ascending
  // Per task: origin minimum and end maximum when posted (or at the last
  // call that no backtracking can undo), and after the last call.
  int64_t* base_omin;
  int64_t* base_emax;
  int64_t* last_omin;
  int64_t* last_emax;
  // The order: tasks in play (not yet fixed) first, sorted by their key
  // (an end maximum no smaller than the current one), then those set
  // aside; per position, the least origin minimum from it to the end of
  // its group.
  int64_t* key;
  int64_t* suffix_min;
  int32_t* order;
  int32_t in_play, aside;
  char* playing;      // per task: in play
};

// One call's view of the block, with the domain operations that note a
// change; every operation answers false on failure.
struct run {
  lv_foreign_env* env;
  block* b;
  int64_t sign;  // 1 at-most, -1 at-least
  bool changed;
  int32_t leading;  // the sweep prunes the tasks up to this number only

  dvar* var(int32_t t, int k) const { return &b->v[5 * t + k]; }
  int64_t lo(int32_t t, int k) const { return fd_plain_bound(var(t, k)->min); }
  int64_t hi(int32_t t, int k) const { return fd_plain_bound(var(t, k)->max); }
  // The least and the greatest height in at-most form.
  int64_t least(int32_t t) const { return sign > 0 ? lo(t, V_H) : -hi(t, V_H); }
  int64_t top(int32_t t) const { return sign > 0 ? hi(t, V_H) : -lo(t, V_H); }
  // The limit in at-most form.
  int64_t cap(int32_t j) const {
    return sign > 0 ? fd_plain_bound(b->limit[j].max) : -fd_plain_bound(b->limit[j].min);
  }
  bool on(int32_t t, int32_t j) const { return dvar_contains(var(t, V_M), fd_make_small(b->ids[j])) != 0; }
  bool machine_fixed(int32_t t) const { return !b->playing[t] || dvar_is_fixed(var(t, V_M)); }
  // The machine number of an identifier, or -1.
  int32_t machine_of(int64_t id) const {
    int32_t l = 0, h = b->m - 1;
    while (l <= h) {
      const int32_t mid = (l + h) / 2;
      if (b->ids[mid] == id) return mid;
      if (b->ids[mid] < id) l = mid + 1;
      else h = mid - 1;
    }
    return -1;
  }

  bool note(int r) {
    if (r < 0) return false;
    if (r > 0) changed = true;
    return true;
  }
  bool narrow(dvar* d, int64_t a, int64_t z) {
    return note(dvar_fix_interval(env, d, fd_tagged_bound(a), fd_tagged_bound(z)));
  }
  bool remove(dvar* d, int64_t a, int64_t z) {
    if (a > z) return true;
    return note(dvar_prune_interval(env, d, fd_tagged_bound(a), fd_tagged_bound(z)));
  }
  // Removes [a, z] when it reaches a bound of the domain (no hole punched).
  bool remove_at_bound(dvar* d, int64_t a, int64_t z) {
    if (a > z || (a > fd_plain_bound(d->min) && z < fd_plain_bound(d->max))) return true;
    return remove(d, a, z);
  }
  bool remove_machine(int32_t t, int32_t j) { return remove(var(t, V_M), b->ids[j], b->ids[j]); }
  // The height in at-most form at most c.
  bool cap_height(int32_t t, int64_t c) {
    return sign > 0 ? narrow(var(t, V_H), -FD_PLAIN_BIG, c) : narrow(var(t, V_H), -c, FD_PLAIN_BIG);
  }
  static int64_t clamp(__int128 v) {
    return static_cast<int64_t>(v < -FD_PLAIN_BIG ? -FD_PLAIN_BIG : v > FD_PLAIN_BIG ? FD_PLAIN_BIG : v);
  }

  // O + D = E on bounds.
  bool link(int32_t t);
  // The tasks that may run in [a, z) (duration maximum above 0), found
  // through the order, its keys and its suffix minima; their number.
  int32_t candidates(int64_t a, int64_t z, int32_t* out) const;
};

// The per-machine sweep over [a, z); false on failure.
bool cumulatives_sweep(run& r, int64_t a, int64_t z);

// Takes count items of T from *p and moves *p on by a multiple of 16
// bytes, so that every array carved after it (__int128 ones too) stays
// 16-byte aligned.
template <typename T>
T* carve(char** p, int64_t count) {
  T* a = reinterpret_cast<T*>(*p);
  *p += (static_cast<size_t>(count) * sizeof(T) + 15) & ~size_t{15};
  return a;
}

}  // namespace fd_cumulatives
