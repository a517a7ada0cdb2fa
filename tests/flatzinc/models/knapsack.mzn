% optimum: the most valuable load within the capacity.
int: n = 6;
array[1..n] of int: w = [12, 7, 11, 8, 9, 5];
array[1..n] of int: v = [24, 13, 23, 15, 16, 9];
array[1..n] of var 0..2: k;
var int: value = sum(i in 1..n)(v[i] * k[i]);
constraint sum(i in 1..n)(w[i] * k[i]) <= 40;
constraint k[1] + k[3] <= 2;
solve maximize value;
output ["k = \(k);\n", "objective: \(value)\n"];
