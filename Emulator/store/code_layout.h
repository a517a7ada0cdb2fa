// $code_layout and $code_items: the compiler's assembler layout of a clause
// and its item list, in C.
#pragma once

#include "core/term.h"

struct lv_worker;

// $code_layout(+Stream, -Words, -Size): Words and Size as lvc_peephole/2
// then lvc_layout/3 of boot/comp_asm.pl give them for the instruction
// stream Stream (the plain forms; consecutive UNIFY_VOID merged, the Q form
// taken where a 64-bit operand would fall off an 8-byte boundary, the
// positions of internal predicates resolved). Fails, having bound nothing,
// for a stream it does not lay out exactly as those do (an unknown
// instruction, operands that do not match, an internal predicate named but
// not laid out, an integer box of more than one limb): the Prolog layout
// then gives the result or the error.
int prolog_code_layout(lv_worker* w);

// $code_items(+Words, -Items): the item list of $make_bytecode_object for
// the words of a layout, as lvc_items/3 of boot/comp_asm.pl gives it. Fails
// for a word that is none of the layout's.
int prolog_code_items(lv_worker* w);

// Passes the item of $code_items of each word of a layout to Write, in
// order, until Write returns false; false then, or for a word that is none
// of the layout's, or for a list that does not end in []. Each item is made
// in a few cells of the walk's own, not on the heap: Write reads it at once
// and keeps nothing of it.
bool lv_code_word_items(lv_term words, bool (*write)(void* context, lv_term item), void* context);
