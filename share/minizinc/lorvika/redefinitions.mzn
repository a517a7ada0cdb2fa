% Set variables become arrays of Booleans, one per value a set may hold.
include "nosets.mzn";
% Membership of a parameter set implied by a Boolean, which the FlatZinc
% driver posts itself. Without it the set becomes a set variable for the
% Booleans above, over an array from its least to its greatest value: too
% long for values billions apart, lost outright at 2^32 and beyond.
predicate set_in_imp(var int: x, set of int: s, var bool: b);
