// The writer's built-ins.
#include "text/writer_builtins.h"

#include <algorithm>
#include <vector>

#include "core/atoms.h"
#include "core/flag_builtins.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/numbers.h"
#include "core/predefined_atoms.h"
#include "core/stack_shift.h"
#include "core/unify.h"
#include "streams/stream.h"
#include "text/atomic_writer.h"
#include "text/number_format.h"
#include "text/term_writer.h"
#include "text/token_terms.h"

namespace {

// Free heap the offset needs before it is taken, so that no growth moves
// the term afterwards.
constexpr int64_t OFFSET_ROOM_CELLS = (9233 + 7) / 8;

lv_term name_atom(const char* name) { return lv_atom_from_text(name, LV_ATOM_FIND_OR_CREATE); }

// Writes Term (X1) to the stream (X0) with the options; errors are raised
// in the context prolog:Context/2, argument 1.
int write_term(lv_worker* w, const lv_write_options* options, const char* context) {
  lv_stream* s = lv_get_stream_arg(w->X[0], LV_CAP_OUTPUT, 0);
  if (s == nullptr) return lv_raise_builtin_error(w, LV_ATOM_PROLOG, name_atom(context), 2, 1);
  int64_t rc = lv_write_atomic(s, w->X[1], options);
  if (rc < 0) return lv_raise_stream_error(w, rc, true, name_atom(context), 2, 1);
  return 1;
}

// A text written by a format built-in, whose stream is argument 4; the
// text block is freed.
int write_format_text(lv_worker* w, lv_stream* s, char* text, const char* name) {
  int64_t rc = 0;
  for (const char* p = text; *p != '\0' && rc >= 0; p++) rc = lv_put_code(s, static_cast<unsigned char>(*p));
  LV_free(text);
  if (rc < 0) return lv_raise_stream_error(w, rc, true, name_atom(name), 4, 4);
  return 1;
}

// The writer's spacing classes of atoms and characters, kept registered
// and looked up again after a new atom table (lv_kept_atoms).
struct spacing_classes {
  lv_term alnum, digit, symbol, punct, quote, none, open, sign, prefix;

  spacing_classes()
      : alnum(lv_kept_atom("alnum")),
        digit(lv_kept_atom("digit")),
        symbol(lv_kept_atom("symbol")),
        punct(lv_kept_atom("punct")),
        quote(lv_kept_atom("quote")),
        none(lv_kept_atom("none")),
        open(lv_kept_atom("open")),
        sign(lv_kept_atom("sign")),
        prefix(lv_kept_atom("prefix")) {}
};

const spacing_classes& classes() { return lv_kept_atoms<spacing_classes>(); }

// The atom of a spacing class.
lv_term class_atom(lv_spacing c) {
  const spacing_classes& k = classes();
  switch (c) {
    case LV_SP_ALNUM: return k.alnum;
    case LV_SP_DIGIT: return k.digit;
    case LV_SP_SYMBOL: return k.symbol;
    case LV_SP_PUNCT: return k.punct;
    case LV_SP_QUOTE: return k.quote;
    case LV_SP_OPEN: return k.open;
    case LV_SP_SIGN: return k.sign;
    default: return k.none;
  }
}

// The classes of the ends of an atom written quoted or plain
// ($atom_spacing/4).
void atom_ends(lv_term atom, bool quoted, lv_term* first_out, lv_term* last_out) {
  lv_spacing first, last;
  lv_atom_spacing(atom, quoted, &first, &last);
  *first_out = class_atom(first);
  *last_out = class_atom(last);
}

// Whether a token of class First written after one of class Last would read
// back as one with it (or a prefix operator and a bracket as a compound
// term), so that a blank goes between them: '$glue'/2 of the writer.
bool glue(lv_term last, lv_spacing first) {
  const spacing_classes& c = classes();
  last = lv_deref(last);
  bool after_prefix = false;
  while (lv_is_struct(last) && lv_struct_cells(last)[0] == lv_make_functor(c.prefix, 1)) {
    after_prefix = true;
    last = lv_deref(lv_struct_cells(last)[1]);
  }
  for (lv_spacing k : {LV_SP_ALNUM, LV_SP_DIGIT, LV_SP_SYMBOL, LV_SP_PUNCT, LV_SP_QUOTE, LV_SP_OPEN, LV_SP_SIGN})
    if (last == class_atom(k)) return lv_spacing_glue(k, after_prefix, first);
  return lv_spacing_glue(LV_SP_NONE, after_prefix, first);
}

bool small_arg(lv_term t, int64_t* value) {
  t = lv_deref(t);
  if (!lv_is_small(t)) return false;
  *value = lv_small_value(t);
  return true;
}

}  // namespace

int prolog_write(lv_worker* w) {
  lv_write_options options;
  lv_write_options_from_term(w->X[2], &options);
  return write_term(w, &options, "$writeq");
}

int prolog_display_nonvar(lv_worker* w) { return write_term(w, nullptr, "$write"); }

int prolog_term_heap_offset(lv_worker* w) {
  lv_heap_room(w, OFFSET_ROOM_CELLS, 2);
  if (lv_is_list(lv_deref(w->X[1]))) return 0;
  lv_term t = lv_deref(w->X[0]);
  const lv_term* cell = reinterpret_cast<const lv_term*>(t & ~lv_term{7});
  lv_term offset = lv_make_integer(w, 2 * (cell - w->area_start));
  return cunify(w, w->X[1], offset);
}

namespace {

// The subtree of the sorted variables vars[from..to): t(Var, Number, Smaller,
// Greater) for the middle one, t for none; five cells per variable from h.
lv_term var_tree(const lv_term* vars, uint64_t from, uint64_t to, lv_term** h, lv_term node, lv_term leaf) {
  if (from == to) return leaf;
  uint64_t mid = from + (to - from - 1) / 2;
  lv_term* cells = *h;
  *h += 5;
  cells[0] = node;
  cells[1] = vars[mid];
  cells[2] = lv_make_small(lv_var_name_number(lv_ref_cell(vars[mid])));
  cells[3] = var_tree(vars, from, mid, h, node, leaf);
  cells[4] = var_tree(vars, mid + 1, to, h, node, leaf);
  return lv_make_struct(cells);
}

lv_term table_leaf() { return lv_atom_from_text("t", LV_ATOM_FIND_OR_CREATE); }
lv_term table_node() { return lv_make_functor(table_leaf(), 4); }

}  // namespace

int64_t lv_var_table_number(lv_term table, lv_term var) {
  const lv_term node = table_node();
  for (table = lv_deref(table); lv_is_struct(table) && lv_struct_cells(table)[0] == node;) {
    const lv_term* cells = lv_struct_cells(table);
    lv_term v = lv_deref(cells[1]);
    if (v == var) {
      lv_term number = lv_deref(cells[2]);
      return lv_is_small(number) ? lv_small_value(number) : -1;
    }
    table = lv_deref(var < v ? cells[3] : cells[4]);
  }
  return -1;
}

int prolog_var_name_table(lv_worker* w) {
  uint64_t n = 0;
  lv_term l = lv_deref(w->X[0]);
  for (; lv_is_list(l); l = lv_deref(lv_list_cells(l)[1])) {
    if (!lv_is_ref(lv_deref(lv_list_cells(l)[0]))) return 0;
    if (++n > (uint64_t{1} << 40)) return 0;  // a cyclic list
  }
  if (l != LV_ATOM_NIL) return 0;
  // Room first: the numbers are taken after the last collection this call
  // may cause, all at one time.
  lv_heap_room(w, static_cast<int64_t>(5 * n) + 8, 2);
  std::vector<lv_term> vars;
  vars.reserve(n);
  for (l = lv_deref(w->X[0]); lv_is_list(l); l = lv_deref(lv_list_cells(l)[1]))
    vars.push_back(lv_deref(lv_list_cells(l)[0]));
  std::sort(vars.begin(), vars.end());
  vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
  lv_term* h = w->H;
  lv_term table = var_tree(vars.data(), 0, vars.size(), &h, table_node(), table_leaf());
  w->H = h;
  return cunify(w, w->X[1], table);
}

int prolog_write_var(lv_worker* w) {
  lv_term var = lv_deref(w->X[1]);
  int64_t number = -1;
  lv_term options = lv_deref(w->X[2]);
  if (lv_is_ref(var) && lv_is_struct(options) && lv_functor_arity(lv_struct_cells(options)[0]) >= 7)
    number = lv_var_table_number(lv_struct_cells(options)[7], var);
  if (number < 0) return prolog_write(w);
  lv_stream* s = lv_get_stream_arg(w->X[0], LV_CAP_OUTPUT, 0);
  if (s == nullptr) return lv_raise_builtin_error(w, LV_ATOM_PROLOG, name_atom("$writeq"), 2, 1);
  char text[LV_INT_TEXT_SIZE + 1] = "_";
  size_t length = 1 + lv_int_to_text(number, 10, text + 1);
  uint32_t keep = s->flags & LV_STREAM_KEEP_ON_INTERRUPT;
  s->flags |= LV_STREAM_KEEP_ON_INTERRUPT;
  int64_t rc = lv_write_text(s, text, length);
  s->flags = (s->flags & ~LV_STREAM_KEEP_ON_INTERRUPT) | keep;
  if (rc < 0) return lv_raise_stream_error(w, rc, true, name_atom("$writeq"), 2, 1);
  return 1;
}

int prolog_atom_spacing(lv_worker* w) {
  lv_term atom = lv_deref(w->X[0]);
  if (!lv_is_atom(atom)) return 0;
  lv_term first, last;
  atom_ends(atom, lv_deref(w->X[1]) == LV_ATOM_TRUE, &first, &last);
  return cunify(w, w->X[2], first) && cunify(w, w->X[3], last);
}

int prolog_wr_atom(lv_worker* w) {
  lv_term atom = lv_deref(w->X[1]);
  lv_term options = lv_deref(w->X[2]);
  if (!lv_is_atom(atom) || !lv_is_compound(options) || lv_is_list(options) ||
      lv_functor_arity(lv_struct_cells(options)[0]) < 1)
    return 0;
  lv_spacing first, last;
  lv_atom_spacing(atom, lv_deref(lv_struct_cells(options)[1]) == LV_ATOM_TRUE, &first, &last);
  lv_stream* s = lv_get_stream_arg(w->X[0], LV_CAP_OUTPUT, 0);
  if (s == nullptr) return lv_raise_builtin_error(w, LV_ATOM_PROLOG, name_atom("$write"), 2, 1);
  if (glue(w->X[3], first)) {
    int64_t rc = lv_put_code(s, ' ');
    if (rc < 0) return lv_raise_stream_error(w, rc, true, name_atom("$write"), 2, 1);
  }
  lv_write_options wo;
  lv_write_options_from_term(options, &wo);
  int64_t rc = lv_write_atomic(s, atom, &wo);
  if (rc < 0) return lv_raise_stream_error(w, rc, true, name_atom("$writeq"), 2, 1);
  return cunify(w, w->X[4], class_atom(last));
}

int prolog_format_print_integer_or_fail(lv_worker* w) {
  int64_t letter = 0;
  int64_t n = 0;
  if (!small_arg(w->X[0], &letter) || !small_arg(w->X[2], &n) || n > LV_FLOAT_PRECISION_LIMIT) return 0;
  lv_stream* s = lv_get_stream_arg(w->X[3], LV_CAP_OUTPUT | LV_CAP_QUIET, 0);
  if (s == nullptr || letter < 0 || letter > 0x7fffffff) return 0;
  char* text = lv_format_integer(static_cast<int>(letter), n, w->X[1]);
  if (text == nullptr) return 0;
  return write_format_text(w, s, text, "$format_print_integer_or_fail");
}

namespace {

// The float text of a format built-in by one of the number writers.
int print_float(lv_worker* w, char* (*text_of)(int, int64_t, double), const char* name) {
  int64_t letter = 0;
  int64_t precision = 0;
  if (!small_arg(w->X[0], &letter) || !small_arg(w->X[2], &precision)) return 0;
  lv_stream* s = lv_get_stream_arg(w->X[3], LV_CAP_OUTPUT | LV_CAP_QUIET, 0);
  if (s == nullptr || letter < 0 || letter > 0x7fffffff) return 0;
  lv_term number = lv_deref(w->X[1]);
  double x = 0;
  if (lv_is_small(number))
    x = static_cast<double>(lv_small_value(number));
  else if (lv_is_box(number))
    x = lv_number_to_double(number);
  else
    return 0;
  char* text = text_of(static_cast<int>(letter), precision, x);
  if (text == nullptr) return 0;
  return write_format_text(w, s, text, name);
}

}  // namespace

int prolog_format_print_float(lv_worker* w) { return print_float(w, lv_format_float, "$format_print_float"); }

int prolog_format_printf_float(lv_worker* w) {
  return print_float(w, lv_format_printf_float, "$format_printf_float");
}
