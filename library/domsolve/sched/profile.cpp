// Resource profiles as segment lists.
#include "sched/profile.h"

#include "kernel/fdset.h"
#include "kernel/solver_state.h"

namespace {

fd_profile_segment*& free_list(const lv_foreign_env* env) {
  return reinterpret_cast<fd_profile_segment*&>(fd_state(env)->profile_free);
}

// Appends the piece [s, e) of height h behind *last: merged into it when
// they touch with equal heights, dropped when h is 0.
void emit(const lv_foreign_env* env, fd_profile_segment** last, int64_t s, int64_t e, int64_t h) {
  if (s >= e) return;
  fd_profile_segment* l = *last;
  if (l->end == s && l->height == h) {
    l->end = e;
  } else if (h != 0) {
    l->next = fd_profile_node_new(env, s, e, h, nullptr);
    *last = l->next;
  }
}

}  // namespace

void fd_profile_init(const lv_foreign_env* env) { free_list(env) = nullptr; }

fd_profile_segment* fd_profile_node_new(const lv_foreign_env* env, int64_t start, int64_t end, int64_t height,
                                        fd_profile_segment* next) {
  fd_profile_segment*& fl = free_list(env);
  fd_profile_segment* s = fl;
  if (s != nullptr)
    fl = s->next;
  else
    s = reinterpret_cast<fd_profile_segment*>(fdset_alloc(env, 4));
  *s = fd_profile_segment{start, end, height, next};
  return s;
}

void fd_profile_free(const lv_foreign_env* env, fd_profile p) {
  if (p == nullptr) return;
  fd_profile_segment* last = p;
  while (last->next != nullptr) last = last->next;
  last->next = free_list(env);
  free_list(env) = p;
}

fd_profile fd_profile_add(const lv_foreign_env* env, fd_profile p, int64_t a, int64_t b, int64_t c) {
  // The head sentinel never merges with a piece (its end is no time).
  fd_profile_segment head{INT64_MIN, INT64_MAX, 0, nullptr};
  fd_profile_segment* last = &head;
  int64_t u = a;
  fd_profile_segment* old = p;
  for (;;) {
    if (old == nullptr) {
      emit(env, &last, u, b, c);
      last->next = nullptr;
      return head.next;
    }
    // Read the old segment before it goes back to the free list: the
    // next allocation may hand it out again.
    int64_t f = old->start, e = old->end, g = old->height;
    fd_profile_segment* rest = old->next;
    old->next = free_list(env);
    free_list(env) = old;
    if (f < a) emit(env, &last, f, e < a ? e : a, g);
    if (u < f) emit(env, &last, u, f < b ? f : b, c);
    emit(env, &last, f > u ? f : u, e < b ? e : b, g + c);
    if (e > b) emit(env, &last, f > b ? f : b, e, g);
    if (e >= b) {
      last->next = rest;
      return head.next;
    }
    if (e > u) u = e;
    old = rest;
  }
}

fd_profile fd_profile_copy(const lv_foreign_env* env, fd_profile p) {
  // Iteratively, front to back: no recursion as deep as the list.
  fd_profile_segment head{0, 0, 0, nullptr};
  fd_profile_segment* last = &head;
  for (; p != nullptr; p = p->next) {
    last->next = fd_profile_node_new(env, p->start, p->end, p->height, nullptr);
    last = last->next;
  }
  return head.next;
}

int64_t fd_profile_height_at(fd_profile p, int64_t t) {
  for (; p != nullptr && t >= p->start; p = p->next)
    if (t < p->end) return p->height;
  return 0;
}

int64_t fd_profile_max_height(fd_profile p, int64_t from, int64_t to) {
  int64_t m = 0;
  for (; p != nullptr && p->start < to; p = p->next)
    if (p->end > from && p->height > m) m = p->height;
  return m;
}

int fd_profile_fits(fd_profile p, int64_t limit) {
  for (; p != nullptr; p = p->next)
    if (p->height > limit) return 0;
  return 1;
}

int fd_profile_next_segment(const fd_profile_segment* s, int64_t* start, int64_t* end, int64_t* height,
                            fd_profile_segment** next) {
  if (s == nullptr) return 0;
  *start = s->start;
  *end = s->end;
  *height = s->height;
  *next = s->next;
  return 1;
}
