// The atom and number-text built-ins.
#include "text/atom_text_builtins.h"

#include <cstring>

#include "core/atoms.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/predefined_atoms.h"
#include "core/stack_limit.h"
#include "core/text_lists.h"
#include "core/unify.h"
#include "machine/bignum.h"
#include "text/number_format.h"
#include "text/number_parse.h"
#include "text/utf8.h"

namespace {

// Cores of the atom and number-text built-ins: each takes its arguments from the worker's X
// registers, returns nonzero for success and 0 for failure, and hands its results back by
// unification with cunify. Conversions between atoms, numbers and lists pass through a UTF-8 text
// in C memory, which is released before any result is unified. Lengths and positions are counted
// in characters at the interface but turned into byte pointers before text is compared or cut. A
// wrong argument makes a built-in fail; the one error raised here is the memory limit in
// prolog_atom_concat.
constexpr lv_term ATOM_CHARACTER_CODE = lv_predefined_atom(64);
// The largest 32-bit signed value, so that a code that passes this bound can be cast to int32_t in
// prolog_char_code.
constexpr int64_t MAX_CODE = 0x7fffffff;
// The last Unicode code point; it bounds the elements in prolog_text_list_valid, while
// prolog_char_code uses the wider MAX_CODE.
constexpr int64_t MAX_CHARACTER_CODE = 0x10FFFF;

// The list kind of a Kind argument: codes for character_code, characters for
// any other atom; false for a term that is no atom.
bool list_kind(lv_term kind, int* mode) {
  kind = lv_deref(kind);
  if (!lv_is_atom(kind)) return false;
  *mode = kind == ATOM_CHARACTER_CODE ? LV_TEXT_CODES : LV_TEXT_CHARS;
  return true;
}

}  // namespace

// Code lists are first tried in a stack buffer, which spares a text block for short ones;
// character lists and whatever that attempt cannot finish go through lv_term_to_text.
lv_term lv_atom_of_text_list(lv_term list, int mode) {
  if (mode == LV_TEXT_CODES) {
    char small[256];
    size_t n = 0;
    // One byte is held back for the NUL that is stored after the text.
    lv_term rest = lv_code_list_to_text(list, sizeof small - 1, &n, small);
    // The rest is [] only when the whole list went into the buffer; a list that is too long or has
    // an unbound tail leaves another rest and takes the general path.
    if (rest != 0 && lv_deref(rest) == LV_ATOM_NIL) {
      small[n] = '\0';
      return lv_atom_from_text(small, LV_ATOM_FIND_OR_CREATE);
    }
  }
  char* text = nullptr;
  if (lv_term_to_text(list, mode, &text) != 1) return 0;
  lv_term atom = lv_atom_from_text(text, LV_ATOM_FIND_OR_CREATE);
  lv_text_free(text);
  return atom;
}

namespace {

// Atom (X0) and List (X1): the list of Atom's text, or Atom from the list.
int atom_list(lv_worker* w, int mode, unsigned live) {
  // A bound atom decides the direction: its text becomes a list that is unified with X1, which may
  // itself be partial or complete. Only an unbound X0 makes the list the input. The live count is
  // the number of argument registers in use, 2 or 3 for the two callers.
  lv_term atom = lv_deref(w->X[0]);
  if (lv_is_atom(atom)) {
    lv_term list = lv_text_to_code_list(w, lv_atom_length(atom), lv_atom_text(atom), LV_ATOM_NIL, mode, 0, live);
    return list != 0 && cunify(w, w->X[1], list);
  }
  if (!lv_is_ref(atom)) return 0;
  atom = lv_atom_of_text_list(w->X[1], mode);
  return atom != 0 && cunify(w, w->X[0], atom);
}

// A non-negative small integer or unbound: 1 with the value, 0 unbound,
// -1 otherwise.
int count_arg(lv_term t, int64_t* value) {
  t = lv_deref(t);
  if (lv_is_ref(t)) return 0;
  // Boxed integers are refused along with negative ones, so callers can compute with the value in
  // plain int64_t.
  if (!lv_is_small(t) || lv_small_value(t) < 0) return -1;
  *value = lv_small_value(t);
  return 1;
}

bool bind_count(lv_worker* w, lv_term arg, int64_t value) { return cunify(w, arg, lv_make_small(value)) != 0; }

}  // namespace

int prolog_atom_codes(lv_worker* w) { return atom_list(w, LV_TEXT_CODES, 2); }

int prolog_atom_elems(lv_worker* w) {
  int mode = 0;
  if (!list_kind(w->X[2], &mode)) return 0;
  return atom_list(w, mode, 3);
}

// The list has priority: when it is complete, Number is only unified with the parsed value, so the
// list "007" matches the number 7. Number is turned into text only for a partial list.
int prolog_number_elems(lv_worker* w) {
  int mode = 0;
  if (!list_kind(w->X[2], &mode)) return 0;
  char* text = nullptr;
  int complete = lv_term_to_text(w->X[1], mode, &text);
  if (complete == 1) {
    int error = 0;
    lv_term number = lv_parse_number(w, text, 10, 0, 0, 3, 0, &error);
    lv_text_free(text);
    return number != 0 && cunify(w, w->X[0], number);
  }
  // A result other than 0 or 1 means that the list can never become a text, so the call fails even
  // when Number is bound.
  if (complete != 0 || !lv_is_number(lv_deref(w->X[0]))) return 0;
  lv_term number = lv_deref(w->X[0]);
  // A small integer is formatted on the stack; other numbers need a text block, released with
  // LV_free once the list is built.
  if (lv_is_small(number)) {
    char small[LV_INT_TEXT_SIZE];
    size_t n = lv_int_to_text(lv_small_value(number), 10, small);
    lv_term list = lv_text_to_code_list(w, n, small, LV_ATOM_NIL, mode, 0, 3);
    return list != 0 && cunify(w, w->X[1], list);
  }
  text = lv_number_to_text(w->X[0], 10, LV_DEFAULT_FLOAT_LETTER, LV_DEFAULT_FLOAT_PRECISION, 0);
  lv_term list = lv_text_to_code_list(w, std::strlen(text), text, LV_ATOM_NIL, mode, 0, 3);
  LV_free(text);
  return list != 0 && cunify(w, w->X[1], list);
}

// Bad text is reported through Status and not by failure; the call itself fails only when Kind is
// no atom or a result does not unify.
int prolog_number_from_elems(lv_worker* w) {
  int mode = 0;
  if (!list_kind(w->X[3], &mode)) return 0;
  char* text = nullptr;
  if (lv_term_to_text(w->X[0], mode, &text) != 1) return cunify(w, w->X[2], lv_make_small(-3));
  int error = 0;
  lv_term number = lv_parse_number(w, text, 10, 0, 0, 4, 0, &error);
  lv_text_free(text);
  if (number != 0) return cunify(w, w->X[1], number) && cunify(w, w->X[2], lv_make_small(1));
  int64_t status = error == LV_NUMBER_OUT_OF_RANGE ? -1 : error == LV_NUMBER_TOO_LARGE ? -4 : -2;
  return cunify(w, w->X[2], lv_make_small(status));
}

int prolog_text_list_valid(lv_worker* w) {
  int mode = 0;
  if (!list_kind(w->X[1], &mode)) return 0;
  lv_term tail;
  // Checking the end first lets the loop stop at the first term that is no list cell and still
  // have seen each element. The empty list is valid.
  if (lv_list_length_tail(w->X[0], &tail) < 0 || tail != LV_ATOM_NIL) return 0;
  for (lv_term t = lv_deref(w->X[0]); lv_is_list(t); t = lv_deref(lv_list_cells(t)[1])) {
    lv_term e = lv_deref(lv_list_cells(t)[0]);
    if (mode == LV_TEXT_CHARS) {
      if (!lv_is_atom(e) || lv_atom_code(e) < 0) return 0;
    } else if (!lv_is_small(e) || lv_small_value(e) < 0 || lv_small_value(e) > MAX_CHARACTER_CODE) {
      return 0;
    }
  }
  return 1;
}

int prolog_atom_length(lv_worker* w) {
  lv_term atom = lv_deref(w->X[0]);
  lv_term length = lv_deref(w->X[1]);
  if (!lv_is_atom(atom)) return 0;
  // Length is only checked for its type and not compared: for the atom abc and Length 5 the call
  // succeeds with Result 3, and the comparison is left to the caller.
  bool length_ok = lv_is_ref(length) || (lv_is_small(length) && lv_small_value(length) >= 0) ||
                   (lv_is_integer_box(length) && lv_bignum_fits_uint64(lv_struct_cells(length)));
  if (!length_ok) return 0;
  const char* text = lv_atom_text(atom);
  return bind_count(w, w->X[2], static_cast<int64_t>(lv_utf8_count(text, text + lv_atom_length(atom))));
}

int prolog_atom_concat(lv_worker* w) {
  lv_term a = lv_deref(w->X[0]);
  lv_term b = lv_deref(w->X[1]);
  lv_term c = lv_deref(w->X[2]);
  if (lv_is_atom(a) && lv_is_atom(b)) {
    uint64_t na = lv_atom_length(a);
    uint64_t nb = lv_atom_length(b);
    if (lv_is_atom(c)) {
      const char* tc = lv_atom_text(c);
      // The lengths are compared first, so neither memcmp reads past the end of C's text.
      return lv_atom_length(c) == na + nb && std::memcmp(tc, lv_atom_text(a), na) == 0 &&
             std::memcmp(tc + na, lv_atom_text(b), nb) == 0;
    }
    if (!lv_is_ref(c)) return 0;
    // The joined text and its atom count toward the memory limit.
    if (!lv_memory_limit_allows(w, 2 * (na + nb + 1))) {
      lv_set_memory_limit_error();
      return lv_raise_builtin_error(w, LV_ATOM_PROLOG, lv_atom_from_text("atom_concat", LV_ATOM_FIND_OR_CREATE), 3, 0);
    }
    uint32_t flags = lv_mem_flags(LV_CAT_MISC);
    char* text = static_cast<char*>(lv_mem_alloc(na + nb + 1, flags));
    std::memcpy(text, lv_atom_text(a), na);
    // The extra byte copies the NUL of B's text, which lv_atom_from_text needs because it is given
    // no length.
    std::memcpy(text + na, lv_atom_text(b), nb + 1);
    lv_term atom = lv_atom_from_text(text, LV_ATOM_FIND_OR_CREATE);
    // The block is given back with the same size and flags it was allocated with.
    lv_mem_free(text, na + nb + 1, flags);
    return atom != 0 && cunify(w, c, atom);
  }
  if (!lv_is_atom(c)) return 0;
  const char* tc = lv_atom_text(c);
  uint64_t nc = lv_atom_length(c);
  if (lv_is_ref(a) && lv_is_atom(b)) {
    uint64_t nb = lv_atom_length(b);
    // The length test must come first: nc - nb is unsigned and would wrap for a longer B. With C
    // foobar and B bar, the last 3 bytes match and A becomes foo.
    if (nb > nc || std::memcmp(tc + nc - nb, lv_atom_text(b), nb) != 0) return 0;
    lv_term prefix = lv_atom_from_bytes(tc, nc - nb);
    return prefix != 0 && cunify(w, a, prefix);
  }
  if (lv_is_atom(a) && lv_is_ref(b)) {
    uint64_t na = lv_atom_length(a);
    if (na > nc || std::memcmp(tc, lv_atom_text(a), na) != 0) return 0;
    lv_term rest = lv_atom_from_bytes(tc + na, nc - na);
    return rest != 0 && cunify(w, b, rest);
  }
  return 0;
}

int prolog_atom_split(lv_worker* w) {
  lv_term atom = lv_deref(w->X[0]);
  lv_term at = lv_deref(w->X[1]);
  if (!lv_is_atom(atom) || !lv_is_small(at) || lv_small_value(at) < 0) return 0;
  const char* text = lv_atom_text(atom);
  const char* end = text + lv_atom_length(atom);
  // N counts characters while the split is a byte position: for N = 2 in a text that starts with a
  // one-byte and a two-byte character, Before gets 3 bytes.
  const char* split = lv_utf8_skip(text, end, static_cast<uint64_t>(lv_small_value(at)));
  if (split == nullptr) return 0;
  lv_term before = lv_atom_from_bytes(text, static_cast<uint64_t>(split - text));
  if (before == 0 || !cunify(w, w->X[2], before)) return 0;
  lv_term after = lv_atom_from_bytes(split, static_cast<uint64_t>(end - split));
  return after != 0 && cunify(w, w->X[3], after);
}

int prolog_sub_atom_settled(lv_worker* w) {
  if (!lv_is_atom(lv_deref(w->X[0]))) return 0;
  lv_term sub = lv_deref(w->X[4]);
  if (!lv_is_ref(sub) && !lv_is_atom(sub)) return 0;
  int unknown = 0;
  for (int i = 0; i < 3; i++) {
    int64_t value = 0;
    int known = count_arg(w->X[1 + i], &value);
    if (known < 0) return 0;
    // An unbound Length does not count when Sub is an atom, since prolog_sub_atom then takes the
    // length from Sub.
    if (known == 0 && !(i == 1 && lv_is_atom(sub))) unknown++;
  }
  return unknown <= 1;
}

int prolog_sub_atom(lv_worker* w) {
  lv_term atom = lv_deref(w->X[0]);
  if (!lv_is_atom(atom)) return 0;
  int64_t v[3] = {0, 0, 0};  // Before, Length, After
  int known[3];
  for (int i = 0; i < 3; i++)
    if ((known[i] = count_arg(w->X[1 + i], &v[i])) < 0) return 0;
  lv_term sub = lv_deref(w->X[4]);
  if (!lv_is_ref(sub) && !lv_is_atom(sub)) return 0;
  const char* text = lv_atom_text(atom);
  const char* end = text + lv_atom_length(atom);
  int64_t n = static_cast<int64_t>(lv_utf8_count(text, end));
  // A Length that is given is kept; if it disagrees with Sub, the byte comparison further down
  // fails.
  if (lv_is_atom(sub) && !known[1]) {
    const char* s = lv_atom_text(sub);
    v[1] = static_cast<int64_t>(lv_utf8_count(s, s + lv_atom_length(sub)));
    known[1] = 1;
  }
  // The one unknown, if any, from the other two; a second unknown or a
  // negative value has no answer here.
  int unknown = -1;
  for (int i = 0; i < 3; i++) {
    if (known[i]) continue;
    if (unknown >= 0) return 0;
    unknown = i;
  }
  if (unknown >= 0) {
    // The indices modulo 3 pick the other two values. With 5 characters, Before 1 and Length 3,
    // After is 5 - 1 - 3 = 1.
    v[unknown] = n - v[(unknown + 1) % 3] - v[(unknown + 2) % 3];
    if (v[unknown] < 0) return 0;
  }
  // Each test relies on the one before it: once Before is at most n, n - Before is not negative,
  // and no sum of two arguments is formed that could overflow. When all three are given, the last
  // test makes them add up to n.
  if (v[0] > n || v[1] > n - v[0] || v[2] != n - v[0] - v[1]) return 0;
  const char* start = lv_utf8_skip(text, end, static_cast<uint64_t>(v[0]));
  const char* stop = start != nullptr ? lv_utf8_skip(start, end, static_cast<uint64_t>(v[1])) : nullptr;
  if (stop == nullptr) return 0;
  // With After 0 the piece runs to the last byte of the atom, wherever counting characters
  // stopped.
  if (v[2] == 0) stop = end;
  uint64_t bytes = static_cast<uint64_t>(stop - start);
  if (lv_is_atom(sub)) {
    if (lv_atom_length(sub) != bytes || std::memcmp(lv_atom_text(sub), start, bytes) != 0) return 0;
  } else {
    lv_term made = lv_atom_from_bytes(start, bytes);
    if (made == 0 || !cunify(w, w->X[4], made)) return 0;
  }
  for (int i = 0; i < 3; i++)
    if (lv_is_ref(lv_deref(w->X[1 + i])) && !bind_count(w, w->X[1 + i], v[i])) return 0;
  return 1;
}

int prolog_char_code(lv_worker* w) {
  lv_term c = lv_deref(w->X[0]);
  lv_term code = lv_deref(w->X[1]);
  bool code_bound = !lv_is_ref(code);
  // Code is checked even when Char is bound and its value is not used.
  if (code_bound && !(lv_is_small(code) && lv_small_value(code) >= 0 && lv_small_value(code) <= MAX_CODE)) return 0;
  if (lv_is_ref(c)) {
    if (!code_bound) return 0;
    lv_term atom = lv_code_atom(static_cast<int32_t>(lv_small_value(code)));
    return atom != 0 && cunify(w, w->X[2], atom) && cunify(w, w->X[3], code);
  }
  if (!lv_is_atom(c)) return 0;
  // A negative code means that the atom is not a single character. Code is not compared with it:
  // for Char a and Code 98, CodeOut is still 97.
  int32_t value = lv_atom_code(c);
  if (value < 0) return 0;
  return cunify(w, w->X[2], c) && cunify(w, w->X[3], lv_make_small(value));
}
