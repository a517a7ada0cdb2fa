// $code_layout: the compiler's layout of a clause's instruction stream, in
// C. It takes the steps of lvc_peephole/2 and lvc_layout/3 of
// boot/comp_asm.pl (which remain the layout of the compiler run on another
// host) and gives the same words; anything those would treat otherwise than
// the plain case (a variable where they would bind one, an error) makes it
// fail, and the Prolog layout runs.
#include "store/code_layout.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/heap_struct.h"
#include "core/lv_assert.h"
#include "core/text_lists.h"
#include "core/predefined_atoms.h"
#include "core/stack_shift.h"
#include "core/unify.h"
#include "core/worker.h"
#include "machine/instructions.h"
#include "text/token_terms.h"

namespace {

struct layout_atoms {
  lv_term ins, hdr, shdr, tryrec, label, align8, op, pad, x, y, w, c, f, p, i, l, b, aux, ref, fail, fail_code, boxf, boxi,
      hdrw, tryw, unify_void;
  // The items of $code_items.
  lv_term o, tagged, functor_, slash, emul_entry, long_, large, try_, else_;

  static lv_term functor(const char* name, unsigned arity) { return lv_make_functor(lv_kept_atom(name), arity); }

  layout_atoms()
      : ins(functor("ins", 2)),
        hdr(functor("hdr", 3)),
        shdr(functor("shdr", 3)),
        tryrec(functor("tryrec", 3)),
        label(functor("label", 2)),
        align8(lv_kept_atom("align8")),
        op(functor("op", 1)),
        pad(lv_kept_atom("pad")),
        x(functor("x", 1)),
        y(functor("y", 1)),
        w(functor("w", 1)),
        c(functor("c", 1)),
        f(functor("f", 2)),
        p(functor("p", 1)),
        i(functor("i", 1)),
        l(functor("l", 1)),
        b(functor("b", 1)),
        aux(functor("aux", 1)),
        ref(functor("ref", 1)),
        fail(lv_kept_atom("fail")),
        fail_code(lv_kept_atom("fail_code")),
        boxf(functor("boxf", 1)),
        boxi(functor("boxi", 2)),
        hdrw(functor("hdrw", 2)),
        tryw(functor("tryw", 2)),
        unify_void(lv_kept_atom("UNIFY_VOID")),
        o(functor("o", 1)),
        tagged(functor("tagged", 1)),
        functor_(functor("functor", 1)),
        slash(functor("/", 2)),
        emul_entry(functor("emul_entry", 1)),
        long_(functor("long", 1)),
        large(functor("large", 1)),
        try_(functor("try", 3)),
        else_(functor("else", 1)) {}
};

const layout_atoms& atoms() { return lv_kept_atoms<layout_atoms>(); }

// The instructions by name, and the number of each one's Q form (its name
// followed by Q), or -1.
struct insn_index {
  std::unordered_map<std::string_view, uint32_t> by_name;
  int32_t q_form[LV_INSN_COUNT];

  insn_index() {
    for (uint32_t n = 0; n < LV_INSN_COUNT; n++) by_name.emplace(lv_instruction_name_table[n], n);
    for (uint32_t n = 0; n < LV_INSN_COUNT; n++) {
      auto it = by_name.find(std::string(lv_instruction_name_table[n]) + "Q");
      q_form[n] = it == by_name.end() ? -1 : static_cast<int32_t>(it->second);
    }
  }
};

const insn_index& instructions() {
  static const insn_index index;
  return index;
}

// The instructions by their name atoms, looked up by the atom word rather
// than by its text (kept atoms: their words stay theirs).
struct insn_atoms {
  std::unordered_map<lv_term, uint32_t> by_atom;

  insn_atoms() {
    for (uint32_t n = 0; n < LV_INSN_COUNT; n++) by_atom.emplace(lv_kept_atom(lv_instruction_name_table[n]), n);
  }
};

// The internal predicates of a block are numbered from 0; a larger number
// is left to the Prolog layout.
constexpr int64_t MAX_AUX = 1 << 16;

// The positions an internal predicate's words name, -1 while unknown:
// its entry header, the header's target and its clauses. A predicate of
// one clause, or one entered at its first clause without try records (a
// shallow if-then-else, whose tests go to the second), has that clause's
// position for its target.
struct aux_entry {
  bool named = false;  // a call names it
  bool laid = false;   // its header was met
  bool first = false;  // entered at its first clause
  int64_t header = -1;
  int64_t target = -1;
  std::vector<int64_t> clauses;
  int64_t& target_slot() { return clauses.size() == 1 || first ? clauses[0] : target; }
};

bool is_struct(lv_term t, lv_term functor) { return lv_is_struct(t) && lv_struct_cells(t)[0] == functor; }

lv_term arg(lv_term t, unsigned i) { return lv_deref(lv_struct_cells(t)[i]); }

bool small(lv_term t, int64_t* v) {
  if (!lv_is_small(t)) return false;
  *v = lv_small_value(t);
  return true;
}

// A position slot takes a value once; a second, different one fails, as
// the unification of the Prolog layout does.
bool set_slot(int64_t& slot, int64_t v) {
  if (slot >= 0 && slot != v) return false;
  slot = v;
  return true;
}

// A word's position that the walk may reach only later: the small
// integer of a structure laid already, filled in once the walk is done.
struct position_fix {
  enum kind_t : uint8_t { HEADER, TARGET, CLAUSE } kind;
  uint32_t clause;  // CLAUSE: its index
  uint64_t aux;     // the internal predicate
  lv_term* cell;
};

// The most operands an instruction has.
struct operand_bound {
  uint64_t most = 0;
  operand_bound() {
    for (uint32_t f = 0; f < LV_FORMAT_COUNT; f++)
      if (lv_format_operands[f] != nullptr) most = std::max<uint64_t>(most, std::strlen(lv_format_operands[f]));
  }
};

// The walk lays the words out on the heap in one pass: positions named
// before the walk reaches them (an internal predicate's header, its target
// and its clauses) are filled in afterwards.
struct layout {
  const layout_atoms& k = atoms();
  const insn_index& insns = instructions();
  const insn_atoms& names = lv_kept_atoms<insn_atoms>();
  std::vector<aux_entry> aux;
  std::vector<position_fix> fixes;
  int64_t pos = 0;
  // While an instruction's operands are checked and sized, nothing is laid.
  bool sizing = false;
  lv_term* h = nullptr;
  lv_term* end = nullptr;  // the end of the room reserved for the words
  lv_term* tail = nullptr;

  // The heap cells of the words of a stream of N elements, at most: an
  // instruction takes a list cell and op(N), a pad word, and for each
  // operand a list cell and a structure of up to two arguments; a header or
  // a try record a list cell and a structure of two.
  static uint64_t cells_bound(uint64_t n) {
    static const operand_bound bound;
    return n * (6 + 5 * bound.most) + 16;
  }

  uint64_t index_of(const aux_entry* e) const { return static_cast<uint64_t>(e - aux.data()); }

  aux_entry* entry(lv_term id) {
    int64_t n = 0;
    if (!small(id, &n) || n < 0 || n >= MAX_AUX) return nullptr;
    if (static_cast<uint64_t>(n) >= aux.size()) aux.resize(static_cast<uint64_t>(n) + 1);
    return &aux[static_cast<uint64_t>(n)];
  }

  // The word as the next element of the list. cells_bound() bounds the
  // words; past the room the layout is refused rather than written.
  bool over = false;
  void word(lv_term t) {
    LV_ASSERT(h + 2 <= end);
    if (h + 2 > end) {
      over = true;
      return;
    }
    lv_term* cell = h;
    h += 2;
    cell[0] = t;
    *tail = lv_make_list(cell);
    tail = &cell[1];
  }

  // A new structure of the words (none while sizing).
  lv_term make(lv_term functor, std::initializer_list<lv_term> args) {
    if (sizing) return 0;
    LV_ASSERT(h + 1 + args.size() <= end);
    if (over || h + 1 + args.size() > end) {
      over = true;
      return LV_ATOM_NIL;
    }
    return lv_lay_struct(&h, functor, args);
  }

  // ref(Position), hdrw(Target, Arity) or tryw(Clause, Arity): a position
  // to be filled in (and the arity of a header or a try record).
  lv_term make_fixed(position_fix::kind_t kind, uint64_t id, uint32_t clause, const lv_term* arity = nullptr) {
    lv_term functor = arity == nullptr ? k.ref : kind == position_fix::TARGET ? k.hdrw : k.tryw;
    lv_term t = arity == nullptr ? make(functor, {lv_make_small(0)}) : make(functor, {lv_make_small(0), *arity});
    if (!sizing && !over) fixes.push_back({kind, clause, id, &lv_struct_cells(t)[1]});
    return t;
  }

  // An operand of the letter: its size and its word (lvc_operand_layout/5).
  bool operand(char letter, lv_term o, int64_t* size, lv_term* out) {
    *size = 1;
    *out = o;
    switch (letter) {
      case 'X':
        return is_struct(o, k.x);
      case 'Y':
        return is_struct(o, k.y);
      case 'S':
      case 'N':
      case 'R':
        return is_struct(o, k.w);
      case 'C':
        *size = 2;
        return is_struct(o, k.c);
      case 'F':
        *size = 2;
        return is_struct(o, k.f);
      case 'I':
        *size = 2;
        return is_struct(o, k.i);
      case 'L': {
        *size = 2;
        *out = k.fail_code;
        if (!is_struct(o, k.l)) return false;
        lv_term target = arg(o, 1);
        if (target == k.fail) return true;
        // else(Id): the second clause of internal predicate Id.
        if (!is_struct(target, k.else_)) return false;
        aux_entry* e = entry(arg(target, 1));
        if (e == nullptr || e->clauses.size() < 2) return false;
        *out = make_fixed(position_fix::CLAUSE, index_of(e), 1);
        return true;
      }
      case 'P': {
        *size = 2;
        if (!is_struct(o, k.p)) return false;
        lv_term target = arg(o, 1);
        if (lv_is_ref(target)) return false;
        if (!is_struct(target, k.aux)) return true;
        aux_entry* e = entry(arg(target, 1));
        if (e == nullptr) return false;
        e->named = true;
        *out = make_fixed(position_fix::HEADER, index_of(e), 0);
        return true;
      }
      case 'B': {
        if (!is_struct(o, k.b)) return false;
        lv_term v = arg(o, 1);
        if (lv_is_float_box(v)) {
          *size = 6;
          *out = make(k.boxf, {v});
          return true;
        }
        // The integers of one 64-bit limb; a larger box is left to Prolog.
        if (!lv_is_small(v) && !(lv_is_integer_box(v) && lv_struct_cells(v)[0] == LV_BOX_INT1)) return false;
        *size = 4;
        *out = make(k.boxi, {v, lv_make_small(1)});
        return true;
      }
      default:
        return false;
    }
  }

  // ins(Name, Ops) (lvc_layout_one/6); Void, when not 0, is the merged
  // count of a run of UNIFY_VOID.
  bool instruction(lv_term e, int64_t void_count) {
    lv_term name = arg(e, 1);
    if (!lv_is_atom(name)) return false;
    auto it = names.by_atom.find(name);
    if (it == names.by_atom.end()) return false;
    uint32_t n = it->second;
    int32_t format = lv_instruction_format_table[n];
    if (!lv_format_valid(format)) return false;
    const char* letters = lv_format_operands[format];
    // The operands' words go after the opcode word (and the alignment word
    // of a Q form), which depend on them: they are checked and sized first.
    int64_t size = 0, wide = 0;
    lv_term ops = arg(e, 2);
    lv_term o = ops;
    for (int64_t j = 0; letters[j] != '\0'; j++) {
      if (!lv_is_list(o)) return false;
      int64_t s = 0;
      lv_term word = 0;
      sizing = true;  // no structure is made yet
      bool ok = operand(letters[j], lv_deref(lv_list_cells(o)[0]), &s, &word);
      sizing = false;
      if (!ok) return false;
      size += s;
      if (s >= 2 && wide == 0) wide = j + 1;
      o = lv_deref(lv_list_cells(o)[1]);
    }
    if (o != LV_ATOM_NIL) return false;
    if (void_count != 0 && (size != 1 || letters[1] != '\0')) return false;
    bool q = wide > 0 && (pos + wide) % 2 == 1;
    if (q) {
      if (insns.q_form[n] < 0) return false;
      n = static_cast<uint32_t>(insns.q_form[n]);
    }
    word(make(k.op, {lv_make_small(n)}));
    if (q) word(k.pad);
    for (o = ops; lv_is_list(o); o = lv_deref(lv_list_cells(o)[1])) {
      int64_t s = 0;
      lv_term out = 0;
      operand(letters[0], lv_deref(lv_list_cells(o)[0]), &s, &out);
      letters++;
      if (void_count != 0) out = make(k.w, {lv_make_small(void_count)});
      word(out);
    }
    pos += (q ? 2 : 1) + size;
    return true;
  }

  // 1 when the element is ins('UNIFY_VOID', [w(N)]) with a small integer N,
  // 0 when it is no UNIFY_VOID, -1 when the Prolog peephole would bind a
  // variable or raise an error on it.
  int unify_void(lv_term e, int64_t* n) {
    if (lv_is_ref(e)) return -1;
    if (!is_struct(e, k.ins)) return 0;
    lv_term name = arg(e, 1);
    if (lv_is_ref(name)) return -1;
    if (name != k.unify_void) return 0;
    lv_term ops = arg(e, 2);
    if (lv_is_ref(ops)) return -1;
    if (!lv_is_list(ops)) return 0;
    lv_term o = lv_deref(lv_list_cells(ops)[0]);
    lv_term rest = lv_deref(lv_list_cells(ops)[1]);
    if (lv_is_ref(o) || lv_is_ref(rest)) return -1;
    if (!is_struct(o, k.w) || rest != LV_ATOM_NIL) return 0;
    return small(arg(o, 1), n) ? 1 : -1;
  }

  bool element(lv_term e) {
    if (e == k.align8) {
      if (pos % 2 == 1) {
        word(make(k.op, {lv_make_small(LV_OP_FAIL)}));
        pos += 1;
      }
      return true;
    }
    if (is_struct(e, k.ins)) return instruction(e, 0);
    bool shallow = is_struct(e, k.shdr);
    if (shallow || is_struct(e, k.hdr)) {
      aux_entry* a = entry(arg(e, 1));
      int64_t ncl = 0;
      if (a == nullptr || a->laid || !small(arg(e, 3), &ncl) || ncl < 1 || ncl > MAX_AUX) return false;
      a->laid = true;
      a->first = shallow;
      a->header = pos;
      a->clauses.assign(static_cast<uint64_t>(ncl), -1);
      lv_term arity = arg(e, 2);
      word(make_fixed(position_fix::TARGET, index_of(a), 0, &arity));
      pos += 8;
      return true;
    }
    if (is_struct(e, k.tryrec)) {
      aux_entry* a = entry(arg(e, 1));
      int64_t i = 0;
      if (a == nullptr || !a->laid || !small(arg(e, 2), &i) || i < 1 || i > static_cast<int64_t>(a->clauses.size()))
        return false;
      if (i == 1 && !set_slot(a->target_slot(), pos + 7)) return false;
      lv_term arity = arg(e, 3);
      word(make_fixed(position_fix::CLAUSE, index_of(a), static_cast<uint32_t>(i - 1), &arity));
      pos += 8;
      return true;
    }
    if (is_struct(e, k.label)) {
      aux_entry* a = entry(arg(e, 1));
      int64_t i = 0;
      if (a == nullptr || !a->laid || !small(arg(e, 2), &i) || i < 1 || i > static_cast<int64_t>(a->clauses.size()))
        return false;
      return set_slot(a->clauses[static_cast<uint64_t>(i - 1)], pos);
    }
    return false;
  }

  // The walk of the stream (lvc_peephole/2 and lvc_layout/6 in one).
  bool run(lv_term stream) {
    pos = 0;
    for (lv_term s = lv_deref(stream); s != LV_ATOM_NIL;) {
      if (!lv_is_list(s)) return false;
      lv_term e = lv_deref(lv_list_cells(s)[0]);
      s = lv_deref(lv_list_cells(s)[1]);
      int64_t n = 0;
      int v = unify_void(e, &n);
      if (v < 0) return false;
      if (v == 0) {
        if (!element(e)) return false;
        continue;
      }
      // A run of UNIFY_VOID becomes one.
      int64_t total = n, count = 1;
      while (lv_is_list(s)) {
        int64_t more = 0;
        int u = unify_void(lv_deref(lv_list_cells(s)[0]), &more);
        if (u < 0) return false;
        if (u == 0) break;
        total += more;
        if (!lv_fits_small(total)) return false;
        count++;
        s = lv_deref(lv_list_cells(s)[1]);
      }
      if (!instruction(e, count > 1 ? total : 0)) return false;
    }
    return true;
  }

  // The positions left to fill, once closed() holds.
  void fill() {
    for (const position_fix& f : fixes) {
      aux_entry& a = aux[f.aux];
      int64_t v = f.kind == position_fix::HEADER ? a.header
                  : f.kind == position_fix::TARGET ? a.target_slot()
                                                   : a.clauses[f.clause];
      LV_ASSERT(v >= 0);
      *f.cell = lv_make_small(v);
    }
  }

  // Every internal predicate named was laid out, every position known.
  bool closed() const {
    for (const aux_entry& a : aux) {
      if (!a.laid) {
        if (a.named) return false;
        continue;
      }
      if (a.header < 0 || (a.clauses.size() != 1 && !a.first && a.target < 0)) return false;
      for (int64_t c : a.clauses)
        if (c < 0) return false;
    }
    return true;
  }
};

}  // namespace

int prolog_code_layout(lv_worker* w) {
  // A cyclic stream is no code (the walk would not end).
  lv_term tail = 0;
  int64_t n = lv_list_length_tail(w->X[0], &tail);
  if (n < 0) return 0;
  uint64_t room = layout::cells_bound(static_cast<uint64_t>(n));
  lv_heap_room(w, static_cast<int64_t>(room), 3);
  layout lay;
  lay.h = w->H;
  lay.end = w->H + room;
  lv_term words = LV_ATOM_NIL;
  lay.tail = &words;
  // A failed walk leaves what it laid above the heap top, unclaimed.
  if (!lay.run(w->X[0]) || lay.over || !lay.closed()) return 0;
  lay.fill();
  *lay.tail = LV_ATOM_NIL;
  w->H = lay.h;
  return cunify(w, w->X[1], words) && cunify(w, w->X[2], lv_make_small(lay.pos));
}

namespace {

// The item of a word (lvc_item/3) and the heap cells it takes; false for a
// word that is none of the layout's.
struct item_maker {
  const layout_atoms& k = atoms();
  lv_term* h = nullptr;  // null: counting only

  lv_term make(uint64_t* cells, lv_term functor, std::initializer_list<lv_term> args) {
    *cells += 1 + args.size();
    if (h == nullptr) return 0;
    return lv_lay_struct(&h, functor, args);
  }

  // 2 x a small integer: the offset of a word position in 2-byte units.
  static bool offset(lv_term t, lv_term* out) {
    int64_t v = 0;
    if (!small(t, &v) || !lv_fits_small(2 * v)) return false;
    *out = lv_make_small(2 * v);
    return true;
  }

  bool item(lv_term word, uint64_t* cells, lv_term* out) {
    if (word == k.pad) {
      *out = lv_make_small(0);
      return true;
    }
    if (word == k.fail_code) {
      *out = k.fail;
      return true;
    }
    if (!lv_is_struct(word)) return false;
    lv_term f = lv_struct_cells(word)[0];
    lv_term a = arg(word, 1);
    if (f == k.op) {
      *out = make(cells, k.o, {a});
      return true;
    }
    if (f == k.x || f == k.y) {
      *out = word;
      return true;
    }
    if (f == k.w) {
      *out = a;
      return true;
    }
    if (f == k.c) {
      *out = make(cells, k.tagged, {a});
      return true;
    }
    if (f == k.f) {
      lv_term spec = make(cells, k.slash, {a, arg(word, 2)});
      *out = make(cells, k.functor_, {spec});
      return true;
    }
    if (f == k.p) {
      *out = make(cells, k.emul_entry, {a});
      return true;
    }
    if (f == k.i) {
      *out = make(cells, k.long_, {a});
      return true;
    }
    if (f == k.boxf || f == k.boxi) {
      *out = make(cells, k.large, {a});
      return true;
    }
    lv_term o = 0;
    if (f == k.ref) {
      if (!offset(a, &o)) return false;
      *out = make(cells, k.ref, {o});
      return true;
    }
    if (f == k.hdrw || f == k.tryw) {
      if (!offset(a, &o)) return false;
      *out = make(cells, k.try_, {o, arg(word, 2), lv_make_small(f == k.hdrw ? 1 : 0)});
      return true;
    }
    return false;
  }
};

}  // namespace

int prolog_code_items(lv_worker* w) {
  item_maker m;
  uint64_t cells = 0;
  lv_term end = 0;
  if (lv_list_length_tail(w->X[0], &end) < 0) return 0;  // cyclic
  lv_term s = lv_deref(w->X[0]);
  for (; lv_is_list(s); s = lv_deref(lv_list_cells(s)[1])) {
    lv_term out = 0;
    cells += 2;
    if (!m.item(lv_deref(lv_list_cells(s)[0]), &cells, &out)) return 0;
  }
  if (s != LV_ATOM_NIL) return 0;
  lv_heap_room(w, static_cast<int64_t>(cells) + 16, 2);
  m.h = w->H;
  lv_term items = LV_ATOM_NIL;
  lv_term* tail = &items;
  for (s = lv_deref(w->X[0]); lv_is_list(s); s = lv_deref(lv_list_cells(s)[1])) {
    lv_term* cell = m.h;
    m.h += 2;
    uint64_t unused = 0;
    m.item(lv_deref(lv_list_cells(s)[0]), &unused, &cell[0]);
    *tail = lv_make_list(cell);
    tail = &cell[1];
  }
  *tail = LV_ATOM_NIL;
  LV_ASSERT(static_cast<uint64_t>(m.h - w->H) == cells);
  w->H = m.h;
  return cunify(w, w->X[1], items);
}

bool lv_code_word_items(lv_term words, bool (*write)(void* context, lv_term item), void* context) {
  // The most cells an item takes: functor(Name/Arity).
  constexpr uint64_t ITEM_CELLS = 5;
  alignas(16) lv_term cells[ITEM_CELLS];
  item_maker m;
  lv_term t = lv_deref(words);
  for (; lv_is_list(t); t = lv_deref(lv_list_cells(t)[1])) {
    m.h = cells;
    uint64_t used = 0;
    lv_term item = 0;
    if (!m.item(lv_deref(lv_list_cells(t)[0]), &used, &item)) return false;
    LV_ASSERT(used <= ITEM_CELLS);
    if (!write(context, item)) return false;
  }
  return t == LV_ATOM_NIL;
}
