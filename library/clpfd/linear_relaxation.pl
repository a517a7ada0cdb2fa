% library(clpfd): a proof that the linear constraints around an overflow
% have no integer solution.
%
% Propagation that moves a bound past the small integers is an overflow
% (flag overflow at error). Often the constraints that moved it have no
% solution at all, and the bounds only crept towards the end of the small
% integers: X #< Y, Y #< Z, Z #< X, or Y #= 2*X, Z #= 2*Y, X #= Z - 3*Y
% with X #>= 1 (whose bounds double each round). Before the overflow is
% raised, the linear constraints reachable from the overflowing goal's
% variables (posted or reified on a decided Boolean, with the variables'
% coreferences and finite bounds, and the bounds abs, max and min set
% between their arguments) are read as rows Sum(Ci*Xi) =< B and
% Sum(Ci*Xi) = B and their variables eliminated: the equations by exact
% substitution, the inequations pairwise (Fourier-Motzkin). Each row made
% is a combination of the rows read, divided by the gcd of its
% coefficients with its bound rounded down, so every integer solution
% meets it; a row 0 =< B with B < 0, or an equation whose gcd does not
% divide its constant, shows that there is none, and the query fails.
% Anything the walk or the elimination cannot take within its limits
% leaves the overflow as it was. This runs only where an overflow is about
% to be raised, so it costs the propagation nothing otherwise.

% The most variables and constraints read, and the most rows an
% elimination step may leave.
'$fd_relaxation_limits'(24, 64, 400).

% No integer solution satisfies the linear constraints around Goal's
% variables.
'$fd_relaxation_infeasible'(Goal) :-
    catch('$fd_relaxation_proof'(Goal), _, fail).

'$fd_relaxation_proof'(Goal) :-
    '$fd_relaxation_limits'(MaxVars, MaxItems, MaxRows),
    term_variables(Goal, Vs0),
    '$fd_domain_vars'(Vs0, Vs1),
    Vs1 \== [],
    '$fd_reach'(Vs1, MaxVars, MaxItems, [], Vs, [], Items),
    Items \== [],
    '$fd_item_rows'(Items, Vs, Eqs0, Les0),
    '$fd_coreference_rows'(Vs, Eqs0, Eqs1),
    '$fd_bound_rows'(Vs, Les0, Les1),
    '$fd_eliminate_equations'(Eqs1, Les1, Les2),
    (   Les2 == none -> true ; '$fd_fourier_motzkin'(Les2, MaxRows) ).

'$fd_domain_vars'([], []).
'$fd_domain_vars'([V|Vs], Ds) :-
    (   '$fd_attribute'(V, _) -> Ds = [V|Ds1] ; Ds = Ds1 ),
    '$fd_domain_vars'(Vs, Ds1).

% The variables reached from the queue through the linear constraints
% on them, and those constraints, each once; fails past the limits.
'$fd_reach'([], _, _, Seen, Seen, Items, Items).
'$fd_reach'([V|Queue], MaxVars, MaxItems, Seen0, Seen, Items0, Items) :-
    (   '$fd_memq'(V, Seen0)
    ->  '$fd_reach'(Queue, MaxVars, MaxItems, Seen0, Seen, Items0, Items)
    ;   length(Seen0, NV), NV < MaxVars,
        Seen1 = [V|Seen0],
        domsolve:'$fd_live_constraints'(V, Cs),
        '$fd_new_linear_items'(Cs, Items0, Items1, Queue, Queue1),
        length(Items1, NI), NI =< MaxItems,
        '$fd_reach'(Queue1, MaxVars, MaxItems, Seen1, Seen, Items1, Items)
    ).

'$fd_new_linear_items'([], Items, Items, Q, Q).
'$fd_new_linear_items'([C|Cs], Items0, Items, Q0, Q) :-
    (   \+ '$fd_memq'(C, Items0),
        (   '$fd_item_form'(C, _, Xs, Rel, _), ( Rel == (=) ; Rel == (=<) )
        ->  true
        ;   '$fd_relaxed_rows'(C, Fs), '$fd_relaxed_vars'(Fs, Xs)
        )
    ->  '$fd_domain_vars'(Xs, Ys),
        append(Ys, Q0, Q1),
        '$fd_new_linear_items'(Cs, [C|Items0], Items, Q1, Q)
    ;   '$fd_new_linear_items'(Cs, Items0, Items, Q0, Q)
    ).

% Rows r(Terms, B): Sum(Terms) = B (Eqs) or =< B (Les), Terms sorted by
% the variable's index in Vs, with no zero coefficient.
'$fd_item_rows'([], _, [], []).
'$fd_item_rows'([I|Is], Vs, Eqs0, Les0) :-
    (   '$fd_item_form'(I, Cs, Xs, Rel, K0)
    ->  '$fd_form_row'(Cs, Xs, K0, Vs, Row),
        (   Rel == (=) -> Eqs0 = [Row|Eqs], Les0 = Les
        ;   Eqs0 = Eqs, Les0 = [Row|Les]
        )
    ;   '$fd_relaxed_rows'(I, Fs),
        Eqs0 = Eqs,
        '$fd_relaxed_le_rows'(Fs, Vs, Les0, Les)
    ),
    '$fd_item_rows'(Is, Vs, Eqs, Les).

'$fd_form_row'(Cs, Xs, K0, Vs, r(Ts, K)) :-
    '$fd_scalar_pairs'(Cs, Xs, Ps0),
    '$fd_folded_terms'(Ps0, Ps, K0, K),
    '$fd_indexed_terms'(Ps, Vs, Ts0),
    '$fd_rejoined'(Ts0, Ts).

'$fd_relaxed_le_rows'([], _, Les, Les).
'$fd_relaxed_le_rows'([f(Cs, Xs, K0)|Fs], Vs, [Row|Les0], Les) :-
    '$fd_form_row'(Cs, Xs, K0, Vs, Row),
    '$fd_relaxed_le_rows'(Fs, Vs, Les0, Les).

% Rows f(Cs, Xs, K), Sum(Cs*Xs) =< K, that every solution of a posted
% abs, max or min meets: abs(X) = Y gives X =< Y and -X =< Y;
% max(X, Y) = Z gives X =< Z and Y =< Z; min(X, Y) = Z gives Z =< X and
% Z =< Y. (Creeping often passes through them: abs(Z) #=< X.)
'$fd_relaxed_rows'('$global'(_, G, _, _, _, _), Fs) :- '$fd_relaxed_goal'(G, Fs).
'$fd_relaxed_rows'(ix(_, B, G), Fs) :- B == 1, '$fd_relaxed_goal'(G, Fs).

'$fd_relaxed_goal'('abs(x)=y'(X, Y), [f([1, -1], [X, Y], 0), f([-1, -1], [X, Y], 0)]).
'$fd_relaxed_goal'('max(x,y)=z'(X, Y, Z), [f([1, -1], [X, Z], 0), f([1, -1], [Y, Z], 0)]).
'$fd_relaxed_goal'('min(x,y)=z'(X, Y, Z), [f([1, -1], [Z, X], 0), f([1, -1], [Z, Y], 0)]).

'$fd_relaxed_vars'([], []).
'$fd_relaxed_vars'([f(_, Xs, _)|Fs], Vs) :-
    '$fd_relaxed_vars'(Fs, Vs0),
    append(Xs, Vs0, Vs).

'$fd_indexed_terms'([], _, []).
'$fd_indexed_terms'([X-C|Ps], Vs, [N-C|Ts]) :-
    '$fd_var_index'(Vs, X, 1, N),
    '$fd_indexed_terms'(Ps, Vs, Ts).

% A variable outside the reached ones fails the proof (its row would be
% read without the constraints on it, which is sound, but then the walk
% stopped at a limit: no proof is tried).
'$fd_var_index'([V|Vs], X, N0, N) :-
    (   V == X -> N = N0 ; N1 is N0 + 1, '$fd_var_index'(Vs, X, N1, N) ).

% X - Y = D for two reached variables held at the offset D.
'$fd_coreference_rows'(Vs, Eqs0, Eqs) :-
    '$fd_coreference_rows'(Vs, Vs, 1, Eqs0, Eqs).

'$fd_coreference_rows'([], _, _, Eqs, Eqs).
'$fd_coreference_rows'([X|Xs], Vs, N, Eqs0, Eqs) :-
    N1 is N + 1,
    (   '$fd_first_coreferent'(Xs, X, N1, M, D)
    ->  Eqs1 = [r([N-1, M-(-1)], D)|Eqs0]
    ;   Eqs1 = Eqs0
    ),
    '$fd_coreference_rows'(Xs, Vs, N1, Eqs1, Eqs).

'$fd_first_coreferent'([Y|Ys], X, N, M, D) :-
    (   '$fd_coreferent'(X, Y, D0) -> M = N, D = D0
    ;   N1 is N + 1, '$fd_first_coreferent'(Ys, X, N1, M, D)
    ).

% The finite bounds of the reached variables.
'$fd_bound_rows'(Vs, Les0, Les) :- '$fd_bound_rows'(Vs, 1, Les0, Les).

'$fd_bound_rows'([], _, Les, Les).
'$fd_bound_rows'([V|Vs], N, Les0, Les) :-
    '$fd_bounds'(V, Min, Max),
    (   integer(Max) -> Les1 = [r([N-1], Max)|Les0] ; Les1 = Les0 ),
    (   integer(Min) -> NMin is -Min, Les2 = [r([N-(-1)], NMin)|Les1] ; Les2 = Les1 ),
    N1 is N + 1,
    '$fd_bound_rows'(Vs, N1, Les2, Les).

% Each equation in turn takes one of its variables out of every other row
% (an inequation is scaled by a positive factor first). Les is the
% inequations left, or none where an equation has no integer solution: one
% left with no variable whose constant is not 0, or one whose gcd does not
% divide its constant.
'$fd_eliminate_equations'([], Les, Les).
'$fd_eliminate_equations'([r(Ts0, B0)|Eqs], Les0, Les) :-
    (   Ts0 == []
    ->  (   B0 =:= 0 -> '$fd_eliminate_equations'(Eqs, Les0, Les) ; Les = none )
    ;   '$fd_terms_gcd'(Ts0, G),
        B0 mod G =\= 0
    ->  Les = none
    ;   '$fd_terms_gcd'(Ts0, G),
        B1 is B0 // G,
        '$fd_divide_terms'(Ts0, G, Ts),
        '$fd_pivot'(Ts, P, CP),
        '$fd_substitute_rows'(Eqs, eq, P, CP, Ts, B1, Eqs1),
        '$fd_substitute_rows'(Les0, le, P, CP, Ts, B1, Les1),
        '$fd_eliminate_equations'(Eqs1, Les1, Les)
    ).

% The variable with the smallest coefficient.
'$fd_pivot'([N-C|Ts], P, CP) :- A is abs(C), '$fd_pivot'(Ts, N, C, A, P, CP).

'$fd_pivot'([], P, CP, _, P, CP).
'$fd_pivot'([N-C|Ts], P0, C0, A0, P, CP) :-
    A is abs(C),
    (   A < A0 -> '$fd_pivot'(Ts, N, C, A, P, CP) ; '$fd_pivot'(Ts, P0, C0, A0, P, CP) ).

% Row R (coefficient A of P) becomes |CP|*R - sign(CP)*A*E, E the
% equation Sum(Ts) = B with coefficient CP of P.
'$fd_substitute_rows'([], _, _, _, _, _, []).
'$fd_substitute_rows'([r(Rs, RB)|Rows], Kind, P, CP, Ts, B, [Row|Rows1]) :-
    (   '$fd_index_coefficient'(Rs, P, A)
    ->  M is abs(CP),
        F is -sign(CP) * A,
        '$fd_scaled_terms'(Rs, M, S1),
        '$fd_scaled_terms'(Ts, F, S2),
        append(S1, S2, S),
        '$fd_rejoined'(S, Cs),
        CB is M * RB + F * B,
        '$fd_tightened'(Kind, r(Cs, CB), Row)
    ;   Row = r(Rs, RB)
    ),
    '$fd_substitute_rows'(Rows, Kind, P, CP, Ts, B, Rows1).

'$fd_index_coefficient'([N-C|Ts], P, A) :- ( N =:= P -> A = C ; '$fd_index_coefficient'(Ts, P, A) ).

'$fd_scaled_terms'([], _, []).
'$fd_scaled_terms'([N-C|Ts], M, [N-D|Ds]) :- D is C * M, '$fd_scaled_terms'(Ts, M, Ds).

% An inequation divided by the gcd of its coefficients, its bound rounded
% down; an equation is left to its own turn.
'$fd_tightened'(eq, R, R).
'$fd_tightened'(le, r(Ts, B), r(Ts1, B1)) :-
    (   Ts == [] -> Ts1 = [], B1 = B
    ;   '$fd_terms_gcd'(Ts, G),
        B1 is B div G,
        '$fd_divide_terms'(Ts, G, Ts1)
    ).

% Fourier-Motzkin over the inequations: succeeds where they have no
% solution (a row 0 =< B with B < 0 is met), fails where they have one
% or a step would make more than MaxRows rows.
'$fd_fourier_motzkin'(Rows, MaxRows) :-
    (   '$fd_contradiction'(Rows) -> true
    ;   '$fd_open_rows'(Rows, Open),
        Open \== [],
        '$fd_row_vars'(Open, Vars),
        '$fd_cheapest_var'(Vars, Open, P, Cost),
        length(Rows, N0), N0 + Cost =< MaxRows,
        '$fd_fm_step'(Rows, P, Rows1),
        '$fd_fourier_motzkin'(Rows1, MaxRows)
    ).

'$fd_contradiction'(Rows) :- '$fd_memberchk_row'(Rows).

'$fd_memberchk_row'([r(Ts, B)|Rows]) :-
    (   Ts == [], B < 0 -> true ; '$fd_memberchk_row'(Rows) ).

'$fd_open_rows'([], []).
'$fd_open_rows'([R|Rs], Os) :-
    (   R = r([], _) -> Os = Os1 ; Os = [R|Os1] ),
    '$fd_open_rows'(Rs, Os1).

'$fd_row_vars'(Rows, Vars) :-
    findall(N, ( '$fd_row_member'(r(Ts, _), Rows), '$fd_row_member'(N-_, Ts) ), Ns),
    sort(Ns, Vars).

'$fd_row_member'(X, [Y|Ys]) :- ( X = Y ; '$fd_row_member'(X, Ys) ).

% The variable whose elimination adds the fewest rows, and that number
% (the rows it makes less those it takes out).
'$fd_cheapest_var'([V|Vs], Rows, P, Cost) :-
    '$fd_fm_cost'(Rows, V, 0, 0, C),
    '$fd_cheapest_var'(Vs, Rows, V, C, P, Cost).

'$fd_cheapest_var'([], _, P, C, P, C).
'$fd_cheapest_var'([V|Vs], Rows, P0, C0, P, Cost) :-
    '$fd_fm_cost'(Rows, V, 0, 0, C),
    (   C < C0 -> '$fd_cheapest_var'(Vs, Rows, V, C, P, Cost) ; '$fd_cheapest_var'(Vs, Rows, P0, C0, P, Cost) ).

'$fd_fm_cost'([], _, NP, NN, C) :- C is NP * NN - NP - NN.
'$fd_fm_cost'([r(Ts, _)|Rows], V, NP0, NN0, C) :-
    (   '$fd_index_coefficient'(Ts, V, A)
    ->  ( A > 0 -> NP is NP0 + 1, NN = NN0 ; NP = NP0, NN is NN0 + 1 )
    ;   NP = NP0, NN = NN0
    ),
    '$fd_fm_cost'(Rows, V, NP, NN, C).

% The rows without P, and for each pair of one with a positive and one
% with a negative coefficient of P their combination that cancels it.
'$fd_fm_step'(Rows, P, Rows1) :-
    '$fd_split_rows'(Rows, P, Pos, Neg, Zero),
    findall(R, ( '$fd_row_member'(RP, Pos), '$fd_row_member'(RN, Neg), '$fd_combined'(P, RP, RN, R) ), New),
    append(Zero, New, Rows0),
    sort(Rows0, Rows1).

'$fd_split_rows'([], _, [], [], []).
'$fd_split_rows'([R|Rs], P, Pos, Neg, Zero) :-
    R = r(Ts, _),
    (   '$fd_index_coefficient'(Ts, P, A)
    ->  (   A > 0 -> Pos = [A-R|Pos1], Neg = Neg1 ; Pos = Pos1, Neg = [A-R|Neg1] ), Zero = Zero1
    ;   Pos = Pos1, Neg = Neg1, Zero = [R|Zero1]
    ),
    '$fd_split_rows'(Rs, P, Pos1, Neg1, Zero1).

'$fd_combined'(_, A-r(Ps, PB), C-r(Qs, QB), Row) :-
    M is -C,
    '$fd_scaled_terms'(Ps, M, S1),
    '$fd_scaled_terms'(Qs, A, S2),
    append(S1, S2, S),
    '$fd_rejoined'(S, Ts),
    B is M * PB + A * QB,
    '$fd_tightened'(le, r(Ts, B), Row).
