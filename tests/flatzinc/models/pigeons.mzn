% unsatisfiable: five pigeons, four holes.
include "alldifferent.mzn";
array[1..5] of var 1..4: p;
constraint alldifferent(p);
solve satisfy;
output ["p = \(p);\n"];
