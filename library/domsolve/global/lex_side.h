// The side conditions of the lex_chain propagator's chain form, on each
// vector of e variables: a count condition (at least Least and at most Most
// of the vector's values lie in Set) and an increasing condition (the
// values strictly increase along the vector); and the bound-vector steps
// that honour them.
//
// Value vectors hold tagged bounds: domain values, or `inf`/`sup` where a
// value beyond the domain was asked for and does not exist.
#pragma once

#include <cstdint>

#include "kernel/dvar.h"
#include "kernel/runtime.h"

enum : int { LEX_STRICT = 1, LEX_COUNT = 2, LEX_INCREASING = 4 };

struct lex_side {
  int option;  // LEX_COUNT and LEX_INCREASING bits
  int64_t least, most;
  fdset set;         // the count condition's values (for this call)
  fdset complement;  // the values outside them
};

// Scratch vectors of one call, each of e entries.
struct lex_work {
  lv_term *lo, *hi, *probe, *s, *w;
  int32_t* counts;
  dvar* copies;  // 3e records: the two copies of the narrowing, and one
                 // for the probe of the count narrowing
};

inline bool lex_has_sides(const lex_side* side) { return (side->option & (LEX_COUNT | LEX_INCREASING)) != 0; }

// The smallest vector of x's domains at or above bound (above it when
// strict), raised to the side conditions, into out; false when there is
// none.
bool lex_lower_step(const lv_foreign_env* env, const lex_side* side, dvar* x, const lv_term* bound, int32_t e,
                    bool strict, lv_term* out, lex_work* work);
// The mirror: the largest vector at or below bound (below it when strict),
// lowered to the side conditions.
bool lex_upper_step(const lv_foreign_env* env, const lex_side* side, dvar* x, const lv_term* bound, int32_t e,
                    bool strict, lv_term* out, lex_work* work);
// v raised (or lowered) to the smallest (largest) vector of x's domains at
// or beyond it that meets the side conditions; false when there is none.
bool lex_side_adjust(const lv_foreign_env* env, const lex_side* side, dvar* x, int32_t e, lv_term* v, bool raise,
                     lex_work* work);
// The cut of vector x between its bound vectors lo and hi whose first
// difference is at j < e: the positions from j up to the cut can take only
// their two bound values.
int32_t lex_side_cut(const lv_foreign_env* env, const lex_side* side, dvar* x, const lv_term* lo, const lv_term* hi,
                     int32_t e, int32_t j, lex_work* work);
// x narrowed to the side conditions from the cut c, between its bound
// vectors: -1 failure, else whether a domain changed.
int lex_side_narrow(const lv_foreign_env* env, const lex_side* side, dvar* x, const lv_term* lo, const lv_term* hi,
                    int32_t e, int32_t c, lex_work* work);
// Whether every value the domains of x allow meets the side conditions.
bool lex_side_holds(const lv_foreign_env* env, const lex_side* side, dvar* x, int32_t e);
