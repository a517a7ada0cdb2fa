// Deferred reclamation of erased code.
#include "store/reclaim.h"

#include <algorithm>

#include "core/memory.h"
#include "core/thread_time.h"
#include "core/worker.h"
#include "store/code_block.h"

namespace {

// Erased clause lists and single blocks wait here as zombies until no running code can return into
// them. Queuing pushes a node and sizes a shared item array for the blocks and try records of all
// zombies. A reclaim run fills that array with address ranges, sorts it, marks the owner of each
// code address found in the worker's registers, frames and choicepoints, then frees the unmarked
// zombies. The list, the counts and the array are file-level state shared by queuing and
// reclaiming.
constexpr uint32_t ZOMBIE_FLAGS = lv_mem_flags(LV_CAT_GARBAGE);
constexpr uint32_t LIST_FLAGS = lv_mem_flags(LV_CAT_INCORE_INFO);
constexpr uint32_t SINGLE_BLOCK = 0xFFFF;

struct zombie {
  zombie* next;
  // Decides how code is cast; values other than SINGLE_BLOCK all mean a clause list.
  uint32_t type;  // the definition type, or SINGLE_BLOCK
  bool in_use;
  void* code;     // the clause list, or the single block
};

struct item {
  uintptr_t start;
  uint64_t size;
  zombie* owner;
};
static_assert(sizeof(item) == 24);

zombie* zombies;
uint64_t zombie_count;
// The array is sized from this count, so it must cover everything the next scan writes.
uint64_t item_count;  // blocks and try records of all zombies
item* items;
uint64_t item_capacity;
uint64_t runs;
uint64_t run_ms;

// Gives 1 for 0 and 8 for 5, so an empty count needs its own resize_items(0) to release the array.
uint64_t next_power_of_two(uint64_t n) {
  uint64_t p = 1;
  while (p < n) p *= 2;
  return p;
}

// Capacity 0 goes with a null array. The contents need not survive between runs, because each scan
// refills the array from its start.
void resize_items(uint64_t capacity) {
  if (capacity == item_capacity) return;
  if (capacity == 0) {
    lv_mem_free(items, item_capacity * sizeof(item), ZOMBIE_FLAGS);
    items = nullptr;
  } else if (items == nullptr) {
    items = static_cast<item*>(lv_mem_alloc(capacity * sizeof(item), ZOMBIE_FLAGS));
  } else {
    items = static_cast<item*>(lv_mem_realloc(items, item_capacity * sizeof(item), capacity * sizeof(item), ZOMBIE_FLAGS));
  }
  item_capacity = capacity;
}

struct item_fill {
  zombie* owner;
  uint64_t* n;
};

void add_block_item(lv_code_block* b, void* arg) {
  auto* f = static_cast<item_fill*>(arg);
  // There is no bounds check: room is guaranteed by parts_of having counted the same parts through
  // for_each_part.
  items[(*f->n)++] = {reinterpret_cast<uintptr_t>(b), lv_code_block_size(b), f->owner};
}

void add_record_item(lv_try_record* r, void* arg) {
  auto* f = static_cast<item_fill*>(arg);
  items[(*f->n)++] = {reinterpret_cast<uintptr_t>(r), sizeof(lv_try_record), f->owner};
}

void count_item(lv_code_block*, void* arg) { ++*static_cast<uint64_t*>(arg); }
void count_record(lv_try_record*, void* arg) { ++*static_cast<uint64_t*>(arg); }

// Calls the visitors for every block and try record of a clause list's index.
template <typename BlockVisit, typename RecordVisit>
void for_each_part(lv_clause_list* list, BlockVisit block, RecordVisit record, void* arg) {
  lv_for_each_clause(list, block, arg);
  lv_for_each_try_record(list->all_chain, record, arg);
  lv_for_each_try_record(list->list_chain, record, arg);
  if (list->key_table != nullptr) {
    lv_hash_entry* e = lv_keytab_entries(list->key_table);
    bool default_seen = false;
    for (uint64_t i = 0; i < lv_keytab_capacity(list->key_table); i++) {
      if (e[i].key == 0) {
        // Slots with key 0 are taken to share one default chain, so only the first is followed;
        // otherwise its records would be listed once per empty slot.
        if (default_seen) continue;
        default_seen = true;
      }
      lv_for_each_try_record(reinterpret_cast<const uint32_t*>(e[i].value), record, arg);
    }
  }
  if (list->large_table != nullptr) {
    lv_hash_gentry* g = lv_hash_entries(list->large_table);
    // The mask is the last index, hence <=.
    for (uint64_t i = 0; i <= list->large_table->mask; i++)
      if (g[i].key != nullptr && g[i].value != nullptr)
        lv_for_each_try_record(static_cast<const uint32_t*>(g[i].value), record, arg);
  }
}

uint64_t parts_of(zombie* z) {
  uint64_t n = 0;
  if (z->type == SINGLE_BLOCK) return 1;
  for_each_part(static_cast<lv_clause_list*>(z->code), count_item, count_record, &n);
  return n;
}

void push_zombie(uint32_t type, void* code) {
  if (type != SINGLE_BLOCK) lv_keep_owned_chains(static_cast<lv_clause_list*>(code));
  zombie* z = static_cast<zombie*>(lv_mem_alloc(sizeof(zombie), ZOMBIE_FLAGS));
  *z = {zombies, type, false, code};
  zombies = z;
  zombie_count++;
  item_count += parts_of(z);
  resize_items(next_power_of_two(item_count));
}

void free_block(lv_code_block* b, void*) {
  // Unregistering comes first, while the block's memory is still valid.
  lv_code_block_unregister(b);
  // Word 0 of the side table is its size in bytes, which the allocator wants back.
  if (b->side_table != nullptr) lv_mem_free(b->side_table, b->side_table[0], lv_mem_flags(LV_CAT_SOURCE_INFO));
  lv_code_block_free(b);
}

void free_zombie(zombie* z) {
  if (z->type == SINGLE_BLOCK) {
    free_block(static_cast<lv_code_block*>(z->code), nullptr);
  } else {
    lv_clause_list* list = static_cast<lv_clause_list*>(z->code);
    lv_for_each_clause(list, free_block, nullptr);
    lv_free_clause_index(list);
    lv_mem_free(list, sizeof *list, LIST_FLAGS);
  }
  lv_mem_free(z, sizeof *z, ZOMBIE_FLAGS);
}

// Marks the zombie that holds a code address, if any.
void mark_address(uint64_t address, uint64_t n) {
  // Bit 0 is dropped before the lookup. With a block at 0x1000 of size 0x40, 0x103D becomes 0x103C
  // and marks it, while 0x1041 becomes 0x1040, just past the end, and does not.
  uintptr_t a = static_cast<uintptr_t>(address & ~uint64_t{1});
  item* end = items + n;
  // Finds the first item starting above the address; the one before it is the only range that can
  // hold it. This relies on the items being sorted by start.
  item* it = std::upper_bound(items, end, a, [](uintptr_t x, const item& i) { return x < i.start; });
  if (it == items) return;
  --it;
  if (a < it->start + it->size) it->owner->in_use = true;
}

// The continuations of the frames from e down the environment chain.
void mark_frames(const lv_worker* w, const lv_term* e, uint64_t n) {
  while (e != nullptr && e >= w->local_base && e < w->local_end) {
    mark_address(lv_frame_view(e)->cp, n);
    const lv_term* previous = lv_frame_view(e)->previous();
    // Each step must go to a lower address, so the walk ends even on a chain that loops.
    if (previous >= e) break;
    e = previous;
  }
}

}  // namespace

void lv_queue_erased_code(uint32_t type, lv_clause_list* list) { push_zombie(type, list); }

void lv_queue_erased_block(lv_code_block* block) { push_zombie(SINGLE_BLOCK, block); }

void lv_reclaim_erased_code(lv_worker* w, int keep) {
  if (zombie_count == 0) return;
  uint64_t start = lv_thread_cpu_ms();
  uint64_t n = 0;
  for (zombie* z = zombies; z != nullptr; z = z->next) {
    // Clears the mark left by the previous run.
    z->in_use = false;
    item_fill fill = {z, &n};
    if (z->type == SINGLE_BLOCK)
      add_block_item(static_cast<lv_code_block*>(z->code), &fill);
    else
      for_each_part(static_cast<lv_clause_list*>(z->code), add_block_item, add_record_item, &fill);
  }
  std::sort(items, items + n, [](const item& a, const item& b) { return a.start < b.start; });
  // Without a worker nothing gets marked, so every zombie is freed.
  if (w != nullptr) {
    // The code running now and its continuation, every frame's continuation,
    // every choicepoint's alternative and saved continuation.
    mark_address(reinterpret_cast<uint64_t>(w->P), n);
    mark_address(reinterpret_cast<uint64_t>(w->CP), n);
    mark_frames(w, w->E, n);
    for (lv_term* b = w->B; b != nullptr && b < w->choice_base; b = lv_choice_prev(b)) {
      mark_address(lv_choice_view(b)->alt, n);
      mark_address(lv_choice_view(b)->cp, n);
      // A choicepoint's saved environment may lie off the current chain, so it is walked
      // separately; marking a zombie twice does no harm.
      mark_frames(w, lv_choice_view(b)->saved_e(), n);
    }
  }
  // The link points at the pointer leading to the current node, so the head is unlinked like any
  // other, and before its memory is freed.
  zombie** link = &zombies;
  item_count = 0;
  while (*link != nullptr) {
    zombie* z = *link;
    if (z->in_use) {
      item_count += parts_of(z);
      link = &z->next;
      continue;
    }
    *link = z->next;
    zombie_count--;
    free_zombie(z);
  }
  // With nothing left waiting the array is released even when keep is set.
  if (item_count == 0)
    resize_items(0);
  else if (!keep)
    resize_items(next_power_of_two(item_count));
  runs++;
  run_ms += lv_thread_cpu_ms() - start;
}

// Drops the pointers without freeing what they refer to.
void lv_reclaim_reset() {
  zombies = nullptr;
  zombie_count = item_count = item_capacity = 0;
  items = nullptr;
  runs = run_ms = 0;
}

lv_reclaim_stats lv_reclaim_statistics() { return {zombie_count, item_count, runs, run_ms}; }
