% all: set variables (arrays of Booleans for this solver) under
% cardinality, membership, union, intersection, difference and subset
% constraints, in a reified context too, with a set indexed by a variable.
include "all_disjoint.mzn";
var set of 1..4: s;
var set of 0..3: t;
array[1..2] of var set of 1..3: u;
var 1..2: i;
var 0..4: x;
constraint card(s) = x;
constraint x in t \/ card(t) = 0;
constraint (2 in s) <-> (card(s intersect t) >= 2);
constraint s diff t subset {1, 4};
constraint u[i] = s union {1} \/ u[i] subset t;
constraint all_disjoint(u);
constraint card(u[1]) + card(u[2]) >= 3;
solve satisfy;
output ["s = \(s); t = \(t); u = \(u); i = \(i); x = \(x)\n"];
