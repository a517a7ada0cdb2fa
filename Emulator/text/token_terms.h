// The terms of a clause's tokens as $read_tokens/5 gives them and the
// parser reads them: tk(Kind, Line, N), Kind name(A), num(X), str(S),
// var(V), p(Punct), illegal(T), end or eof.
#pragma once

#include "core/atoms.h"
#include "core/term.h"

// Their functors and atoms, looked up once per clause.
struct lv_token_terms {
  lv_term tk, name, num, str, var, p, illegal, end, eof;

  lv_token_terms() {
    auto a = [](const char* text) { return lv_atom_from_text(text, LV_ATOM_FIND_OR_CREATE); };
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
