// The FlatZinc tokenizer: one token at a time from a Prolog input stream,
// with one character of lookahead handed back to the caller.
#pragma once

#include <cstdint>

#include "kernel/runtime.h"
#include "kernel/terms.h"

// The runtime's predefined atoms that the reader builds and the front end's
// checks compare with: fixed words, never looked up by their text.
constexpr lv_term FZN_ATOM_CONSTRAINT = fd_predefined_atom(31);
constexpr lv_term FZN_ATOM_SOLVE = fd_predefined_atom(32);
constexpr lv_term FZN_ATOM_PAR = fd_predefined_atom(33);
constexpr lv_term FZN_ATOM_PARARRAY = fd_predefined_atom(35);
constexpr lv_term FZN_ATOM_VARARRAY = fd_predefined_atom(36);
constexpr lv_term FZN_ATOM_SET = fd_predefined_atom(38);
constexpr lv_term FZN_ATOM_RANGE = fd_predefined_atom(39);
constexpr lv_term FZN_ATOM_DECL = fd_predefined_atom(40);
constexpr lv_term FZN_ATOM_SUBSCRIPT = fd_predefined_atom(42);  // _subscript
constexpr lv_term FZN_ATOM_SEQ_SEARCH = fd_predefined_atom(43);
constexpr lv_term FZN_ATOM_TRUE = fd_predefined_atom(67);
constexpr lv_term FZN_ATOM_VAR = fd_predefined_atom(89);
constexpr lv_term FZN_ATOM_FLOAT = fd_predefined_atom(257);
constexpr lv_term FZN_ATOM_LIST = fd_predefined_atom(267);

enum fzn_token_code : int {
  FZN_IDENT = 1,
  FZN_INT = 2,
  FZN_FLOAT = 3,
  FZN_SEMI = 4,
  FZN_COMMA = 5,
  FZN_EQUAL = 6,
  FZN_LPAREN = 7,
  FZN_RPAREN = 8,
  FZN_LBRACE = 9,
  FZN_RBRACE = 10,
  FZN_LBRACKET = 11,
  FZN_RBRACKET = 12,
  FZN_COLONCOLON = 13,
  FZN_COLON = 14,
  FZN_DOTDOT = 15,
  FZN_ERROR = 16,
  FZN_EOF = 17,
  FZN_STRING = 18,
};

// No character pending in the lookahead.
constexpr int64_t FZN_NO_LOOKAHEAD = -2;

// Why the last FZN_ERROR token was one.
enum fzn_lexical_error : int {
  FZN_ERR_NONE = 0,
  FZN_ERR_INTEGER = 1,       // an integer beyond the small integers; its digits in text
  FZN_ERR_LONG_TEXT = 2,     // a name or string longer than the reader takes
  FZN_ERR_CHARACTER = 3,     // a character no token begins with; in error_char
  FZN_ERR_UNTERMINATED = 4,  // a quoted item or string running to the end of the file
  FZN_ERR_READ = 5,          // the stream could not be read
  FZN_ERR_TEXT = 6,          // a code point no atom can hold
};

// The tokenizer's state over one stream. The text buffer comes from the
// solver allocator and is freed by fzn_lexer_end on every way out (engine
// paths may be unwound, so nothing here has a destructor).
struct fzn_lexer {
  const lv_foreign_env* env;
  lv_stream* stream;
  int64_t lookahead;  // a character code, FZN_NO_LOOKAHEAD, or -1 at end
  char* text;         // the identifier's or string's text, NUL-terminated
  int64_t length;
  int64_t capacity;
  int64_t integer;    // the value of an integer token
  int64_t sign_only;  // '+' or '-' when that integer was a sign without digits (0), else 0
  int error;          // fzn_lexical_error of the last FZN_ERROR
  int64_t error_char;
};

void fzn_lexer_begin(fzn_lexer* lx, const lv_foreign_env* env, lv_stream* stream, int64_t lookahead);
void fzn_lexer_end(fzn_lexer* lx);
// Reads the next token: its code; an identifier's or string's text is in
// lx->text, an integer's value in lx->integer. A sign without digits reads
// as the integer 0, with the sign in lx->sign_only. Integers beyond the small
// integers, text that no atom can hold and read errors give FZN_ERROR,
// with the reason in lx->error.
int fzn_next_token(fzn_lexer* lx);
