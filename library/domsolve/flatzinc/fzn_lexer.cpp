// The FlatZinc tokenizer. Characters are taken from the stream's buffer of
// decoded codes, as the C interface's inline gets take them, and through the
// runtime's stream service (which checks the stream and refills the buffer)
// when it is empty; integers are checked against the small-integer range as
// they accumulate, so that no value is ever wrapped.
#include "flatzinc/fzn_lexer.h"

#include <algorithm>
#include <cstddef>

#include "kernel/memory.h"
#include "kernel/terms.h"

namespace {

// Longest identifier or string accepted: far beyond any real model, short
// enough that hostile input cannot exhaust memory through one token.
constexpr int64_t MAX_TEXT = int64_t{1} << 20;

// The head of a stream record: its read and write cursors, whose places
// are part of the C interface's binary interface (its inline gets and puts
// move them); the code cursors are the fifth and sixth words.
struct stream_cursors {
  uint8_t* byte_cursors[4];
  uint32_t* code_read_cursor;
  uint32_t* code_read_limit;
};
static_assert(offsetof(stream_cursors, code_read_cursor) == 32 && offsetof(stream_cursors, code_read_limit) == 40);

int64_t get(fzn_lexer* lx) {
  if (lx->lookahead != FZN_NO_LOOKAHEAD) {
    int64_t c = lx->lookahead;
    lx->lookahead = FZN_NO_LOOKAHEAD;
    return c;
  }
  auto* s = reinterpret_cast<stream_cursors*>(lx->stream);
  if (s->code_read_cursor < s->code_read_limit) return *s->code_read_cursor++;
  int64_t c = LV_API(lx->env->c_interface, lv_get_code_helper)(lx->stream, 0);
  return c < -1 ? -3 : c;  // -3: a read error
}

// Hands c back: the next get returns it.
void unget(fzn_lexer* lx, int64_t c) { lx->lookahead = c; }

// The codes still in the stream's buffer. A get leaves no lookahead, so
// right after one the next character is the buffer's first: the runs of
// blanks, digits and name characters are taken from it directly, a code
// at a time without the calls, and get goes on where it runs dry.
uint32_t*& cursor(fzn_lexer* lx) { return reinterpret_cast<stream_cursors*>(lx->stream)->code_read_cursor; }
uint32_t* limit(fzn_lexer* lx) { return reinterpret_cast<stream_cursors*>(lx->stream)->code_read_limit; }

bool is_letter(int64_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int64_t c) { return c >= '0' && c <= '9'; }

int error(fzn_lexer* lx, int kind, int64_t c = 0) {
  lx->error = kind;
  lx->error_char = c;
  return FZN_ERROR;
}

// Most digits of an integer kept for the message about one out of range.
constexpr int64_t MAX_DIGITS_SHOWN = 40;
// The text's first capacity.
constexpr int64_t TEXT_START = 64;

// Room in the text for one more character's encoding (at most four bytes)
// and the terminator. The text grows up to MAX_TEXT bytes and the 8 bytes
// of this margin, so that a text of MAX_TEXT bytes is still taken whole.
bool text_room(fzn_lexer* lx) {
  if (lx->capacity - lx->length >= 8) return true;
  if (lx->capacity >= MAX_TEXT + 8) {
    lx->error = FZN_ERR_LONG_TEXT;
    return false;
  }
  int64_t capacity = std::min(lx->capacity * 2, MAX_TEXT + 8);
  lx->text = static_cast<char*>(fd_realloc(lx->env, lx->text, static_cast<size_t>(capacity)));
  lx->capacity = capacity;
  return true;
}

bool add_code(fzn_lexer* lx, int64_t c) {
  if (c <= 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    lx->error = FZN_ERR_TEXT;
    return false;
  }
  if (!text_room(lx)) return false;
  if (c < 128) {
    lx->text[lx->length++] = static_cast<char>(c);
  } else {
    int n = LV_API(lx->env->c_interface, LV_code_wci)(lx->text + lx->length, static_cast<int32_t>(c));
    if (n <= 0) {
      lx->error = FZN_ERR_TEXT;
      return false;
    }
    lx->length += n;
  }
  lx->text[lx->length] = 0;
  if (lx->length <= MAX_TEXT) return true;
  lx->error = FZN_ERR_LONG_TEXT;
  return false;
}

// Digits after the first: accumulates into lx->integer (negated when
// negative, so that the most negative small integer reads too). The digits
// shown fit the text as it starts.
int number(fzn_lexer* lx, int64_t c, bool negative) {
  static_assert(MAX_DIGITS_SHOWN < TEXT_START);
  bool overflow = false;
  int64_t v = 0;
  if (negative) lx->text[lx->length++] = '-';
  auto digit = [&](int64_t code) {
    int64_t d = code - '0';
    if (v > (FD_SMALL_MAX + 1 - d) / 10) overflow = true;
    if (!overflow) v = v * 10 + d;
    if (lx->length < MAX_DIGITS_SHOWN) lx->text[lx->length++] = static_cast<char>(code);
  };
  for (; is_digit(c); c = get(lx)) {
    digit(c);
    uint32_t*& at = cursor(lx);
    for (uint32_t* end = limit(lx); at < end && is_digit(*at); ++at) digit(*at);
  }
  lx->text[lx->length] = 0;
  bool is_float = false;
  if (c == '.') {
    int64_t d = get(lx);
    if (!is_digit(d)) {
      // 1..5: the integer, then the dots.
      if (d >= 0) LV_API(lx->env->c_interface, LV_unget_code)(lx->stream, d);
      unget(lx, '.');
      c = FZN_NO_LOOKAHEAD;
    } else {
      is_float = true;
      for (c = d; is_digit(c);) c = get(lx);
    }
  }
  if (c == 'e' || c == 'E') {
    is_float = true;
    c = get(lx);
    if (c == '+' || c == '-') c = get(lx);
    while (is_digit(c)) c = get(lx);
  }
  if (c != FZN_NO_LOOKAHEAD) unget(lx, c);
  if (is_float) return FZN_FLOAT;
  if (overflow) return error(lx, FZN_ERR_INTEGER);
  if (negative) {
    v = -v;
    if (v < FD_SMALL_MIN) return error(lx, FZN_ERR_INTEGER);
  } else if (v > FD_SMALL_MAX) {
    return error(lx, FZN_ERR_INTEGER);
  }
  lx->integer = v;
  return FZN_INT;
}

int quoted(fzn_lexer* lx, int64_t quote, int code) {
  for (;;) {
    int64_t c = get(lx);
    if (c < 0) return error(lx, c == -1 ? FZN_ERR_UNTERMINATED : FZN_ERR_READ);
    if (c == quote) break;
    if (!add_code(lx, c)) return FZN_ERROR;
  }
  return code;
}

}  // namespace

void fzn_lexer_begin(fzn_lexer* lx, const lv_foreign_env* env, lv_stream* stream, int64_t lookahead) {
  lx->env = env;
  lx->stream = stream;
  lx->lookahead = lookahead;
  lx->capacity = TEXT_START;
  lx->text = static_cast<char*>(fd_malloc(env, TEXT_START));
  lx->length = 0;
  lx->text[0] = 0;
  lx->integer = 0;
  lx->sign_only = 0;
  lx->error = FZN_ERR_NONE;
  lx->error_char = 0;
}

void fzn_lexer_end(fzn_lexer* lx) {
  if (lx->text != nullptr) fd_free(lx->env, lx->text);
  lx->text = nullptr;
}

int fzn_next_token(fzn_lexer* lx) {
  lx->length = 0;
  lx->text[0] = 0;
  lx->error = FZN_ERR_NONE;
  lx->sign_only = 0;
  int64_t c = get(lx);
  for (;;) {
    while (c >= 0 && c <= ' ') {
      uint32_t*& at = cursor(lx);
      for (uint32_t* end = limit(lx); at < end && *at <= ' ';) ++at;
      c = get(lx);
    }
    if (c != '%') break;
    while (c >= 0 && c != '\n') {
      uint32_t*& at = cursor(lx);
      for (uint32_t* end = limit(lx); at < end && *at != '\n';) ++at;
      c = get(lx);
    }
  }
  if (c == -1) {
    unget(lx, -1);
    return FZN_EOF;
  }
  if (c < 0) return error(lx, FZN_ERR_READ);
  if (is_digit(c)) return number(lx, c, false);
  if (c == '+' || c == '-') {
    int64_t d = get(lx);
    if (is_digit(d)) return number(lx, d, c == '-');
    unget(lx, d);
    lx->integer = 0;
    lx->sign_only = c;
    return FZN_INT;
  }
  if (is_letter(c) || c == '_') {
    // ASCII letters, digits and underscores: stored as they are, with the
    // terminator put once at the end.
    auto name_char = [](int64_t code) { return is_letter(code) || is_digit(code) || code == '_'; };
    do {
      if (!text_room(lx)) return FZN_ERROR;
      lx->text[lx->length++] = static_cast<char>(c);
      uint32_t*& at = cursor(lx);
      for (uint32_t* end = limit(lx); at < end && name_char(*at) && lx->capacity - lx->length >= 8; ++at)
        lx->text[lx->length++] = static_cast<char>(*at);
      c = get(lx);
    } while (name_char(c));
    lx->text[lx->length] = 0;
    if (lx->length > MAX_TEXT) return error(lx, FZN_ERR_LONG_TEXT);
    unget(lx, c);
    return FZN_IDENT;
  }
  switch (c) {
    case '\'':
      return quoted(lx, c, FZN_IDENT);
    case '"':
      return quoted(lx, c, FZN_STRING);
    case '.': {
      int64_t d = get(lx);
      if (d == '.') return FZN_DOTDOT;
      unget(lx, d);
      return error(lx, FZN_ERR_CHARACTER, c);
    }
    case ':': {
      int64_t d = get(lx);
      if (d == ':') return FZN_COLONCOLON;
      unget(lx, d);
      return FZN_COLON;
    }
    case ';':
      return FZN_SEMI;
    case ',':
      return FZN_COMMA;
    case '=':
      return FZN_EQUAL;
    case '(':
      return FZN_LPAREN;
    case ')':
      return FZN_RPAREN;
    case '{':
      return FZN_LBRACE;
    case '}':
      return FZN_RBRACE;
    case '[':
      return FZN_LBRACKET;
    case ']':
      return FZN_RBRACKET;
    default:
      return error(lx, FZN_ERR_CHARACTER, c);
  }
}
