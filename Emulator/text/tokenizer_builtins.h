// The reader's built-ins over the tokenizer and the conversion table.
#pragma once

#include "core/worker.h"

// $read_token(+Char, +State, -Token, -Next, -Status, -Line) on the current
// input. A read error of the stream is raised as the stream's error.
int prolog_read_token(lv_worker* w);
// $read_token(+Char, +State, -Token, -Next, -Status, -Line, -Column): the
// same with the column of the token's first character (from 1), which
// syntax errors show.
int prolog_read_token_at(lv_worker* w);
// $read_tokens(+Char, -Toks, -Cols, -Occs, -Fault): the tokens of one
// clause from the current input, with their columns, the named variable
// occurrences and the first lexical fault, or the text read so far when an
// interrupt ended the read (see the definition).
int prolog_read_tokens(lv_worker* w);
// $read_tokens_parsed(+Char, +Parse, -Res, -Toks, -Cols, -Occs, -Fault):
// the same read, with the clause parsed natively when it can be, Res then
// term(Term, Tree, Dict), else tokens (see the definition).
int prolog_read_tokens_parsed(lv_worker* w);
// $read_excerpt(+N, -Back, -Column, -Before, -After): the text around token
// N of the last clause $read_tokens read, as written (see the definition).
int prolog_read_excerpt(lv_worker* w);
// $add_char_conversion(+In, +Out): code points 0..0x7fffffff; fails on
// anything else and when a new pair finds the table full.
int prolog_add_char_conversion(lv_worker* w);

// The char-conversion flag := on, and an empty conversion table.
void lv_reset_reader_flags();
// Frees the text, offsets and records kept of the last clause read, and
// forgets its stream: at shutdown, before the memory they live in goes.
void lv_release_clause_text();
