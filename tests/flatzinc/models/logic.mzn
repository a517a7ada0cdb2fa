% all: Boolean and reified integer constraints.
array[1..4] of var bool: b;
var 1..5: x;
var 1..5: y;
constraint b[1] <-> (x < y);
constraint b[2] -> (x + y = 6);
constraint b[3] = (b[1] xor b[2]);
constraint b[4] \/ not b[3];
constraint bool2int(b[4]) + bool2int(b[1]) <= 1;
constraint x != 3 /\ y in {1, 2, 4, 5};
constraint abs(x - y) <= 3 /\ (x * y) mod 3 != 0;
solve satisfy;
output ["b = \(b);\nx = \(x);\ny = \(y);\n"];
