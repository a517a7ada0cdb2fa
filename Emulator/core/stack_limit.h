// The limit of the stacks: the bytes of heap, local stack, trail and choice
// stack in use that the engine lets a computation reach. Making room past it
// still makes the room its caller needs, and marks the limit as passed: the
// next event check ('$stack_limit_check', run by the event handlers) raises
// error(resource_error(memory), _) there, which unwinds the computation, so
// that runaway recursion ends in an error that can be caught instead of
// growing the stacks until the machine runs out of memory.
//
// The limit is the size setting LV_STACK_LIMIT when it is given, else one
// sixteenth of the machine's physical memory (at least 256 MiB); the
// Prolog flag stack_limit reads and sets it.
#pragma once

#include <cstdint>

#include "core/worker.h"

constexpr uint64_t LV_STACK_LIMIT_MIN = uint64_t{1} << 20;

// The limit in bytes.
uint64_t lv_stack_limit();
// Sets it; false for a value below LV_STACK_LIMIT_MIN.
bool lv_set_stack_limit(uint64_t bytes);

// Whether stacks of these sizes (in cells, with the trail and choice stack
// as they are and extra_words more) stay within the limit.
bool lv_stack_limit_allows(lv_worker* w, uint64_t heap_cells, uint64_t local_cells, uint64_t extra_words);
// Called where the stacks are about to grow so that heap_cells and
// local_cells (the first block's need, all told) and the second block's
// words in use plus extra_words are in use: marks the limit passed when
// they exceed it, and asks for an event check.
void lv_stack_limit_note(lv_worker* w, uint64_t heap_cells, uint64_t local_cells, uint64_t extra_words);

// Whether the limit was passed since the last check; clears the mark.
bool lv_stack_limit_take(lv_worker* w);

// $stack_limit(Old, New): Old is the limit; a positive integer New (at
// least LV_STACK_LIMIT_MIN) becomes the limit, a variable leaves it;
// fails for anything else.
int prolog_stack_limit(lv_worker* w);
// $stack_limit_check: raises the resource error when the limit was passed.
int prolog_stack_limit_check(lv_worker* w);
