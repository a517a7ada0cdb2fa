% The harness of the tests of library(clpfd), loaded by the console program
% before a test file. A test file defines case/4 facts or test/2 facts
% (checks that are no table of answers), or both:
%   case(Name, Template, Goal, Expected)  Expected is the list of the
%       instances of Template for the solutions of Goal, in order, or
%       error(Formal) when Goal raises error(Formal, _), or ball(Ball);
%       answers are compared as variants;
%   test(Name, Goal)  Goal succeeds.
% run_tests/0 runs them all, prints each failure and the line
% "N passed, N failed", and halts with 0 when nothing failed, else 1.

:- use_module(library(clpfd)).
:- use_module(library(lists)).

run_tests :-
    findall(N, ( defined(case/4), case(N, _, _, _) ; defined(test/2), test(N, _) ), Names),
    run_all(Names, 0, 0, P, F),
    format("~d passed, ~d failed~n", [P, F]),
    (   F =:= 0 -> halt(0) ; halt(1) ).

run_all([], P, F, P, F).
run_all([N|Ns], P0, F0, P, F) :-
    (   outcome(N, Got, Expected), variant(Got, Expected)
    ->  P1 is P0 + 1, F1 = F0
    ;   P1 = P0, F1 is F0 + 1,
        (   outcome(N, Got, Expected) -> true ; Got = no_answer, Expected = '?' ),
        format("FAILED ~q~n  got:      ~q~n  expected: ~q~n", [N, Got, Expected])
    ),
    run_all(Ns, P1, F1, P, F).

defined(N/A) :- current_predicate(user:N/A).

outcome(N, Got, Expected) :-
    (   defined(case/4), case(N, T, G, E)
    ->  Expected = E, answer(T, G, Got)
    ;   test(N, G),
        Expected = true,
        (   catch(G, Ball, true) -> ( var(Ball) -> Got = true ; Got = ball(Ball) ) ; Got = false )
    ).

answer(T, G, Answer) :-
    catch(findall(T, G, Answer0), Ball, true),
    (   var(Ball) -> Answer = Answer0
    ;   Ball = error(Formal, _) -> Answer = error(Formal)
    ;   Answer = ball(Ball)
    ).

variant(A, B) :- subsumes_term(A, B), subsumes_term(B, A).

% A seeded generator for the random tests (the seed on the blackboard):
% random(N, R) gives R in 0..N-1.
random(N, R) :-
    bb_get(seed, S0),
    S is (S0 * 25214903917 + 11) /\ 0xFFFFFFFFFFFF,
    bb_put(seed, S),
    R is (S >> 17) mod N.

random_between(L, H, X) :- N is H - L + 1, random(N, R), X is L + R.

pick(List, X) :- length(List, N), random(N, I), nth0(I, List, X).

% The truth of a comparison of two integers.
compare_values(#=, A, B) :- A =:= B.
compare_values(#\=, A, B) :- A =\= B.
compare_values(#<, A, B) :- A < B.
compare_values(#>, A, B) :- A > B.
compare_values(#=<, A, B) :- A =< B.
compare_values(#>=, A, B) :- A >= B.

% An integer from the environment variable Var, else Default.
env_integer(Var, Default, Value) :-
    (   getenv(Var, A), atom_number(A, V), integer(V) -> Value = V ; Value = Default ).

% random_series/3 with its seed and count from the environment variables
% SeedVar and CountVar (else Seed0 and Count0), printed under Label.
seeded_series(Label, SeedVar-Seed0, CountVar-Count0, Goal) :-
    env_integer(SeedVar, Seed0, Seed),
    env_integer(CountVar, Count0, Count),
    format("~w: seed ~d, ~d instances~n", [Label, Seed, Count]),
    random_series(Seed, Count, Goal).

% A seeded random series: call(Goal, I) for I from 1 to Count, times
% LV_CLPFD_STRESS when that is a positive integer, from Seed, under the
% flag overflow at fail (a cycle that passes the small integers fails:
% every solution lies in the domains); true when every call succeeds.
random_series(Seed, Count, Goal) :-
    (   getenv('LV_CLPFD_STRESS', A), atom_number(A, K), integer(K), K > 0 -> N is Count * K ; N = Count ),
    bb_put(seed, Seed),
    fd_flag(overflow, Old, fail),
    (   forall(between(1, N, I), call(Goal, I)) -> R = true ; R = false ),
    fd_flag(overflow, _, Old),
    R == true.

% Posting a random problem, and its solutions by enumeration (holds/1,
% the truth of one constraint, is the test file's).
post_domains([], []).
post_domains([V|Vs], [D|Ds]) :- V in D, post_domains(Vs, Ds).

post_all([]).
post_all([C|Cs]) :- call(C), post_all(Cs).

% Problem I of the test file's generator problem(Vars, Doms, C) (C one
% constraint or a list of them): posting and labeling must give exactly
% the solutions found by enumeration.
labeling_matches_enumeration(I) :-
    problem(Vars, Doms, C),
    (   is_list(C) -> Cs = C ; Cs = [C] ),
    brute_force(Vars, Doms, Cs, Expected),
    copy_term(Vars-Cs, Vs-Cs1),
    findall(Vs, ( post_domains(Vs, Doms), post_all(Cs1), label(Vs) ), Got0),
    msort(Got0, Got),
    (   Got == Expected -> true
    ;   format("problem ~d: ~q~n  domains ~q~n  expected ~q~n  got ~q~n", [I, Vars-Cs, Doms, Expected, Got]),
        fail
    ).

% Instance I of a series in which a fifth variable W stands beside Vars
% and is unified with V, one of them: the solutions by enumeration (W
% unified with V first) against call(Post, How, Vs, W-V, Doms, Cs) and
% labeling, where Post posts the domains and constraints and unifies W
% with V, How saying in which order.
unified_matches(I, Post-How, Vars, W-V, Doms, Cs) :-
    copy_term(Vars-W-V-Cs, Vs1-W1-V1-Cs1),
    W1 = V1,
    brute_force(Vs1, Doms, Cs1, Expected),
    copy_term(Vars-W-V-Cs, Vs-W2-V2-Cs2),
    catch(findall(Vs, ( call(Post, How, Vs, W2-V2, Doms, Cs2), label(Vs) ), Got0), Ball, Got0 = ball(Ball)),
    (   Got0 = ball(_) -> Got = Got0 ; msort(Got0, Got) ),
    (   Got == Expected -> true
    ;   format("instance ~d (~w, W is ~w): ~q~n  domains ~q~n  expected ~q~n  got ~q~n",
               [I, How, V, [W|Vars]-Cs, Doms, Expected, Got]),
        fail
    ).

% The solutions, sorted, by enumeration.
brute_force(Vars, Doms, Cs, Sols) :-
    findall(Vars, ( assign(Vars, Doms), all_hold(Cs) ), Sols0),
    msort(Sols0, Sols).

assign([], []).
assign([V|Vs], [D|Ds]) :- dom_value(D, V), assign(Vs, Ds).

dom_value(L..H, V) :- between(L, H, V).
dom_value(D1 \/ D2, V) :- ( dom_value(D1, V) ; dom_value(D2, V) ).

all_hold([]).
all_hold([C|Cs]) :- holds(C), all_hold(Cs).
