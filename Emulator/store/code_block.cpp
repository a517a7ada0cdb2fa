// Code blocks and the tree of registered blocks (an AA tree ordered by
// block address).
#include "store/code_block.h"

#include <algorithm>
#include <cstring>

#include "core/lv_assert.h"
#include "core/memory.h"
#include "core/predefined_atoms.h"
#include "machine/insn_walk.h"
#include "machine/instructions.h"
#include "store/code_epoch.h"
#include "store/static_code.h"
#include "store/try_record.h"

namespace {

constexpr uint32_t BLOCK_FLAGS = lv_mem_flags(LV_CAT_COMPILED_CODE);
constexpr uint32_t NODE_FLAGS = lv_mem_flags(LV_CAT_AATREE);

struct tree_node {
  lv_code_block* block;
  uint32_t level;
  tree_node* left;
  tree_node* right;
};

tree_node* root;
uint64_t registered;

// While a restore or a quick load registers its blocks they are gathered
// in a run, not yet in the tree, and put into it together when it ends:
// sorted and merged with the tree's nodes into a tree built whole
// (inserting thousands of blocks one at a time, each with its rebalancing,
// was a tenth of mzn-lorvika's start-up and of a boot load). Lookups meanwhile try the newest blocks of the
// run (a restore asks for the clause it has just added), then the tree,
// then the rest of the run; removals and counts settle the run first.
constexpr uint32_t RUN_FLAGS = lv_mem_flags(LV_CAT_MISC);
constexpr uint64_t RECENT = 16;
unsigned deferring;  // nesting depth of lv_code_blocks_defer
lv_code_block** run;
uint64_t run_count;
uint64_t run_capacity;
uint64_t scanned;  // blocks of the run looked through since it last settled

tree_node* skew(tree_node* t) {
  if (t == nullptr || t->left == nullptr || t->left->level != t->level) return t;
  tree_node* l = t->left;
  t->left = l->right;
  l->right = t;
  return l;
}

tree_node* split(tree_node* t) {
  if (t == nullptr || t->right == nullptr || t->right->right == nullptr || t->right->right->level != t->level) return t;
  tree_node* r = t->right;
  t->right = r->left;
  r->left = t;
  r->level++;
  return r;
}

tree_node* insert(tree_node* t, lv_code_block* block) {
  if (t == nullptr) {
    tree_node* n = static_cast<tree_node*>(lv_mem_alloc(sizeof(tree_node), NODE_FLAGS));
    *n = {block, 1, nullptr, nullptr};
    registered++;
    return n;
  }
  if (block < t->block)
    t->left = insert(t->left, block);
  else if (block > t->block)
    t->right = insert(t->right, block);
  else
    return t;
  return split(skew(t));
}

uint32_t level_of(const tree_node* t) { return t == nullptr ? 0 : t->level; }

tree_node* remove(tree_node* t, lv_code_block* block) {
  if (t == nullptr) return nullptr;
  if (block < t->block) {
    t->left = remove(t->left, block);
  } else if (block > t->block) {
    t->right = remove(t->right, block);
  } else if (t->left != nullptr) {
    tree_node* p = t->left;
    while (p->right != nullptr) p = p->right;
    t->block = p->block;
    t->left = remove(t->left, p->block);
  } else if (t->right != nullptr) {
    tree_node* s = t->right;
    while (s->left != nullptr) s = s->left;
    t->block = s->block;
    t->right = remove(t->right, s->block);
  } else {
    lv_mem_free(t, sizeof(tree_node), NODE_FLAGS);
    registered--;
    return nullptr;
  }
  uint32_t lower = (level_of(t->left) < level_of(t->right) ? level_of(t->left) : level_of(t->right)) + 1;
  if (lower < t->level) {
    t->level = lower;
    if (t->right != nullptr && t->right->level > lower) t->right->level = lower;
  }
  t = skew(t);
  t->right = skew(t->right);
  if (t->right != nullptr) t->right->right = skew(t->right->right);
  t = split(t);
  t->right = split(t->right);
  return t;
}

// The nodes of the tree in address order, from index at.
uint64_t collect(tree_node* t, tree_node** out, uint64_t at) {
  while (t != nullptr) {
    at = collect(t->left, out, at);
    out[at++] = t;
    t = t->right;
  }
  return at;
}

// A balanced tree of the n nodes in address order: the middle node at the
// root, each side built alike, each node at level floor(log2(size + 1)) of
// its subtree's size, which keeps the AA tree's rules (a left child one
// level down, a right child at most one level down and never two in a row
// at one level).
tree_node* build(tree_node** nodes, uint64_t n) {
  if (n == 0) return nullptr;
  uint64_t half = (n - 1) / 2;
  tree_node* t = nodes[half];
  t->left = build(nodes, half);
  t->right = build(nodes + half + 1, n - 1 - half);
  t->level = static_cast<uint32_t>(63 - __builtin_clzll(n + 1));
  return t;
}

void free_run() {
  if (run != nullptr) lv_mem_free(run, run_capacity * sizeof(lv_code_block*), RUN_FLAGS);
  run = nullptr;
  run_count = 0;
  run_capacity = 0;
}

// Sorts the run by address. Blocks made one after another mostly come in
// address order, with a few from freed holes out of place (a few dozen
// among mzn-lorvika's thousands): those are set aside in one pass, sorted
// alone and merged back, where sorting the whole run cost a restore 1.6M
// instructions.
void sort_run() {
  if (std::is_sorted(run, run + run_count)) return;
  auto** aside = static_cast<lv_code_block**>(lv_mem_alloc(run_count * sizeof(lv_code_block*), RUN_FLAGS));
  uint64_t kept = 0, set_aside = 0;
  for (uint64_t i = 0; i < run_count; i++) {
    lv_code_block* b = run[i];
    if (kept == 0 || b > run[kept - 1]) {
      run[kept++] = b;
    } else if (kept >= 2 && b > run[kept - 2]) {
      // The last block kept is the one out of place: b takes its place.
      aside[set_aside++] = run[kept - 1];
      run[kept - 1] = b;
    } else {
      aside[set_aside++] = b;
    }
  }
  std::sort(aside, aside + set_aside);
  // Merged from the back, into the room the blocks set aside left.
  for (uint64_t k = run_count; set_aside > 0;) {
    if (kept > 0 && run[kept - 1] > aside[set_aside - 1])
      run[--k] = run[--kept];
    else
      run[--k] = aside[--set_aside];
  }
  LV_ASSERT(std::is_sorted(run, run + run_count));
  lv_mem_free(aside, run_count * sizeof(lv_code_block*), RUN_FLAGS);
}

// Moves the run into the tree. A run of at least a sixteenth of the tree is
// sorted and merged with the tree's nodes, and the tree built again whole
// (a few dozen instructions a node, against hundreds for an insertion); a
// smaller one is inserted block by block, so that a restore that keeps
// asking costs no more than registering each block at once did. A block
// registered twice is entered once.
void settle() {
  scanned = 0;
  if (run_count == 0) return;
  if (16 * run_count < registered) {
    for (uint64_t i = 0; i < run_count; i++) root = insert(root, run[i]);
    run_count = 0;
    return;
  }
  sort_run();
  uint64_t total = registered + run_count;
  auto** nodes = static_cast<tree_node**>(lv_mem_alloc(total * sizeof(tree_node*), RUN_FLAGS));
  uint64_t old = collect(root, nodes, 0);
  // Merged from the back, so that the tree's nodes are read before the
  // run's nodes take their places.
  uint64_t i = old, j = run_count, k = total;
  while (j > 0) {
    lv_code_block* b = run[--j];
    while (i > 0 && nodes[i - 1]->block > b) nodes[--k] = nodes[--i];
    if ((i > 0 && nodes[i - 1]->block == b) || (k < total && nodes[k]->block == b)) continue;
    auto* n = static_cast<tree_node*>(lv_mem_alloc(sizeof(tree_node), NODE_FLAGS));
    *n = {b, 1, nullptr, nullptr};
    nodes[--k] = n;
  }
  while (i > 0) nodes[--k] = nodes[--i];
  registered = total - k;
  root = build(nodes + k, registered);
  lv_mem_free(nodes, total * sizeof(tree_node*), RUN_FLAGS);
  run_count = 0;
}

bool holds(const lv_code_block* b, const char* address) {
  const char* start = reinterpret_cast<const char*>(b);
  return address >= start && address < start + lv_code_block_size(b);
}

}  // namespace

lv_code_block* lv_code_block_new(uint64_t code_words) {
  uint64_t bytes = sizeof(lv_code_block) + 4 * code_words;
  lv_code_block* b = static_cast<lv_code_block*>(lv_mem_alloc(bytes, BLOCK_FLAGS));
  std::memset(b, 0, bytes);
  b->alt_entry = lv_fail_code;
  b->size_key = static_cast<uint32_t>(bytes << 9);
  b->source_key = LV_ATOM_NIL;
  b->source = LV_ATOM_NIL;
  return b;
}

uint64_t lv_code_epoch = 0;

void lv_code_block_free(lv_code_block* block) {
  lv_code_changed();
  lv_mem_free(block, lv_code_block_size(block), BLOCK_FLAGS);
}

void lv_code_block_register(lv_code_block* block) {
  lv_code_changed();
  if (!deferring) {
    root = insert(root, block);
    return;
  }
  if (run_count == run_capacity) {
    uint64_t grown = run_capacity == 0 ? 1024 : 2 * run_capacity;
    run = static_cast<lv_code_block**>(
        run == nullptr ? lv_mem_alloc(grown * sizeof(lv_code_block*), RUN_FLAGS)
                       : lv_mem_realloc(run, run_capacity * sizeof(lv_code_block*), grown * sizeof(lv_code_block*),
                                        RUN_FLAGS));
    run_capacity = grown;
  }
  run[run_count++] = block;
}

void lv_code_block_unregister(lv_code_block* block) {
  lv_code_changed();
  settle();
  root = remove(root, block);
}

void lv_code_blocks_defer(bool on) {
  if (on) {
    deferring++;
    return;
  }
  LV_ASSERT(deferring > 0);
  if (deferring > 0 && --deferring > 0) return;
  settle();
  free_run();
}

lv_code_block* lv_find_code_block(const void* address) {
  const char* a = static_cast<const char*>(address);
  for (uint64_t i = run_count, seen = 0; i > 0 && seen < RECENT; i--, seen++)
    if (holds(run[i - 1], a)) return run[i - 1];
  for (tree_node* t = root; t != nullptr;) {
    const char* start = reinterpret_cast<const char*>(t->block);
    if (a < start) {
      t = t->left;
    } else if (a < start + lv_code_block_size(t->block)) {
      return t->block;
    } else {
      t = t->right;
    }
  }
  if (run_count <= RECENT) return nullptr;
  // An address in no block, or in an older block of the run: the run is
  // looked through, newest first, while the blocks looked at have cost less
  // than settling it would.
  if (scanned > 32 * (registered + run_count)) {
    settle();
    return lv_find_code_block(address);
  }
  for (uint64_t i = run_count - RECENT; i > 0; i--) {
    if (holds(run[i - 1], a)) {
      scanned += run_count - RECENT - (i - 1);
      return run[i - 1];
    }
  }
  scanned += run_count - RECENT;
  return nullptr;
}

void lv_code_blocks_reset() {
  root = nullptr;
  registered = 0;
  deferring = 0;
  run = nullptr;
  run_count = 0;
  run_capacity = 0;
}

uint64_t lv_code_block_count() {
  settle();
  return registered;
}

unsigned lv_code_tree_level() {
  settle();
  return level_of(root);
}

uint32_t* lv_code_write_entry_header(uint32_t* position, const uint32_t* target, unsigned arity, int form) {
  if (form == 1) {
    lv_internal_entry* h = reinterpret_cast<lv_internal_entry*>(position);
    *h = {LV_INTERNAL_HEADER_WORD, arity, 16 + 8 * arity, lv_opcode(LV_OP_KONTINUE), target, 0};
    return position + 8;
  }
  lv_try_record* previous = reinterpret_cast<lv_try_record*>(position) - 1;
  if (form == 2) {
    lv_try_record* closing = reinterpret_cast<lv_try_record*>(position);
    *closing = {nullptr, static_cast<const uint32_t*>(previous->last_or_end), lv_retry_end, 48 + 8 * arity,
                lv_opcode(LV_OP_TRY)};
    previous->last_or_end = &closing->insn;
    position += 8;
    previous = closing;
  }
  lv_try_record* r = reinterpret_cast<lv_try_record*>(position);
  *r = {nullptr, target, r, 48 + 8 * ((arity + 1) & ~1u), lv_opcode(LV_OP_TRY)};
  // The first record after an internal entry header has no record before it
  // to link from: the header is left as it is.
  if (previous->insn == lv_opcode(LV_OP_TRY)) previous->next = r;
  return position + 8;
}

const uint32_t* lv_code_deref(const uint32_t* address) {
  if (address[0] == lv_opcode(LV_OP_NATIVE_OP)) return reinterpret_cast<const uint32_t*>(lv_code_read64(address + 1));
  return address;
}

int lv_insn_arg_class(uint32_t first_word) {
  if (first_word == lv_opcode(LV_OP_GET_CONSTANT_X0Q) || first_word == lv_opcode(LV_OP_GET_STRUCTURE_X0Q)) return 4;
  if (first_word == lv_opcode(LV_OP_GET_CONSTANT_X0) || first_word == lv_opcode(LV_OP_GET_STRUCTURE_X0)) return 3;
  if (first_word == lv_opcode(LV_OP_GET_NIL_X0) || first_word == lv_opcode(LV_OP_GET_LIST_X0)) return 1;
  return 0;
}

int lv_entry_tests_key(const uint32_t* entry, lv_term key) {
  if ((reinterpret_cast<uintptr_t>(entry) & 7) != 0) return -1;
  const uint32_t* test = entry - 4;
  if ((test[0] == lv_opcode(LV_OP_GET_CONSTANT_X0Q) || test[0] == lv_opcode(LV_OP_GET_STRUCTURE_X0Q)) &&
      lv_code_read64(test + 2) == key)
    return -4;
  return 0;
}
