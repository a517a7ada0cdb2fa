% B #<==> (X #= K), either side first, the count of the places holding a
% value: a 0/1 variable that is also the X of its own or of another
% constraint, X and B unified with others after posting, B with a domain
% wider than 0..1 or fixed. Tables of cases, and a seeded random test
% (LV_REIFIED_VALUES_SEED, LV_REIFIED_VALUES_INSTANCES): posted before or
% after the domains, after a failed branch, or with a fifth variable
% unified with one of the four after posting, labeling gives exactly the
% solutions found by enumeration.

case(own_value_one, B, ( B #<==> (B #= 1), label([B]) ), [0, 1]).
case(own_value_zero, B, ( B #<==> (B #= 0), label([B]) ), []).
case(sides_swapped, X-B, ( (X #= 2) #<==> B, X in 1..3, B = 1 ), [2-1]).
case(wide_boolean, X-B, ( B in 1..5, B #<==> (X #= 3) ), [3-1]).
case(fixed_boolean, X, ( B = 0, B #<==> (X #= 3), X in 2..4, label([X]) ), [2, 4]).
case(value_fixed_first, B, ( X = 3, B #<==> (X #= 3) ), [1]).
case(unified_after, B-C, ( B #<==> (X #= 1), C #<==> (Y #= 2), X = Y, X in 1..2, B = C, label([X]) ), []).
case(shown, G, ( B #<==> (X #= 3), copy_term([B, X], [B, X], G) ), [[B in 0..1, B #<==> (X #= 3)]]).
case(at_the_top, B, ( T is 2^60 - 1, B #<==> (X #= T), X = T ), [1]).

test(random_reified_values,
     seeded_series('reified values', 'LV_REIFIED_VALUES_SEED'-20261216, 'LV_REIFIED_VALUES_INSTANCES'-300,
                   instance_matches)).

instance_matches(I) :-
    Vars = [A1, A2, _, _],
    random_between(2, 6, N),
    length(Cs, N),
    constraints(Cs, [W, A1, A2], [W|Vars]),
    pick([A1, A2], V),
    pick([domains_first, domains_last, failed_branch, unified_after], How),
    unified_matches(I, posted-How, Vars, W-V, [0..1, 0..1, -1..2, 0..3], Cs).

% B one of the 0/1 variables (W is unified with one), X any.
constraints([], _, _).
constraints([C|Cs], Bs, Pool) :-
    pick(Bs, B), pick(Pool, X),
    random_between(-1, 2, K),
    pick([B #<==> (X #= K), (X #= K) #<==> B], C),
    constraints(Cs, Bs, Pool).

% The 0/1 variables are 0..1 before anything (a reification variable that
% another constraint fixes at a value other than 0 or 1 is an error).
posted(How, Vs, W-V, Doms, Cs) :-
    Vs = [A1, A2|_],
    [W, A1, A2] ins 0..1,
    posted_as(How, Vs, W-V, Doms, Cs).

posted_as(unified_after, Vs, W-V, Doms, Cs) :- post_domains(Vs, Doms), post_all(Cs), W = V.
posted_as(domains_first, Vs, W-V, Doms, Cs) :- W = V, post_domains(Vs, Doms), post_all(Cs).
posted_as(domains_last, Vs, W-V, Doms, Cs) :- W = V, post_all(Cs), post_domains(Vs, Doms).
posted_as(failed_branch, Vs, W-V, Doms, Cs) :-
    W = V,
    (   post_all(Cs), Vs = [X|_], X = 0, fail ; true ),
    post_all(Cs), post_domains(Vs, Doms).

holds(B #<==> (X #= K)) :- !, ( X =:= K -> B =:= 1 ; B =:= 0 ).
holds((X #= K) #<==> B) :- holds(B #<==> (X #= K)).
