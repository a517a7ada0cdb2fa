% A binary relation of 100,000 pairs (each X in 0..9999 with ten partners
% in 0..999), posted over a chain of ten pairs of variables. With no method
% given the relation takes AC-3: as a compact table it would keep 11,000
% bit sets of 100,000 bits. The first solution found by labeling with the
% first variable fixed is checked against the relation.
pair(I, [X, Y]) :- X is I // 10, K is I mod 10, Y is (X * 7 + K * 1111) mod 1000.

post_table(Rows, Relation) :-
    catch(tuples_in(Rows, Relation), error(existence_error(procedure, _), _), table(Rows, Relation)).

bench :-
    findall(P, ( between(0, 99999, I), pair(I, P) ), Relation),
    length(Vs, 11),
    chain(Vs, Rows),
    post_table(Rows, Relation),
    Vs = [3|_],
    once(label(Vs)),
    forall(member(R, Rows), memberchk(R, Relation)).

% [V1, V2], [V2, V3], ...
chain([_], []) :- !.
chain([A, B|Vs], [[A, B]|Rows]) :- chain([B|Vs], Rows).
