% optimum: the fewest of six sets that cover 1..7, each chosen set within
% a budget of weight; set variables for the choice and the covered values.
array[1..6] of set of 1..7: sets = [{1, 2, 3}, {2, 4}, {3, 5, 6}, {4, 5, 7}, {1, 6}, {6, 7}];
array[1..6] of int: weight = [3, 1, 2, 3, 1, 2];
var set of 1..6: chosen;
var set of 1..7: covered;
constraint covered = array_union([if k in chosen then sets[k] else {} endif | k in 1..6]);
constraint covered = 1..7;
constraint sum(k in chosen)(weight[k]) <= 8;
var 0..6: objective = card(chosen);
solve minimize objective;
output ["chosen = \(chosen);\ncovered = \(covered);\nobjective: \(objective)\n"];
