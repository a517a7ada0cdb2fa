% Graph colouring: adjacent vertices coloured apart; the number of colours
% minimised.
int: vertices;
int: edges;
array[1..edges, 1..2] of 1..vertices: edge;
array[1..vertices] of var 1..vertices: colour;
var 1..vertices: colours;
constraint forall(e in 1..edges)(colour[edge[e, 1]] != colour[edge[e, 2]]);
constraint forall(v in 1..vertices)(colour[v] <= colours);
solve minimize colours;
output ["colours = \(colours)\n"];
