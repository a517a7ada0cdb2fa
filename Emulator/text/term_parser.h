// The native operator-precedence parser over a clause's tokens.
#pragma once

#include "core/worker.h"
#include "text/token_terms.h"

// $parse_tokens(+Toks, -Term, -Tree): the term of the tokens of a clause
// ($read_tokens/5's list, named variables already unified) and the lines
// of its parts, as the reader's '$parse'/2 gives them for a clause it
// reads without fault. Fails for a clause with a fault, and for the rare
// clauses it leaves to '$parse'/2 (a compound term of more than 255
// arguments, a - before an integer beyond 64 bits, terms nested very
// deeply): the reader then parses with '$parse'/2, which reports the
// fault. Operators come from the native copy of the table (op_table.h).
int prolog_parse_tokens(lv_worker* w);

// The parse of a clause's n token records (the last one end or eof) whose
// terms are the list in X[vals] (named variables not yet unified: each
// name stands for the variable of its first occurrence). On success out
// holds term(Term, Tree, Dict) with Dict as $dict_build/2 gives it and
// Tree none unless lines; false where $parse_tokens/3 would fail. Makes
// room keeping X0..X(live-1).
bool lv_parse_token_records(lv_worker* w, const lv_token_record* records, uint64_t n, int vals, bool lines,
                            unsigned live, lv_term* out);
