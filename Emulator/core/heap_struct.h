// Single compound terms and list cells laid out at H; the caller has made room.
#pragma once

#include <initializer_list>

#include "core/worker.h"

// functor(args...) laid at *h, which moves past it (for builders that
// fill a block of their own before handing it over as H).
inline lv_term lv_lay_struct(lv_term** h, lv_term functor, std::initializer_list<lv_term> args) {
  lv_term* c = *h;
  c[0] = functor;
  lv_term* p = c + 1;
  for (lv_term a : args) *p++ = a;
  *h = p;
  return lv_make_struct(c);
}

// [head|tail] laid at *h, which moves past it.
inline lv_term lv_lay_cons(lv_term** h, lv_term head, lv_term tail) {
  lv_term* c = *h;
  c[0] = head;
  c[1] = tail;
  *h = c + 2;
  return lv_make_list(c);
}

// name(args...), its cells at H.
inline lv_term lv_push_struct(lv_worker* w, lv_term name, std::initializer_list<lv_term> args) {
  return lv_lay_struct(&w->H, lv_make_functor(name, static_cast<unsigned>(args.size())), args);
}

// [head|tail], its cell at H.
inline lv_term lv_push_cons(lv_worker* w, lv_term head, lv_term tail) { return lv_lay_cons(&w->H, head, tail); }
