// The writer's built-ins: atomic pieces, the numeric format directives and
// the heap offset of a term.
#pragma once

#include "core/worker.h"

// $write(+Stream, +Term, +Options): Term (atomic, a variable, or a compound
// term written as its name) with the write options. A bad stream or a
// write error is raised in the context '$writeq'/2, argument 1.
int prolog_write(lv_worker* w);
// $display_nonvar(+Stream, +Term): the same without options; errors in the
// context '$write'/2, argument 1.
int prolog_display_nonvar(lv_worker* w);
// $term_heap_offset(+Term, ?Offset): twice the word offset of the
// dereferenced Term from the heap base; fails for a list Offset.
int prolog_term_heap_offset(lv_worker* w);
// $var_name_table(+Vars, -Table): the names the writer gives the variables of
// the list, all taken at one time, so that a collection during a write
// cannot give two variables one name: t(Var, Number, Smaller, Greater), a
// tree ordered by the standard order of the variables (which a collection
// keeps), t for none; Number is what the variable is written by ("_" then
// the number). Fails for a list of anything but unbound variables.
int prolog_var_name_table(lv_worker* w);
// The number a variable table ($var_name_table/2) gives the variable (a
// dereferenced reference word), or -1 when the table has no number for it.
int64_t lv_var_table_number(lv_term table, lv_term var);
// $write_var(+Stream, +Term, +Options): a variable by the number the
// options' table (argument 7, when bound) gives it, otherwise Term as
// $write/3 writes it; errors as $write/3 raises them.
int prolog_write_var(lv_worker* w);
// $atom_spacing(+Atom, +Quoted, -First, -Last): the classes of the first
// and last characters of Atom as the writer writes it, quoted when Quoted is
// true, that decide the spacing around it: alnum, digit, symbol, punct,
// quote, or none for the empty atom written plain. Quoted, an atom the atom
// table's writing class quotes, or that is not ASCII while the
// quoted_charset flag is portable, is quote at both ends; otherwise the
// writing class gives both (a word alnum, symbol characters symbol, a solo
// atom punct). Plain, an atom that would need quotes takes each end's class
// from that character alone: a letter, digit or _ continues a word (alnum,
// or digit for 0-9), any other character is punct unless its own class is
// a word, symbol or solo one. Fails when Atom is no atom.
int prolog_atom_spacing(lv_worker* w);
// $wr_atom(+Stream, +Atom, +Options, +Last0, -Last): Atom as the writer's
// layout writes a name: a blank first when it would otherwise read back as
// one token with the token before it, of class Last0 (as '$glue'/2 of the
// writer says), then the atom as $write/3 writes it; Last is the class of
// its last character ($atom_spacing/4, quoted as Options' argument 1 says).
// A write error is raised as $display_nonvar/2 (the blank) or $write/3 (the
// atom) raises it. Fails when Atom is no atom or Options no compound term.
int prolog_wr_atom(lv_worker* w);
// $format_print_integer_or_fail(+Letter, +Number, +N, +Stream): the text of
// the d, D, r or R directive. Fails when N is no small integer or above
// 99999, for another letter or a Number that is no number, and when Stream
// is no output stream; a write error is raised (argument 4).
int prolog_format_print_integer_or_fail(lv_worker* w);
// $format_print_float(+Letter, +Number, +Precision, +Stream): the float text
// of the letter for an integer or a float. Fails when Precision is no small
// integer in -99999..99999, Letter no code, Number no number or Stream no
// output stream; a write error is raised (argument 4).
int prolog_format_print_float(lv_worker* w);
// $format_printf_float(+Letter, +Number, +Precision, +Stream): the same for
// format/2's e, f and g directives, written as C's printf writes them. Fails
// as $format_print_float does.
int prolog_format_printf_float(lv_worker* w);
