// The native operator-precedence parser. It follows the reader's Prolog
// parser ('$rd_term' and the predicates after it in boot/read.pl) step for
// step: it never backtracks, so that where the Prolog parser finds a fault
// this one gives up too and the reader parses the clause again in Prolog,
// which reports it. Terms are built straight on the heap, in room made
// before the parse, so no collection moves anything while it runs. The
// lines of the parts are built beside the term unless the caller wants
// none.
#include "text/term_parser.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "core/atoms.h"
#include "core/numbers.h"
#include "core/predefined_atoms.h"
#include "core/stack_shift.h"
#include "core/unify.h"
#include "text/op_table.h"
#include "text/token_terms.h"
#include "text/var_dict.h"

namespace {

enum class kind : uint8_t { name, value, punct, end, eof, other };
enum class punct : uint8_t { none, open, open_ct, close, open_list, close_list, open_curly, close_curly, comma, bar };

struct token {
  kind k;
  punct p;
  bool number;    // a value that is a number
  lv_term value;  // the name, or the number, string or variable
  lv_term line;
};

// Heap cells a token can need at most: an infix operator's term (3) and
// line tree (6), a float box, with room to spare.
constexpr int64_t CELLS_PER_TOKEN = 16;
// What most clauses need per token, with and without the lines.
constexpr int64_t CELLS_PER_TOKEN_LINES = 8;
constexpr int64_t CELLS_PER_TOKEN_TERM = 4;
// Terms nested deeper than this are left to the Prolog parser, which has
// no limit of the C stack.
constexpr int MAX_DEPTH = 1000;
constexpr unsigned MAX_ARITY = 255;

// The atoms the parser meets (lv_kept_atoms).
struct names : lv_token_terms {
  lv_term minus, comma, bar, curly, none;
  lv_term open, open_ct, close, open_list, close_list, open_curly, close_curly;

  names() {
    auto a = lv_kept_atom;
    none = a("none");
    minus = lv_one_char_atom('-');
    comma = lv_one_char_atom(',');
    bar = lv_one_char_atom('|');
    curly = a("{}");
    open = lv_one_char_atom('(');
    open_ct = a(" (");
    close = lv_one_char_atom(')');
    open_list = lv_one_char_atom('[');
    close_list = lv_one_char_atom(']');
    open_curly = lv_one_char_atom('{');
    close_curly = lv_one_char_atom('}');
  }

  punct punct_of(lv_term a) const {
    if (a == open) return punct::open;
    if (a == open_ct) return punct::open_ct;
    if (a == close) return punct::close;
    if (a == open_list) return punct::open_list;
    if (a == close_list) return punct::close_list;
    if (a == open_curly) return punct::open_curly;
    if (a == close_curly) return punct::close_curly;
    if (a == comma) return punct::comma;
    if (a == bar) return punct::bar;
    return punct::none;
  }
};

struct parser {
  lv_worker* w;
  const names& n;
  const lv_op_table& ops;
  const token* t;
  size_t i = 0;
  lv_term* limit;
  int depth = 0;
  bool lines = true;           // the lines of the parts are built
  bool out_of_room = false;    // the parse stopped at the end of the room
  std::vector<lv_term> stack;  // the arguments of the compound terms being read

  // cells on the heap, or null when the room made is used up
  lv_term* cells(int64_t count) {
    if (limit - w->H < count) {
      out_of_room = true;
      return nullptr;
    }
    lv_term* c = w->H;
    w->H += count;
    return c;
  }

  bool is(punct p) const { return t[i].k == kind::punct && t[i].p == p; }

  static bool closing(punct p) {
    return p == punct::close || p == punct::close_list || p == punct::close_curly || p == punct::comma ||
           p == punct::bar;
  }

  // The line of a part's tree: the line itself or the first of its list.
  bool line_of(lv_term tree, lv_term* line) const {
    if (!lines) return true;
    if (lv_is_small(tree)) {
      *line = tree;
      return true;
    }
    if (!lv_is_list(tree)) return false;
    *line = lv_list_cells(tree)[0];
    return true;
  }

  // [a, b] or [a, b, c] as a list term, for a tree (none without lines).
  bool list2(lv_term a, lv_term b, lv_term* out) {
    if (!lines) return true;
    lv_term* c = cells(4);
    if (c == nullptr) return false;
    c[0] = a;
    c[1] = lv_make_list(c + 2);
    c[2] = b;
    c[3] = LV_ATOM_NIL;
    *out = lv_make_list(c);
    return true;
  }
  bool list3(lv_term a, lv_term b, lv_term d, lv_term* out) {
    if (!lines) return true;
    lv_term* c = cells(6);
    if (c == nullptr) return false;
    c[0] = a;
    c[1] = lv_make_list(c + 2);
    c[2] = b;
    c[3] = lv_make_list(c + 4);
    c[4] = d;
    c[5] = LV_ATOM_NIL;
    *out = lv_make_list(c);
    return true;
  }
  bool compound1(lv_term f, lv_term a, lv_term* out) {
    lv_term* c = cells(2);
    if (c == nullptr) return false;
    c[0] = lv_make_functor(f, 1);
    c[1] = a;
    *out = lv_make_struct(c);
    return true;
  }
  bool compound2(lv_term f, lv_term a, lv_term b, lv_term* out) {
    lv_term* c = cells(3);
    if (c == nullptr) return false;
    c[0] = lv_make_functor(f, 2);
    c[1] = a;
    c[2] = b;
    *out = lv_make_struct(c);
    return true;
  }

  // '$rd_term': a term of priority P =< max, or an atom that is an
  // operator (1201).
  bool term(int max, lv_term* out, lv_term* tree, int* priority) {
    if (++depth > MAX_DEPTH) return false;
    lv_term left = 0, left_tree = 0;
    int left_priority = 0;
    bool ok = primary(max, &left, &left_tree, &left_priority) &&
              infix(max, left, left_tree, left_priority, out, tree, priority);
    depth--;
    return ok;
  }

  // '$rd_operand': an atom that is an operator must be in brackets.
  bool operand(int max, lv_term* out, lv_term* tree) {
    int priority = 0;
    return term(max, out, tree, &priority) && priority <= max;
  }

  bool arg(lv_term* out, lv_term* tree) {
    int priority = 0;
    return term(999, out, tree, &priority);
  }

  bool expect(punct p) {
    if (!is(p)) return false;
    i++;
    return true;
  }

  // '$rd_prefix_atom': a prefix operator before this token is an atom.
  bool prefix_atom() const {
    const token& next = t[i];
    if (next.k == kind::end || next.k == kind::eof) return true;
    if (next.k == kind::punct) return closing(next.p);
    if (next.k != kind::name) return false;
    const token& after = t[i + 1];
    if (after.k == kind::punct && after.p == punct::open) return false;
    const lv_op_entry* e = ops.find(next.value);
    return e != nullptr && (e->infix > 0 || e->postfix > 0) && e->prefix == 0;
  }

  bool negate(lv_term x, lv_term* out) {
    if (lv_is_small(x)) {
      *out = lv_make_small(-lv_small_value(x));
      return true;
    }
    if (!lv_is_box(x)) return false;
    if (limit - w->H < 8) {
      out_of_room = true;
      return false;
    }
    const lv_term* c = lv_struct_cells(x);
    if (c[0] == LV_BOX_FLOAT) {
      *out = lv_make_float_box(w, -lv_float_value(x));
    } else if (c[0] == LV_BOX_INT1 && static_cast<int64_t>(c[1]) > 0) {
      *out = lv_make_integer(w, -static_cast<int64_t>(c[1]));
    } else if (c[0] == LV_BOX_INT2 && c[1] == uint64_t{1} << 63 && c[2] == 0) {
      *out = lv_make_integer_box(w, INT64_MIN);  // 2^63 negated
    } else {
      return false;  // a longer integer: the Prolog parser negates it
    }
    return w->H <= limit;
  }

  bool primary(int max, lv_term* out, lv_term* tree, int* priority) {
    const token& k = t[i++];
    *priority = 0;
    switch (k.k) {
      case kind::value:
        *out = k.value;
        *tree = k.line;
        return true;
      case kind::name: {
        lv_term a = k.value;
        if (is(punct::open)) return name_term(a, k.line, out, tree);
        if (a == n.minus && t[i].number) {
          i++;
          *tree = k.line;
          return negate(t[i - 1].value, out);
        }
        const lv_op_entry* e = ops.find(a);
        *out = a;
        *tree = k.line;
        if (e == nullptr) return true;
        if (e->prefix > 0 && !prefix_atom()) {
          if (e->prefix > max) return false;
          lv_term x = 0, xt = 0;
          if (!operand(e->prefix_arg, &x, &xt)) return false;
          *priority = e->prefix;
          return compound1(a, x, out) && list2(k.line, xt, tree);
        }
        *priority = 1201;
        return true;
      }
      case kind::punct:
        return open(k, out, tree);
      default:
        return false;
    }
  }

  bool open(const token& k, lv_term* out, lv_term* tree) {
    switch (k.p) {
      case punct::open:
      case punct::open_ct: {
        int priority = 0;
        return term(1200, out, tree, &priority) && expect(punct::close);
      }
      case punct::open_list:
        if (is(punct::close_list)) {
          i++;
          return name_term(LV_ATOM_NIL, k.line, out, tree);
        }
        return list(k.line, out, tree);
      case punct::open_curly: {
        if (is(punct::close_curly)) {
          i++;
          return name_term(n.curly, k.line, out, tree);
        }
        lv_term x = 0, xt = 0;
        int priority = 0;
        return term(1200, &x, &xt, &priority) && compound1(n.curly, x, out) && list2(k.line, xt, tree) &&
               expect(punct::close_curly);
      }
      default:
        return false;
    }
  }

  // '$rd_name_term': a compound term when an argument list follows at
  // once, else the atom.
  bool name_term(lv_term a, lv_term line, lv_term* out, lv_term* tree) {
    if (!is(punct::open)) {
      *out = a;
      *tree = line;
      return true;
    }
    i++;
    size_t base = stack.size();
    for (;;) {
      lv_term x = 0, xt = 0;
      if (!arg(&x, &xt)) return false;
      stack.push_back(x);
      stack.push_back(xt);
      if (is(punct::comma)) {
        i++;
        continue;
      }
      if (!expect(punct::close)) return false;
      break;
    }
    size_t arity = (stack.size() - base) / 2;
    if (arity > MAX_ARITY) return false;  // the Prolog parser raises the error
    lv_term* c = cells(static_cast<int64_t>(1 + arity + (lines ? 2 * (arity + 1) : 0)));
    if (c == nullptr) return false;
    c[0] = lv_make_functor(a, static_cast<unsigned>(arity));
    for (size_t j = 0; j < arity; j++) c[1 + j] = stack[base + 2 * j];
    if (lines) {
      lv_term* links = c + 1 + arity;
      links[0] = line;
      for (size_t j = 0; j < arity; j++) {
        links[2 * j + 1] = lv_make_list(links + 2 * j + 2);
        links[2 * j + 2] = stack[base + 2 * j + 1];
      }
      links[2 * arity + 1] = LV_ATOM_NIL;
      *tree = lv_make_list(links);
    }
    stack.resize(base);
    *out = lv_make_struct(c);
    return true;
  }

  // A list after its [: the elements, each list cell's tree
  // [Line, ElementTree, TailTree] (Line that of the [ or the comma before
  // the element), and its end.
  bool list(lv_term line, lv_term* out, lv_term* tree) {
    lv_term* hole = out;
    lv_term* tree_hole = tree;
    for (;;) {
      lv_term x = 0, xt = 0;
      if (!arg(&x, &xt)) return false;
      lv_term* c = cells(2);
      if (c == nullptr) return false;
      c[0] = x;
      *hole = lv_make_list(c);
      hole = &c[1];
      if (lines) {
        lv_term* tc = cells(6);
        if (tc == nullptr) return false;
        tc[0] = line;
        tc[1] = lv_make_list(tc + 2);
        tc[2] = xt;
        tc[3] = lv_make_list(tc + 4);
        tc[5] = LV_ATOM_NIL;
        *tree_hole = lv_make_list(tc);
        tree_hole = &tc[4];
      }
      const token& k = t[i++];
      if (k.k != kind::punct) return false;
      if (k.p == punct::comma) {
        line = k.line;
        continue;
      }
      if (k.p == punct::bar) return arg(hole, tree_hole) && expect(punct::close_list);
      if (k.p != punct::close_list) return false;
      *hole = LV_ATOM_NIL;
      *tree_hole = k.line;
      return true;
    }
  }

  // '$rd_infix': the operators after a left operand.
  bool infix(int max, lv_term left, lv_term left_tree, int left_priority, lv_term* out, lv_term* tree,
             int* priority) {
    for (;;) {
      const token& k = t[i];
      lv_term a = 0;
      int op = 0, right_max = 0;
      if (k.k == kind::name) {
        const lv_op_entry* e = ops.find(k.value);
        if (e != nullptr && e->infix > 0 && e->infix <= max && left_priority <= e->infix_left) {
          a = k.value;
          op = e->infix;
          right_max = e->infix_right;
        } else if (e != nullptr && e->postfix > 0 && e->postfix <= max && left_priority <= e->postfix_left) {
          i++;
          lv_term line = 0;
          if (!line_of(left_tree, &line) || !compound1(k.value, left, &left) || !list2(line, left_tree, &left_tree))
            return false;
          left_priority = e->postfix;
          continue;
        } else {
          break;
        }
      } else if (k.k == kind::punct && k.p == punct::comma) {
        if (max < 1000 || left_priority > 999) break;
        a = n.comma;
        op = 1000;
        right_max = 1000;
      } else if (k.k == kind::punct && k.p == punct::bar) {
        const lv_op_entry* e = ops.find(n.bar);
        if (e == nullptr || e->infix == 0 || e->infix > max || left_priority > e->infix_left) break;
        a = n.bar;
        op = e->infix;
        right_max = e->infix_right;
      } else {
        break;
      }
      i++;
      lv_term right = 0, right_tree = 0, line = 0;
      if (!operand(right_max, &right, &right_tree) || !line_of(left_tree, &line) ||
          !compound2(a, left, right, &left) || !list3(line, left_tree, right_tree, &left_tree))
        return false;
      left_priority = op;
    }
    *out = left;
    *tree = left_tree;
    *priority = left_priority;
    return true;
  }
};

// The tokens of the list as an array; false for a list of anything else or
// one that does not end with the end or the end of the file.
bool tokens_of(lv_term l, const names& n, std::vector<token>* out) {
  for (l = lv_deref(l); lv_is_list(l); l = lv_deref(lv_list_cells(l)[1])) {
    lv_term tk = lv_deref(lv_list_cells(l)[0]);
    if (!lv_is_struct(tk) || lv_struct_cells(tk)[0] != n.tk) return false;
    const lv_term* c = lv_struct_cells(tk);
    token k{kind::other, punct::none, false, 0, lv_deref(c[2])};
    lv_term what = lv_deref(c[1]);
    if (what == n.end) {
      k.k = kind::end;
    } else if (what == n.eof) {
      k.k = kind::eof;
    } else if (lv_is_struct(what) && !lv_is_box(what)) {
      lv_term f = lv_struct_cells(what)[0];
      lv_term x = lv_deref(lv_struct_cells(what)[1]);
      if (f == n.name && lv_is_atom(x)) {
        k.k = kind::name;
        k.value = x;
      } else if (f == n.num || f == n.str || f == n.var) {
        k.k = kind::value;
        k.value = x;
        k.number = f == n.num;
      } else if (f == n.p && lv_is_atom(x)) {
        k.k = kind::punct;
        k.p = n.punct_of(x);
      }
    }
    out->push_back(k);
    if (out->size() > (uint64_t{1} << 40)) return false;
  }
  if (l != LV_ATOM_NIL || out->empty()) return false;
  kind last = out->back().k;
  return last == kind::end || last == kind::eof;
}

// Parses the whole clause of toks in the heap's room up to limit; the
// heap is left as it was when it fails, *out_of_room telling whether the
// room was used up.
bool parse_clause(lv_worker* w, const names& n, const lv_op_table& ops, const std::vector<token>& toks,
                  lv_term* limit, bool lines, lv_term* term, lv_term* tree, bool* out_of_room = nullptr) {
  lv_term* start = w->H;
  parser p{w, n, ops, toks.data(), 0, limit, 0, lines, false, {}};
  int priority = 0;
  if (!p.term(1200, term, tree, &priority) || p.t[p.i].k != kind::end) {
    w->H = start;
    if (out_of_room != nullptr) *out_of_room = p.out_of_room;
    return false;
  }
  return true;
}

struct record_names {
  lv_term term;
  record_names() : term(lv_make_functor(lv_kept_atom("term"), 3)) {}
};

// The parser's tokens of the records and their terms (the list in
// X[vals]), each named variable standing for its first occurrence, whose
// names go to var_names.
bool record_tokens(lv_worker* w, const names& n, const lv_token_record* records, uint64_t count, int vals,
                   std::vector<token>* out, lv_var_names* var_names) {
  std::vector<token>& toks = *out;
  toks.clear();
  var_names->clear();
  toks.reserve(count);
  lv_term l = lv_deref(w->X[vals]);
  for (uint64_t j = 0; j < count; j++) {
    const lv_token_record& r = records[j];
    token k{kind::other, punct::none, false, 0, lv_make_small(r.line)};
    lv_term x = 0;
    if (lv_token_has_value(r.kind)) {
      if (!lv_is_list(l)) return false;
      x = lv_deref(lv_list_cells(l)[0]);
      l = lv_deref(lv_list_cells(l)[1]);
    }
    switch (r.kind) {
      case lv_token_kind::name:
        if (!lv_is_atom(x)) return false;
        k.k = kind::name;
        k.value = x;
        break;
      case lv_token_kind::num:
      case lv_token_kind::str:
        k.k = kind::value;
        k.value = x;
        k.number = r.kind == lv_token_kind::num;
        break;
      case lv_token_kind::var:
        k.k = kind::value;
        if (r.atom == 0) {
          k.value = x;
        } else {
          bool first = false;
          k.value = var_names->occurrence(r.atom, x, &first);
        }
        break;
      case lv_token_kind::p:
        k.k = kind::punct;
        k.p = n.punct_of(r.atom);
        break;
      case lv_token_kind::end:
        k.k = kind::end;
        break;
      case lv_token_kind::eof:
        k.k = kind::eof;
        break;
      case lv_token_kind::illegal:
        break;
    }
    toks.push_back(k);
  }
  return l == LV_ATOM_NIL;
}

// term(Term, Tree, Dict); room was made.
lv_term parse_result(lv_worker* w, const record_names& rn, const lv_var_names& var_names, lv_term term,
                     lv_term tree) {
  lv_term dict = var_names.dict(w);
  lv_term* t = w->H;
  w->H += 4;
  t[0] = rn.term;
  t[1] = term;
  t[2] = tree;
  t[3] = dict;
  return lv_make_struct(t);
}

}  // namespace

int prolog_parse_tokens(lv_worker* w) {
  std::shared_ptr<const lv_op_table> ops = lv_op_table_current();
  if (ops == nullptr) return 0;
  const names& n = lv_kept_atoms<names>();
  uint64_t count = 0;
  for (lv_term l = lv_deref(w->X[0]); lv_is_list(l); l = lv_deref(lv_list_cells(l)[1]))
    if (++count > (uint64_t{1} << 32)) return 0;
  int64_t room = static_cast<int64_t>(count) * CELLS_PER_TOKEN + 64;
  lv_heap_room(w, room, 3);
  std::vector<token> toks;
  toks.reserve(count);
  if (!tokens_of(w->X[0], n, &toks)) return 0;
  // The atom none as the lines asks for no lines.
  bool lines = lv_deref(w->X[2]) != n.none;
  lv_term term = 0, tree = 0;
  if (!parse_clause(w, n, *ops, toks, w->H + room, lines, &term, &tree)) return 0;
  return cunify(w, w->X[1], term) && (!lines || cunify(w, w->X[2], tree));
}

bool lv_parse_token_records(lv_worker* w, const lv_token_record* records, uint64_t count, int vals, bool lines,
                            unsigned live, lv_term* out) {
  if (count == 0 || records[count - 1].kind != lv_token_kind::end) return false;
  std::shared_ptr<const lv_op_table> ops = lv_op_table_current();
  if (ops == nullptr) return false;
  const names& n = lv_kept_atoms<names>();
  const record_names& rn = lv_kept_atoms<record_names>();
  uint64_t vars = 0;
  for (uint64_t j = 0; j < count; j++)
    if (records[j].kind == lv_token_kind::var) vars++;
  // Room for the parse, then the dictionary's entries and the result: at
  // first room for what most clauses need, which asks for no collection
  // that a bound for the worst would, and the bound when that was too
  // little. The tokens are taken again after room is made, which may move
  // their terms.
  int64_t room = static_cast<int64_t>(count) * (lines ? CELLS_PER_TOKEN_LINES : CELLS_PER_TOKEN_TERM) + 64;
  std::vector<token> toks;
  lv_var_names var_names;
  for (;;) {
    lv_heap_room(w, room + 6 * static_cast<int64_t>(vars) + 8, live);
    if (!record_tokens(w, n, records, count, vals, &toks, &var_names)) return false;
    bool out_of_room = false;
    lv_term term = 0, tree = n.none;
    if (!parse_clause(w, n, *ops, toks, w->H + room, lines, &term, &tree, &out_of_room)) {
      if (!out_of_room || room >= static_cast<int64_t>(count) * CELLS_PER_TOKEN + 64) return false;
      room = static_cast<int64_t>(count) * CELLS_PER_TOKEN + 64;
      continue;
    }
    if (!lines) tree = n.none;
    *out = parse_result(w, rn, var_names, term, tree);
    return true;
  }
}

