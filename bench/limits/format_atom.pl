% format/3 to an atom of 100 million characters: the time and the memory
% (peak resident size) it takes are what bench/limits.sh compares.
bench :- format(atom(A), "~*c", [100000000, 0'a]), atom_length(A, N), N =:= 100000000.
