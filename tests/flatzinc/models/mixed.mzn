% optimum: a non-linear objective over an element, a regular language and value orders.
include "alldifferent_except_0.mzn"; include "element.mzn"; include "increasing.mzn"; include "regular.mzn";
array[1..6] of var 0..5: x;
var 0..100: obj = sum(i in 1..6)(i * x[i]) - 2 * x[1] * x[2];
constraint alldifferent_except_0(x);
constraint increasing([x[4], x[5], x[6]]);
constraint element(x[1] + 1, [3, 1, 4, 1, 5, 9], x[2]);
constraint regular([x[i] mod 2 + 1 | i in 1..6], 2, 2, [| 2, 1 | 2, 1 |], 1, {1, 2});
solve maximize obj;
output ["x = \(x);\nobjective: \(obj)\n"];
