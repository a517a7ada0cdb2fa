// The stored exception and the setof roots.
#include "store/db_results.h"

#include <algorithm>
#include <cstring>

#include "core/bind.h"
#include "core/mark_map.h"
#include "core/memory.h"
#include "core/predefined_atoms.h"
#include "core/stack_limit.h"
#include "core/stack_shift.h"
#include "core/unify.h"
#include "store/db_blackboard.h"
#include "store/db_roots.h"

namespace {

constexpr uint32_t ROOT_FLAGS = lv_mem_flags(LV_CAT_ALL_SOLUTIONS);
// The flags of a stored term block (lv_free_stored_block frees it).
constexpr uint32_t BLOCK_FLAGS = lv_mem_flags(LV_CAT_INTERPRETED_CODE);

lv_stored_block* stored_exception;
// A block made ahead for an exception raised when memory is short; never
// freed. None is made here.
lv_stored_block* preallocated_exception;

// The solutions of a setof root are stored one after the other in chunks,
// each as its cell count and then its cells (lv_store_cells), so that a
// solution costs its cells and one word, not a block header of its own. The
// chunks count toward the memory limit while they hold solutions: a store
// that would pass it takes no more.
struct solution_chunk {
  solution_chunk* newer;
  uint64_t used;      // words in use
  uint64_t capacity;  // words after the header
  uint64_t bytes;     // of the whole chunk
};
static_assert(sizeof(solution_chunk) == 32);

constexpr uint64_t FIRST_CHUNK_WORDS = 256;
constexpr uint64_t LARGEST_CHUNK_WORDS = uint64_t{1} << 16;

lv_term* chunk_words(solution_chunk* c) { return reinterpret_cast<lv_term*>(c + 1); }

// A setof root: the chunks of its solutions, oldest first. A root made
// deeper than the choice stack reaches now belongs to a call that is gone:
// the choicepoint of its call lies below it while the solutions are
// collected, and the collection ends at the depth it started.
struct setof_root {
  int64_t depth;  // bytes of the choice stack in use when the root was made
  solution_chunk* newest;
  solution_chunk* oldest;
  setof_root* next;  // older root
  setof_root* prev;  // newer root
  uint64_t charged;  // bytes of its chunks charged to the memory limit
};
static_assert(sizeof(setof_root) == 48);

setof_root* roots;

void free_chunk(setof_root* r, solution_chunk* c) {
  uint64_t back = c->bytes < r->charged ? c->bytes : r->charged;
  r->charged -= back;
  lv_memory_limit_release(back);
  lv_mem_free(c, c->bytes, ROOT_FLAGS);
}

// Room for a solution of n cells and its count at the end of the root's
// chunks: a new chunk when the newest is full, twice the size of the last
// up to a limit, or as large as the solution needs; null when it would pass
// the memory limit or memory is out.
lv_term* solution_room(void* context, uint64_t n) {
  auto* r = static_cast<setof_root*>(context);
  solution_chunk* c = r->newest;
  if (c == nullptr || c->capacity - c->used < n + 1) {
    uint64_t words = c == nullptr ? FIRST_CHUNK_WORDS : std::min(2 * c->capacity, LARGEST_CHUNK_WORDS);
    if (words < n + 1) words = n + 1;
    uint64_t bytes = sizeof(solution_chunk) + 8 * words;
    if (!lv_memory_limit_allows(get_current_worker(), bytes)) return nullptr;
    auto* fresh = static_cast<solution_chunk*>(lv_mem_alloc(bytes, ROOT_FLAGS | LV_MEM_MAY_FAIL));
    if (fresh == nullptr) return nullptr;
    lv_memory_limit_charge(bytes);
    r->charged += bytes;
    *fresh = {nullptr, 0, words, bytes};
    if (c != nullptr) c->newer = fresh; else r->oldest = fresh;
    r->newest = c = fresh;
  }
  lv_term* at = chunk_words(c) + c->used;
  at[0] = n;
  c->used += n + 1;
  return at + 1;
}

// Calls f(cells, n) for each solution of a chunk, oldest first.
template <typename F>
void for_each_solution(solution_chunk* c, F f) {
  lv_term* words = chunk_words(c);
  for (uint64_t k = 0; k < c->used; k += words[k] + 1) f(&words[k + 1], static_cast<uint64_t>(words[k]));
}

int64_t choice_depth(const lv_worker* w) {
  return reinterpret_cast<const char*>(w->choice_base) - reinterpret_cast<const char*>(w->B);
}

void free_root(setof_root* r) {
  for (solution_chunk* c = r->oldest; c != nullptr;) {
    solution_chunk* newer = c->newer;
    free_chunk(r, c);
    c = newer;
  }
  lv_memory_limit_release(r->charged);
  if (r->prev != nullptr) r->prev->next = r->next; else roots = r->next;
  if (r->next != nullptr) r->next->prev = r->prev;
  lv_mem_free(r, sizeof *r, ROOT_FLAGS);
}

// The root a term names, or null unless it is on the root list.
setof_root* root_of(lv_term t) {
  t = lv_deref(t);
  if (!lv_is_small(t)) return nullptr;
  for (setof_root* r = roots; r != nullptr; r = r->next)
    if (lv_pointer_to_term(r) == t) return r;
  return nullptr;
}

// Frees the roots of calls that are gone (see setof_root).
void free_roots_deeper(int64_t depth) {
  for (setof_root* r = roots; r != nullptr;) {
    setof_root* older = r->next;
    if (r->depth > depth) free_root(r);
    r = older;
  }
}

// A ball, or a solution of findall/3 and its kin, of up to BALL_CELLS cells
// and BALL_VARIABLES distinct variables is stored by one walk of the term
// straight into the block's form (the cells a heap copy would have,
// positions relative to the first, the root pair last), where the general
// store copies the term onto the heap top first, estimating its size
// before, and then encodes the copy. A larger ball, one holding a mutable
// term, an array or a cell off the stacks, a variable as the ball, or a
// cycle (it grows past the bound) goes to the general store. Subterms met
// twice are stored twice: the term is the same.
constexpr uint64_t BALL_CELLS = 256;
constexpr unsigned BALL_VARIABLES = 16;

struct ball_encoder {
  lv_worker* w;
  uint64_t used;
  unsigned variables;
  const lv_term* variable_cell[BALL_VARIABLES];
  uint64_t variable_at[BALL_VARIABLES];
  // The cells, and past them a slot for the root word, moved behind the
  // cells once their count is known.
  lv_term cells[BALL_CELLS + 1];

  bool room(uint64_t n, uint64_t* at) {
    if (BALL_CELLS - used < n) return false;
    *at = used;
    used += n;
    return true;
  }

  // The unbound variable in cell at its first occurrence in the ball lives
  // in cells[at]; a later one refers to it.
  bool put_variable(uint64_t at, const lv_term* cell) {
    for (unsigned i = 0; i < variables; i++) {
      if (variable_cell[i] == cell) {
        cells[at] = variable_at[i] * 8 | LV_TAG_REF;
        return true;
      }
    }
    if (variables == BALL_VARIABLES || at == BALL_CELLS) return false;
    variable_cell[variables] = cell;
    variable_at[variables++] = at;
    cells[at] = at * 8 | LV_TAG_REF;
    return true;
  }

  // Stores the term t in cells[at]; false when the general store must take
  // the ball. The last argument of a compound term is followed in the loop.
  bool put(uint64_t at, lv_term t) {
    for (;;) {
      while (lv_is_ref(t)) {
        const lv_term* cell = lv_ref_cell(t);
        if (!lv_mark_covers(w, cell)) return false;
        if (*cell == t) return put_variable(at, cell);
        t = *cell;
      }
      if (lv_is_atomic(t)) {
        cells[at] = t;
        return true;
      }
      uint64_t c;
      if (lv_is_list(t)) {
        const lv_term* s = lv_list_cells(t);
        if (!lv_mark_covers(w, s) || !room(2, &c)) return false;
        cells[at] = c * 8 | LV_TAG_LIST;
        if (!put(c, s[0])) return false;
        at = c + 1;
        t = s[1];
        continue;
      }
      const lv_term* s = lv_struct_cells(t);
      lv_term first = s[0];
      if (lv_is_box_header(first)) {
        uint64_t n = lv_box_value_words(first) + 2;
        if (!room(n, &c)) return false;
        std::memcpy(&cells[c], s, n * sizeof(lv_term));
        cells[at] = c * 8 | LV_TAG_STRUCT;
        return true;
      }
      if (!lv_mark_covers(w, s) || first == LV_FUNCTOR_MUTABLE_2 || first == LV_FUNCTOR_ARRAY1D_2) return false;
      unsigned arity = lv_functor_arity(first);
      if (!room(arity + 1, &c)) return false;
      cells[c] = first;
      cells[at] = c * 8 | LV_TAG_STRUCT;
      for (unsigned i = 1; i < arity; i++)
        if (!put(c + i, s[i])) return false;
      at = c + arity;
      t = s[arity];
    }
  }

  // Encodes t, dereferenced and not a variable; false when the general
  // store must take it.
  bool start(lv_worker* worker, lv_term t) {
    w = worker;
    used = 0;
    variables = 0;
    return !lv_is_ref(t) && put(BALL_CELLS, t);
  }

  // The cell count of the stored list [t], its pair last.
  uint64_t count() const { return used + 2; }

  // Writes the cells of [t] to out (count() words).
  void write(lv_term* out) const {
    std::memcpy(out, cells, used * sizeof(lv_term));
    out[used] = cells[BALL_CELLS];
    out[used + 1] = LV_ATOM_NIL;
  }
};

// The block of the stored list [Ball], or null when the general store must
// make it.
lv_stored_block* store_ball(lv_worker* w, lv_term ball) {
  ball = lv_deref(ball);
  ball_encoder e;
  if (!e.start(w, ball)) return nullptr;
  uint64_t n = e.count();
  uint64_t size = sizeof(lv_stored_block) + 8 * n;
  auto* block = static_cast<lv_stored_block*>(lv_mem_alloc(size, BLOCK_FLAGS | LV_MEM_MAY_FAIL));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, sizeof(lv_stored_block));
  block->size = static_cast<uint32_t>(size);
  e.write(lv_block_cells(block));
  lv_term pair[2] = {ball, LV_ATOM_NIL};
  block->key = lv_stored_key(lv_make_list(pair));
  return block;
}

void free_exception() {
  if (stored_exception != nullptr && stored_exception != preallocated_exception) lv_free_stored_block(stored_exception);
  stored_exception = nullptr;
}

}  // namespace

lv_term lv_decode_pending_db_node(lv_worker* w) {
  if (stored_exception == nullptr) return 0;
  return lv_list_cells(lv_block_to_heap(w, stored_exception, 0, 0))[0];
}

void lv_db_free_pending_node() { free_exception(); }

void lv_db_reset_release_list() {
  roots = nullptr;
  stored_exception = nullptr;
}

void lv_db_free_released() {
  while (roots != nullptr) free_root(roots);
}

void lv_db_mark_other_blocks(void (*visit)(lv_term word)) {
  if (stored_exception != nullptr) lv_walk_block_cells(stored_exception, visit);
  for (setof_root* r = roots; r != nullptr; r = r->next)
    for (solution_chunk* c = r->oldest; c != nullptr; c = c->newer)
      for_each_solution(c, [visit](const lv_term* cells, uint64_t n) { lv_walk_stored_cells(cells, n, visit); });
}

int prolog_store_exception(lv_worker* w) {
  lv_stored_block* b = store_ball(w, w->X[0]);
  if (b == nullptr) {
    w->X[1] = w->X[0];
    b = lv_db_store_term(w, 1);
  }
  free_exception();
  stored_exception = b;
  return 1;
}

// Catching an exception frees the solutions of the collections it ended.
int prolog_load_exception(lv_worker* w) {
  free_roots_deeper(choice_depth(w));
  lv_term t = lv_decode_pending_db_node(w);
  return t != 0 && cunify(w, w->X[0], t);
}

int prolog_erase_exception(lv_worker*) {
  free_exception();
  return 1;
}

int prolog_add_setof_root(lv_worker* w) {
  int64_t depth = choice_depth(w);
  free_roots_deeper(depth);
  auto* r = static_cast<setof_root*>(lv_mem_alloc(sizeof(setof_root), ROOT_FLAGS));
  *r = {depth, nullptr, nullptr, roots, nullptr, 0};
  if (roots != nullptr) roots->prev = r;
  roots = r;
  return cunify(w, w->X[0], lv_pointer_to_term(r));
}

// $setof_inserta(Root, Template, Refused): a solution that would take the
// store past the memory limit (or that memory cannot hold) is refused: the
// root's solutions are freed with it, the collection ends, and Refused is
// bound to memory for the caller to raise the resource error.
int prolog_setof_inserta(lv_worker* w) {
  setof_root* r = root_of(w->X[0]);
  if (r == nullptr) return 0;
  // A small solution is encoded by one walk, as a small ball is.
  ball_encoder e;
  if (e.start(w, lv_deref(w->X[1]))) {
    lv_term* cells = solution_room(r, e.count());
    if (cells != nullptr) {
      e.write(cells);
      return 1;
    }
    free_root(r);
    return cunify(w, w->X[2], lv_predefined_atom(176));
  }
  if (w->heap_hard_limit - w->H < 2) call_overflow(w, LV_HEAP_RESERVE_CELLS + 2, 3);
  lv_term* h = w->H;
  h[0] = w->X[1];
  h[1] = LV_ATOM_NIL;
  w->H = h + 2;
  w->X[3] = lv_make_list(h);
  if (lv_store_cells(w, 3, solution_room, root_of(w->X[0])) != 0) return 1;
  free_root(root_of(w->X[0]));
  return cunify(w, w->X[2], lv_predefined_atom(176));
}

int prolog_setof_list_instances(lv_worker* w) {
  setof_root* r = root_of(w->X[0]);
  if (r == nullptr) return 0;
  lv_term tail = lv_deref(w->X[2]);
  if (lv_is_ref(tail) && lv_ref_cell(tail) >= w->H) {
    if (w->heap_hard_limit - w->H < 1) call_overflow(w, LV_HEAP_RESERVE_CELLS + 1, 3);
    tail = lv_deref(w->X[2]);
    lv_term* cell = w->H++;
    *cell = lv_make_ref(cell);
    lv_bind(w, lv_ref_cell(tail), *cell);
    tail = *cell;
  }
  w->X[2] = tail;
  uint64_t cells = 0;
  for (solution_chunk* c = r->oldest; c != nullptr; c = c->newer) cells += c->used;
  // The solutions move to the heap: there they count toward the limit.
  lv_memory_limit_release(r->charged);
  r->charged = 0;
  if (w->heap_hard_limit - w->H < static_cast<int64_t>(cells)) {
    call_overflow(w, static_cast<int64_t>(cells) + LV_HEAP_RESERVE_CELLS, 3);
    r = root_of(w->X[0]);
  }
  // The solutions in the order found, each list cell's tail set to the
  // next; a chunk is freed once copied.
  lv_term list = w->X[2];
  lv_term* last_tail = &list;
  for (solution_chunk* c = r->oldest; c != nullptr;) {
    for_each_solution(c, [w, &last_tail](const lv_term* stored, uint64_t n) {
      lv_term copy = lv_cells_to_heap(w, stored, n, 3, 0);
      *last_tail = copy;
      last_tail = &lv_list_cells(copy)[1];
    });
    solution_chunk* newer = c->newer;
    r->oldest = newer;
    free_chunk(r, c);
    c = newer;
  }
  *last_tail = w->X[2];
  r->newest = nullptr;
  free_root(r);
  lv_term out = lv_deref(w->X[1]);
  if (!lv_is_ref(out)) return 0;
  lv_bind(w, lv_ref_cell(out), list);
  return 1;
}

int prolog_term_ref(lv_worker* w) {
  lv_term i = lv_deref(w->X[0]);
  if (!lv_is_small(i) || lv_small_value(i) < 0 || lv_small_value(i) >= w->termref_top) return 0;
  return cunify(w, w->X[1], w->termrefs[lv_small_value(i)].term);
}
