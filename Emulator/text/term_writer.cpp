// The native layout of whole terms. Each step follows the clause of
// boot/write.pl named beside it, so that both write the same characters;
// the Prolog layout stays for what this one declines.
#include "text/term_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "core/atoms.h"
#include "core/flag_builtins.h"
#include "core/memory.h"
#include "core/numbers.h"
#include "core/predefined_atoms.h"
#include "streams/stream.h"
#include "text/atomic_writer.h"
#include "text/number_format.h"
#include "text/op_table.h"
#include "text/token_terms.h"
#include "text/writer_builtins.h"

namespace {

// The nesting the native layout takes (it recurses in C); a term nested
// deeper is laid out by Prolog.
constexpr int MAX_NESTING = 1000;

struct writer_atoms {
  lv_term dollar_var, curly, minus, plus, comma, bar, error_write, error_writeq, wopts, false_;

  writer_atoms()
      : dollar_var(lv_kept_atom("$VAR")),
        curly(lv_kept_atom("{}")),
        minus(lv_kept_atom("-")),
        plus(lv_kept_atom("+")),
        comma(lv_kept_atom(",")),
        bar(lv_kept_atom("|")),
        error_write(lv_kept_atom("$write")),
        error_writeq(lv_kept_atom("$writeq")),
        wopts(lv_kept_atom("$wopts")),
        false_(lv_kept_atom("false")) {}
};

const writer_atoms& atoms() { return lv_kept_atoms<writer_atoms>(); }

// The class a writing class gives an atom written without quotes; NONE
// when it must be quoted.
lv_spacing unquoted_class(uint32_t wc) {
  if (wc & LV_WC_QUOTE) return LV_SP_NONE;
  if (wc & LV_WC_SYMBOL) return LV_SP_SYMBOL;
  if (wc & LV_WC_SOLO) return LV_SP_PUNCT;
  return LV_SP_ALNUM;
}

// The class of one character (its UTF-8 bytes) written plain: its own
// writing class, or, for one that alone would be quoted, alnum (digit for
// 0-9) when "a" followed by it is a word, else punct.
lv_spacing char_class(const char* bytes, uint64_t length) {
  lv_spacing c = unquoted_class(lv_writing_class(bytes, length));
  if (c != LV_SP_NONE) return c;
  char word[8] = {'a'};
  std::copy(bytes, bytes + length, word + 1);
  if (unquoted_class(lv_writing_class(word, length + 1)) != LV_SP_ALNUM) return LV_SP_PUNCT;
  return bytes[0] >= '0' && bytes[0] <= '9' ? LV_SP_DIGIT : LV_SP_ALNUM;
}

// The length of the UTF-8 sequence that starts with the byte.
uint64_t utf8_length(unsigned char b) { return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }

}  // namespace

void lv_atom_spacing(lv_term atom, bool quoted, lv_spacing* first_out, lv_spacing* last_out) {
  uint32_t wc = lv_atom_writing_class(atom);
  lv_spacing first, last;
  if (quoted) {
    bool portable = lv_flags.quoted_charset != LV_ATOM_PROLOG;
    first = unquoted_class(wc);
    if (first == LV_SP_NONE || (portable && !(wc & LV_WC_ASCII))) first = LV_SP_QUOTE;
    last = first;
  } else if ((first = unquoted_class(wc)) != LV_SP_NONE) {
    last = first;
  } else {
    const char* text = lv_atom_text(atom);
    uint64_t length = lv_atom_length(atom);
    if (length == 0) {
      first = last = LV_SP_NONE;
    } else {
      uint64_t n = std::min(utf8_length(static_cast<unsigned char>(text[0])), length);
      first = char_class(text, n);
      uint64_t at = length - 1;
      while (at > 0 && length - at < 4 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) at--;
      last = char_class(text + at, length - at);
    }
  }
  *first_out = first;
  *last_out = last;
}

bool lv_spacing_glue(lv_spacing last, bool after_prefix, lv_spacing first) {
  if (after_prefix && first == LV_SP_OPEN) return true;
  switch (last) {
    case LV_SP_SIGN: return first == LV_SP_DIGIT || first == LV_SP_SYMBOL;
    case LV_SP_ALNUM: return first == LV_SP_ALNUM || first == LV_SP_DIGIT;
    case LV_SP_DIGIT:
      return first == LV_SP_ALNUM || first == LV_SP_DIGIT || first == LV_SP_QUOTE || first == LV_SP_OPEN;
    case LV_SP_SYMBOL: return first == LV_SP_SYMBOL;
    case LV_SP_QUOTE: return first == LV_SP_QUOTE;
    default: return false;
  }
}

namespace {

// The class of the last token written: prefix(Class) in the Prolog layout
// is the class with after_prefix set.
struct last_token {
  lv_spacing cls;
  bool after_prefix;
};

constexpr last_token PUNCT = {LV_SP_PUNCT, false};

// The operator priorities of '$wr_infix_op'/5 and its kin.
struct infix_op {
  int p, left, right;
};

class term_writer {
 public:
  term_writer(lv_stream* s, const lv_op_table* ops) : s_(s), ops_(ops) {}

  bool quoted = false, ignore_ops = false, numbervars = false;
  lv_write_options options{};
  lv_term names = LV_ATOM_NIL;  // variable_names/1: a proper list of Name = Var
  lv_term table = 0;            // the options' variable table, 0 for none
  int64_t rc = 0;               // the first write error
  lv_term error_name = 0;       // the built-in the Prolog layout meets it in

  // '$wr'/7 at priority prec after a token of class l0; the class of the
  // last token written.
  last_token write(lv_term t, int prec, last_token l0) {
    if (rc < 0) return PUNCT;
    t = lv_deref(t);
    if (lv_is_ref(t)) return write_var(t, l0);
    if (lv_is_number(t)) {
      space(l0, negative(t) ? LV_SP_SYMBOL : LV_SP_DIGIT);
      piece(lv_write_atomic(s_, t, &options), k_.error_writeq);
      return {LV_SP_DIGIT, false};
    }
    if (lv_is_atom(t)) return name(t, l0);
    if (lv_is_list(t)) return write_list(t);
    const lv_term* cells = lv_struct_cells(t);
    lv_term functor = cells[0];
    lv_term f = lv_functor_atom(functor);
    unsigned arity = lv_functor_arity(functor);
    if (numbervars && arity == 1 && f == k_.dollar_var && var_number(cells[1], l0)) return {LV_SP_ALNUM, false};
    if (!ignore_ops) {
      if (arity == 1 && f == k_.curly) {
        punct("{");
        write(cells[1], 1200, PUNCT);
        punct("}");
        return PUNCT;
      }
      last_token l;
      if (write_op(t, f, arity, prec, l0, &l)) return l;
    }
    name(f, l0);
    punct("(");
    for (unsigned i = 1; i <= arity; i++) {
      if (i > 1) punct(",");
      write(cells[i], 999, PUNCT);
    }
    punct(")");
    return PUNCT;
  }

 private:
  lv_stream* s_;
  const lv_op_table* ops_;
  const writer_atoms& k_ = atoms();

  void piece(int64_t r, lv_term error_in) {
    if (r < 0 && rc >= 0) {
      rc = r;
      error_name = error_in;
    }
  }

  // '$display_nonvar'/2 of a text of ASCII characters.
  void punct(const char* text) {
    for (; *text != '\0' && rc >= 0; text++) {
      int64_t r = lv_put_code(s_, static_cast<unsigned char>(*text));
      if (r < 0) piece(r, k_.error_write);
    }
  }

  // '$wr_space'/3.
  void space(last_token l0, lv_spacing first) {
    if (lv_spacing_glue(l0.cls, l0.after_prefix, first)) punct(" ");
  }

  // The text of an atom unquoted ('$display_nonvar'/2).
  void display_atom(lv_term atom) {
    if (rc >= 0) piece(lv_write_text(s_, lv_atom_text(atom), lv_atom_length(atom)), k_.error_write);
  }

  // The atom as '$write'/3 writes it.
  void atom_text(lv_term atom) {
    if (rc < 0) return;
    int64_t r = quoted ? lv_write_atom(s_, atom, &options) : lv_write_text(s_, lv_atom_text(atom), lv_atom_length(atom));
    piece(r, k_.error_writeq);
  }

  // '$wr_name'/5 ('$wr_atom'/5).
  last_token name(lv_term atom, last_token l0) {
    lv_spacing first, last;
    lv_atom_spacing(atom, quoted, &first, &last);
    space(l0, first);
    atom_text(atom);
    return {last, false};
  }

  // '$atomic_mode'/3's sign: a negative number or a float special.
  static bool negative(lv_term t) {
    if (lv_is_small(t)) return lv_small_value(t) < 0;
    if (lv_is_float_box(t)) {
      double d = lv_float_value(t);
      return std::signbit(d) || std::isinf(d) || std::isnan(d);
    }
    const lv_term* cells = lv_struct_cells(t);
    return static_cast<int64_t>(cells[lv_box_value_words(cells[0])]) < 0;
  }

  // The first clause of '$wr'/7.
  last_token write_var(lv_term var, last_token l0) {
    for (lv_term l = names; lv_is_list(l); l = lv_deref(lv_list_cells(l)[1])) {
      const lv_term* eq = lv_struct_cells(lv_deref(lv_list_cells(l)[0]));
      if (lv_deref(eq[2]) != var) continue;
      lv_term n = lv_deref(eq[1]);
      lv_spacing first, last;
      lv_atom_spacing(n, false, &first, &last);
      space(l0, first);
      display_atom(n);
      return {last, false};
    }
    space(l0, LV_SP_ALNUM);
    int64_t number = table != 0 ? lv_var_table_number(table, var) : -1;
    char text[LV_INT_TEXT_SIZE + 2] = "_";
    if (number < 0) number = lv_var_name_number(lv_ref_cell(var));
    size_t length = 1 + lv_int_to_text(number, 10, text + 1);
    if (rc >= 0) piece(lv_write_text(s_, text, length), k_.error_writeq);
    return {LV_SP_ALNUM, false};
  }

  // '$VAR'(N) for an integer N from 0 ('$var_name'/2): a capital letter,
  // then N // 26 when above 0. False, having written nothing, for another N.
  bool var_number(lv_term n, last_token l0) {
    n = lv_deref(n);
    std::string text;
    if (lv_is_small(n)) {
      int64_t v = lv_small_value(n);
      if (v < 0) return false;
      text.push_back(static_cast<char>('A' + v % 26));
      if (v / 26 > 0) text += std::to_string(v / 26);
    } else if (lv_is_integer_box(n)) {
      if (negative(n)) return false;
      // Long division of the decimal digits by 26.
      char* digits = lv_number_to_text(n, 10, LV_DEFAULT_FLOAT_LETTER, LV_DEFAULT_FLOAT_PRECISION, 0);
      std::string quotient;
      int remainder = 0;
      for (const char* p = digits; *p != '\0'; p++) {
        remainder = remainder * 10 + (*p - '0');
        if (!quotient.empty() || remainder / 26 > 0) quotient.push_back(static_cast<char>('0' + remainder / 26));
        remainder %= 26;
      }
      LV_free(digits);
      text.push_back(static_cast<char>('A' + remainder));
      if (!quotient.empty()) text += quotient;
    } else {
      return false;
    }
    space(l0, LV_SP_ALNUM);
    punct(text.c_str());
    return true;
  }

  // The list clause of '$wr'/7 and '$wr_tail'/7.
  last_token write_list(lv_term t) {
    punct("[");
    const lv_term* cells = lv_list_cells(t);
    write(cells[0], 999, PUNCT);
    for (;;) {
      lv_term tail = lv_deref(cells[1]);
      if (tail == LV_ATOM_NIL) break;
      if (!lv_is_list(tail)) {
        punct("|");
        write(tail, 999, PUNCT);
        break;
      }
      punct(",");
      cells = lv_list_cells(tail);
      write(cells[0], 999, PUNCT);
    }
    punct("]");
    return PUNCT;
  }

  const lv_op_entry* op(lv_term f) const { return ops_->find(f); }
  bool is_op(lv_term f) const {
    const lv_op_entry* e = op(f);
    return e != nullptr && (e->prefix > 0 || e->infix > 0 || e->postfix > 0);
  }
  bool infix(lv_term f, infix_op* o) const {
    const lv_op_entry* e = op(f);
    if (e == nullptr || e->infix <= 0) return false;
    *o = {e->infix, e->infix_left, e->infix_right};
    return true;
  }
  bool prefix(lv_term f, int* p, int* a) const {
    const lv_op_entry* e = op(f);
    if (e == nullptr || e->prefix <= 0) return false;
    *p = e->prefix, *a = e->prefix_arg;
    return true;
  }
  bool postfix(lv_term f, int* p, int* a) const {
    const lv_op_entry* e = op(f);
    if (e == nullptr || e->postfix <= 0) return false;
    *p = e->postfix, *a = e->postfix_left;
    return true;
  }

  // A compound term that the operator clauses may lay out: no list, no
  // curly term, no '$VAR' term that numbervars names (with N from 0 when
  // from0 is set, any integer N otherwise).
  bool op_candidate(lv_term x, bool from0, const lv_term** cells_out) const {
    if (!lv_is_compound(x) || lv_is_list(x) || ignore_ops) return false;
    const lv_term* cells = lv_struct_cells(x);
    lv_term f = lv_functor_atom(cells[0]);
    unsigned arity = lv_functor_arity(cells[0]);
    if (arity == 1 && f == k_.curly) return false;
    if (numbervars && arity == 1 && f == k_.dollar_var) {
      lv_term n = lv_deref(cells[1]);
      if (lv_is_integer(n) && (!from0 || !negative(n))) return false;
    }
    *cells_out = cells;
    return true;
  }

  // '$wr_number_first'/3.
  bool number_first(lv_term x, int p) const {
    x = lv_deref(x);
    if (lv_is_number(x)) return !negative(x);
    const lv_term* cells;
    if (!op_candidate(x, false, &cells)) return false;
    lv_term f = lv_functor_atom(cells[0]);
    unsigned arity = lv_functor_arity(cells[0]);
    int op_p, left, unused;
    infix_op io;
    if (arity == 2 && infix(f, &io)) {
      op_p = io.p, left = io.left;
    } else if (arity == 1 && !prefix(f, &unused, &unused) && postfix(f, &op_p, &left)) {
    } else {
      return false;
    }
    return op_p <= p && number_first(cells[1], left);
  }

  // '$wr_open_towards'/4: false when it fails.
  bool open_towards(bool left_side, lv_term x, int* a) const {
    x = lv_deref(x);
    const lv_term* cells;
    if (!op_candidate(x, true, &cells)) return false;
    lv_term f = lv_functor_atom(cells[0]);
    unsigned arity = lv_functor_arity(cells[0]);
    infix_op io;
    int p, pa;
    if (arity == 2 && infix(f, &io)) {
      *a = left_side ? io.left : io.right;
      return true;
    }
    if (arity == 1 && prefix(f, &p, &pa)) {
      if (left_side) return false;
      lv_term y = lv_deref(cells[1]);
      if (f == k_.minus && number_first(y, pa)) return false;
      if (lv_is_atom(y) && is_op(y)) return false;
      *a = pa;
      return true;
    }
    if (arity == 1 && postfix(f, &p, &pa)) {
      if (!left_side) return false;
      *a = pa;
      return true;
    }
    return false;
  }

  // '$wr_open_max'/6.
  int open_max(bool left_side, lv_term x, int p, int max0) const {
    int a;
    return open_towards(left_side, x, &a) && a >= p ? 0 : max0;
  }

  // '$wr_open'/2 and '$wr_close'/2.
  void open(last_token l0) {
    space(l0, LV_SP_OPEN);
    punct("(");
  }

  // '$wr_operand'/7.
  last_token operand(lv_term x, int p, last_token l0) {
    lv_term d = lv_deref(x);
    if (lv_is_atom(d) && is_op(d)) {
      open(l0);
      name(d, PUNCT);
      punct(")");
      return PUNCT;
    }
    return write(d, p, l0);
  }

  // '$wr_op'/7: false, having written nothing, for a term that is no
  // operator term.
  bool write_op(lv_term t, lv_term f, unsigned arity, int prec, last_token l0, last_token* out) {
    const lv_term* cells = lv_struct_cells(t);
    infix_op io;
    int p, ap;
    if (arity == 2 && infix(f, &io)) {
      bool inner = io.p > prec;
      last_token l = l0;
      if (inner) open(l0), l = PUNCT;
      int xp = open_max(false, cells[1], io.p, io.left);
      int yp = open_max(true, cells[2], io.p, io.right);
      l = operand(cells[1], xp, l);
      if (f == k_.comma || f == k_.bar) {
        punct(f == k_.comma ? "," : "|");
        l = PUNCT;
      } else {
        lv_spacing first, last;
        lv_atom_spacing(f, quoted, &first, &last);
        if (first == LV_SP_ALNUM) {
          punct(" ");
          atom_text(f);
          punct(" ");
          l = {LV_SP_NONE, false};
        } else {
          l = name(f, l);
        }
      }
      l = operand(cells[2], yp, l);
      if (inner) punct(")"), l = PUNCT;
      *out = l;
      return true;
    }
    if (arity == 1 && prefix(f, &p, &ap)) {
      bool inner = p > prec;
      last_token l = l0;
      if (inner) open(l0), l = PUNCT;
      last_token c = name(f, l);
      l = {f == k_.minus || f == k_.plus ? LV_SP_SIGN : c.cls, true};
      if (f == k_.minus && number_first(cells[1], ap)) {
        open(l);
        write(cells[1], 1200, PUNCT);
        punct(")");
        l = PUNCT;
      } else {
        int xp = open_max(true, cells[1], p, ap);
        l = operand(cells[1], xp, l);
      }
      if (inner) punct(")"), l = PUNCT;
      *out = l;
      return true;
    }
    if (arity == 1 && postfix(f, &p, &ap)) {
      bool inner = p > prec;
      last_token l = l0;
      if (inner) open(l0), l = PUNCT;
      int xp = open_max(false, cells[1], p, ap);
      l = operand(cells[1], xp, l);
      l = name(f, l);
      if (inner) punct(")"), l = PUNCT;
      *out = l;
      return true;
    }
    return false;
  }
};

// Whether the term is nested at most MAX_NESTING deep (list tails not
// counted) and has no cycle through list tails: then the layout ends and
// its recursion is bounded. A cycle elsewhere is nested without end.
bool nesting_bounded(lv_term t, int depth) {
  for (;;) {
    t = lv_deref(t);
    if (lv_is_list(t)) {
      if (depth >= MAX_NESTING) return false;
      // The tail cells in turn, Brent's cycle check beside.
      lv_term mark = t;
      uint64_t steps = 0, power = 1;
      for (;;) {
        const lv_term* cells = lv_list_cells(t);
        if (!nesting_bounded(cells[0], depth + 1)) return false;
        t = lv_deref(cells[1]);
        if (!lv_is_list(t)) break;
        if (t == mark) return false;
        if (++steps == power) mark = t, power *= 2, steps = 0;
      }
      depth++;
      continue;
    }
    if (!lv_is_compound(t)) return true;
    if (depth >= MAX_NESTING) return false;
    const lv_term* cells = lv_struct_cells(t);
    unsigned arity = lv_functor_arity(cells[0]);
    for (unsigned i = 1; i < arity; i++)
      if (!nesting_bounded(cells[i], depth + 1)) return false;
    t = cells[arity];
    depth++;
  }
}

bool boolean(lv_term t, bool* value) {
  t = lv_deref(t);
  if (t == LV_ATOM_TRUE) return *value = true, true;
  if (t == atoms().false_) return *value = false, true;
  return false;
}

// A proper list of Name = Var with each Name an atom.
bool name_list(lv_term l) {
  static const lv_term eq = lv_make_functor(LV_ATOM_EQUAL, 2);
  uint64_t n = 0;
  for (l = lv_deref(l); lv_is_list(l); l = lv_deref(lv_list_cells(l)[1])) {
    lv_term e = lv_deref(lv_list_cells(l)[0]);
    if (!lv_is_struct(e) || lv_struct_cells(e)[0] != eq || !lv_is_atom(lv_deref(lv_struct_cells(e)[1]))) return false;
    if (++n > (uint64_t{1} << 24)) return false;
  }
  return l == LV_ATOM_NIL;
}

}  // namespace

int prolog_wr_native(lv_worker* w) {
  lv_term o = lv_deref(w->X[2]);
  if (!lv_is_struct(o) || lv_struct_cells(o)[0] != lv_make_functor(atoms().wopts, 10)) return 0;
  const lv_term* args = lv_struct_cells(o);
  bool portray = true;
  lv_term stamp = lv_deref(args[10]);
  if (!boolean(args[4], &portray) || portray || lv_deref(args[5]) != lv_make_small(0) || !lv_is_small(stamp))
    return 0;
  std::shared_ptr<const lv_op_table> ops = lv_op_table_at(lv_small_value(stamp));
  if (ops == nullptr) return 0;
  lv_stream* s = lv_get_stream_arg(w->X[0], LV_CAP_OUTPUT | LV_CAP_QUIET, 0);
  if (s == nullptr) return 0;
  term_writer tw(s, ops.get());
  if (!boolean(args[1], &tw.quoted) || !boolean(args[2], &tw.ignore_ops) || !boolean(args[3], &tw.numbervars))
    return 0;
  lv_term names = lv_deref(args[6]);
  if (!lv_is_ref(names)) {
    if (!name_list(names)) return 0;
    tw.names = names;
  }
  lv_term table = lv_deref(args[7]);
  if (!lv_is_ref(table)) tw.table = table;
  if (!nesting_bounded(w->X[1], 0)) return 0;
  lv_write_options_from_term(o, &tw.options);
  uint32_t keep = s->flags & LV_STREAM_KEEP_ON_INTERRUPT;
  s->flags |= LV_STREAM_KEEP_ON_INTERRUPT;
  tw.write(w->X[1], 1200, {LV_SP_NONE, false});
  s->flags = (s->flags & ~LV_STREAM_KEEP_ON_INTERRUPT) | keep;
  if (tw.rc < 0) return lv_raise_stream_error(w, tw.rc, true, tw.error_name, 2, 1);
  return 1;
}
