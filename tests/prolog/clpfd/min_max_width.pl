% min and max over wide domains: propagation costs the same whatever the
% domains' width (domains of 10^15 and 2^59 values, the whole small-integer
% range), with the same answers as on narrow ones. A seeded random series
% poses min and max over domains made of a few short intervals far apart
% (near 0, near +-10^15, +-2^59 and the small-integer limits), with a
% variable repeated in places and after a branch that posted the same
% constraints and failed, and compares the solutions with enumeration of
% the intervals' values; LV_CLPFD_STRESS set to a number multiplies its
% count.

:- use_module(library(lists)).

big(N) :- N is 10^15.
half(N) :- N is 2^59.

% Domains after posting, worked by hand.
case(max_wide, [DX, DY, DZ], ( big(N), [X, Y] ins 0..N, Z #= max(X, Y), Z #=< 7, Y #>= 3,
     fd_dom(X, DX), fd_dom(Y, DY), fd_dom(Z, DZ) ), [[0..7, 3..7, 3..7]]).
case(min_wide, [DX, DY, DZ], ( big(N), [X, Y] ins 0..N, Z #= min(X, Y), Z #>= 7, Y #=< 9,
     fd_dom(X, DX), fd_dom(Y, DY), fd_dom(Z, DZ) ), [[7..1000000000000000, 7..9, 7..9]]).
case(max_wide_open, [DX, DZ], ( big(N), [X, Y] ins 0..N, Z #= max(X, Y), Y #> 5, fd_dom(X, DX), fd_dom(Z, DZ) ),
     [[0..1000000000000000, 6..1000000000000000]]).
case(max_half, [DX, DZ], ( half(N), M is -N, X in M..N, Y in 0..N, Z #= max(X, Y), fd_dom(X, DX), fd_dom(Z, DZ) ),
     [[-576460752303423488..576460752303423488, 0..576460752303423488]]).
case(min_half, [DY, DZ], ( half(N), M is -N, X in M..N, Y in 0..N, Z #= min(X, Y), Z #< -3,
     fd_dom(Y, DY), fd_dom(Z, DZ) ), [[0..576460752303423488, -576460752303423488.. -4]]).
case(max_whole_range, DZ, ( L is -(2^60), H is 2^60 - 1, [X, Y] ins L..H, Z #= max(X, Y), X #>= H - 1,
     fd_dom(Z, DZ) ), [1152921504606846974..1152921504606846975]).
case(min_whole_range, DZ, ( L is -(2^60), H is 2^60 - 1, [X, Y] ins L..H, Z #= min(X, Y), X #=< L + 1,
     fd_dom(Z, DZ) ), [-1152921504606846976.. -1152921504606846975]).
% An argument without a bound below (above for min) leaves the others as
% they are.
case(max_unbounded, [DX, DY, DZ], ( X in 0..sup, Z #= max(X, Y), Z #=< 10, fd_dom(X, DX), fd_dom(Y, DY),
     fd_dom(Z, DZ) ), [[0..10, inf..10, 0..10]]).
% Solutions out of wide domains.
case(max_wide_label, X-Y-Z, ( big(N), [X, Y] ins 0..N, Z #= max(X, Y), Z in 0..1, label([X, Y, Z]) ),
     [0-0-0, 0-1-1, 1-0-1, 1-1-1]).
case(min_wide_label, X-Y-Z, ( big(N), M is -N, [X, Y] ins M..0, Z #= min(X, Y), Z #>= -1, label([X, Y, Z]) ),
     [-1 - -1 - -1, -1-0 - -1, 0 - -1 - -1, 0-0-0]).
% A variable in both places.
case(max_repeated, X, ( half(N), M is -N, X in M..N, Z #= max(X, X), Z in 7..8, label([X]) ), [7, 8]).
case(min_repeated, X, ( half(N), M is -N, X in M..N, Z #= min(X, X), Z in -8.. -7, label([X]) ), [-8, -7]).
case(max_repeated_fails, x, ( half(N), X in 0..N, Z #= max(X, X), Z #< 0 ), []).
% After backtracking over the same constraints posted and failed.
case(after_backtracking, [DX, DZ], ( big(N), [X, Y] ins 0..N,
     ( Z #= max(X, Y), Z #< 5, X #> 5 ; Z #= max(X, Y), Z #< 5 ), fd_dom(X, DX), fd_dom(Z, DZ) ), [[0..4, 0..4]]).

% ---------------------------------------------------------------------------
% Random models over far-apart short intervals, against enumeration.

test(random_models, random_models).

random_models :-
    (   getenv('LV_CLPFD_STRESS', A), atom_number(A, K), integer(K), K > 0 -> N is 300 * K ; N = 300 ),
    bb_put(seed, 20261214),
    forall(between(1, N, I), random_model(I)).

random_model(I) :-
    Vars = [X, Y, Z],
    maplist(random_domain, [DX, DY, DZ]),
    Doms = [DX, DY, DZ],
    pick([min, max], Op),
    pick([X-Y, X-Y, X-X, Y-X], A-B),
    F =.. [Op, A, B],
    random_side(Vars, S),
    pick([#=<, #>=, #\=, #=], Rel),
    C2 =.. [Rel, Z, S],
    Cs = [Z #= F, C2],
    brute_force(Vars, Doms, Cs, Expected),
    (   getenv('LV_CYCLES_TRACE', _) -> format(user_error, "~d: ~q ~q~n", [I, Vars-Cs, Doms]) ; true ),
    random(2, Before),
    findall(Vars, ( earlier(Before, Vars, Doms, Cs), post_domains(Vars, Doms), post_all(Cs), label(Vars) ), G0),
    msort(G0, Got),
    (   Got == Expected -> true
    ;   format("model ~d: ~q~n  domains ~q~n  expected ~q~n  got ~q~n", [I, Vars-Cs, Doms, Expected, Got]),
        fail
    ).

earlier(0, Vs, Doms, Cs) :- !, ( post_domains(Vs, Doms), post_all(Cs), fail ; true ).
earlier(_, _, _, _).

% A domain: one to three intervals of up to three values, each at another
% of the places.
random_domain(D) :-
    random_between(1, 3, K),
    length(Bs, K),
    maplist(pick([0, 1000000000000000, -1000000000000000, 576460752303423488, -576460752303423488,
                  1152921504606846971, -1152921504606846976]), Bs),
    sort(Bs, Bases),
    maplist(random_interval, Bases, Is),
    intervals_range(Is, D).

random_interval(Base, L..H) :-
    random_between(0, 2, Off),
    random_between(0, 2, W),
    L is Base + Off, H is L + W.

intervals_range([I], I) :- !.
intervals_range([I|Is], I \/ R) :- intervals_range(Is, R).

random_side(Vars, S) :-
    random(3, K),
    (   K =:= 0 -> pick(Vars, S)
    ;   pick([0, 1, 1000000000000001, -576460752303423487, 1152921504606846973], S)
    ).


holds(C) :-
    C =.. [Rel, L, R],
    A is L, B is R,
    compare_values(Rel, A, B).
