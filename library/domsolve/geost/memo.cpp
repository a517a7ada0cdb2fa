// geost: the memory of the cumulative projection's point searches, one
// keyed table per dimension. The engine's search at a time point decides,
// for every task, which of its positions there (starting, ending,
// straddling, clear) occur in some placement; its outcome follows from the
// positions each task could take when it began (the statuses' upper byte),
// the tasks' heights, the capacity and the three idle-energy bounds. All of
// these make the key, so an outcome found again under the same key is the
// outcome the search would give; the window of the objects, and with it the
// capacity and the clipped heights of fixed boxes, may change between runs
// without making a stored outcome wrong. The engine applies an outcome at
// its own time point with the tasks' current bounds.
#include "geost/geost.h"
#include "kernel/solver_state.h"
#include "sched/task.h"

bool geost_memo_off = false;
int64_t geost_memo_hits = 0;

namespace {

// Entries kept per dimension before its table is emptied and begun again.
constexpr int64_t MEMO_LIMIT = 4096;

struct memo_record {
  memo_record* next;  // same hash
  int64_t n;
  int64_t cap, bl, br, bt;
  // heights[n], then n keys (the statuses' upper bytes), then n statuses
  int64_t words[1];
};

int64_t key_of(int32_t status) { return static_cast<int64_t>(static_cast<uint32_t>(status) >> 8) & 0xffff; }

uint64_t mix(uint64_t h, uint64_t x) {
  h ^= x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h * 0xff51afd7ed558ccdULL;
}

bool same(const memo_record* r, const int32_t* status, int32_t n, const fd_task* tasks, int64_t cap, int64_t bl,
          int64_t br, int64_t bt) {
  if (r->n != n || r->cap != cap || r->bl != bl || r->br != br || r->bt != bt) return false;
  for (int32_t i = 0; i < n; i++)
    if (r->words[i] != tasks[i].height || r->words[n + i] != key_of(status[i])) return false;
  return true;
}

void free_chain(const lv_foreign_env* env, memo_record* r) {
  while (r != nullptr) {
    memo_record* next = r->next;
    fd_free(env, r);
    r = next;
  }
}

void clear_table(geost_block* b, int32_t d) {
  if (b->memo[d] == nullptr) return;
  fd_keyed_for_each(b->memo[d], [&](uint64_t, uint64_t value) {
    free_chain(b->env, reinterpret_cast<memo_record*>(value));
  });
  fd_rt::dispose_switch_on_key(b->env, b->memo[d]);
  b->memo[d] = nullptr;
  b->memo_count[d] = 0;
}

}  // namespace

int64_t geost_memo(geost_block* b, int32_t d, int64_t mode, int32_t* status, int32_t n, const fd_task* tasks,
                   int64_t cap, int64_t bl, int64_t br, int64_t bt) {
  if (geost_memo_off || (mode != 1 && mode != 2) || n < 0) return 0;
  const lv_foreign_env* env = b->env;
  if (b->memo == nullptr) {
    b->memo = static_cast<void**>(fd_malloc(env, static_cast<size_t>(b->k) * (sizeof(void*) + 8)));
    b->memo_count = reinterpret_cast<int64_t*>(b->memo + b->k);
    for (int32_t i = 0; i < b->k; i++) {
      b->memo[i] = nullptr;
      b->memo_count[i] = 0;
    }
  }
  uint64_t h = mix(mix(mix(mix(mix(0x6a09e667f3bcc909ULL, static_cast<uint64_t>(n)), static_cast<uint64_t>(cap)),
                           static_cast<uint64_t>(bl)),
                       static_cast<uint64_t>(br)),
                   static_cast<uint64_t>(bt));
  for (int32_t i = 0; i < n; i++)
    h = mix(mix(h, static_cast<uint64_t>(tasks[i].height)), static_cast<uint64_t>(key_of(status[i])));
  if (h == 0) h = 1;  // key 0 marks an empty entry
  if (b->memo[d] == nullptr) {
    if (mode == 1) return 0;
    b->memo[d] = fd_rt::new_switch_on_key(env, 4, 0);
  }
  fd_hash_entry* e = fd_rt::gethash(env, b->memo[d], h);
  memo_record* chain = e != nullptr && e->key == h ? reinterpret_cast<memo_record*>(e->value) : nullptr;
  memo_record* r = chain;
  while (r != nullptr && !same(r, status, n, tasks, cap, bl, br, bt)) r = r->next;
  if (mode == 1) {
    if (r == nullptr) return 0;
    for (int32_t i = 0; i < n; i++) status[i] = static_cast<int32_t>(r->words[2 * n + i]);
    geost_memo_hits++;
    return 1;
  }
  if (r == nullptr) {
    if (b->memo_count[d] >= MEMO_LIMIT) {
      clear_table(b, d);
      b->memo[d] = fd_rt::new_switch_on_key(env, 4, 0);
      chain = nullptr;
    }
    r = static_cast<memo_record*>(fd_malloc(env, sizeof(memo_record) + static_cast<size_t>(3 * n) * 8));
    r->n = n;
    r->cap = cap;
    r->bl = bl;
    r->br = br;
    r->bt = bt;
    for (int32_t i = 0; i < n; i++) {
      r->words[i] = tasks[i].height;
      r->words[n + i] = key_of(status[i]);
    }
    r->next = chain;
    fd_rt::puthash(env, &b->memo[d], h)->value = reinterpret_cast<uint64_t>(r);
    b->memo_count[d]++;
  }
  for (int32_t i = 0; i < n; i++) r->words[2 * n + i] = status[i];
  return 0;
}

void geost_memo_free(geost_block* b) {
  if (b->memo == nullptr) return;
  for (int32_t d = 0; d < b->k; d++) clear_table(b, d);
  fd_free(b->env, b->memo);
  b->memo = nullptr;
}
