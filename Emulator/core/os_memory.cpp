// Operating-system memory blocks on mmap/munmap.
#include "core/os_memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

uint64_t alloc_unit = 65536;

constexpr uint64_t HIGH_HALF = uint64_t{1} << 63;

// The size of a transparent huge page on x86-64.
constexpr uint64_t HUGE_PAGE = uint64_t{2} << 20;

constexpr uint64_t STACK_KINDS = LV_AREA_HEAP_STACK | LV_AREA_TRAIL_CHOICE;

// The user address space of x86-64 Linux with 4-level page tables.
constexpr uint64_t USER_ADDRESS_SPACE = uint64_t{1} << 47;

uint64_t mapped_bytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long long pages = 0;
  if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
  std::fclose(f);
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Maps length bytes of fresh anonymous memory. A block of a huge page or more
// starts on a huge-page boundary (a larger mapping is trimmed to one), so that
// all of it can be backed by huge pages.
void* map_block(uint64_t length, int prot) {
  constexpr int FLAGS = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  if (length < HUGE_PAGE || length > HIGH_HALF - HUGE_PAGE) {
    void* block = mmap(nullptr, length, prot, FLAGS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
  }
  void* wide = mmap(nullptr, length + HUGE_PAGE, prot, FLAGS, -1, 0);
  if (wide == MAP_FAILED) {
    void* block = mmap(nullptr, length, prot, FLAGS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
  }
  uint64_t base = reinterpret_cast<uint64_t>(wide);
  uint64_t start = (base + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  uint64_t head = start - base;
  if (head > 0) munmap(wide, head);
  if (head < HUGE_PAGE) munmap(reinterpret_cast<void*>(start + length), HUGE_PAGE - head);
  return reinterpret_cast<void*>(start);
}

}  // namespace

int lv_os_init_alloc_unit(uint64_t alignment) {
  uint64_t unit = 65536;
  long page = sysconf(_SC_PAGESIZE);
  if (page > 0 && static_cast<uint64_t>(page) > unit) unit = static_cast<uint64_t>(page);
  if (alignment > unit) unit = alignment;
  alloc_unit = unit;
  return 1;
}

uint64_t lv_os_alloc_unit() { return alloc_unit; }

void* lv_os_virtual_alloc(uint64_t size, uint64_t* actual, const lv_mem_hook_record* record) {
  if (size == 0 || size > HIGH_HALF) return nullptr;
  uint64_t length = (size + alloc_unit - 1) / alloc_unit * alloc_unit;
  uint64_t kind = record != nullptr ? record->area_kind : LV_AREA_ORDINARY;
  // A stack area past half a huge page is made whole huge pages: the stacks
  // fill it from both ends (the heap from the start, the local stack and the
  // mark map at the end), and a tail of small pages would take a fault per
  // 4 KB where the rest takes one per 2 MB.
  if ((kind & STACK_KINDS) != 0 && length > HUGE_PAGE / 2 && length < HUGE_PAGE) length = HUGE_PAGE;
  int prot = PROT_READ | PROT_WRITE;
  if ((kind & LV_AREA_EXECUTABLE) != 0) prot |= PROT_EXEC;
  void* block = map_block(length, prot);
  if (block == nullptr) return nullptr;
  uint64_t start = reinterpret_cast<uint64_t>(block);
  if ((kind & LV_AREA_NO_HIGH_HALF) != 0 && start < HIGH_HALF && start + length > HIGH_HALF) {
    munmap(block, length);
    return nullptr;
  }
#ifdef MADV_HUGEPAGE
  // A large block (the stacks, big allocator blocks, among them the first one
  // that a saved state is restored into) is filled densely as it is used:
  // backed by huge pages, it takes one page fault per 2 MB where it took 512.
  // Where the kernel's transparent huge pages are off this is a no-op.
  if (length >= HUGE_PAGE) madvise(block, length, MADV_HUGEPAGE);
#endif
  *actual = length;
  return block;
}

int lv_os_virtual_free(void* block, uint64_t size) { return munmap(block, size) == 0 ? 0 : 1; }

void lv_os_virtual_discard(void* start, uint64_t size) {
  uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  uint64_t a = reinterpret_cast<uint64_t>(start);
  uint64_t lo = (a + page - 1) & ~(page - 1);
  uint64_t hi = (a + size) & ~(page - 1);
  if (lo < hi) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED);
}

void lv_os_virtual_move(void* to, void* from, uint64_t n) {
  uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  char* d = static_cast<char*>(to);
  char* s = static_cast<char*>(from);
  uint64_t moved = 0;
  if (reinterpret_cast<uint64_t>(d) % page == 0 && reinterpret_cast<uint64_t>(s) % page == 0) {
    // Into a block that starts on a huge page only whole huge pages are
    // remapped: a part of one copied in takes a single fault there, and the
    // rest of it stays open to a huge page as the stacks grow into it, where
    // remapped small pages would leave it to small pages.
    bool huge = reinterpret_cast<uint64_t>(d) % HUGE_PAGE == 0;
    moved = n & ~((huge ? HUGE_PAGE : page) - 1);
    // The source stays mapped (emptied, not unmapped): a hole in it could
    // take another thread's mapping before the old area is released, which
    // would then unmap that too. A range that spans more than one mapping of
    // the source (an earlier move left its moved part and the rest as two)
    // is refused whole: it is then moved in huge-page steps, and a step the
    // kernel still refuses is copied.
    constexpr int FLAGS = MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP;
    if (moved != 0 && mremap(s, moved, moved, FLAGS, d) == MAP_FAILED) {
      for (uint64_t done = 0; done < moved;) {
        uint64_t k = std::min(HUGE_PAGE - (done & (HUGE_PAGE - 1)), moved - done);
        if (mremap(s + done, k, k, FLAGS, d + done) == MAP_FAILED) {
          std::memcpy(d + done, s + done, k);
          lv_os_virtual_discard(s + done, k);
        }
        done += k;
      }
    }
  }
  // The rest in 2 MB steps, each given back once copied.
  for (uint64_t done = moved; done < n;) {
    uint64_t k = std::min(HUGE_PAGE, n - done);
    std::memcpy(d + done, s + done, k);
    lv_os_virtual_discard(s + done, k);
    done += k;
  }
}

uint64_t lv_os_avail_virtual() {
  uint64_t total = USER_ADDRESS_SPACE;
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < total)
    total = limit.rlim_cur;
  uint64_t used = mapped_bytes();
  return used < total ? total - used : 0;
}
