% Set variables become arrays of Booleans, one per value a set may hold.
include "nosets.mzn";
