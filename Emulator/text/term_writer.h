// The native layout of whole terms for write/2 and its kin: operators,
// lists, curly terms and the blanks between tokens, as the Prolog layout of
// boot/write.pl does it, for the writes that need no Prolog code on the way
// (no portray, no max_depth). The spacing classes and the glue table are
// shared with that layout's built-ins.
#pragma once

#include <cstdint>

#include "core/term.h"
#include "core/worker.h"

// The class of a token's first or last character that decides the blank
// between two tokens.
enum lv_spacing : uint8_t {
  LV_SP_NONE,
  LV_SP_ALNUM,
  LV_SP_DIGIT,
  LV_SP_SYMBOL,
  LV_SP_PUNCT,
  LV_SP_QUOTE,
  LV_SP_OPEN,
  LV_SP_SIGN,
};

// The classes of the ends of an atom written quoted or plain.
void lv_atom_spacing(lv_term atom, bool quoted, lv_spacing* first, lv_spacing* last);

// Whether a token of class First after one of class Last (after a prefix
// operator when after_prefix is set) would read back as one with it, or as
// a compound term, so that a blank goes between them.
bool lv_spacing_glue(lv_spacing last, bool after_prefix, lv_spacing first);

// $wr_native(+Stream, +Term, +Options): Term written with the options at
// priority 1200, as '$wr'/7 writes it after '$wr_ops'/1. Fails, having
// written nothing, when the write needs the Prolog layout: portray or a
// max_depth, options that are not plain, an operator copy that is not the
// table's, variable names that are no proper list of Name = Var, a term
// nested too deeply or with a cycle. A write error is raised in the
// context of the piece that met it, as the Prolog layout raises it.
int prolog_wr_native(lv_worker* w);
