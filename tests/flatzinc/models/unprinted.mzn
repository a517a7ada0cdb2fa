% unsatisfiable: the output shows one variable; the others have no
% solution.
var 1..3: x;
array[1..4] of var 1..3: h;
constraint forall(i, j in 1..4 where i < j)(h[i] != h[j]);
constraint x >= 2;
solve satisfy;
output ["x=\(x)\n"];
