// The memory limit of a computation: the bytes of heap, local stack, trail
// and choice stack in use, and the memory held outside the stacks for the
// computations running (the all-solutions store, the memory streams text
// is built in), that the engine lets a computation reach.
//
// Making room on the stacks past it still makes the room its caller needs,
// and marks the limit as passed: the next event check
// ('$stack_limit_check', run by the event handlers) raises
// error(resource_error(memory), _) there, which unwinds the computation, so
// that runaway recursion ends in an error that can be caught instead of
// growing the stacks until the machine runs out of memory. Growth outside
// the stacks is refused at the limit where it happens: the built-in that
// grows raises the resource error itself.
//
// The limit is the size setting LV_STACK_LIMIT when it is given, else one
// sixteenth of the machine's physical memory (at least 256 MiB), and at
// most a quarter of the address space the process may take (RLIMIT_AS),
// since stacks and texts are copied as they grow; the Prolog flag
// stack_limit reads and sets it.
#pragma once

#include <cstdint>

#include "core/worker.h"

constexpr uint64_t LV_STACK_LIMIT_MIN = uint64_t{1} << 20;

// The limit in bytes.
uint64_t lv_stack_limit();
// Sets it; false for a value below LV_STACK_LIMIT_MIN.
bool lv_set_stack_limit(uint64_t bytes);

// Whether stacks of these sizes (in cells, with the trail and choice stack
// as they are and extra_words more) and the memory held outside them stay
// within the limit.
bool lv_stack_limit_allows(lv_worker* w, uint64_t heap_cells, uint64_t local_cells, uint64_t extra_words);
// Called where the stacks are about to grow so that heap_cells and
// local_cells (the first block's need, all told) and the second block's
// words in use plus extra_words are in use: marks the limit passed when
// they exceed it, and asks for an event check.
void lv_stack_limit_note(lv_worker* w, uint64_t heap_cells, uint64_t local_cells, uint64_t extra_words);

// Memory held outside the stacks for the computations running: its holders
// charge what they take and release it when they free it.
void lv_memory_limit_charge(uint64_t bytes);
void lv_memory_limit_release(uint64_t bytes);

// Whether bytes more memory, outside the stacks or on the heap, keeps the
// stacks in use and the memory held outside them within the limit.
bool lv_memory_limit_allows(lv_worker* w, uint64_t bytes);

// Sets the pending error of growth refused at the limit (or by the
// system): resource_error(memory).
void lv_set_memory_limit_error();

// Whether the limit was passed since the last check; clears the mark.
bool lv_stack_limit_take(lv_worker* w);

// Whether the stacks are at their limit: passed since the last check, or
// in use beyond it (an error for it may be on its way). The native
// compiler is not started then: it would only grow them further.
bool lv_stack_limit_reached(lv_worker* w);

// Holds (+1) and releases (-1) the check: while held, a passed limit stays
// marked and is raised at the first event check after the last release.
// The native compiler holds it, since it takes every exception raised
// inside it for a refusal to compile.
void lv_stack_limit_hold(int change);

// $stack_limit(Old, New): Old is the limit; a positive integer New (at
// least LV_STACK_LIMIT_MIN) becomes the limit, a variable leaves it;
// fails for anything else.
int prolog_stack_limit(lv_worker* w);
// $stack_limit_check: raises the resource error when the limit was passed.
int prolog_stack_limit_check(lv_worker* w);
