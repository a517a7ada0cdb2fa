// The dictionary of a clause's named variables.
#pragma once

#include "core/worker.h"

// $dict_build(+Occs, -Dict): Occs the occurrences Name-Var of a clause's
// named variables in turn ($read_tokens/5's list); Dict v(Name, Var, Count)
// for each name in the order of its first occurrence, Var its first
// variable, which each later occurrence's variable is unified with, Count
// its occurrences. Fails for a list of anything but such pairs.
int prolog_dict_build(lv_worker* w);
