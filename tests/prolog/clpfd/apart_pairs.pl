% Two-variable disequations X #\= Y + C: once one side is fixed, the other
% loses exactly the one value, wherever it lies in its domain (outside the
% bounds, at a bound, inside, in a hole, the whole domain), and the
% constraint is then entailed. Entailed in a branch that fails, it must
% wake again in the next; unified variables and solution counts are
% checked against enumeration.

dom([V], V..V) :- !.
dom([V|Vs], V..V \/ D) :- dom(Vs, D).

values(X, Vs) :- fd_dom(X, D), findall(V, ( V in D, indomain(V) ), Vs).

% Domains of the target as lists: holes, one value, both bounds at the
% removed values.
domain([1, 2, 3, 4, 5]).
domain([1, 3, 5, 7]).
domain([2, 3, 6, 7, 8]).
domain([4]).
domain([0, 9]).

offset(-2).
offset(0).
offset(1).
offset(4).

% Fixing Y to each of its values (each in its own branch): X keeps exactly
% XD less Y + C, and the branch fails where that leaves nothing. The other
% way round: Y keeps YD less X - C.
one_side(XL, YL, C) :-
    dom(XL, XD), dom(YL, YD),
    forall(member(V, YL),
           ( ( X in XD, Y in YD, X #\= Y + C, Y = V -> values(X, Got) ; Got = [] ),
             R is V + C, exclude(==(R), XL, Want), Got == Want )),
    forall(member(V, XL),
           ( ( X in XD, Y in YD, X #\= Y + C, X = V -> values(Y, Got) ; Got = [] ),
             R is V - C, exclude(==(R), YL, Want), Got == Want )).

fails_where_empty(XL, YL, C) :-
    dom(XL, XD), dom(YL, YD),
    findall(X-Y, ( X in XD, Y in YD, X #\= Y + C, labeling([], [Y, X]) ), Got),
    findall(X-Y, ( member(Y, YL), member(X, XL), X =\= Y + C ), Want),
    Got == Want.

all_pairs(G) :-
    forall(( domain(XL), domain(YL), offset(C) ), call(G, XL, YL, C)).

% Entailed in a branch that fails, the disequation wakes in the next one:
% there the other variable is fixed first.
case(wakes_again_after_failed_branch, D,
     ( X in 1..6, Y in 1..6, X #\= Y + 2, ( Y = 1, X #> 6 ; true ), X = 5, fd_dom(Y, D) ),
     [1..2\/4..6]).
case(entailed_twice_over_branches, Ds,
     ( X in 1..6, Y in 1..6, Z in 1..6, X #\= Y + 1, Y #\= Z + 1,
       ( Y = 3, Z = 1, X #< 1 ; Y = 4, fd_dom(X, DX), fd_dom(Z, DZ) ), Ds = [DX, DZ] ),
     [[1..4\/6, 1..2\/4..6]]).
case(fixed_target_other_value, ok, ( X in 1..6, Y in 1..6, X #\= Y + 1, X = 4, Y = 2 -> Y == 2 ), [ok]).
case(fixed_target_same_value, none, ( X in 1..6, Y in 1..6, X #\= Y + 1, X = 4, \+ Y = 3 ), [none]).
% Deep branches that fail after entailing many disequations, then others.
case(chain_after_failures, Vs,
     ( length(Vs, 4), Vs ins 1..4, chain(Vs),
       ( Vs = [1|_], fail ; true ), Vs = [2|_], label(Vs) ),
     [[2, 1, 2, 1], [2, 1, 2, 3], [2, 1, 2, 4], [2, 1, 3, 1], [2, 1, 3, 2], [2, 1, 3, 4], [2, 1, 4, 1],
      [2, 1, 4, 2], [2, 1, 4, 3], [2, 3, 1, 2], [2, 3, 1, 3], [2, 3, 1, 4], [2, 3, 2, 1], [2, 3, 2, 3],
      [2, 3, 2, 4], [2, 3, 4, 1], [2, 3, 4, 2], [2, 3, 4, 3], [2, 4, 1, 2], [2, 4, 1, 3], [2, 4, 1, 4],
      [2, 4, 2, 1], [2, 4, 2, 3], [2, 4, 2, 4], [2, 4, 3, 1], [2, 4, 3, 2], [2, 4, 3, 4]]).

% Unified variables: the two sides one variable, or one side unified with a
% variable of another disequation.
case(sides_unified_apart, D, ( X in 1..5, Y in 1..5, X #\= Y + 2, X = Y, fd_dom(X, D) ), [1..5]).
case(sides_unified_equal, none, ( X in 1..5, Y in 1..5, \+ ( X #\= Y, X = Y ) ), [none]).
case(unified_with_other, D,
     ( X in 1..6, Y in 1..6, Z in 1..6, W in 1..6, X #\= Y + 1, Z #\= W - 1, Y = Z, Y = 3, fd_dom(X, DX),
       fd_dom(W, DW), D = [DX, DW] ),
     [[1..3\/5..6, 1..3\/5..6]]).

chain([_]).
chain([A, B|Vs]) :- A #\= B, chain([B|Vs]).

% Every placement of N queens by pairwise disequations, against permutations.
queens(N, Qs) :-
    length(Qs, N), Qs ins 1..N, safe(Qs), labeling([ff], Qs).
safe([]).
safe([Q|Qs]) :- apart(Qs, Q, 1), safe(Qs).
apart([], _, _).
apart([Q|Qs], Q0, D) :- Q0 #\= Q, Q0 #\= Q + D, Q0 #\= Q - D, D1 is D + 1, apart(Qs, Q0, D1).

queens_enumerated(N, Qs) :-
    numlist(1, N, Ns), permutation(Ns, Qs), \+ attacking(Qs).
attacking(Qs) :-
    nth1(I, Qs, A), nth1(J, Qs, B), I < J, abs(A - B) =:= J - I.

test(queens_match_enumeration,
     ( forall(member(N, [4, 5, 6, 7]),
              ( findall(Qs, queens(N, Qs), S1), msort(S1, G),
                findall(Qs, queens_enumerated(N, Qs), S2), msort(S2, W), G == W )) )).
test(one_side_loses_one_value, all_pairs(one_side)).
test(labeled_pairs_match_enumeration, all_pairs(fails_where_empty)).
