// The atom table.
#include "core/atoms.h"

#include <cstring>

#include "core/api_error.h"
#include "core/atom_gc.h"
#include "core/fault.h"
#include "core/init_state.h"
#include "core/memory.h"
#include "core/predefined_atoms.h"
#include "core/startup_records.h"
#include "text/char_class.h"
#include "text/utf8.h"

uint64_t* lv_atom_pages[LV_ATOM_PAGES];

namespace {

constexpr uint32_t ATOM_FLAGS = lv_mem_flags(LV_CAT_ATOM);
constexpr uint32_t TABLE_FLAGS = lv_mem_flags(LV_CAT_ATOM_TABLE);
constexpr unsigned BUCKET_PAGE_HEADS = 4096;
constexpr unsigned BUCKET_PAGES = 4096;
// Equals BUCKET_PAGES * BUCKET_PAGE_HEADS. Splitting stops once N reaches it, so a bucket number
// cannot run past bucket_pages.
constexpr uint64_t MAX_BUCKET_BASE = 16777216;
// Slot 0 is a real slot, so an empty free list needs a value that is no index.
constexpr uint64_t NO_FREE_SLOT = ~uint64_t{0};
constexpr unsigned INDEX_SHIFT = 6;

// State of the linear hashing: N is a power of two and N + s buckets exist. Buckets below s have
// already been split, each with its partner N places higher; the others still wait for their turn.
struct atom_table {
  lv_atom** bucket_pages[BUCKET_PAGES];
  uint64_t base;  // N
  uint64_t split;  // s
  uint64_t records;
  uint64_t total_slots;
  uint64_t free_head;  // index of the first free slot, or NO_FREE_SLOT
  uint64_t live;
  uint64_t bytes_held;
  lv_term one_char[256];
  bool initialised;
};

atom_table table;
// Kept outside the table because lv_atoms_init clears the whole table, and this count must go on
// rising.
uint64_t generation = 0;

uint64_t record_bytes(uint64_t length) { return 33 + length; }

lv_atom** bucket_head(uint64_t bucket) {
  return &table.bucket_pages[bucket / BUCKET_PAGE_HEADS][bucket % BUCKET_PAGE_HEADS];
}

uint64_t bucket_of(uint32_t hash) {
  // With N = 4 and s = 1, hash 12 gives 12 & 3 = 0, which is below s, so one more bit is used: 12
  // & 7 = 4, the partner of bucket 0. Hash 13 gives 1, not yet split, and stays there.
  uint64_t i = hash & (table.base - 1);
  if (i < table.split) i = hash & (2 * table.base - 1);
  return i;
}

lv_atom** new_bucket_page() {
  size_t bytes = BUCKET_PAGE_HEADS * sizeof(lv_atom*);
  lv_atom** page = static_cast<lv_atom**>(lv_mem_alloc(bytes, TABLE_FLAGS));
  std::memset(page, 0, bytes);
  return page;
}

uint64_t& slot(uint64_t index) { return lv_atom_pages[index / LV_ATOM_PAGE_SLOTS][index % LV_ATOM_PAGE_SLOTS]; }

// A new slot page, its slots linked in index order onto the free list.
void add_slot_page() {
  uint64_t first = table.total_slots;
  size_t bytes = LV_ATOM_PAGE_SLOTS * sizeof(uint64_t);
  uint64_t* page = static_cast<uint64_t*>(lv_mem_alloc(bytes, TABLE_FLAGS));
  // A link is the next index * 8 + 1. Records are aligned, so the low bit tells a free slot from a
  // record pointer; slot 0 of the first page gets 9, and 9 >> 3 = 1.
  for (uint64_t i = 0; i < LV_ATOM_PAGE_SLOTS; i++) page[i] = (first + i + 1) * 8 + 1;
  page[LV_ATOM_PAGE_SLOTS - 1] = 1;  // ends the list
  lv_atom_pages[first / LV_ATOM_PAGE_SLOTS] = page;
  table.total_slots += LV_ATOM_PAGE_SLOTS;
  // This overwrites the head, so the free list must be empty on entry; both callers see to that.
  table.free_head = first;
}

// Adds bucket N + s and moves to it the records of bucket s whose hash has
// bit N set, both chains keeping their order.
void split_bucket() {
  uint64_t fresh = table.base + table.split;
  if (fresh % BUCKET_PAGE_HEADS == 0) table.bucket_pages[fresh / BUCKET_PAGE_HEADS] = new_bucket_page();
  lv_atom** stay = bucket_head(table.split);
  lv_atom** move = bucket_head(fresh);
  lv_atom* a = *stay;
  *stay = nullptr;
  *move = nullptr;
  // stay and move point at the end of each chain. Until the two nulls after the loop are stored,
  // the last record of a chain may still link into the other one.
  for (; a != nullptr; a = a->next) {
    // With N = 4 and s = 1, bucket 1 may hold hashes 1, 5, 9 and 13; 5 and 13 have bit 4 set and
    // go to bucket 5.
    if ((a->hash & table.base) != 0) {
      *move = a;
      move = &a->next;
    } else {
      *stay = a;
      stay = &a->next;
    }
  }
  *stay = nullptr;
  *move = nullptr;
  // Once every bucket below N is split, N doubles and s restarts at 0; the bucket count stays the
  // same, since N + N = 2N + 0.
  if (++table.split == table.base) {
    table.split = 0;
    table.base *= 2;
  }
}

// Merges the last bucket back into its partner.
void merge_bucket() {
  // Undoes the doubling in split_bucket: N = 8, s = 0 becomes N = 4, s = 4, then s = 3, and bucket
  // 7 is joined to bucket 3. At least two buckets must exist, which the caller checks.
  if (table.split == 0) {
    table.base /= 2;
    table.split = table.base;
  }
  table.split--;
  uint64_t last = table.base + table.split;
  lv_atom** tail = bucket_head(table.split);
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = *bucket_head(last);
  *bucket_head(last) = nullptr;
  // The removed bucket was the first of its page, so no bucket in use is left there.
  if (last % BUCKET_PAGE_HEADS == 0) {
    lv_mem_free(table.bucket_pages[last / BUCKET_PAGE_HEADS], BUCKET_PAGE_HEADS * sizeof(lv_atom*), TABLE_FLAGS);
    table.bucket_pages[last / BUCKET_PAGE_HEADS] = nullptr;
  }
}

lv_atom* find(const char* text, uint64_t length, uint32_t hash) {
  // The length is compared before the bytes, so the text needs no NUL after it and memcmp stays
  // within the record.
  for (lv_atom* a = *bucket_head(bucket_of(hash)); a != nullptr; a = a->next)
    if (a->hash == hash && a->length == length && std::memcmp(a->text, text, length) == 0) return a;
  return nullptr;
}

bool is_ascii(const char* text, uint64_t length) {
  unsigned char any = 0;
  for (uint64_t i = 0; i < length; i++) any |= static_cast<unsigned char>(text[i]);
  return any < 0x80;
}

lv_atom* create(const char* text, uint64_t length, uint32_t hash) {
  // The caller has checked that the text is well-formed and not yet in the table. A free slot is
  // there without a test, because the previous call added a page if it took the last one.
  uint64_t index = table.free_head;
  uint64_t link = slot(index);
  // A link of 1 ends the list, so slot 0 cannot be named as a next slot. It goes to the first
  // predefined atom, which start-up registers.
  table.free_head = link == 1 ? NO_FREE_SLOT : link >> 3;
  table.live++;
  lv_atom* a = static_cast<lv_atom*>(lv_mem_alloc(record_bytes(length), ATOM_FLAGS));
  std::memset(a, 0, sizeof(lv_atom));
  a->hash = hash;
  a->length = length;
  std::memcpy(a->text, text, length);
  a->text[length] = '\0';
  // The index shares this word with the class bits. A non-ASCII text is classified now, as its
  // class can depend on the letter switch; an ASCII one waits for lv_atom_classify.
  a->flags = static_cast<uint32_t>(index << INDEX_SHIFT) |
             (is_ascii(text, length) ? LV_ATOM_UNCLASSIFIED : lv_writing_class(text, length));
  table.bytes_held += record_bytes(length);
  slot(index) = reinterpret_cast<uint64_t>(a);
  lv_atom** head = bucket_head(bucket_of(hash));
  a->next = *head;
  *head = a;
  table.records++;
  // The table keeps at most five records per bucket on average: with one bucket the sixth record
  // causes a split. The record is already linked in, so the split can move it too.
  if (table.base < MAX_BUCKET_BASE && table.records > 5 * (table.base + table.split)) split_bucket();
  if (table.free_head == NO_FREE_SLOT) add_slot_page();
  return a;
}

// The 25-bit mask leaves out bit 31, the unclassified flag.
uint64_t index_of(const lv_atom* a) { return (a->flags >> INDEX_SHIFT) & 0x1FFFFFF; }

lv_term word_of(const lv_atom* a) { return lv_atom_from_index(index_of(a)); }

}  // namespace

uint32_t lv_atom_text_hash(const char* text, uint64_t length) {
  // lv_atom_from_text computes the same hash inline, so the two must change together or existing
  // atoms would not be found.
  uint32_t h = 0;
  for (uint64_t i = 0; i < length; i++) h = h * 31 + static_cast<unsigned char>(text[i]);
  return h & 0x0FFFFFFF;
}

void lv_atoms_init() {
  std::memset(&table, 0, sizeof table);
  std::memset(lv_atom_pages, 0, sizeof lv_atom_pages);
  table.bucket_pages[0] = new_bucket_page();
  // bucket_of masks with N - 1, so N must be 1, not the cleared 0, before the first lookup.
  table.base = 1;
  add_slot_page();
  lv_atom_gc_reset();
  table.initialised = true;
  generation++;
}

uint64_t lv_atoms_generation() { return generation; }

void lv_atoms_startup() {
  // Must come first: making a non-ASCII atom reads the character classes.
  lv_char_classes_init();
  lv_atoms_init();
  // Slots are handed out in index order from 0, so the order of the texts fixes the indices.
  // Creating only, a repeated text would give 0 and take no slot.
  for (unsigned i = 0; i < LV_PREDEFINED_ATOM_COUNT; i++) LV_register_atom(lv_atom_from_text(lv_predefined_atom_texts[i], LV_ATOM_CREATE));
  // Find or create: many one-character atoms are predefined.
  for (uint32_t c = 0; c < 256; c++) {
    char text[3];
    int n = LV_code_wci(text, static_cast<int32_t>(c));
    text[n] = '\0';
    lv_term atom = lv_atom_from_text(text, LV_ATOM_FIND_OR_CREATE);
    LV_register_atom(atom);
    table.one_char[c] = atom;
  }
  lv_atom_eval = lv_atom_from_text("$eval", LV_ATOM_FIND_OR_CREATE);
  LV_register_atom(lv_atom_eval);
}

lv_term lv_one_char_atom(uint32_t c) { return table.one_char[c]; }

lv_atom* lv_atom_lookup_insert(const char* text, bool find_only) {
  uint64_t length = std::strlen(text);
  uint32_t hash = lv_atom_text_hash(text, length);
  lv_atom* a = find(text, length, hash);
  if (a != nullptr || find_only) return a;
  // Only a new text is checked, since nothing malformed gets into the table. Unlike
  // lv_atom_from_text, this function starts no collection.
  if (!lv_text_is_utf8(text)) return nullptr;
  return create(text, length, hash);
}

lv_term lv_atom_from_text(const char* text, int mode) {
  if (text == nullptr) return 0;
  bool started = lv_prolog_initialized();
  unsigned char first = static_cast<unsigned char>(text[0]);
  // one_char is filled during start-up, hence the test of started. The empty text fails first >=
  // 1, so text[1] is not read past its NUL.
  if (started && first >= 1 && first <= 127 && text[1] == '\0') return mode == LV_ATOM_CREATE ? 0 : table.one_char[first];
  // The length and the hash in one pass (lv_atom_text_hash's).
  uint32_t h = 0;
  const char* end = text;
  for (; *end != '\0'; end++) h = h * 31 + static_cast<unsigned char>(*end);
  uint64_t length = static_cast<uint64_t>(end - text);
  uint32_t hash = h & 0x0FFFFFFF;
  lv_atom* a = find(text, length, hash);
  if (a != nullptr) return mode == LV_ATOM_CREATE ? 0 : word_of(a);
  if (mode == LV_ATOM_FIND || !lv_text_is_utf8(text)) return 0;
  a = create(text, length, hash);
  lv_term word = word_of(a);
  if (started && table.live >= lv_atom_gc_threshold()) {
    // Nothing refers to the new atom yet, so the sweep would free it; a count of 1 carries it
    // through. Afterwards the caller must make it reachable before the next collection.
    a->refcount = 1;
    lv_garbage_collect_atoms(nullptr);
    a->refcount = 0;
  }
  // The threshold is at most the limit, so after start-up a collection is tried before this fault
  // is raised.
  if (table.live > LV_ATOM_LIMIT) LV_raise_fault(lv_predefined_atom_texts[lv_atom_index(LV_ATOM_TABLE_FULL)]);
  return word;
}

lv_term lv_atom_from_bytes(const char* text, uint64_t length) {
  unsigned char first = length > 0 ? static_cast<unsigned char>(text[0]) : 0;
  if (length == 1 && first >= 1 && first <= 127 && lv_prolog_initialized()) return table.one_char[first];
  lv_atom* a = find(text, length, lv_atom_text_hash(text, length));
  if (a != nullptr) return word_of(a);
  // A new atom: from a NUL-terminated copy, which is checked and made as
  // any text is.
  char small[256];
  uint32_t flags = lv_mem_flags(LV_CAT_MISC);
  // A text of 255 bytes and its NUL just fit in the local buffer; from 256 bytes on the copy is
  // allocated.
  char* copy = length < sizeof small ? small : static_cast<char*>(lv_mem_alloc(length + 1, flags));
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  lv_term atom = lv_atom_from_text(copy, LV_ATOM_FIND_OR_CREATE);
  if (copy != small) lv_mem_free(copy, length + 1, flags);
  return atom;
}

bool lv_atom_live(lv_term word) {
  if (!lv_is_atom(word) || static_cast<int64_t>(word) < 0) return false;
  uint64_t index = lv_atom_index(word);
  // The index is checked before slot() is called, as the page of a larger index may not exist.
  if (index >= table.total_slots) return false;
  uint64_t s = slot(index);
  return s != 0 && (s & 1) == 0;
}

void lv_atom_free_index(uint64_t index) {
  lv_atom* a = reinterpret_cast<lv_atom*>(slot(index));
  // The atom must be live: the walk has no test for the end of the chain.
  lv_atom** p = bucket_head(bucket_of(a->hash));
  while (*p != a) p = &(*p)->next;
  *p = a->next;
  table.records--;
  // Merges when the remaining buckets would hold at most five records each on average. With two
  // buckets that happens at 5 records, while a split needs 6, so a merge is not undone by the next
  // lookup.
  if (table.base + table.split > 1 && 5 * (table.base + table.split - 1) >= table.records) merge_bucket();
  uint64_t bytes = record_bytes(a->length);
  lv_mem_free(a, bytes, ATOM_FLAGS);
  table.bytes_held -= bytes;
  // The freed slot becomes the head and is reused first. The sweep goes from the highest index
  // down, so low indices are handed out before high ones.
  slot(index) = (table.free_head == NO_FREE_SLOT ? 0 : table.free_head) * 8 + 1;
  table.free_head = index;
  table.live--;
}

uint64_t lv_atom_total_slots() { return table.total_slots; }
uint64_t lv_atom_live_count() { return table.live; }

int LV_register_atom(lv_term atom) {
  if (!lv_atom_live(atom)) {
    lv_set_api_error(LV_ERR_WRONG_TYPE);
    return 0;
  }
  lv_atom_ref_inc(atom);
  return 1;
}

int LV_unregister_atom(lv_term atom) {
  if (!lv_atom_live(atom)) {
    lv_set_api_error(LV_ERR_WRONG_TYPE);
    return 0;
  }
  lv_atom_ref_dec(atom);
  return 1;
}

void lv_atom_ref_inc(lv_term atom) {
  lv_atom* a = lv_atom_record(atom);
  // A count that reaches 255 is no longer exact, so neither function changes it again and the
  // sweep keeps that atom for good.
  if (a->refcount != 255) a->refcount++;
}

void lv_atom_ref_dec(lv_term atom) {
  lv_atom* a = lv_atom_record(atom);
  if (a->refcount != 0 && a->refcount != 255) a->refcount--;
}

void lv_atom_hold(lv_term* word, lv_term atom) {
  if (atom != 0) lv_atom_ref_inc(atom);
  if (*word != 0) lv_atom_ref_dec(*word);
  *word = atom;
}

uint32_t lv_writing_class(const char* text, uint64_t length) {
  if (length == 0) return LV_WC_SYMBOL | LV_WC_QUOTE | LV_WC_ASCII;
  bool escape = false, other = false, alnum = false, symbol = false, high = false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + length;
  int32_t first = -1;
  unsigned count = 0;
  while (p < end) {
    // Most atoms are ASCII: a byte below 0x80 is its own character.
    int32_t c = *p < 0x80 ? *p++ : lv_utf8_next(p, end);
    if (count++ == 0) first = c;
    if (c >= 128) high = true;
    uint8_t cls = lv_char_class(c);
    bool quote_like = c == '\'' || (cls == LV_CC_LAYOUT && c != ' ') || cls == LV_CC_OTHER;
    // A backslash asks for escaping but not for quotes by itself, so a purely symbolic atom
    // containing one can stay unquoted.
    if (quote_like || c == '\\') escape = true;
    if (quote_like) other = true;
    switch (cls) {
      case LV_CC_LOWER:
      case LV_CC_UPPER:
      case LV_CC_DIGIT:
      case LV_CC_UNDERSCORE:
        alnum = true;
        break;
      case LV_CC_SYMBOL:
        symbol = true;
        break;
      default:
        other = true;
        break;
    }
  }
  uint32_t wc = 0;
  if (!other && !alnum) wc |= LV_WC_SYMBOL;
  // Letters or digits mixed with symbol characters, as in a+b, would not read back as one atom.
  bool quote = other || (alnum && symbol) || (!alnum && !symbol);
  if (quote) wc |= LV_WC_QUOTE;
  if (escape && quote) wc |= LV_WC_ESCAPES;
  if (!high) wc |= LV_WC_ASCII;
  bool solo = (count == 1 && (first == '!' || first == ';' || lv_char_class(first) == LV_CC_SOLO)) ||
              (length == 2 && (std::memcmp(text, "[]", 2) == 0 || std::memcmp(text, "{}", 2) == 0));
  // The brackets of [] and {} can set the quote bit above, so it is taken away again here.
  if (solo) return (wc & ~(LV_WC_QUOTE | LV_WC_ESCAPES)) | LV_WC_SOLO;
  if (quote) return wc;
  uint8_t first_class = lv_char_class(first);
  if (first_class == LV_CC_UPPER || first_class == LV_CC_DIGIT || first == '_' || (length == 1 && text[0] == '.') ||
      (length >= 2 && text[0] == '/' && text[1] == '*')) {
    wc |= LV_WC_QUOTE;
    if (escape) wc |= LV_WC_ESCAPES;
  }
  return wc;
}

void lv_atoms_reclassify() {
  // Before lv_atoms_init there are no slot pages to walk.
  if (!table.initialised) return;
  for (uint64_t i = 0; i < table.total_slots; i++) {
    uint64_t s = slot(i);
    if (s == 0 || (s & 1) != 0) continue;
    lv_atom* a = reinterpret_cast<lv_atom*>(s);
    // An unclassified atom is ASCII, whose class the letter switch leaves as it is.
    if ((a->flags & LV_ATOM_UNCLASSIFIED) == 0)
      a->flags = (a->flags & ~LV_ATOM_CLASS_MASK) | lv_writing_class(a->text, a->length);
  }
}

void lv_atom_classify(lv_atom* a) {
  // Clearing the unclassified flag with the class bits makes this happen once per atom; the index
  // and mark bits are kept.
  a->flags = (a->flags & ~(LV_ATOM_CLASS_MASK | LV_ATOM_UNCLASSIFIED)) | lv_writing_class(a->text, a->length);
}

lv_atom_stats lv_atoms_stats() {
  return {table.live, table.total_slots, table.bytes_held, table.records, table.base, table.split};
}
