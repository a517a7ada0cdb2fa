// $fd_findall_begin/2, $fd_findall_inserta/3, $fd_findall_list/2 and
// $fd_findall_end/1: tuples of small integers kept in C memory, where they
// survive backtracking, handed back as one list. A handle is the buffer's
// address as an integer; every call finds it among the live buffers first,
// so a handle already ended, or made up, is an error and never a wild
// access.
#include "kernel/errors.h"
#include "kernel/foreign_predicates.h"
#include "kernel/memory.h"
#include "kernel/terms.h"

namespace {

struct solution_buffer {
  solution_buffer* next;  // the live buffers
  int64_t width;          // values per tuple
  int64_t count;          // tuples stored
  int64_t capacity;       // tuples the data array holds
  int64_t* data;
};

solution_buffer* live_buffers;

solution_buffer* find_buffer(lv_foreign_env* env, fd_t handle, const char* name, int arity, int argno) {
  int64_t address = 0;
  if (LV_API(env->c_interface, LV_get_integer)(handle, &address) != 0)
    for (solution_buffer* b = live_buffers; b != nullptr; b = b->next)
      if (reinterpret_cast<int64_t>(b) == address) return b;
  lv_term_ref args[3] = {handle, -1, -1};
  fd_raise_type_error(env, "solution_buffer", handle, name, arity, args, argno);
  return nullptr;
}

// The length of a proper list, -1 for anything else.
int64_t list_length(lv_term t) {
  int64_t n = 0;
  for (t = fd_deref(t); fd_is_list(t); t = fd_deref(fd_list_cells(t)[1])) n++;
  return t == FD_NIL ? n : -1;
}

}  // namespace

void fd_findall_begin(lv_foreign_env* env, fd_t handle, fd_t template_ref) {
  int64_t width = list_length(fd_termref(env, template_ref));
  if (width < 0) {
    lv_term_ref args[2] = {handle, template_ref};
    fd_raise_type_error(env, "list", template_ref, "$fd_findall_begin", 2, args, 2);
    return;
  }
  auto* b = static_cast<solution_buffer*>(fd_malloc(env, sizeof(solution_buffer)));
  *b = solution_buffer{live_buffers, width, 0, 1, nullptr};
  b->data = static_cast<int64_t*>(fd_malloc(env, sizeof(int64_t) * static_cast<size_t>(width > 0 ? width : 1)));
  live_buffers = b;
  fd_rt::put_integer(env, handle, reinterpret_cast<int64_t>(b));
}

void fd_findall_end(lv_foreign_env* env, fd_t handle) {
  solution_buffer* b = find_buffer(env, handle, "$fd_findall_end", 1, 1);
  if (b == nullptr) return;
  for (solution_buffer** p = &live_buffers; *p != nullptr; p = &(*p)->next)
    if (*p == b) {
      *p = b->next;
      break;
    }
  fd_free(env, b->data);
  fd_free(env, b);
}

int64_t fd_findall_inserta(lv_foreign_env* env, fd_t handle, fd_t values) {
  solution_buffer* b = find_buffer(env, handle, "$fd_findall_inserta", 3, 1);
  if (b == nullptr) return 0;
  lv_term t = fd_termref(env, values);
  if (list_length(t) != b->width) return 1;
  // Checked whole before anything is stored.
  for (lv_term u = fd_deref(t); fd_is_list(u); u = fd_deref(fd_list_cells(u)[1]))
    if (!fd_is_small(fd_deref(fd_list_cells(u)[0]))) return 1;
  if (b->count == b->capacity) {
    int64_t capacity = b->capacity * 2;
    size_t words = static_cast<size_t>(capacity * (b->width > 0 ? b->width : 1));
    b->data = static_cast<int64_t*>(fd_realloc(env, b->data, sizeof(int64_t) * words));
    b->capacity = capacity;
  }
  int64_t* out = b->data + b->count * b->width;
  for (lv_term u = fd_deref(t); fd_is_list(u); u = fd_deref(fd_list_cells(u)[1]))
    *out++ = fd_small_value(fd_deref(fd_list_cells(u)[0]));
  b->count++;
  return 0;
}

void fd_findall_list(lv_foreign_env* env, fd_t handle, fd_t list) {
  solution_buffer* b = find_buffer(env, handle, "$fd_findall_list", 2, 1);
  if (b == nullptr) return;
  // Built from the back through term references, none kept past a tuple.
  lv_term_ref result = fd_rt::new_term_ref(env);
  lv_term_ref tuple = fd_rt::new_term_ref(env);
  lv_term_ref value = fd_rt::new_term_ref(env);
  fd_rt::put_atom(env, result, FD_NIL);
  auto cons = LV_API(env->c_interface, LV_cons_list);
  for (int64_t i = b->count - 1; i >= 0; i--) {
    fd_rt::put_atom(env, tuple, FD_NIL);
    for (int64_t j = b->width - 1; j >= 0; j--) {
      fd_rt::put_integer(env, value, b->data[i * b->width + j]);
      cons(tuple, value, tuple);
    }
    cons(result, tuple, result);
  }
  LV_API(env->c_interface, LV_put_term)(list, result);
}
