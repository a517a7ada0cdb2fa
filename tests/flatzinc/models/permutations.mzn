% all: inverse functions over index sets from 0 and from 1, a stable sorting
% order, the first least and greatest elements, and a subtour.
include "inverse.mzn";
include "arg_sort.mzn";
include "arg_min.mzn";
include "arg_max.mzn";
include "subcircuit.mzn";
array[0..3] of var 1..4: f;
array[1..4] of var 0..3: g;
array[0..3] of var 0..2: x;
array[1..4] of var 0..3: p;
var 0..3: lo;
var 0..3: hi;
array[1..4] of var 1..4: s;
constraint inverse(f, g);
constraint forall(i in 0..3)(x[i] = f[i] mod 3);
constraint arg_sort(x, p);
constraint lo = arg_min(x) /\ hi = arg_max(x);
constraint subcircuit(s) /\ s[1] = f[0];
solve satisfy;
output ["f = \(f);\ng = \(g);\np = \(p);\nlo = \(lo);\nhi = \(hi);\ns = \(s);\n"];
