% A reification whose 0/1 variable also stands inside its own formula
% (C #<==> (C #\/ D ...)), posted before or after the values and
% unifications that decide it, and the store left by labeling: what
% propagation fixes right after posting, what labeling finds in two
% orders, and the same store, once labeling under findall/3 has given it
% back, extended by one more constraint and labeled again, against a
% fresh posting of everything. A seeded part (LV_OWN_VARIABLE_SEED,
% LV_OWN_VARIABLE_INSTANCES) checks random formulas over two 0/1
% variables and two small ones, with comparisons over operations inside,
% against an enumeration.

:- ensure_loaded(seeded_operations).

% C = 0 makes C #\/ D (D = 0) false and the implication true, which C = 0
% denies: C = 1, and then Z = 2.
case(own_implication, [C, Z], ( C #<==> ((C #\/ D) #==> (Z #= 2)), D = 0 ), [[1, 2]]).
case(own_implication_decided_first, [C, Z], ( D = 0, C #<==> ((C #\/ D) #==> (Z #= 2)) ), [[1, 2]]).
case(own_implication_sides_swapped, [C, Z], ( ((C #\/ D) #==> (Z #= 2)) #<==> C, D = 0 ), [[1, 2]]).
case(own_implication_unified_after, [C, Z], ( C #<==> ((E #\/ D) #==> (Z #= 2)), D = 0, E = C ), [[1, 2]]).
% Undone, the unification leaves C #<==> (#\ E #\/ Z #= 2): C = 0 needs
% E = 1 and Z \= 2.
case(own_implication_unified_retried, C-Z, ( C #<==> ((E #\/ D) #==> (Z #= 2)), D = 0, ( E = C ; true ),
                                             Z in 1..2, label([C, Z]) ),
     [1-2, 0-1, 1-1, 1-2]).
% #\ C #<==> F and C #\ F: C = 0 makes F true (F is C #==> Z #= 2), C = 1
% makes F false, so Z \= 2.
case(own_negated, [C, Z], ( #\ C #<==> ((C #\/ D) #==> (Z #= 2)), D = 0, Z in 1..3, label([C, Z]) ),
     [[0, 1], [0, 2], [0, 3], [1, 1], [1, 3]]).
case(own_exclusive, [C, Z], ( C #\ ((C #\/ D) #==> (Z #= 2)), D = 0, Z in 1..3, label([C, Z]) ),
     [[0, 1], [0, 2], [0, 3], [1, 1], [1, 3]]).
% What is left is what the formula says of the others.
case(own_and_not, [B, X], ( B #<==> (#\ B #/\ X) ), [[0, 0]]).
case(own_equivalence, Gs, ( B #<==> (B #<==> (X #\/ Y)), copy_term([B, X, Y], [b, x, y], Gs) ),
     [[b in 0..1, x in 0..1, x #\/ y, y in 0..1]]).
case(own_disjunction, Gs, ( B #<==> (B #\/ X), copy_term([B, X], [b, x], Gs) ), [[b in 0..1, x #==> b, x in 0..1]]).
case(own_in_comparison, B, ( X in 0..2, Y in 0..2, B #<==> (X #= 3 #\/ (B #/\ Y #> 2)) ), [0]).
% A comparison without the 0/1 variable is reified once for both values
% put in its place.
case(own_parts_once, N, ( C #<==> ((C #\/ D) #==> (Z #= 2)), copy_term([C, D, Z], _, Gs),
                          findall(G, ( member(G, Gs), G = (_ #<==> (_ #= 2)) ), L), length(L, N) ), [1]).

% The store that labeling under findall/3 gave back: the same domains,
% and more constraints posted over it label as a fresh posting does
% (with D = 1 the formula is C #<==> (Z #= 2), and Z #\= 2 makes C = 0).
case(store_after_labeling, L, ( Vs = [C, D, Z], Z in 0..3,
                                C #<==> ((C #\/ D) #==> (Z #= 2)),
                                doms(Vs, Before),
                                findall(Vs, label(Vs), _),
                                findall(Vs, labeling([down], Vs), _),
                                doms(Vs, Before),
                                D #= 1, Z #\= 2,
                                findall(Vs, label(Vs), L) ),
     [[[0, 1, 0], [0, 1, 1], [0, 1, 3]]]).
case(fresh_after_labeling, [C, D, Z], ( Z in 0..3, D #= 1, Z #\= 2, C #<==> ((C #\/ D) #==> (Z #= 2)),
                                        label([C, D, Z]) ),
     [[0, 1, 0], [0, 1, 1], [0, 1, 3]]).

doms([], []).
doms([V|Vs], [D|Ds]) :- ( integer(V) -> D = V..V ; fd_dom(V, D) ), doms(Vs, Ds).

% Seeded: a formula over the 0/1 variables B and C and the small X and Y,
% with B inside it (as a leaf, in a comparison or both), posted as
% B #<==> F, F #<==> B, #\ B #<==> F or B #\ F, the domains given before
% or after, maybe a unification or a value before or after. Labeling in
% two orders gives the models; no value a model has is pruned; then one
% more random comparison, posted over the store labeling gave back,
% labels as the whole posted afresh does.
test(seeded_own_variable,
     seeded_series('own variable', 'LV_OWN_VARIABLE_SEED'-40401, 'LV_OWN_VARIABLE_INSTANCES'-500, own_instance)).

own_instance(I) :-
    Vs = [B, C, X, Y],
    Ds = [B-(0..1), C-(0..1)|Ds0],
    random_domains([X, Y], Ds0),
    random_between(1, 3, Depth),
    own_formula(Depth, B, [X, Y], [B, C], F),
    pick([B #<==> F, F #<==> B, #\ B #<==> F, B #\ F], G),
    random_step(Vs, Step),
    pick([domains_first, domains_last], DomsAt),
    pick([step_first, step_last], StepAt),
    random_leaf([X, Y], [B, C], Extra),
    (   own_matches(Vs, Ds, G, Step, DomsAt, StepAt, Extra) -> true
    ;   format("own variable ~d: ~q ~q ~q ~q ~q extra ~q~n", [I, G, Ds, Step, DomsAt, StepAt, Extra]),
        fail
    ).

own_matches(Vs, Ds, G, Step, DomsAt, StepAt, Extra) :-
    findall(Vs, ( run([Step]), enumerate(Ds), holds(G) ), Want0),
    msort(Want0, Want),
    findall(Vs, ( run([Step]), enumerate(Ds), holds(G), holds(Extra) ), WantExtra0),
    msort(WantExtra0, WantExtra),
    copy_term(Vs-Ds-G-Step-Extra, Ws-Ds1-G1-Step1-Extra1),
    (   posted(DomsAt, StepAt, Ds1, G1, Step1)
    ->  sound(Ws, Want),
        labelings(Ws, Want),
        doms(Ws, Left),
        findall(Ws, label(Ws), _),
        doms(Ws, Left),
        (   post(Extra1) -> labelings(Ws, WantExtra) ; WantExtra == [] )
    ;   Want == []
    ),
    copy_term(Vs-Ds-G-Step-Extra, Ws2-Ds2-G2-Step2-Extra2),
    findall(Ws2, ( posted(DomsAt, StepAt, Ds2, G2, Step2), post(Extra2), label(Ws2) ), Fresh0),
    msort(Fresh0, WantExtra).

posted(domains_first, StepAt, Ds, G, Step) :- in_domains(Ds), posted_step(StepAt, G, Step).
posted(domains_last, StepAt, Ds, G, Step) :- posted_step(StepAt, G, Step), in_domains(Ds).

% Each variable in its domain (an integer too, as it may be by then).
in_domains([]).
in_domains([X-D|Ds]) :- X in D, in_domains(Ds).

posted_step(step_first, G, Step) :- run([Step]), post(G).
posted_step(step_last, G, Step) :- post(G), run([Step]).

% Labeling in the order of the variables and in the other, each the models.
labelings(Ws, Want) :-
    findall(Ws, label(Ws), L1), msort(L1, Want),
    reverse(Ws, Rs),
    findall(Ws, labeling([down], Rs), L2), msort(L2, Want).

sound(Ws, Models) :-
    \+ ( member(M, Models), nth0(K, M, V), nth0(K, Ws, W), \+ fd_member(W, V) ).

% A unification of two of the variables, a value of one, or nothing.
random_step(Vs, S) :-
    random(3, K),
    (   K =:= 0 -> random_unification(Vs, S)
    ;   K =:= 1 -> pick(Vs, V), random(2, N), S = (V = N)
    ;   S = true
    ).

% A formula with B somewhere inside.
own_formula(Depth, B, Xs, Bs, F) :-
    random_formula(Depth, Xs, Bs, F0),
    (   term_variables(F0, Ws), memberchk_eq(B, Ws) -> F = F0
    ;   pick([F0 #\/ B, B #==> F0, F0 #/\ #\ B, (B #= X) #<==> F0], F), Xs = [X|_]
    ).

memberchk_eq(X, [Y|Ys]) :- ( X == Y -> true ; memberchk_eq(X, Ys) ).

random_formula(D, Xs, Bs, F) :-
    (   D =:= 0 -> random_leaf(Xs, Bs, F)
    ;   D1 is D - 1,
        pick([leaf, leaf, not, #\/, #/\, #==>, #<==>, #\], Node),
        formula_node(Node, D1, Xs, Bs, F)
    ).

formula_node(leaf, _, Xs, Bs, F) :- !, random_leaf(Xs, Bs, F).
formula_node(not, D, Xs, Bs, #\ A) :- !, random_formula(D, Xs, Bs, A).
formula_node(Op, D, Xs, Bs, F) :-
    random_formula(D, Xs, Bs, A),
    random_formula(D, Xs, Bs, C),
    F =.. [Op, A, C].

% A 0/1 variable, or a comparison of operands or operations over all four
% variables (each likely met more than once).
random_leaf(Xs, Bs, F) :-
    random(6, K),
    (   K < 2 -> pick(Bs, F)
    ;   pick([#=, #\=, #<, #=<, #>, #>=], Rel),
        append(Xs, Bs, Ys),
        (   K < 3 -> operand(Ys, E) ; random_operation(1, Ys, E) ),
        operand(Ys, R),
        F =.. [Rel, R, E]
    ).

% A formula that is a single variable or constant holds.
post(F) :- ( var(F) -> F = 1 ; integer(F) -> F =:= 1 ; call(F) ).

% The truth of a formula over integers (a comparison with an operation
% that has no value is false).
holds(F) :- truth(F, 1).

truth(F, V) :- integer(F), !, V = F.
truth(#\ A, V) :- !, truth(A, VA), V is 1 - VA.
truth(F, V) :-
    F =.. [Op, A, C], connective_table(Op, T), !,
    truth(A, VA), truth(C, VC),
    nth0(VA, T, Row), nth0(VC, Row, V).
truth(F, V) :-
    F =.. [Rel, R, E],
    (   evaluate(R, VR), evaluate(E, VE), compare_values(Rel, VR, VE) -> V = 1 ; V = 0 ).

% The truth of a connective by the truths of its two sides.
connective_table(#\/, [[0, 1], [1, 1]]).
connective_table(#/\, [[0, 0], [0, 1]]).
connective_table(#==>, [[1, 1], [0, 1]]).
connective_table(#<==>, [[1, 0], [0, 1]]).
connective_table(#\, [[0, 1], [1, 0]]).
