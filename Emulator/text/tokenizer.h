// The tokenizer behind the Prolog reader: one token at a time from a text
// stream, with the status word, the next character and the token's line.
#pragma once

#include <cstdint>

#include "core/term.h"
#include "core/worker.h"

struct lv_stream;

// Statuses besides 0 and 1 (1: a "(" right after the token opens an
// argument list).
constexpr int32_t LV_TOKEN_END_OF_FILE = -1;
constexpr int32_t LV_TOKEN_END_IN_LINE_COMMENT = -2;
constexpr int32_t LV_TOKEN_UNDEFINED_ESCAPE = -11;
constexpr int32_t LV_TOKEN_BAD_ESCAPE_DIGIT = -12;
constexpr int32_t LV_TOKEN_ESCAPE_OVERFLOW = -13;
constexpr int32_t LV_TOKEN_LAYOUT_IN_QUOTES = -14;
constexpr int32_t LV_TOKEN_END_IN_QUOTES = -15;
constexpr int32_t LV_TOKEN_END_IN_BLOCK_COMMENT = -17;
constexpr int32_t LV_TOKEN_BAD_NUMBER = -21;
constexpr int32_t LV_TOKEN_FLOAT_RANGE = -22;
constexpr int32_t LV_TOKEN_UNASSIGNED_CODE = -24;
constexpr int32_t LV_TOKEN_ILLEGAL = -25;
constexpr int32_t LV_TOKEN_BACK_QUOTED = -26;
constexpr int32_t LV_TOKEN_INTEGER_TOO_LARGE = -27;
constexpr int32_t LV_TOKEN_INVALID_BYTES = -30;  // bytes that make no character of the stream's encoding
constexpr int32_t LV_TOKEN_EXPONENT_SIGN_UPPER = -32;  // "E" and a sign without a digit
constexpr int32_t LV_TOKEN_EXPONENT_SIGN_LOWER = -64;  // "e" and a sign without a digit
constexpr int32_t LV_TOKEN_RADIX_PREFIX = -128;        // number(0) of 0', 0b, 0o, 0x

// States of the next call: the statuses 0, 1 and the prefix state.
constexpr int32_t LV_TOKEN_STATE_PREFIX = 2;

// The kind of a token given bare (lv_token_words::bare): its value alone,
// with no wrapper around it.
constexpr int32_t LV_TOKEN_WRAPPED = 0;
constexpr int32_t LV_TOKEN_BARE_NAME = 1;    // atom(Name)'s Name
constexpr int32_t LV_TOKEN_BARE_NUMBER = 2;  // number(N)'s N
constexpr int32_t LV_TOKEN_BARE_STRING = 3;  // string(List)'s List

struct lv_token {
  lv_term token;
  int32_t bare;     // LV_TOKEN_WRAPPED, or the kind of a token given bare
  int32_t next;     // the character after the token as read, -1 at end of file
  int32_t status;
  int64_t line;     // the line of the token's first character; 0 when unknown
  int64_t column;   // its column, from 1; 0 when unknown
  int64_t error;    // a negative lvio code when reading failed, else 0
  uint64_t offset;  // the index of its first character in the source's codes
};

// The text a clause is read from, as written (before character
// conversion): every code the tokenizer takes is added, for the excerpt of
// a syntax error and to read the clause again after an interrupted read.
// Codes held past those taken (the text of an interrupted read) are taken
// again before the stream's; the places of their tokens are counted here,
// from the counts after the first of them. When the owner starts the
// source with the counts of a plain text stream (not a terminal's, whose
// counts are shared), it sets counted and the codes taken from the stream
// are counted here too, so that a token's place needs no call to the
// stream; a code the stream may count otherwise (bytes of no character)
// clears counted, and the places are asked of the stream from then on.
// Plain data: the owner frees the block.
struct lv_clause_source {
  int32_t* codes;    // a block of the memory manager, or null
  uint64_t size;     // codes the block holds
  uint64_t used;     // codes held
  uint64_t taken;    // codes taken; below used while codes are taken again
  bool again;        // the last code taken was one taken again
  bool counted;      // lines and position follow the codes from the stream too
  int64_t lines;     // the stream's line count and line position after it
  int64_t position;
};

// Adds a code to the source (growing its block).
void lv_clause_source_add(lv_clause_source* source, int32_t code);
// Doubles a block of the memory manager of *size items of item bytes each
// (256 items at first, from a null block); the fatal memory error when it
// cannot grow.
void* lv_text_block_grow(void* block, uint64_t* size, size_t item);
void lv_clause_source_free(lv_clause_source* source);

// The atoms the tokenizer builds tokens of (the wrappers' names, the
// punctuation), each looked up at its first use: a caller reading many
// tokens hands the same table, all 0 at first, to each read. With
// name_atoms a variable token carries its name as an atom,
// var(Hash, Name, Var), rather than as its codes. With bare the name, number
// and string tokens are given as their values, the kind in lv_token::bare,
// where they are built as atom(Name), number(N) and string(List) on the
// heap.
constexpr unsigned LV_TOKEN_WORD_COUNT = 17;
struct lv_token_words {
  lv_term word[LV_TOKEN_WORD_COUNT];
  bool name_atoms;
  bool bare;
};

// Reads one token from a text input stream. c is the first unread
// character (already taken from the stream, -1 at end of file), state 0, 1
// or 2, prompt an atom to store in the prompt word once a character other
// than layout is seen (0: none). Heap room is made keeping X0..X(live-1).
// On a read error the token read so far is given with the error code. With
// a source, c is its last code taken, and the characters come from it
// while it holds codes not taken yet. With words, the atoms are taken from
// and kept in that table.
void lv_read_token(lv_worker* w, lv_stream* s, int32_t c, int32_t state, lv_term prompt, unsigned live,
                   lv_token* out, lv_clause_source* source = nullptr, lv_token_words* words = nullptr);

// The variable-name hash of the tokenizer, one code point at a time.
inline uint32_t lv_var_name_hash_step(uint32_t h, int32_t c) {
  h = (h << 4) + static_cast<uint32_t>(c);
  uint32_t g = h & 0xf0000000u;
  if (g != 0) h ^= g ^ (g >> 28);
  return h;
}
