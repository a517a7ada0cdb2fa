// The runtime's internal text encoding.
#include "text/utf8.h"

#include <cstring>

namespace {

// The count follows from the range of the lead byte: 0xE2 lies below 0xF0 and gives 2. 0x80 to
// 0xBF are continuation bytes themselves, and 0xFE and 0xFF lie beyond the six-byte form, so
// neither range can lead.
constexpr uint8_t continuation_count(unsigned b) {
  if (b < 0x80) return 0;
  if (b < 0xC0) return LV_UTF8_INVALID;
  if (b < 0xE0) return 1;
  if (b < 0xF0) return 2;
  if (b < 0xF8) return 3;
  if (b < 0xFC) return 4;
  if (b < 0xFE) return 5;
  return LV_UTF8_INVALID;
}

constexpr std::array<uint8_t, 256> make_table() {
  std::array<uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; b++) t[b] = continuation_count(b);
  return t;
}

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

const std::array<uint8_t, 256> lv_utf8_seq_length = make_table();

// Checks structure alone, the lead byte and its count of continuation bytes, so C0 80 for code
// point 0 passes.
int lv_text_is_utf8(const char* text) {
  if (text == nullptr) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0 && *p < 0x80) p++;
  while (*p != 0) {
    unsigned n = lv_utf8_seq_length[*p++];
    if (n == LV_UTF8_INVALID) return 0;
    // A NUL inside a sequence is not a continuation byte, so the function returns before reading
    // past the terminator.
    for (unsigned i = 0; i < n; i++)
      if (!continuation(*p++)) return 0;
  }
  return 1;
}

int LV_code_wci(char* buffer, int32_t c) {
  if (c < 0) return -1;
  uint32_t u = static_cast<uint32_t>(c);
  if (u >= 1 && u <= 127) {
    if (buffer != nullptr) buffer[0] = static_cast<char>(u);
    return 1;
  }
  // Two bytes carry 11 bits and each further byte adds 5: 0x20AC >> 11 is 4, which takes one
  // round, so n is 3 and the bytes are E2 82 AC. Code point 0 also comes here and becomes C0 80.
  int n = 2;
  for (uint32_t rest = u >> 11; rest != 0; rest >>= 5) n++;
  if (buffer != nullptr) {
    buffer[0] = static_cast<char>((u >> (6 * (n - 1))) | (0x1F80u >> (n - 1) & 0xFF));
    for (int i = 1; i < n; i++) buffer[i] = static_cast<char>(0x80 | ((u >> (6 * (n - 1 - i))) & 0x3F));
  }
  return n;
}

int LV_wci_code(int32_t* code, const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  unsigned n = lv_utf8_seq_length[p[0]];
  if (n == LV_UTF8_INVALID) return -1;
  uint32_t value = p[0] & (0x3Fu >> n);
  // The mask for n = 0 keeps six bits and would turn 0x61 into 0x21, so a single byte is taken
  // whole.
  if (n == 0) value = p[0];
  for (unsigned i = 1; i <= n; i++) {
    // A missing first continuation byte gives -1, the same result as an invalid lead byte.
    if (!continuation(p[i])) return -static_cast<int>(i);
    value = (value << 6) | (p[i] & 0x3F);
  }
  if (code != nullptr) *code = static_cast<int32_t>(value);
  return static_cast<int>(n + 1);
}

int LV_wci_len(const char* text) { return LV_wci_code(nullptr, text); }

int32_t lv_utf8_next(const unsigned char*& p, const unsigned char* end) {
  unsigned char lead = *p;
  unsigned n = lv_utf8_seq_length[lead];
  if (n == 0) {
    p++;
    return lead;
  }
  // The character needs n + 1 bytes: a lead with n = 2 and two bytes left reads as 128.
  if (n == LV_UTF8_INVALID || static_cast<size_t>(end - p) <= n) {
    p++;
    return 128;
  }
  uint32_t value = lead & (0x3Fu >> n);
  for (unsigned i = 1; i <= n; i++) {
    if (!continuation(p[i])) {
      p++;
      return 128;
    }
    value = (value << 6) | (p[i] & 0x3F);
  }
  p += n + 1;
  return static_cast<int32_t>(value);
}

namespace {

// The end of the character at p, within [p, end).
const char* char_end(const char* p, const char* end) {
  // Needs p < end, as the lead is read unchecked. A cut sequence is one character here: E2 82 41
  // makes two, where lv_utf8_next reads three.
  unsigned n = lv_utf8_seq_length[static_cast<unsigned char>(*p++)];
  if (n == LV_UTF8_INVALID) return p;
  for (; n > 0 && p < end && continuation(static_cast<unsigned char>(*p)); n--) p++;
  return p;
}

}  // namespace

namespace {

// Whether the 8 bytes at p are all below 0x80, each a character of its own.
bool ascii8(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return (word & 0x8080808080808080u) == 0;
}

}  // namespace

uint64_t lv_utf8_count(const char* p, const char* end) {
  uint64_t count = 0;
  while (p < end) {
    if (end - p >= 8 && ascii8(p)) {
      p += 8;
      count += 8;
      continue;
    }
    p = char_end(p, end);
    count++;
  }
  return count;
}

const char* lv_utf8_skip(const char* p, const char* end, uint64_t count) {
  while (count > 0) {
    if (p >= end) return nullptr;
    if (end - p >= 8 && ascii8(p)) {
      // Eight ASCII bytes are eight characters, so with count = 3 just three bytes are passed.
      uint64_t k = count < 8 ? count : 8;
      p += k;
      count -= k;
      continue;
    }
    p = char_end(p, end);
    count--;
  }
  return p;
}
