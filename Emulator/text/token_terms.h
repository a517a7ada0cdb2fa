// The terms of a clause's tokens as $read_tokens/5 gives them and the
// parser reads them: tk(Kind, Line, N), Kind name(A), num(X), str(S),
// var(V), p(Punct), illegal(T), end or eof.
#pragma once

#include "core/kept_atoms.h"
#include "core/term.h"

// Their functors and atoms.
struct lv_token_terms {
  lv_term tk, name, num, str, var, p, illegal, end, eof;

  lv_token_terms() {
    auto a = lv_kept_atom;
    tk = lv_make_functor(a("tk"), 3);
    name = lv_make_functor(a("name"), 1);
    num = lv_make_functor(a("num"), 1);
    str = lv_make_functor(a("str"), 1);
    var = lv_make_functor(a("var"), 1);
    p = lv_make_functor(a("p"), 1);
    illegal = lv_make_functor(a("illegal"), 1);
    end = a("end");
    eof = a("eof");
  }
};

// A token of a clause as $read_tokens_parsed/7 keeps it natively, in the
// order read: its kind, the atom of a p token or a named variable's name
// (0 for others and for _), and its line and column. The terms of name,
// num, str, var and illegal tokens are kept apart, in order, in a list on
// the heap, which holds them across collections.
enum class lv_token_kind : uint8_t { name, num, str, var, p, illegal, end, eof };

struct lv_token_record {
  lv_token_kind kind;
  lv_term atom;
  int64_t line;
  int64_t column;
};

// Does a token of the kind have a term in the list?
inline bool lv_token_has_value(lv_token_kind k) {
  return k != lv_token_kind::p && k != lv_token_kind::end && k != lv_token_kind::eof;
}
