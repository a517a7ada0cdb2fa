// fzn_text/3: a solution's output text, the atoms and small integers of a
// list joined into one atom as atomic_list_concat/2 joins them. The front
// end makes this text anew for every solution it prints; joined in Prolog
// (each piece to a code list, the lists appended, the whole to an atom) it
// cost more than the search that found the solution. Ok is 0, binding
// nothing, for a list that is not a proper list of such pieces (a big
// integer, a float, a compound): the front end then joins it itself.
#include <cstring>

#include "kernel/foreign_predicates.h"
#include "kernel/memory.h"
#include "kernel/terms.h"

namespace {

// The most pieces taken: a longer (or cyclic) list is left to the front end.
constexpr int64_t MOST_PIECES = int64_t{1} << 24;
// Room for a small integer's digits and sign.
constexpr size_t INTEGER_TEXT = 24;

// Whether the piece is an atom with a text or a small integer; adds the
// room its text takes to *bytes.
bool measure(const lv_foreign_env* env, lv_term piece, size_t* bytes) {
  if (fd_is_small(piece)) {
    *bytes += INTEGER_TEXT;
    return true;
  }
  if (!fd_is_atom(piece)) return false;
  const char* s = LV_API(env->c_interface, LV_string_from_atom)(piece);
  if (s == nullptr) return false;
  *bytes += std::strlen(s);
  return true;
}

// Writes the piece's text at p; returns the end.
char* append(const lv_foreign_env* env, char* p, lv_term piece) {
  if (!fd_is_small(piece)) {
    const char* s = LV_API(env->c_interface, LV_string_from_atom)(piece);
    size_t n = std::strlen(s);
    std::memcpy(p, s, n);
    return p + n;
  }
  int64_t v = fd_small_value(piece);
  uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  char digits[INTEGER_TEXT];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (v < 0) *p++ = '-';
  while (n > 0) *p++ = digits[--n];
  return p;
}

// The join of the pieces into text: 1, or 0 when a piece is not for it.
int64_t join(lv_foreign_env* env, fd_t parts, fd_t text) {
  size_t bytes = 1;
  int64_t count = 0;
  lv_term t = fd_deref(fd_termref(env, parts));
  for (; fd_is_list(t); t = fd_deref(fd_list_cells(t)[1])) {
    if (++count > MOST_PIECES || !measure(env, fd_deref(fd_list_cells(t)[0]), &bytes)) return 0;
  }
  if (t != FD_NIL) return 0;
  auto* buffer = static_cast<char*>(fd_malloc(env, bytes));
  char* p = buffer;
  // Nothing allocates on the heap between the two walks.
  for (t = fd_deref(fd_termref(env, parts)); fd_is_list(t); t = fd_deref(fd_list_cells(t)[1]))
    p = append(env, p, fd_deref(fd_list_cells(t)[0]));
  *p = '\0';
  int ok = fd_rt::put_string(env, text, buffer);
  fd_free(env, buffer);
  return ok ? 1 : 0;
}

}  // namespace

int64_t fzn_text(lv_foreign_env* env, fd_t parts, fd_t text) {
  int64_t joined = join(env, parts, text);
  if (joined == 0) fd_rt::put_variable(env, text);
  return joined;
}
