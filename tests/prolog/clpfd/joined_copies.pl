% Scripts over a few variables: constraints with variables repeated in
% them (sums, products of a variable with itself, reified formulas with the
% variable on both sides, all_different/1, all_distinct/1,
% global_cardinality/2, element/3, tuples_in/2, lex_chain/1, circuit/1,
% nvalue/2, minimum/2, maximum/2, comparisons with abs), unifications and bindings after posting,
% and probes that leave nothing behind (\+ \+, findall/3 and forall/2 over
% a labeling, a throw out of a woken goal, an overflow caught, a branch
% that unifies or posts and fails); then the residual goals posted on a
% copy, and the copy unified with the original variable by variable, or
% each original variable labeled and bound to its copy; last, the original
% variables labeled with random options (a list that repeats variables,
% min/max orders, minimize/maximize, under findall/3, once/1 or
% call_cleanup/2). The solutions are those of enumeration, in the order
% the options give, and each probe leaves the domains and the residual
% goals as they were. LV_JOINED_SEED sets the seed, LV_JOINED_INSTANCES the
% count (300).

:- discontiguous gen/3.

test(joined_copies, seeded_series('joined copies', 'LV_JOINED_SEED'-20261215, 'LV_JOINED_INSTANCES'-300,
                                  joined_instance)).

nl_(N, G, L) :- length(L, N), maplist(G, L).

pv(NV, v(K)) :- random(NV, K).
pvi(NV, X) :- random(4, R), ( R =:= 0 -> random_between(-1, 2, X) ; pv(NV, X) ).

% total expression (for reified places)
texpr(NV, D, E) :-
    random(6, R),
    (   D =< 0 -> pvi(NV, E)
    ;   R =< 1 -> pvi(NV, E)
    ;   D1 is D - 1,
        pick([+, -, *, min, max, abs, sq, neg], Op),
        (   Op == abs -> texpr(NV, D1, A), E = abs(A)
        ;   Op == sq -> texpr(NV, D1, A), E = A^2
        ;   Op == neg -> texpr(NV, D1, A), E = -A
        ;   texpr(NV, D1, A), texpr(NV, D1, B), E =.. [Op, A, B]
        )
    ).
% any expression (top level)
aexpr(NV, D, E) :-
    random(7, R),
    (   D =< 0 -> pvi(NV, E)
    ;   R =< 1 -> pvi(NV, E)
    ;   D1 is D - 1,
        pick([+, -, *, //, div, mod, rem, min, max, abs, sq], Op),
        (   Op == abs -> aexpr(NV, D1, A), E = abs(A)
        ;   Op == sq -> aexpr(NV, D1, A), E = A^2
        ;   aexpr(NV, D1, A), aexpr(NV, D1, B), E =.. [Op, A, B]
        )
    ).

rel(R) :- pick([#=, #\=, #<, #>, #=<, #>=], R).

formula(NV, D, F) :-
    random(5, R),
    (   D =< 0 ; R =< 1 )
    ->  rel(Rel), texpr(NV, 1, A), texpr(NV, 1, B), F =.. [Rel, A, B]
    ;   D1 is D - 1, formula(NV, D1, A), formula(NV, D1, B),
        pick([#<==>, #==>, #\/, #/\, #\, neg], C),
        (   C == neg -> F = (#\ A) ; F =.. [C, A, B] ).

gen(lin, NV, C) :- random_between(2, 4, N), nl_(N, pv(NV), Vs), nl_(N, random_between(-2, 2), Cs), rel(R0), random_between(-2, 3, K0),
    ( random(2, 0) -> K = K0 ; pv(NV, K) ), C = scalar_product(Cs, Vs, R0, K).
gen(sum, NV, sum(Vs, R, K)) :- random_between(1, 4, N), nl_(N, pv(NV), Vs), rel(R), pvi(NV, K).
gen(arith, NV, C) :- rel(R), aexpr(NV, 2, A), aexpr(NV, 1, B), C =.. [R, A, B].
gen(selfmul, NV, C) :- pv(NV, X), pv(NV, Y), pick([X #= X*Y, X #= Y*Y, X*X #= Y, X #= X // Y, X #= X mod Y, X #= abs(X) - Y,
    X #= min(X, Y), X #= max(X,Y) + Y, X*Y #= X + Y, X #= X^2], C).
gen(reif, NV, C) :- formula(NV, 2, F), ( random(2, 0) -> pv(NV, B), C = (B in 0..1, B #<==> F) ; C = F ).
gen(alldiff, NV, all_different(Vs)) :- random_between(2, 4, N), nl_(N, pvi(NV), Vs).
gen(alldist, NV, all_distinct(Vs)) :- random_between(2, 4, N), nl_(N, pvi(NV), Vs).
gen(gcc, NV, global_cardinality(Vs, Ps)) :- random_between(1, 4, N), nl_(N, pv(NV), Vs), random_between(-1, 0, L), random_between(1, 2, H), numlist(L, H, Ks),
    maplist(gcc_pair(NV), Ks, Ps).
gcc_pair(NV, K, K-C) :- ( random(3, 0) -> random_between(0, 2, C) ; pv(NV, C) ).
gen(element, NV, element(I, L, V)) :- pv(NV, I), random_between(1, 4, N), nl_(N, pvi(NV), L), pvi(NV, V).
gen(table, NV, tuples_in(Ts, Rel)) :- random_between(1, 2, NT), random_between(1, 3, W), nl_(NT, tup(NV, W), Ts), random_between(1, 5, NR), nl_(NR, row(W), Rel0), sort(Rel0, Rel).
tup(NV, W, T) :- nl_(W, pv(NV), T).
row(W, R) :- nl_(W, random_between(-1, 2), R).
gen(lex, NV, lex_chain(Ls)) :- random_between(2, 3, N), random_between(1, 3, W), nl_(N, tup(NV, W), Ls).
gen(circuit, NV, circuit(Vs)) :- random_between(1, 4, N), nl_(N, pv(NV), Vs).
gen(nvalue, NV, nvalue(K, Vs)) :- random_between(1, 4, N), nl_(N, pv(NV), Vs), pvi(NV, K).
gen(minmax, NV, C) :- random_between(1, 3, N), nl_(N, pv(NV), Vs), pv(NV, M), pick([minimum(M, Vs), maximum(M, Vs)], C).

gen(absval, NV, C) :- pv(NV, X), pv(NV, Y), pick([abs(Y) #= X, X #= abs(Y), X #>= abs(Y), abs(Y) #\= X, X #< abs(Y) + 1], C).

kinds([lin, sum, arith, selfmul, reif, alldiff, alldist, gcc, element, table, lex, circuit, nvalue, minmax, absval]).

% ---- ground truth
ev(X, X) :- integer(X), !.
ev(A+B, V) :- !, ev(A, X), ev(B, Y), V is X+Y.
ev(A-B, V) :- !, ev(A, X), ev(B, Y), V is X-Y.
ev(-A, V) :- !, ev(A, X), V is -X.
ev(A*B, V) :- !, ev(A, X), ev(B, Y), V is X*Y.
ev(A//B, V) :- !, ev(A, X), ev(B, Y), Y =\= 0, V is sign(X)*sign(Y)*(abs(X)//abs(Y)).
ev(A div B, V) :- !, ev(A, X), ev(B, Y), Y =\= 0, V is (X - (X mod Y)) // Y.
ev(A mod B, V) :- !, ev(A, X), ev(B, Y), Y =\= 0, V is X mod Y.
ev(A rem B, V) :- !, ev(A, X), ev(B, Y), Y =\= 0, V is X rem Y.
ev(min(A,B), V) :- !, ev(A, X), ev(B, Y), V is min(X,Y).
ev(max(A,B), V) :- !, ev(A, X), ev(B, Y), V is max(X,Y).
ev(abs(A), V) :- !, ev(A, X), V is abs(X).
ev(A^2, V) :- !, ev(A, X), V is X*X.

cmp(#=, A, B) :- A =:= B.
cmp(#\=, A, B) :- A =\= B.
cmp(#<, A, B) :- A < B.
cmp(#>, A, B) :- A > B.
cmp(#=<, A, B) :- A =< B.
cmp(#>=, A, B) :- A >= B.

truth(F, T) :- integer(F), !, F >= 0, F =< 1, T = F.
truth(#\ A, T) :- !, truth(A, TA), T is 1 - TA.
truth(A #<==> B, T) :- !, truth(A, TA), truth(B, TB), ( TA =:= TB -> T = 1 ; T = 0 ).
truth(A #==> B, T) :- !, truth(A, TA), truth(B, TB), T is max(1 - TA, TB).
truth(A #\/ B, T) :- !, truth(A, TA), truth(B, TB), T is max(TA, TB).
truth(A #/\ B, T) :- !, truth(A, TA), truth(B, TB), T is min(TA, TB).
truth(A #\ B, T) :- !, truth(A, TA), truth(B, TB), T is TA xor TB.
truth(F, T) :- F =.. [R, A, B], ( ev(A, X), ev(B, Y), cmp(R, X, Y) -> T = 1 ; T = 0 ).

holds(scalar_product(Cs, Vs, R, K)) :- !, foldl_sp(Cs, Vs, 0, S), cmp(R, S, K).
holds(sum(Vs, R, K)) :- !, sum_list(Vs, S), cmp(R, S, K).
holds(all_different(Vs)) :- !, sort(Vs, S), same_length(S, Vs).
holds(all_distinct(Vs)) :- !, sort(Vs, S), same_length(S, Vs).
holds(global_cardinality(Vs, Ps)) :- !, forall(member(V, Vs), memberchk(V-_, Ps)),
    forall(member(K-C, Ps), ( count_eq(Vs, K, N), N =:= C )).
holds(element(I, L, V)) :- !, nth1(I, L, W), W =:= V.
holds(tuples_in(Ts, Rel)) :- !, forall(member(T, Ts), memberchk(T, Rel)).
holds(lex_chain(Ls)) :- !, lex_ok(Ls).
holds(circuit(Vs)) :- !, circuit_ok(Vs).
holds(nvalue(K, Vs)) :- !, sort(Vs, S), length(S, N), N =:= K.
holds(minimum(M, Vs)) :- !, min_list(Vs, M0), M =:= M0.
holds(maximum(M, Vs)) :- !, max_list(Vs, M0), M =:= M0.
holds((A, B)) :- !, holds(A), holds(B).
holds(X in L..H) :- !, X >= L, X =< H.
holds(F) :- truth(F, 1).

foldl_sp([], [], S, S).
foldl_sp([C|Cs], [V|Vs], S0, S) :- S1 is S0 + C*V, foldl_sp(Cs, Vs, S1, S).
count_eq([], _, 0).
count_eq([V|Vs], K, N) :- count_eq(Vs, K, N0), ( V =:= K -> N is N0 + 1 ; N = N0 ).
lex_ok([_]) :- !.
lex_ok([A, B|T]) :- A @=< B, lex_ok([B|T]).
circuit_ok(Vs) :- length(Vs, N), forall(member(V, Vs), between(1, N, V)),
    ( N =:= 1 -> Vs = [1] ; walk(Vs, 1, 1, N) ).
walk(Vs, I, K, N) :- nth1(I, Vs, J), ( K =:= N -> J =:= 1 ; J =\= 1, K1 is K + 1, walk(Vs, J, K1, N) ).

% ---------------------------------------------------------------------------
% A script: the domains, then constraints, unifications, bindings and
% probes in a random order.
script(NV, Steps) :-
    random_between(2, 4, NV), kinds(Ks),
    NV1 is NV - 1, numlist(0, NV1, Is),
    maplist(dom_step, Is, Doms),
    random_between(1, 2, NC), nl_(NC, post_step(Ks, NV), Posts),
    random_between(0, 2, NU), nl_(NU, unify_step(NV), Us),
    random_between(0, 2, NP), nl_(NP, probe_step(Ks, NV), Ps),
    append([Posts, Us, Ps], Mid0), shuffle(Mid0, Mid),
    append(Doms, Mid, Steps).
dom_step(I, dom(I, L, H)) :- random_between(-2, 0, L), random_between(1, 3, H).
post_step(Ks, NV, post(C)) :- pick(Ks, K), gen(K, NV, C).
unify_step(NV, S) :- pv(NV, v(I)), pv(NV, v(J)), ( random(6, 0) -> random_between(0, 1, K), S = bind(I, K) ; S = unify(I, J) ).
probe_step(Ks, NV, probe(P)) :-
    random(4, R),
    (   R =:= 0 -> pv(NV, v(I)), pv(NV, v(J)), P = unify_and_fail(I, J)
    ;   R =:= 1 -> post_step(Ks, NV, post(C)), P = post_and_fail(C)
    ;   pick([nn, findall, forall, throw, overflow], P)
    ).
shuffle([], []) :- !.
shuffle(L, [X|R]) :- length(L, N), random(N, I), nth0(I, L, X), nth0(I, L, X, L1), shuffle(L1, R).

inst(T, Vs, T1) :-
    (   T = v(I) -> nth0(I, Vs, T1)
    ;   compound(T) -> T =.. [F|As], maplist(inst_(Vs), As, As1), T1 =.. [F|As1]
    ;   T1 = T
    ).
inst_(Vs, T, T1) :- inst(T, Vs, T1).

run_steps([], _).
run_steps([S|Ss], Vs) :- run_step(S, Vs), run_steps(Ss, Vs).
run_step(dom(I, L, H), Vs) :- nth0(I, Vs, X), X in L..H.
run_step(post(C), Vs) :- inst(C, Vs, G), call(G).
run_step(unify(I, J), Vs) :- nth0(I, Vs, X), nth0(J, Vs, Y), X = Y.
run_step(bind(I, K), Vs) :- nth0(I, Vs, X), X = K.
run_step(probe(P), Vs) :-
    fd_doms(Vs, D0), copy_term(Vs, C0, G0),
    probe(P, Vs),
    fd_doms(Vs, D1), copy_term(Vs, C1, G1),
    (   D0 == D1, variant(C0-G0, C1-G1) -> true
    ;   format("probe ~q changed ~q~n  to ~q~n", [P, D0-G0, D1-G1]), bb_put(probe_changed, true)
    ).
fd_doms(Vs, Vs-Ds) :- term_variables(Vs, Ws), findall(D, ( member(W, Ws), fd_dom(W, D) ), Ds).
label_all(Vs) :- term_variables(Vs, Ws), label(Ws).
probe(nn, Vs) :- ( \+ \+ label_all(Vs) -> true ; true ).
probe(findall, Vs) :- findall(Vs, label_all(Vs), _).
probe(forall, Vs) :- forall(label_all(Vs), true).
probe(throw, Vs) :-
    (   term_variables(Vs, [W|_]) -> catch(( freeze(W, throw(ball)), label_all(Vs), throw(ball) ), ball, true) ; true ).
probe(overflow, Vs) :-
    (   term_variables(Vs, [W|_]), fd_flag(overflow, Old, error)
    ->  ( catch(( T #= Q * 1000000000000000000 + W, label_all(Vs), Q #> 1, T #\= 0 ), error(_, _), true) -> true ; true ),
        fd_flag(overflow, _, Old)
    ;   true
    ).
probe(unify_and_fail(I, J), Vs) :- ( nth0(I, Vs, X), nth0(J, Vs, Y), X = Y, label_all(Vs), fail ; true ).
probe(post_and_fail(C), Vs) :- ( inst(C, Vs, G), call(G), label_all(Vs), fail ; true ).

% The solutions by enumeration.
expected(NV, Steps, Sols) :-
    length(Vs, NV),
    findall(Vs, ( assign_steps(Vs, 0, Steps), forall(member(S, Steps), holds_step(S, Vs)) ), Sols0),
    msort(Sols0, Sols).
assign_steps([], _, _).
assign_steps([V|Vs], I, Steps) :- memberchk(dom(I, L, H), Steps), between(L, H, V), I1 is I + 1, assign_steps(Vs, I1, Steps).
holds_step(post(C), Vs) :- !, inst(C, Vs, G), holds(G).
holds_step(unify(I, J), Vs) :- !, nth0(I, Vs, X), nth0(J, Vs, Y), X =:= Y.
holds_step(bind(I, K), Vs) :- !, nth0(I, Vs, X), X =:= K.
holds_step(_, _).

% The end of a script: the residual goals posted on a copy, then labeled;
% the copy unified with the original; each original variable labeled and
% bound to its copy.
got(NV, Steps, End, Sols) :-
    length(Vs, NV),
    catch(findall(R, ( run_steps(Steps, Vs), finish(End, Vs, R) ), Sols0), B, Sols0 = raised(B)),
    (   Sols0 = raised(_) -> Sols = Sols0 ; msort(Sols0, Sols) ).
finish(copy, Vs, Cs) :- copy_term(Vs, Cs, Gs), maplist(call, Gs), label_all(Cs).
finish(join, Vs, Vs) :- copy_term(Vs, Cs, Gs), maplist(call, Gs), Cs = Vs, label_all(Vs).
finish(bind, Vs, Vs) :- copy_term(Vs, Cs, Gs), maplist(call, Gs), bind_pairs(Vs, Cs).
bind_pairs([], []).
bind_pairs([V|Vs], [C|Cs]) :- ( var(V) -> indomain(V) ; true ), V = C, bind_pairs(Vs, Cs).

joined_instance(I) :-
    script(NV, Steps),
    expected(NV, Steps, E),
    bb_put(probe_changed, false),
    forall(member(End, [copy, join, bind]),
           (   got(NV, Steps, End, G),
               (   G == E -> true
               ;   E == [], G = raised(error(domain_error(clpfd_reifiable_expression, _), _)) -> true
               ;   format("instance ~d (~w): ~q~n  expected ~q~n  got ~q~n", [I, End, NV-Steps, E, G]), fail
               )
           )),
    labeled_instance(I, NV, Steps, E),
    bb_get(probe_changed, false).

% ---------------------------------------------------------------------------
% The script's variables labeled with random options: a list that repeats
% variables, under findall/3, once/1 or call_cleanup/2. Leftmost with step,
% enum or bisect gives the solutions in the lexicographic order of the list
% (descending for down); min(E)/max(E) put the solutions in the order of
% their values; minimize/maximize keep the best. Every answer comes once.
labeled_instance(I, NV, Steps, E) :-
    label_list(NV, Ws), label_options(NV, Os, Spec), pick([findall, once, cleanup], Wrap),
    length(Vs, NV),
    bb_put(cleaned, none),
    catch(findall(Vs, ( run_steps(Steps, Vs), inst(Ws-Os, Vs, L-O), wrapped(Wrap, O, L) ), G), B, G = raised(B)),
    expected_order(E, Ws, Spec, Exp),
    (   G \= raised(_), answers_agree(Wrap, Spec, G, Exp),
        ( Wrap \== cleanup -> true ; bb_get(cleaned, C), C \== called )
    ->  true
    ;   format("instance ~d (labeling ~q, ~w): ~q~n  expected ~q~n  got ~q~n", [I, Ws-Os, Wrap, NV-Steps, Exp, G]), fail
    ).

wrapped(findall, O, L) :- labeling(O, L).
wrapped(once, O, L) :- once(labeling(O, L)).
wrapped(cleanup, O, L) :- bb_put(cleaned, called), call_cleanup(labeling(O, L), bb_put(cleaned, done)).

label_list(NV, Ws) :- NV1 is NV - 1, numlist(0, NV1, Is), maplist(var_of, Is, Ws0),
    random_between(0, 2, ND), nl_(ND, pv(NV), Ds), append(Ws0, Ds, Ws1), shuffle(Ws1, Ws).
var_of(I, v(I)).

% The options and spec(Lex, Down, Orders, Optimum); an option left out
% takes its default.
label_options(NV, Os, spec(Lex, D, Ords, Opt)) :-
    pick([leftmost, leftmost, ff, ffc, min, max, occurrence, dom_w_deg], C),
    pick([step, enum, bisect, median, middle], Br),
    ( ( Br == median ; Br == middle ) -> D0 = up ; pick([up, down], D0) ),
    ( random(3, 0) -> D = up, Dir = [] ; D = D0, Dir = [D0] ),
    random_between(0, 2, NO), nl_(NO, order_option(NV), Ords),
    ( random(3, 0) -> pick([minimize, maximize], MM), texpr(NV, 2, ME), Opt = [MM-ME] ; Opt = [] ),
    findall(O, ( member(MM1-E1, Opt), O =.. [MM1, E1] ), OptOs),
    append([[C, Br], Dir, OptOs], Os0), shuffle(Os0, Os1), append(Os1, Ords, Os),
    ( C == leftmost, Br \== median, Br \== middle -> Lex = yes ; Lex = no ).
order_option(NV, O) :- texpr(NV, 2, E), pick([min, max], F), O =.. [F, E].

% The solutions in order, each as k(OrderKeys, LexKey)-Solution.
expected_order(Sols0, Ws, spec(Lex, D, Ords, Opt), Exp) :-
    (   Opt = [MM-ME], Sols0 \== []
    ->  maplist(value_in(ME), Sols0, Vals),
        ( MM == minimize -> min_list(Vals, Best) ; max_list(Vals, Best) ),
        include(valued(ME, Best), Sols0, Sols)
    ;   Sols = Sols0
    ),
    findall(k(OK, LK)-S, ( member(S, Sols), maplist(order_key(S), Ords, OK), lex_key(Lex, D, Ws, S, LK) ), KS),
    msort(KS, Exp).
value_in(T, S, V) :- inst(T, S, G), ev(G, V).
valued(T, V, S) :- value_in(T, S, V0), V0 =:= V.
order_key(S, O, K) :- O =.. [F, E], value_in(E, S, V), ( F == min -> K = V ; K is -V ).
lex_key(no, _, _, _, 0).
lex_key(yes, D, Ws, S, K) :- maplist(value_in_s(S), Ws, K0), ( D == up -> K = K0 ; maplist(negated, K0, K) ).
value_in_s(S, T, V) :- value_in(T, S, V).
negated(X, Y) :- Y is -X.

% The answers: the expected ones in order (leftmost), else the same set with
% order keys that never decrease; once/1 the first of them.
answers_agree(once, spec(Lex, _, _, _), G, Exp) :- !,
    (   Exp == [] -> G == []
    ;   Exp = [k(OK, _)-S0|_], G = [S],
        ( Lex == yes -> S == S0 ; memberchk(k(OK1, _)-S, Exp), OK1 == OK )
    ).
answers_agree(_, spec(Lex, _, _, _), G, Exp) :-
    pairs_values(Exp, ES),
    (   Lex == yes -> G == ES
    ;   msort(G, GS), msort(ES, GS), sort(G, GD), same_length(GD, G),
        maplist(answer_key(Exp), G, Ks), msort(Ks, Ks)
    ).
answer_key(Exp, S, OK) :- memberchk(k(OK, _)-S, Exp).
