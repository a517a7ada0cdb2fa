% optimum: the narrowest spread of distinct entries picked from a table by
% index, and from a chosen row of variables.
include "alldifferent.mzn";
array[1..6] of int: t = [7, 3, 9, 4, 12, 5];
array[1..3] of var 1..6: i;
array[1..3] of var 0..20: v;
array[1..4] of var 2..8: w;
var 1..4: j;
constraint forall(k in 1..3)(v[k] = t[i[k]]);
constraint alldifferent(i) /\ alldifferent(w);
constraint w[j] = max(v) - 2 /\ sum(w) = 20;
var int: objective = max(v) - min(v) + 2 * i[1] + j + min(w);
solve minimize objective;
output ["i = \(i);\nw = \(w);\nj = \(j);\n", "objective: \(objective)\n"];
