// Single compound terms and list cells laid out at H; the caller has made room.
#pragma once

#include <initializer_list>

#include "core/worker.h"

// name(args...), its cells at H.
inline lv_term lv_push_struct(lv_worker* w, lv_term name, std::initializer_list<lv_term> args) {
  lv_term* c = w->H;
  c[0] = lv_make_functor(name, static_cast<unsigned>(args.size()));
  unsigned i = 1;
  for (lv_term a : args) c[i++] = a;
  w->H = c + i;
  return lv_make_struct(c);
}

// [head|tail], its cell at H.
inline lv_term lv_push_cons(lv_worker* w, lv_term head, lv_term tail) {
  lv_term* c = w->H;
  c[0] = head;
  c[1] = tail;
  w->H = c + 2;
  return lv_make_list(c);
}
