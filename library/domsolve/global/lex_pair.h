// lex_chain over two vectors X =< Y (X < Y when strict), with its progress
// in the state term so that backtracking restores it:
// s(Vectors, C, N, Option, Count, Markers, Mode, Alpha, Next, Last, Handle,
// Stamp). Mode 1: the deciding position is still sought; 5: X at position
// Next must be =< Y there (the rest keeps the order whatever follows); 6:
// it must be <. Alpha is the first position not known to hold equal
// values, Last the last position the previous call looked at: the
// propagator's daemons (bound events) wake it only for a change at a
// position from Alpha to Last. Option bit 0x10 takes the variant for 0/1
// variables, which works on bounds records and fixes values directly.
#pragma once

#include "kernel/foreign_predicates.h"

// Whether the state has the shape above.
bool lex_pair_state_well_formed(lv_term state);
int lex_pair(lv_foreign_env* env, lv_term state, lv_term handle, fd_t new_state, fd_t actions, fd_t goal);
