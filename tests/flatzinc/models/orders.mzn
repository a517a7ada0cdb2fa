% all: lexicographic order, distinct values counted, a sorted copy.
include "lex_lesseq.mzn";
include "lex_less.mzn";
include "nvalue.mzn";
include "sort.mzn";
array[1..3] of var 1..3: x;
array[1..3] of var 1..3: y;
array[1..2] of var 1..3: z;
var 1..3: n;
constraint lex_less(y, x);
constraint lex_lesseq(y, z);
constraint nvalue(n, x) /\ n = 2;
constraint sort(x, y);
constraint x[1] + y[3] >= 4;
solve satisfy;
output ["x = \(x);\ny = \(y);\nz = \(z);\nn = \(n);\n"];
