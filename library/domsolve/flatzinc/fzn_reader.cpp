// fzn_read_token/5 and fzn_read_item/3: the FlatZinc tokenizer and the
// recursive-descent parser that turns one item into a term. Terms are made
// through the C interface's term references; lists are built from the
// back once their elements are read, and the element references are given
// back at once, so a long array costs no lasting references. Nesting is
// bounded, so hostile input cannot exhaust the C stack.
#include <cstring>

#include "flatzinc/fzn_lexer.h"
#include "kernel/engine.h"
#include "kernel/fd_assert.h"
#include "kernel/foreign_predicates.h"
#include "kernel/memory.h"
#include "kernel/state_terms.h"
#include "kernel/terms.h"

namespace {

// Deepest nesting of expressions and annotations accepted; real models use
// four or five levels.
constexpr int MAX_DEPTH = 64;
// Most arguments of one call or annotation.
constexpr int64_t MAX_ARITY = 255;

// The stream being read: the caller's current input (fzn_read_item's and
// fzn_read_token's Stream argument names it for the Prolog side, which
// makes it current input first).
lv_stream* input_stream(const lv_foreign_env* env) { return LV_API(env->c_interface, LV_get_curin)(); }

struct parser {
  const lv_foreign_env* env;
  fzn_lexer lx;
  int tok;
  int64_t integer;
  int depth;
  const char* limit;  // the reader's limit an item went past, or null
};

lv_term atom_of(const parser* p, const char* text) { return fd_rt::atom(p->env, text); }

// A sign without digits, which the tokenizer reads as 0, is no integer in
// an item: it is refused as the character it is.
void advance(parser* p) {
  p->tok = fzn_next_token(&p->lx);
  p->integer = p->lx.integer;
  if (p->tok == FZN_INT && p->lx.sign_only != 0) {
    p->tok = FZN_ERROR;
    p->lx.error = FZN_ERR_CHARACTER;
    p->lx.error_char = p->lx.sign_only;
  }
}

bool is_word(const parser* p, const char* word) {
  return p->tok == FZN_IDENT && std::strcmp(p->lx.text, word) == 0;
}

lv_term_ref new_ref(const parser* p) { return fd_rt::new_term_ref(p->env); }

lv_term& slot(const parser* p, lv_term_ref t) { return fd_termref(p->env, t); }

// The terms are built on the heap here rather than through the C
// interface's checked calls: what goes into them is the reader's own
// atoms, small integers and terms, never a variable, so each word is
// copied as it is.

// n heap cells, made room for first (which may collect the heap: the
// references are roots, and their words are read after).
lv_term* heap_cells(const parser* p, int64_t n) {
  fd_heap_room(p->env, n + FD_HEAP_RESERVE_CELLS, 0);
  fd_engine* w = fd_engine_of(p->env);
  lv_term* h = w->H;
  w->H = h + n;
  return h;
}

// The current identifier or string as an atom in t; false when no atom can
// hold its text.
bool put_text_atom(const parser* p, lv_term_ref t) {
  lv_term a = atom_of(p, p->lx.text);
  if (a == 0) return false;
  slot(p, t) = a;
  return true;
}

bool put_atom(const parser* p, lv_term_ref t, lv_term a) {
  slot(p, t) = a;
  return true;
}

bool put_term(const parser* p, lv_term_ref t, lv_term_ref source) {
  slot(p, t) = slot(p, source);
  return true;
}

// The lexer gives only small integers.
bool put_integer(const parser* p, lv_term_ref t, int64_t v) {
  LV_ASSERT(fd_fits_small(v));
  slot(p, t) = fd_make_small(v);
  return true;
}

// t := name(args...), arity at least 1; false for no name.
bool put_functor(const parser* p, lv_term_ref t, lv_term name, int64_t arity, const lv_term_ref* args) {
  LV_ASSERT(arity >= 1 && arity <= MAX_ARITY);
  if (name == 0) return false;
  lv_term* h = heap_cells(p, arity + 1);
  h[0] = fd_functor(name, static_cast<unsigned>(arity));
  for (int64_t i = 0; i < arity; i++) h[i + 1] = slot(p, args[i]);
  slot(p, t) = fd_make_struct(h);
  return true;
}

// t := the list of the count references from first on, which are then
// given back.
bool put_list(const parser* p, lv_term_ref t, lv_term_ref first, int64_t count) {
  if (count == 0) return put_atom(p, t, FD_NIL);
  lv_term* h = heap_cells(p, 2 * count);
  for (int64_t i = 0; i < count; i++) {
    h[2 * i] = slot(p, static_cast<lv_term_ref>(first + i));
    h[2 * i + 1] = fd_make_list(h + 2 * i + 2);
  }
  h[2 * count - 1] = FD_NIL;
  slot(p, t) = fd_make_list(h);
  fd_rt::reset_term_refs(p->env, first);
  return true;
}

bool expression(parser* p, lv_term_ref out);

// Integer {, Integer} } after the opening brace: t := {}(List).
bool set_literal(parser* p, lv_term_ref out) {
  advance(p);
  lv_term_ref list = new_ref(p);
  lv_term_ref first = 0;
  int64_t count = 0;
  if (p->tok != FZN_RBRACE) {
    for (;;) {
      if (p->tok != FZN_INT) return false;
      lv_term_ref r = new_ref(p);
      if (count++ == 0) first = r;
      if (!put_integer(p, r, p->integer)) return false;
      advance(p);
      if (p->tok == FZN_RBRACE) break;
      if (p->tok != FZN_COMMA) return false;
      advance(p);
    }
  }
  advance(p);
  if (!put_list(p, list, first, count)) return false;
  lv_term_ref args[1] = {list};
  return put_functor(p, out, FD_ATOM_BRACES, 1, args);
}

// Elements up to the closing token, separated by commas, after the opening
// one, each in a reference of its own: first, first + 1, ... (each
// expression gives back the references it took).
bool elements(parser* p, int close, lv_term_ref* first, int64_t* count_out) {
  advance(p);
  int64_t count = 0;
  if (p->tok != close) {
    for (;;) {
      if (count >= MAX_ARITY && close == FZN_RPAREN) {
        p->limit = "arguments";
        return false;
      }
      lv_term_ref r = new_ref(p);
      if (count++ == 0) *first = r;
      LV_ASSERT(r == *first + count - 1);
      if (!expression(p, r)) return false;
      if (p->tok == close) break;
      if (p->tok != FZN_COMMA) return false;
      advance(p);
    }
  }
  advance(p);
  *count_out = count;
  return true;
}

// The same as their list: out := it.
bool sequence(parser* p, lv_term_ref out, int close, int64_t* count_out) {
  lv_term_ref first = 0;
  return elements(p, close, &first, count_out) && put_list(p, out, first, *count_out);
}

// Name(Arguments) with the name's atom in name_ref and the current token
// the opening parenthesis. seq_search([A, ...]) becomes seq_search(List).
bool call_form(parser* p, lv_term_ref name_ref, lv_term_ref out) {
  lv_term name = fd_termref(p->env, name_ref);
  lv_term_ref first = 0;
  int64_t count = 0;
  if (!elements(p, FZN_RPAREN, &first, &count) || count == 0) return false;
  if (name == FD_ATOM_ARRAY1D || name == FD_ATOM_MUTABLE) return false;
  if (count == 1 && name == FZN_ATOM_SEQ_SEARCH) {
    // The array literal [List] gives its List.
    lv_term a = fd_deref(fd_termref(p->env, first));
    if (fd_is_list(a)) fd_termref(p->env, first) = fd_list_cells(a)[0];
  }
  lv_term_ref args[MAX_ARITY];
  for (int64_t i = 0; i < count; i++) args[i] = static_cast<lv_term_ref>(first + i);
  bool ok = put_functor(p, out, name, count, args);
  fd_rt::reset_term_refs(p->env, first);
  return ok;
}

bool expression_at_depth(parser* p, lv_term_ref out) {
  switch (p->tok) {
    case FZN_IDENT: {
      lv_term_ref name = new_ref(p);
      if (!put_text_atom(p, name)) return false;
      advance(p);
      if (p->tok == FZN_LPAREN) return call_form(p, name, out);
      if (p->tok != FZN_LBRACKET) return put_term(p, out, name);
      advance(p);
      lv_term_ref args[2] = {name, new_ref(p)};
      if (p->tok == FZN_INT) {
        if (!put_integer(p, args[1], p->integer)) return false;
      } else if (p->tok != FZN_IDENT || !put_text_atom(p, args[1])) {
        return false;
      }
      advance(p);
      if (p->tok != FZN_RBRACKET) return false;
      advance(p);
      return put_functor(p, out, FZN_ATOM_SUBSCRIPT, 2, args);
    }
    case FZN_INT: {
      int64_t lo = p->integer;
      advance(p);
      if (p->tok != FZN_DOTDOT) return put_integer(p, out, lo);
      advance(p);
      if (p->tok != FZN_INT) return false;
      lv_term_ref args[2] = {new_ref(p), new_ref(p)};
      if (!put_integer(p, args[0], lo) || !put_integer(p, args[1], p->integer)) return false;
      advance(p);
      return put_functor(p, out, FZN_ATOM_RANGE, 2, args);
    }
    case FZN_STRING:
      if (!put_text_atom(p, out)) return false;
      advance(p);
      return true;
    case FZN_FLOAT:
      // Floats are not solved here: a marker no identifier can be, for the
      // driver to refuse.
      advance(p);
      return fd_rt::put_atom(p->env, out, atom_of(p, "$float")) != 0;
    case FZN_LBRACE:
      return set_literal(p, out);
    case FZN_LBRACKET: {
      lv_term_ref list = new_ref(p);
      int64_t count = 0;
      if (!sequence(p, list, FZN_RBRACKET, &count)) return false;
      // [List]: the array literal.
      return put_list(p, out, list, 1);
    }
    default:
      return false;
  }
}

bool expression(parser* p, lv_term_ref out) {
  if (++p->depth > MAX_DEPTH) {
    p->limit = "nesting";
    return false;
  }
  lv_term_ref mark = new_ref(p);
  bool ok = expression_at_depth(p, out);
  fd_rt::reset_term_refs(p->env, mark);
  p->depth--;
  return ok;
}

// {:: Annotation}: out := their list.
bool annotations(parser* p, lv_term_ref out) {
  lv_term_ref first = 0;
  int64_t count = 0;
  bool at_start = true;
  while (p->tok == FZN_COLONCOLON) {
    advance(p);
    if (at_start && p->tok == FZN_COLONCOLON) advance(p);
    at_start = false;
    if (p->tok != FZN_IDENT) return false;
    lv_term_ref r = new_ref(p);
    if (count++ == 0) first = r;
    if (!expression(p, r)) return false;
  }
  return put_list(p, out, first, count);
}

// A type: an identifier, Integer..Integer, a set literal or a float range.
bool type(parser* p, lv_term_ref out) {
  if (p->tok == FZN_IDENT) {
    if (!put_text_atom(p, out)) return false;
    advance(p);
    return true;
  }
  if (p->tok == FZN_LBRACE) return set_literal(p, out);
  if (p->tok == FZN_FLOAT) {
    // A float range reads as the type float, for the driver to refuse.
    advance(p);
    if (p->tok == FZN_DOTDOT) {
      advance(p);
      if (p->tok != FZN_FLOAT && p->tok != FZN_INT) return false;
      advance(p);
    }
    return put_atom(p, out, FZN_ATOM_FLOAT);
  }
  if (p->tok != FZN_INT) return false;
  lv_term_ref args[2] = {new_ref(p), new_ref(p)};
  if (!put_integer(p, args[0], p->integer)) return false;
  advance(p);
  if (p->tok != FZN_DOTDOT) return false;
  advance(p);
  if (p->tok != FZN_INT || !put_integer(p, args[1], p->integer)) return false;
  advance(p);
  return put_functor(p, out, FZN_ATOM_RANGE, 2, args);
}

bool declaration(parser* p, lv_term_ref out) {
  lv_term_ref args[5] = {new_ref(p), new_ref(p), new_ref(p), new_ref(p), new_ref(p)};
  bool array = false;
  lv_term_ref bounds[2] = {new_ref(p), new_ref(p)};
  if (is_word(p, "array")) {
    array = true;
    advance(p);
    if (p->tok != FZN_LBRACKET) return false;
    advance(p);
    if (p->tok != FZN_INT || !put_integer(p, bounds[0], p->integer)) return false;
    advance(p);
    if (p->tok != FZN_DOTDOT) return false;
    advance(p);
    if (p->tok != FZN_INT || !put_integer(p, bounds[1], p->integer)) return false;
    advance(p);
    if (p->tok != FZN_RBRACKET) return false;
    advance(p);
    if (!is_word(p, "of")) return false;
    advance(p);
  }
  bool var = false;
  if (is_word(p, "var")) {
    var = true;
    advance(p);
  }
  bool set = false;
  if (is_word(p, "set")) {
    set = true;
    advance(p);
    if (!is_word(p, "of")) return false;
    advance(p);
  }
  if (!type(p, args[1])) return false;
  if (set) {
    lv_term_ref inner = new_ref(p);
    if (!put_term(p, inner, args[1])) return false;
    if (!put_functor(p, args[1], FZN_ATOM_SET, 1, &inner)) return false;
  }
  if (array) {
    if (!put_functor(p, args[0], var ? FZN_ATOM_VARARRAY : FZN_ATOM_PARARRAY, 2, bounds)) return false;
  } else {
    put_atom(p, args[0], var ? FZN_ATOM_VAR : FZN_ATOM_PAR);
  }
  if (p->tok != FZN_COLON) return false;
  advance(p);
  if (p->tok != FZN_IDENT || !put_text_atom(p, args[2])) return false;
  advance(p);
  if (!annotations(p, args[3])) return false;
  lv_term_ref init = new_ref(p);
  int64_t count = 0;
  if (p->tok == FZN_EQUAL) {
    advance(p);
    lv_term_ref value = new_ref(p);
    if (!expression(p, value)) return false;
    count = 1;
    init = value;
  }
  if (!put_list(p, args[4], init, count)) return false;
  return put_functor(p, out, FZN_ATOM_DECL, 5, args);
}

bool constraint(parser* p, lv_term_ref out) {
  advance(p);
  if (p->tok != FZN_IDENT) return false;
  lv_term_ref args[2] = {new_ref(p), new_ref(p)};
  if (!expression(p, args[0])) return false;
  if (!annotations(p, args[1])) return false;
  return put_functor(p, out, FZN_ATOM_CONSTRAINT, 2, args);
}

bool solve(parser* p, lv_term_ref out) {
  advance(p);
  lv_term_ref args[2] = {new_ref(p), new_ref(p)};
  if (!annotations(p, args[0])) return false;
  if (p->tok != FZN_IDENT) return false;
  lv_term_ref kind = new_ref(p);
  if (!put_text_atom(p, kind)) return false;
  advance(p);
  if (p->tok == FZN_SEMI || p->tok == FZN_EOF) {
    if (!put_term(p, args[1], kind)) return false;
  } else {
    lv_term_ref goal = new_ref(p);
    if (!expression(p, goal)) return false;
    lv_term name = fd_termref(p->env, kind);
    if (!put_functor(p, args[1], name, 1, &goal)) return false;
  }
  return put_functor(p, out, FZN_ATOM_SOLVE, 2, args);
}

// 1 when an item followed by ";" is in out, 0 when the item is complete
// but no ";" follows, -1 when the item is refused.
int parse_item(parser* p, lv_term_ref out) {
  advance(p);
  while (is_word(p, "predicate")) {
    while (p->tok != FZN_SEMI && p->tok != FZN_EOF && p->tok != FZN_ERROR) advance(p);
    if (p->tok == FZN_ERROR) return -1;
    if (p->tok == FZN_SEMI) advance(p);
  }
  if (p->tok == FZN_EOF) return put_integer(p, out, -1) ? 1 : -1;
  bool ok;
  if (is_word(p, "constraint"))
    ok = constraint(p, out);
  else if (is_word(p, "solve"))
    ok = solve(p, out);
  else
    ok = declaration(p, out);
  if (!ok) return -1;
  return p->tok == FZN_SEMI ? 1 : 0;
}

// The text of the token the parser stopped at.
const char* token_text(const parser* p) {
  static const char* const punctuation[] = {
      nullptr, nullptr, nullptr, "a float", ";", ",", "=", "(", ")", "{", "}", "[", "]", "::", ":", "..",
  };
  if (p->tok == FZN_EOF) return "the end of the file";
  if (p->tok > 0 && p->tok < static_cast<int>(sizeof punctuation / sizeof *punctuation) && punctuation[p->tok] != nullptr)
    return punctuation[p->tok];
  return nullptr;
}

// The reason for refusing the item, as a term: integer(Digits), long_text,
// character(Char), unterminated, read_error, bad_text, nesting, arguments,
// or syntax(Token) with the token the item could not go on with.
bool put_reason(parser* p, lv_term_ref out) {
  const lv_foreign_env* env = p->env;
  lv_term_ref arg = new_ref(p);
  switch (p->tok == FZN_ERROR ? p->lx.error : FZN_ERR_NONE) {
    case FZN_ERR_INTEGER:
      return put_text_atom(p, arg) && put_functor(p, out, atom_of(p, "integer"), 1, &arg);
    case FZN_ERR_LONG_TEXT:
      return fd_rt::put_atom(env, out, atom_of(p, "long_text")) != 0;
    case FZN_ERR_CHARACTER: {
      char text[8] = {0};
      int64_t c = p->lx.error_char;
      if (c > 0 && c < 128) {
        text[0] = static_cast<char>(c);
      } else if (c <= 0 || c > 0x10FFFF ||
                 LV_API(env->c_interface, LV_code_wci)(text, static_cast<int32_t>(c)) <= 0) {
        std::strcpy(text, "?");
      }
      return fd_rt::put_atom(env, arg, atom_of(p, text)) != 0 && put_functor(p, out, atom_of(p, "character"), 1, &arg);
    }
    case FZN_ERR_UNTERMINATED:
      return fd_rt::put_atom(env, out, atom_of(p, "unterminated")) != 0;
    case FZN_ERR_READ:
      return fd_rt::put_atom(env, out, atom_of(p, "read_error")) != 0;
    case FZN_ERR_TEXT:
      return fd_rt::put_atom(env, out, atom_of(p, "bad_text")) != 0;
    default:
      break;
  }
  if (p->limit != nullptr) return fd_rt::put_atom(env, out, atom_of(p, p->limit)) != 0;
  bool ok;
  if (p->tok == FZN_INT)
    ok = put_integer(p, arg, p->integer);
  else if (p->tok == FZN_IDENT || p->tok == FZN_STRING)
    ok = put_text_atom(p, arg);
  else
    ok = fd_rt::put_atom(env, arg, atom_of(p, token_text(p) != nullptr ? token_text(p) : "?")) != 0;
  return ok && put_functor(p, out, atom_of(p, "syntax"), 1, &arg);
}

}  // namespace

int64_t fzn_read_token(lv_foreign_env* env, fd_w, fd_w lookahead, fd_t value, fd_w next_lookahead) {
  fzn_lexer lx;
  int64_t look = lookahead >= -1 ? lookahead : FZN_NO_LOOKAHEAD;
  fzn_lexer_begin(&lx, env, input_stream(env), look);
  int code = fzn_next_token(&lx);
  if (code == FZN_IDENT || code == FZN_STRING) {
    lv_term a = fd_rt::atom(env, lx.text);
    if (a == 0)
      code = FZN_ERROR;
    else
      fd_rt::put_atom(env, value, a);
  } else if (code == FZN_INT) {
    fd_rt::put_integer(env, value, lx.integer);
  }
  *reinterpret_cast<int64_t*>(next_lookahead) = lx.lookahead;
  fzn_lexer_end(&lx);
  return code;
}

// Ok: the line of the item read (1 or more), 0 for an item without its
// ";", -1 for a refused one (Item the reason, or unbound).
int64_t fzn_read_item(lv_foreign_env* env, fd_w, fd_t item) {
  parser p{};
  p.env = env;
  lv_stream* s = input_stream(env);
  fzn_lexer_begin(&p.lx, env, s, FZN_NO_LOOKAHEAD);
  lv_term_ref out = fd_rt::new_term_ref(env);
  int r = parse_item(&p, out);
  if (p.lx.lookahead >= 0) LV_API(env->c_interface, LV_unget_code)(s, p.lx.lookahead);
  if (r < 0) {
    // Refused: Item is the reason.
    bool ok = put_reason(&p, out);
    fzn_lexer_end(&p.lx);
    if (ok)
      LV_API(env->c_interface, LV_put_term)(item, out);
    else
      fd_rt::put_variable(env, item);
    return -1;
  }
  fzn_lexer_end(&p.lx);
  LV_API(env->c_interface, LV_put_term)(item, out);
  // An item read gives its line (the stream's line count after it, from
  // 1; 1 when the stream keeps no count), which the front end names in
  // its errors: one count here rather than a line_count/2 call per item.
  int64_t lines = 0;
  if (r == 1 && LV_API(env->c_interface, LV_get_stream_counts)(s, nullptr, &lines, nullptr, 0) >= 0 && lines >= 0)
    return lines + 1;
  return r;
}
