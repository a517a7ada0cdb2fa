// The built-ins of the C interface: $ref_term/2 reads the term a term
// reference holds, by number or by the name of a named global term;
// $stream_from_codes/3 opens a stream over a code list, and
// $memory_stream_text/3 takes the text written to such a stream.
#include <cstring>

#include "core/atoms.h"
#include "core/builtins.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/numbers.h"
#include "core/predefined_atoms.h"
#include "core/stack_limit.h"
#include "core/stack_shift.h"
#include "core/termrefs.h"
#include "core/text_lists.h"
#include "core/unify.h"
#include "embed/embed_builtins.h"
#include "streams/memory_stream.h"
#include "streams/stream.h"
#include "streams/stream_api.h"
#include "text/utf8.h"

namespace {

// The named global terms, term references 5 to 13 in order.
constexpr const char* NAMED[] = {"domsolve_propagator", "cleanup", "ketch", "global", "write",
                                 "variable_names", "reserved", "reserved2", "reserved3"};
constexpr lv_term_ref FIRST_NAMED = 5;

}  // namespace

int prolog_ref_term(lv_worker* w) {
  lv_term key = lv_deref(w->X[0]);
  int64_t index = -1;
  if (lv_is_small(key)) {
    index = lv_small_value(key);
  } else if (lv_is_atom(key)) {
    const char* text = lv_atom_text(key);
    for (size_t i = 0; i < sizeof NAMED / sizeof NAMED[0]; i++)
      if (std::strcmp(text, NAMED[i]) == 0) index = FIRST_NAMED + static_cast<int64_t>(i);
  }
  if (index < 0 || index >= w->termref_top || index >= w->termref_capacity) return 0;
  return cunify(w, w->X[1], w->termrefs[index].term);
}

int prolog_stream_from_codes(lv_worker* w) {
  lv_term options = lv_deref(w->X[2]);
  if (!lv_is_small(options)) return 0;
  int64_t bits = lv_small_value(options);
  // Bits 3-4: which elements the list may hold; bits 5-6: the read and
  // write sides of the stream.
  unsigned elements = static_cast<unsigned>((bits >> 3) & 3);
  uint32_t sides = static_cast<uint32_t>((bits >> 5) & 3) * 2;
  int32_t* codes = nullptr;
  int64_t n = lv_list_to_int_array(w->X[0], &codes, elements);
  if (n < 0) return 0;
  lv_stream* stream = nullptr;
  // The stream keeps a copy of the codes.
  int64_t rc = lv_stream_from_memory(codes, n * static_cast<int64_t>(sizeof(int32_t)), &stream, sides);
  lv_mem_free(codes, 0, lv_mem_flags(LV_CAT_MISC));
  if (rc < 0) return 0;
  if (cunify(w, w->X[1], lv_stream_term(stream))) return 1;
  (void)LV_fclose(stream, LV_CLOSE_FORCE);  // nothing was handed out
  return 0;
}

namespace {

constexpr const char* MEMORY_TEXT = "$memory_stream_text";

int raise_memory(lv_worker* w) {
  lv_set_memory_limit_error();
  return lv_raise_builtin_error(w, LV_ATOM_PROLOG, lv_atom_from_text(MEMORY_TEXT, LV_ATOM_FIND_OR_CREATE), 3, 0);
}

// The codes as an atom: its text is encoded once, into a block counted
// toward the memory limit beside the atom it becomes.
int codes_to_atom(lv_worker* w, const uint32_t* codes, uint64_t n) {
  uint64_t bytes = 1;
  for (uint64_t i = 0; i < n; i++) bytes += static_cast<uint64_t>(LV_code_wci(nullptr, static_cast<int32_t>(codes[i])));
  if (!lv_memory_limit_allows(w, 2 * bytes)) return raise_memory(w);
  constexpr uint32_t flags = lv_mem_flags(LV_CAT_MISC, LV_MEM_MAY_FAIL);
  char* text = static_cast<char*>(lv_mem_alloc(bytes, flags));
  if (text == nullptr) return raise_memory(w);
  char* p = text;
  for (uint64_t i = 0; i < n; i++) p += LV_code_wci(p, static_cast<int32_t>(codes[i]));
  *p = '\0';
  lv_term atom = lv_atom_from_text(text, LV_ATOM_FIND_OR_CREATE);
  lv_mem_free(text, bytes, flags);
  return atom != 0 && cunify(w, w->X[2], atom);
}

// The codes as a list of codes or of one-character atoms, two heap cells
// each.
int codes_to_list(lv_worker* w, const uint32_t* codes, uint64_t n, int mode) {
  if (!lv_memory_limit_allows(w, 16 * n)) return raise_memory(w);
  lv_heap_room(w, static_cast<int64_t>(2 * n), 3);
  lv_term list = LV_ATOM_NIL;
  for (uint64_t i = n; i-- > 0;) {
    lv_term element = mode == LV_TEXT_CODES ? lv_make_small(codes[i]) : lv_code_atom(static_cast<int32_t>(codes[i]));
    if (element == 0) return 0;
    lv_term* h = w->H;
    h[0] = element;
    h[1] = list;
    w->H = h + 2;
    list = lv_make_list(h);
  }
  return cunify(w, w->X[2], list);
}

}  // namespace

int prolog_memory_stream_text(lv_worker* w) {
  lv_term id = lv_deref(w->X[0]);
  lv_term kind = lv_deref(w->X[1]);
  lv_stream* s = lv_is_small(id) ? lv_stream_of_handle(lv_small_value(id)) : nullptr;
  const uint32_t* codes = nullptr;
  uint64_t n = 0;
  if (s == nullptr || !lv_is_atom(kind)) return 0;
  int64_t rc = lv_memory_stream_unread_codes(s, &codes, &n);
  if (rc == LVIO_E_OUT_OF_MEMORY) return raise_memory(w);
  if (rc < 0) return 0;
  const char* k = lv_atom_text(kind);
  if (std::strcmp(k, "atom") == 0) return codes_to_atom(w, codes, n);
  if (std::strcmp(k, "codes") == 0) return codes_to_list(w, codes, n, LV_TEXT_CODES);
  if (std::strcmp(k, "chars") == 0) return codes_to_list(w, codes, n, LV_TEXT_CHARS);
  return 0;
}

namespace {

const lv_builtin records[] = {
    LV_BUILTIN("$ref_term", prolog_ref_term, 2),
    LV_BUILTIN("$stream_from_codes", prolog_stream_from_codes, 3),
    LV_BUILTIN("$memory_stream_text", prolog_memory_stream_text, 3),
};

}  // namespace

lv_builtin_table lv_embed_builtins() { return {records, sizeof records / sizeof records[0]}; }
