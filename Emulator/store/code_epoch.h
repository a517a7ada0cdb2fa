// A count of the changes to the code the program store holds: blocks
// registered, unregistered or freed, clauses appended and clause lists
// made. Atom collection keeps a summary of what the code refers to while
// the count stays the same.
#pragma once

#include <cstdint>

extern uint64_t lv_code_epoch;
inline void lv_code_changed() { lv_code_epoch++; }
