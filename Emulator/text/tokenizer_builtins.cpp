// $read_token, $read_tokens and $add_char_conversion.
#include "text/tokenizer_builtins.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/atoms.h"
#include "core/bind.h"
#include "core/errors.h"
#include "core/flag_builtins.h"
#include "core/memory.h"
#include "core/predefined_atoms.h"
#include "core/stack_shift.h"
#include "core/text_lists.h"
#include "core/unify.h"
#include "streams/std_streams.h"
#include "streams/stream.h"
#include "streams/stream_api.h"
#include "streams/stream_builtin_args.h"
#include "text/atom_text_builtins.h"
#include "text/char_class.h"
#include "text/char_conversion.h"
#include "text/term_parser.h"
#include "text/token_terms.h"
#include "text/tokenizer.h"
#include "text/utf8.h"

namespace {

constexpr int32_t CODE_MAX = 0x7fffffff;

// A character argument: -1 for end of file (and any negative value); a
// value beyond the code points (a big integer among them) reads as the
// largest, an illegal character. False for a term that is no integer.
bool char_arg(lv_term t, int32_t* c) {
  t = lv_deref(t);
  if (lv_is_small(t)) {
    int64_t v = lv_small_value(t);
    *c = v < 0 ? -1 : v > CODE_MAX ? CODE_MAX : static_cast<int32_t>(v);
    return true;
  }
  if (lv_is_integer_box(t)) {
    const lv_term* cells = lv_struct_cells(t);
    uint64_t words = lv_box_value_words(cells[0]);
    *c = static_cast<int64_t>(cells[words]) < 0 ? -1 : CODE_MAX;
    return true;
  }
  return false;
}

bool code_arg(lv_term t, int32_t* c) {
  t = lv_deref(t);
  if (!lv_is_small(t)) return false;
  int64_t v = lv_small_value(t);
  if (v < 0 || v > CODE_MAX) return false;
  *c = static_cast<int32_t>(v);
  return true;
}

// A read error of the stream, raised as the stream's error in
// $read_token/arity.
int raise_read_error(lv_worker* w, lv_stream* s, int64_t error, unsigned arity) {
  lv_raise_lvio_error(error, false, lv_stream_term(s));
  return lv_raise_builtin_error(w, LV_ATOM_PROLOG, lv_atom_from_text("$read_token", LV_ATOM_FIND_OR_CREATE), arity,
                                0);
}

// The read of $read_token/6 and /7: the token's words unified with X2..X5
// (and its column with X6 when arity is 7).
int read_token(lv_worker* w, unsigned arity) {
  int32_t c = -1;
  if (!char_arg(w->X[0], &c)) return 0;
  lv_term state_arg = lv_deref(w->X[1]);
  int32_t state = 0;
  lv_term prompt = 0;
  if (lv_is_small(state_arg)) {
    int64_t v = lv_small_value(state_arg);
    state = v == 1 || v == LV_TOKEN_STATE_PREFIX ? static_cast<int32_t>(v) : 0;
  } else if (lv_is_atom(state_arg)) {
    prompt = state_arg;
  } else {
    return 0;
  }
  lv_stream* s = lv_streams.current_input;
  if (s == nullptr) return 0;
  lv_token t;
  lv_read_token(w, s, c, state, prompt, arity, &t);
  if (t.error != 0) return raise_read_error(w, s, t.error, arity);
  return cunify(w, w->X[2], t.token) && cunify(w, w->X[3], lv_make_small(t.next)) &&
         cunify(w, w->X[4], lv_make_small(t.status)) && cunify(w, w->X[5], lv_make_small(t.line)) &&
         (arity < 7 || cunify(w, w->X[6], lv_make_small(t.column)));
}

// The names a clause's tokens are built from (lv_kept_atoms).
struct token_names : lv_token_terms {
  lv_term minus, fault, dot, none, resume, interrupted, open_ct, no, lines, tokens;
  lv_term atom_token, number_token, string_token, var_token;

  token_names() {
    auto a = lv_kept_atom;
    none = a("none");
    // Kept so that a token record may hold it (the other punctuation atoms
    // are one-character atoms, which are kept anyway).
    open_ct = a(" (");
    no = a("no");
    lines = a("lines");
    tokens = a("tokens");
    resume = lv_make_functor(a("resume"), 3);
    interrupted = lv_make_functor(a("interrupted"), 3);
    minus = lv_make_functor(a("-"), 2);
    fault = lv_make_functor(a("fault"), 3);
    dot = a(".");
    atom_token = lv_make_functor(a("atom"), 1);
    number_token = lv_make_functor(a("number"), 1);
    string_token = lv_make_functor(a("string"), 1);
    var_token = lv_make_functor(a("var"), 3);
  }
};

// The syntax error a token status reports, or 0 for a status that names
// none.
const char* status_fault(int32_t status) {
  switch (status) {
    case LV_TOKEN_UNDEFINED_ESCAPE: return "undefined_char_escape";
    case LV_TOKEN_BAD_ESCAPE_DIGIT: return "bad_escape_sequence";
    case LV_TOKEN_ESCAPE_OVERFLOW: return "escape_value_too_large";
    case LV_TOKEN_LAYOUT_IN_QUOTES: return "layout_in_quoted";
    case LV_TOKEN_END_IN_QUOTES: return "end_of_file_in_quoted";
    case LV_TOKEN_BAD_NUMBER: return "illegal_number";
    case LV_TOKEN_FLOAT_RANGE: return "float_out_of_range";
    case LV_TOKEN_UNASSIGNED_CODE: return "unassigned_character_in_quoted";
    case LV_TOKEN_ILLEGAL: return "illegal_character";
    case LV_TOKEN_INTEGER_TOO_LARGE: return "integer_too_large";
    case LV_TOKEN_INVALID_BYTES: return "invalid_byte_sequence";
    case LV_TOKEN_EXPONENT_SIGN_UPPER: return "illegal_number";
    case LV_TOKEN_EXPONENT_SIGN_LOWER: return "illegal_number";
    default: return nullptr;
  }
}

// The registers of $read_tokens and $read_tokens_parsed while they read:
// X0..X2 reference the unbound tails of the token (or token term), column
// and occurrence lists, X3 holds the Fault argument, X4 the token just
// read, X5..X7 the Res, Toks and Cols arguments of $read_tokens_parsed and
// X8 the head of its list of token terms, so that every heap term the loop
// keeps is a root when the tokenizer or the loop makes room.
constexpr int TOKS = 0, COLS = 1, OCCS = 2, FAULT_ARG = 3, TOKEN = 4, RES_ARG = 5, TOKS_ARG = 6, COLS_ARG = 7,
              VALS = 8, LIVE = 9;

// A new unbound heap cell; room is made first.
lv_term* new_cell(lv_worker* w) {
  lv_term* cell = w->H++;
  *cell = lv_make_ref(cell);
  return cell;
}

// Appends item to the open list whose unbound tail X[k] references. The
// tail is bound as any variable is: a collection while the clause is read
// leaves a generation mark above it, and must find the binding trailed.
void append(lv_worker* w, int k, lv_term item) {
  lv_term* cells = w->H;
  w->H += 2;
  cells[0] = item;
  cells[1] = lv_make_ref(&cells[1]);
  lv_bind(w, lv_ref_cell(w->X[k]), lv_make_list(cells));
  w->X[k] = lv_make_ref(&cells[1]);
}

void close_list(lv_worker* w, int k, lv_term end) { lv_bind(w, lv_ref_cell(w->X[k]), end); }

lv_term make(lv_worker* w, lv_term functor, std::initializer_list<lv_term> args) {
  lv_term* cells = w->H;
  w->H += 1 + args.size();
  cells[0] = functor;
  int i = 1;
  for (lv_term a : args) cells[i++] = a;
  return lv_make_struct(cells);
}

bool has_functor(lv_term t, lv_term functor) { return lv_is_struct(t) && lv_struct_cells(t)[0] == functor; }

// The character after the end token was read to see the end: it is given
// back to the stream, a layout character too, so that whoever reads on
// (get_char/1 after read/1, the rest of a line at the top level) finds it.
// The end of the file is given back too, so that the next read finds it and
// reads end_of_file.
bool give_back(lv_worker* w, int32_t c) {
  lv_stream* s = lv_streams.current_input;
  if (s == nullptr) return false;
  int64_t rc = lv_stream_unget_code(s, c);
  return rc < 0 ? lv_raise_code(w, rc, false, "$unget_code", 3, 1) != 0 : true;
}

// The text of the last clause $read_tokens read, as written: its codes
// (after the text of its first line that the clause before it on the same
// stream left, so that an excerpt shows the line), and the index of each
// of its tokens' first character. Kept for $read_excerpt.
constexpr uint64_t KEPT_LINE = 200;     // codes of the line before the clause kept at most
constexpr uint64_t LARGE_TEXT = 1 << 18;  // a block larger than this is not kept for the next clause
constexpr uint64_t EXCERPT_BEFORE = 40;  // characters of an excerpt before the place
constexpr uint64_t EXCERPT_AFTER = 30;   // and from it
constexpr uint64_t RESUME_LIMIT = uint64_t{1} << 32;

struct clause_text {
  lv_clause_source source;
  uint64_t start;        // the clause's first code
  bool line_start;       // the codes begin at the start of a line
  uint64_t* offsets;     // per token, the index of its first code
  uint64_t offset_size;
  uint64_t tokens;
  lv_token_record* records;  // per token, when read by $read_tokens_parsed
  uint64_t record_size;
  lv_stream* stream;     // the stream it was read from and its item count
  int64_t end_items;     // after the read, or -1
  int64_t first_lines;   // the stream's counts after the clause's first code
  int64_t first_position;
};

clause_text last_clause = {};

void note_offset(uint64_t n, uint64_t offset) {
  clause_text& t = last_clause;
  if (n > t.offset_size) t.offsets = static_cast<uint64_t*>(lv_text_block_grow(t.offsets, &t.offset_size, sizeof(uint64_t)));
  t.offsets[n - 1] = offset;
  t.tokens = n;
}

void note_record(uint64_t n, const lv_token_record& r) {
  clause_text& t = last_clause;
  if (n > t.record_size)
    t.records = static_cast<lv_token_record*>(lv_text_block_grow(t.records, &t.record_size, sizeof(lv_token_record)));
  t.records[n - 1] = r;
}

bool line_end(int32_t c) { return c == '\n' || c == '\r'; }

// A new clause's text from the stream s, whose first character c was
// taken. The text of its line read with the clause before (the stream's
// items continuing from where that read stopped) is kept before it, unless
// c ends that line: no place in the clause is then on it.
void begin_clause(lv_stream* s, int32_t c) {
  clause_text& t = last_clause;
  lv_clause_source& src = t.source;
  int64_t items = -1, lines = 0, position = 0;
  bool counted = LV_get_stream_counts(s, &items, &lines, &position, 1) >= 0;
  if (!counted) items = -1;
  uint64_t keep = 0;
  bool line_start = position == 1;
  if (t.stream == s && t.end_items >= 0 && items == t.end_items + 1 && src.size <= LARGE_TEXT && !line_end(c)) {
    const int32_t* codes = src.codes;
    uint64_t from = src.used;
    uint64_t limit = from > KEPT_LINE ? from - KEPT_LINE : 0;
    while (from > limit && !line_end(codes[from - 1])) from--;
    keep = src.used - from;
    line_start = from == 0 ? t.line_start : line_end(src.codes[from - 1]);
    if (keep > 0 && from > 0) std::memmove(src.codes, src.codes + from, keep * sizeof(int32_t));
  }
  if (src.size > LARGE_TEXT) lv_clause_source_free(&src);
  src.used = keep;
  t.start = keep;
  t.line_start = keep > 0 ? line_start : position == 1;
  t.tokens = 0;
  t.stream = s;
  t.end_items = -1;
  if (c >= 0) lv_clause_source_add(&src, c);
  src.taken = src.used;
  src.again = false;
  src.counted = counted && (s->flags & (LV_STREAM_TEXT | LV_STREAM_INTERACTIVE)) == LV_STREAM_TEXT;
  src.lines = lines;
  src.position = position;
  t.first_lines = lines;
  t.first_position = position;
}

// A clause read again after an interrupt: its codes, the first taken, with
// the stream's counts after it.
bool resume_clause(lv_stream* s, lv_term codes, int64_t lines, int64_t position, int32_t* c) {
  clause_text& t = last_clause;
  lv_clause_source& src = t.source;
  src.used = 0;
  t.start = 0;
  t.line_start = position == 1;
  t.tokens = 0;
  t.stream = s;
  t.end_items = -1;
  for (codes = lv_deref(codes); lv_is_list(codes); codes = lv_deref(lv_list_cells(codes)[1])) {
    lv_term code = lv_deref(lv_list_cells(codes)[0]);
    if (!lv_is_small(code) || lv_small_value(code) < 0 || lv_small_value(code) > CODE_MAX) return false;
    if (src.used >= RESUME_LIMIT) return false;  // no clause's text: a cyclic list
    lv_clause_source_add(&src, static_cast<int32_t>(lv_small_value(code)));
  }
  if (codes != LV_ATOM_NIL || src.used == 0) return false;
  *c = src.codes[0];
  src.taken = 1;
  src.again = true;
  src.counted = false;
  src.lines = lines;
  src.position = position;
  t.first_lines = lines;
  t.first_position = position;
  return true;
}

// The codes of the clause read so far as a list, for reading it again;
// room is made for them and extra cells more.
lv_term clause_codes(lv_worker* w, int64_t extra) {
  lv_clause_source& src = last_clause.source;
  uint64_t n = src.used - last_clause.start;
  lv_heap_room(w, static_cast<int64_t>(2 * n) + extra, LIVE);
  lv_term list = LV_ATOM_NIL;
  lv_term* h = w->H;
  w->H += 2 * n;
  for (uint64_t i = n; i-- > 0;) {
    h[2 * i] = lv_make_small(src.codes[last_clause.start + i]);
    h[2 * i + 1] = list;
    list = lv_make_list(&h[2 * i]);
  }
  return list;
}

// An atom of the codes from..to, with "..." before or after.
lv_term codes_atom(const int32_t* codes, uint64_t from, uint64_t to, bool dots_before, bool dots_after) {
  uint64_t bytes = 8 * (to - from) + 8;
  char* text = static_cast<char*>(lv_mem_alloc(bytes, lv_mem_flags(LV_CAT_MISC, LV_MEM_MAY_FAIL)));
  if (text == nullptr) return 0;
  uint64_t n = 0;
  if (dots_before) n += static_cast<uint64_t>(std::snprintf(text, 4, "..."));
  for (uint64_t i = from; i < to; i++) {
    int k = LV_code_wci(text + n, codes[i]);
    if (k > 0) n += static_cast<uint64_t>(k);
  }
  if (dots_after) {
    std::memcpy(text + n, "...", 3);
    n += 3;
  }
  text[n] = '\0';
  lv_term atom = lv_atom_from_text(text, LV_ATOM_FIND_OR_CREATE);
  lv_mem_free(text, bytes, lv_mem_flags(LV_CAT_MISC));
  return atom;
}

// The functor of a token kind's term in a token list.
lv_term kind_functor(const token_names& names, lv_token_kind kind) {
  switch (kind) {
    case lv_token_kind::name: return names.name;
    case lv_token_kind::num: return names.num;
    case lv_token_kind::str: return names.str;
    case lv_token_kind::var: return names.var;
    case lv_token_kind::p: return names.p;
    default: return names.illegal;
  }
}

// The token and column lists of the last clause's records, whose terms
// are the list in X[VALS], unified with X[TOKS_ARG] and X[COLS_ARG].
bool records_to_lists(lv_worker* w, const token_names& names) {
  const clause_text& t = last_clause;
  uint64_t n = t.tokens;
  lv_heap_room(w, static_cast<int64_t>(10 * n) + 8, LIVE);
  lv_term vals = lv_deref(w->X[VALS]);
  lv_term* h = w->H;
  w->H += 10 * n;
  lv_term toks = LV_ATOM_NIL, cols = LV_ATOM_NIL;
  // Built from the last token back, the terms taken from the list's end.
  std::vector<lv_term> values;
  for (; lv_is_list(vals); vals = lv_deref(lv_list_cells(vals)[1])) values.push_back(lv_list_cells(vals)[0]);
  size_t v = values.size();
  for (uint64_t j = n; j-- > 0;) {
    const lv_token_record& r = t.records[j];
    lv_term* c = h + 10 * j;
    lv_term kind;
    if (r.kind == lv_token_kind::end || r.kind == lv_token_kind::eof) {
      kind = r.kind == lv_token_kind::end ? names.end : names.eof;
      // Cells the heap's walks can read over.
      c[0] = LV_ATOM_NIL;
      c[1] = LV_ATOM_NIL;
    } else {
      lv_term x = r.atom;
      if (lv_token_has_value(r.kind)) {
        if (v == 0) return false;
        x = values[--v];
      }
      c[0] = kind_functor(names, r.kind);
      c[1] = x;
      kind = lv_make_struct(c);
    }
    c[2] = names.tk;
    c[3] = kind;
    c[4] = lv_make_small(r.line);
    c[5] = lv_make_small(static_cast<int64_t>(j + 1));
    c[6] = lv_make_struct(c + 2);
    c[7] = toks;
    toks = lv_make_list(c + 6);
    c[8] = lv_make_small(r.column);
    c[9] = cols;
    cols = lv_make_list(c + 8);
  }
  return v == 0 && cunify(w, w->X[TOKS_ARG], toks) && cunify(w, w->X[COLS_ARG], cols);
}

// The read of $read_tokens/5 (compact false) and $read_tokens_parsed/7
// (compact true): the clause's tokens as lists, or as records with their
// terms in a list, parsed when no fault was found.
int read_tokens(lv_worker* w, bool compact) {
  int32_t c = -1;
  lv_stream* s = lv_streams.current_input;
  if (s == nullptr) return 0;
  const token_names& names = lv_kept_atoms<token_names>();
  lv_term parse = names.no;
  if (compact) {
    // The arguments to the registers of the read: Occs and Fault where
    // $read_tokens/5 has its fourth and fifth.
    parse = lv_deref(w->X[1]);
    if (parse != names.no && parse != names.lines && parse != names.none) return 0;
    lv_term res = w->X[2], toks = w->X[3], cols = w->X[4], occs = w->X[5], fault = w->X[6];
    w->X[RES_ARG] = res;
    w->X[TOKS_ARG] = toks;
    w->X[COLS_ARG] = cols;
    w->X[3] = occs;
    w->X[4] = fault;
    // X8 lies beyond the arity (registers past a call's arguments are dead
    // at the call): what it held is no term of this call, and it is a root
    // from the first time room is made.
    w->X[VALS] = LV_ATOM_NIL;
    for (int k : {RES_ARG, TOKS_ARG, COLS_ARG, 3})
      if (!lv_is_ref(lv_deref(w->X[k]))) return 0;
  } else {
    // The lists are built into unbound variables.
    for (int k = 1; k <= 3; k++)
      if (!lv_is_ref(lv_deref(w->X[k]))) return 0;
    for (int k = RES_ARG; k < LIVE; k++) w->X[k] = LV_ATOM_NIL;
  }
  lv_term first = lv_deref(w->X[0]);
  if (lv_is_struct(first) && lv_struct_cells(first)[0] == names.resume) {
    const lv_term* r = lv_struct_cells(first);
    lv_term lines = lv_deref(r[2]), position = lv_deref(r[3]);
    if (!lv_is_small(lines) || !lv_is_small(position) ||
        !resume_clause(s, r[1], lv_small_value(lines), lv_small_value(position), &c))
      return 0;
  } else {
    if (!char_arg(w->X[0], &c)) return 0;
    begin_clause(s, c);
  }
  lv_clause_source* source = &last_clause.source;
  lv_heap_room(w, 8, LIVE);
  lv_term heads[3];
  for (int k = 0; k < 3; k++) {
    heads[k] = lv_make_ref(new_cell(w));
    // The token terms and the unused columns of $read_tokens_parsed are
    // its own lists.
    if ((!compact || k == OCCS) && !cunify(w, w->X[1 + k], heads[k])) return 0;
  }
  w->X[FAULT_ARG] = w->X[4];
  // The unification may have bound the new cell to the caller's variable
  // (an older one): the lists grow from whichever is left unbound.
  for (int k = 0; k < 3; k++) w->X[k] = lv_deref(heads[k]);
  if (compact) w->X[VALS] = w->X[TOKS];
  w->X[TOKEN] = LV_ATOM_NIL;

  const char* fault_what = nullptr;
  int64_t fault_line = 0, fault_n = 0;
  auto note_fault = [&](const char* what, int64_t line, int64_t n) {
    if (fault_what == nullptr) {
      fault_what = what;
      fault_line = line;
      fault_n = n;
    }
  };
  bool interrupted = false;
  lv_token_words words{};
  words.name_atoms = true;
  // The tokens of $read_tokens_parsed go straight to records and the list
  // of their values: no wrapper is built to be taken apart.
  words.bare = compact;
  auto read = [&](int32_t from, int32_t state, lv_token* t) {
    lv_read_token(w, s, from, state, 0, LIVE, t, source, &words);
    if (t->error == LVIO_E_INTERRUPTED) {
      interrupted = true;
      return false;
    }
    if (t->error != 0) {
      raise_read_error(w, s, t->error, 7);
      return false;
    }
    w->X[TOKEN] = t->token;
    return true;
  };
  // Token n of the kind, with its term x (or its punctuation atom) and
  // the name of a named variable; room was made. As tk(Kind, Line, N) in
  // the token list and the column in the column list, or as a record with
  // x in the list of token terms.
  auto emit = [&](lv_token_kind kind, lv_term x, lv_term name, int64_t line, int64_t column, int64_t n,
                  uint64_t offset) {
    if (compact) {
      if (lv_token_has_value(kind)) append(w, TOKS, x);
      note_record(static_cast<uint64_t>(n), {kind, lv_token_has_value(kind) ? name : x, line, column});
    } else {
      lv_term k = kind == lv_token_kind::end   ? names.end
                  : kind == lv_token_kind::eof ? names.eof
                                               : make(w, kind_functor(names, kind), {x});
      append(w, TOKS, make(w, names.tk, {k, lv_make_small(line), lv_make_small(n)}));
      append(w, COLS, lv_make_small(column));
    }
    note_offset(static_cast<uint64_t>(n), offset);
  };

  int32_t state = 0;
  int64_t n = 1;
  bool ended = false;
  while (!ended) {
    lv_token t;
    if (!read(c, state, &t)) {
      if (interrupted) break;
      return 0;
    }
    int64_t line = t.line, column = t.column;
    uint64_t offset = t.offset;
    if (t.status == LV_TOKEN_RADIX_PREFIX) {
      // 0', 0b, 0o or 0x: the digits follow as a token of their own.
      if (!read(t.next, LV_TOKEN_STATE_PREFIX, &t)) {
        if (interrupted) break;
        return 0;
      }
      lv_heap_room(w, 32, LIVE);
      lv_term tok = w->X[TOKEN];
      bool bare = t.bare == LV_TOKEN_BARE_NUMBER;
      if ((bare || has_functor(tok, names.number_token)) && t.status >= 0) {
        emit(lv_token_kind::num, bare ? tok : lv_struct_cells(tok)[1], 0, line, column, n, offset);
        n++;
        c = t.next;
        state = t.status;
        continue;
      }
      emit(lv_token_kind::num, lv_make_small(0), 0, line, column, n, offset);
      n++;
      // The token after the prefix keeps the prefix's line and column.
    }
    lv_heap_room(w, 32, LIVE);
    lv_term tok = w->X[TOKEN];
    int32_t status = t.status;
    if (tok == LV_ATOM_NIL && (status == LV_TOKEN_END_OF_FILE || status == LV_TOKEN_END_IN_LINE_COMMENT ||
                               status == LV_TOKEN_END_IN_BLOCK_COMMENT)) {
      emit(lv_token_kind::eof, 0, 0, line, column, n, offset);
      if (status == LV_TOKEN_END_IN_BLOCK_COMMENT) note_fault("end_of_file_in_block_comment", line, n);
      if ((n > 1 || status == LV_TOKEN_END_IN_BLOCK_COMMENT) && !give_back(w, -1)) return 0;
      ended = true;
    } else if (tok == names.dot && status == 0) {
      emit(lv_token_kind::end, 0, 0, line, column, n, offset);
      if (t.next >= 0 && source->used > 0 && source->taken == source->used) {
        source->used--;
        source->taken--;
      }
      if (!give_back(w, t.next)) return 0;
      ended = true;
    } else {
      if (t.bare == LV_TOKEN_BARE_NAME) {
        emit(lv_token_kind::name, tok, 0, line, column, n, offset);
      } else if (t.bare == LV_TOKEN_BARE_NUMBER) {
        emit(lv_token_kind::num, tok, 0, line, column, n, offset);
      } else if (t.bare == LV_TOKEN_BARE_STRING) {
        emit(lv_token_kind::str, tok, 0, line, column, n, offset);
      } else if (has_functor(tok, names.atom_token)) {
        emit(lv_token_kind::name, lv_struct_cells(tok)[1], 0, line, column, n, offset);
      } else if (has_functor(tok, names.number_token)) {
        emit(lv_token_kind::num, lv_struct_cells(tok)[1], 0, line, column, n, offset);
      } else if (has_functor(tok, names.string_token)) {
        emit(lv_token_kind::str, lv_struct_cells(tok)[1], 0, line, column, n, offset);
      } else if (has_functor(tok, names.var_token)) {
        lv_term* cells = lv_struct_cells(tok);
        lv_term name = lv_deref(cells[2]);
        bool named = name != lv_one_char_atom('_');
        if (named) append(w, OCCS, make(w, names.minus, {name, cells[3]}));
        emit(lv_token_kind::var, cells[3], named ? name : 0, line, column, n, offset);
      } else if (lv_is_atom(tok)) {
        emit(lv_token_kind::p, tok, 0, line, column, n, offset);
      } else {
        emit(lv_token_kind::illegal, tok, 0, line, column, n, offset);
      }
      if (status < 0 && status != LV_TOKEN_BACK_QUOTED) {
        const char* what = status_fault(status);
        if (what == nullptr) return 0;
        note_fault(what, line, n);
      }
      n++;
      c = t.next;
      state = status;
    }
  }
  close_list(w, TOKS, LV_ATOM_NIL);
  close_list(w, COLS, LV_ATOM_NIL);
  close_list(w, OCCS, LV_ATOM_NIL);
  if (!interrupted) {
    int64_t items = -1;
    if (LV_get_stream_counts(s, &items, nullptr, nullptr, 1) >= 0) last_clause.end_items = items;
  }
  if (compact) {
    lv_term res = 0;
    if (!interrupted && fault_what == nullptr && parse != names.no &&
        lv_parse_token_records(w, last_clause.records, last_clause.tokens, VALS, parse == names.lines, LIVE, &res))
      return cunify(w, w->X[RES_ARG], res) && cunify(w, w->X[FAULT_ARG], names.none);
    if (!records_to_lists(w, names) || !cunify(w, w->X[RES_ARG], names.tokens)) return 0;
  }
  if (interrupted) {
    lv_term codes = clause_codes(w, 8);
    lv_term* h = w->H;
    w->H += 4;
    h[0] = names.interrupted;
    h[1] = codes;
    h[2] = lv_make_small(last_clause.first_lines);
    h[3] = lv_make_small(last_clause.first_position);
    return cunify(w, w->X[FAULT_ARG], lv_make_struct(h));
  }
  lv_term fault = names.none;
  if (fault_what != nullptr) {
    lv_heap_room(w, 4, LIVE);
    fault = make(w, names.fault, {lv_atom_from_text(fault_what, LV_ATOM_FIND_OR_CREATE), lv_make_small(fault_line),
                                  lv_make_small(fault_n)});
  }
  return cunify(w, w->X[FAULT_ARG], fault);
}

}  // namespace

// $read_tokens(+Char, -Toks, -Cols, -Occs, -Fault): every token of one
// clause from the current input, as tk(Kind, Line, N) with N counting from
// 1, the last tk(end, ...) or tk(eof, ...); Kind is name(A), num(X),
// str(L), var(V), p(Punct) or illegal(T). Cols holds each token's column,
// Occs Name-Var for each named variable token in turn, and Fault the first
// lexical fault, fault(What, Line, N), or none. An interrupt of the read
// (a Ctrl-C) ends it with the lists so far and Fault
// interrupted(Codes, Lines, Position): Char given as
// resume(Codes, Lines, Position) then reads the clause again from its text
// read so far, and goes on reading the stream after it.
int prolog_read_tokens(lv_worker* w) { return read_tokens(w, false); }

// $read_tokens_parsed(+Char, +Parse, -Res, -Toks, -Cols, -Occs, -Fault):
// the read of $read_tokens/5, which keeps the tokens natively and parses
// them there unless Parse is no: for a clause read without fault and
// parsed (see lv_parse_token_records), Res is term(Term, Tree, Dict), Tree
// being none unless Parse is lines, and Fault none; otherwise Res is tokens
// and the other arguments are those of $read_tokens/5.
int prolog_read_tokens_parsed(lv_worker* w) { return read_tokens(w, true); }

// $read_excerpt(+N, -Back, -Column, -Before, -After): the place of token N
// of the last clause $read_tokens read, in its text as written: Before the
// text of its line before it, After the text from it, each cut to a few
// dozen characters with "..." where cut. At the end of the file the place
// moves back over the layout before it, Back being the line ends passed.
// Column is the place's column from 1, or 0 when the line's start was not
// read with the clause.
int prolog_read_excerpt(lv_worker* w) {
  const clause_text& t = last_clause;
  const lv_clause_source& src = t.source;
  lv_term nt = lv_deref(w->X[0]);
  if (!lv_is_small(nt) || lv_small_value(nt) < 1 || static_cast<uint64_t>(lv_small_value(nt)) > t.tokens) return 0;
  uint64_t p = t.offsets[lv_small_value(nt) - 1];
  if (p > src.used) return 0;
  const int32_t* codes = src.codes;
  int64_t back = 0;
  if (p == src.used) {
    while (p > t.start && (lv_char_class(codes[p - 1]) == LV_CC_LAYOUT)) {
      // The end's own line is the line its last line end closes.
      if (codes[p - 1] == '\n' && p != src.used) back++;
      p--;
    }
  }
  uint64_t begin = p;
  while (begin > 0 && !line_end(codes[begin - 1])) begin--;
  uint64_t end = p;
  while (end < src.used && !line_end(codes[end])) end++;
  bool known_start = begin > 0 || t.line_start;
  uint64_t from = p - begin > EXCERPT_BEFORE ? p - EXCERPT_BEFORE : begin;
  uint64_t to = end - p > EXCERPT_AFTER ? p + EXCERPT_AFTER : end;
  int64_t column = known_start ? static_cast<int64_t>(p - begin) + 1 : 0;
  if (!cunify(w, w->X[1], lv_make_small(back)) || !cunify(w, w->X[2], lv_make_small(column))) return 0;
  // Each atom is bound before the next is made: making an atom may collect
  // atoms, which would reclaim one held only here.
  lv_term before = codes_atom(codes, from, p, from > begin || !known_start, false);
  if (before == 0 || !cunify(w, w->X[3], before)) return 0;
  lv_term after = codes_atom(codes, p, to, false, to < end);
  return after != 0 && cunify(w, w->X[4], after);
}

int prolog_read_token(lv_worker* w) { return read_token(w, 6); }
int prolog_read_token_at(lv_worker* w) { return read_token(w, 7); }

int prolog_add_char_conversion(lv_worker* w) {
  int32_t in = 0;
  int32_t out = 0;
  if (!code_arg(w->X[0], &in) || !code_arg(w->X[1], &out)) return 0;
  return lv_char_conversion_set(in, out);
}

void lv_release_clause_text() {
  clause_text& t = last_clause;
  lv_clause_source_free(&t.source);
  if (t.offsets != nullptr) lv_mem_free(t.offsets, t.offset_size * sizeof(uint64_t), lv_mem_flags(LV_CAT_MISC));
  if (t.records != nullptr) lv_mem_free(t.records, t.record_size * sizeof(lv_token_record), lv_mem_flags(LV_CAT_MISC));
  t = {};
}

void lv_reset_reader_flags() {
  lv_flags.char_conversion = LV_ATOM_ON;
  lv_char_conversion_clear();
}
