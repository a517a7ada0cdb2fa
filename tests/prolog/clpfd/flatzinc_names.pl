% library(flatzinc)'s steps done by the plug-in: fzn_resolve/5 (the values
% of a constraint's arguments from the name table), fzn_check_types/3
% (the check of its arguments' types) and fzn_text/3 (a solution's output
% text joined), each against the front end's own
% steps, fzn_arg_values/6 and fzn_check_args/7, on random calls over a
% table of more names than the first buckets hold and arrays longer than
% one node of their trees, and random arguments of random types. Where the plug-in gives a result, it must be the
% front end's, to the variable; it must give one for every form it takes;
% elsewhere the front end's steps run (and report the errors).

:- use_module(library(flatzinc)).
:- use_module(library(clpfd/domsolve), [fzn_name_key/2, fzn_resolve/5, fzn_check_types/3, fzn_text/3]).

% The table, and the names by kind: Ints (integer parameters), Vars (domain
% variables 0..9), Bools (0..1), Arrays (lists of values).
table(T, names(Ints, Vars, Bools, Arrays, Others)) :-
    flatzinc:fzn_names_new(T0),
    Ints = [p1-3, p2-(-7), p3-1, p4-0],
    length(Xs, 5), Xs ins 0..9,
    length(Bs, 4), Bs ins 0..1,
    numbered(x, Xs, Vars),
    numbered(b, Bs, Bools),
    length(Long, 300), long_values(Long, Xs, Bs, 1),
    Arrays = [ai-[4, 5, 6], ax-[X1, 2, X2], ab-[B1, 1, B2], ae-[], long-Long, bigi-Big],
    Xs = [X1, X2|_], Bs = [B1, B2|_],
    numlist(1, 200, Big),
    length(Fillers, 400),
    fillers(Fillers, 1, Others),
    append([Ints, Vars, Bools, Arrays, Others], All),
    add_all(All, T0, T).

numbered(_, [], []).
numbered(P, [X|Xs], [N-X|Ns]) :- length(Xs, K), format(atom(N), '~w~d', [P, K]), numbered(P, Xs, Ns).

long_values([], _, _, _).
long_values([V|Vs], Xs, Bs, I) :-
    (   I mod 3 =:= 0 -> nth1(1, Xs, V) ; I mod 3 =:= 1 -> V = I ; nth1(2, Bs, V) ),
    I1 is I + 1,
    long_values(Vs, Xs, Bs, I1).

fillers([], _, []).
fillers([_|Fs], I, [N-I|Ns]) :- format(atom(N), 'f~d', [I]), I1 is I + 1, fillers(Fs, I1, Ns).

add_all([], T, T).
add_all([N-V|Ns], T0, T) :-
    (   is_list(V) -> flatzinc:fzn_elements(V, E) ; E = none ),
    flatzinc:fzn_names_add(T0, N, V, E, T1),
    add_all(Ns, T1, T).

% A random expression and whether the plug-in takes it (ok) or leaves it to
% the front end (no).
expression(Ns, E, How) :-
    random(14, K),
    expression(K, Ns, E, How).

expression(0, _, E, ok) :- random_between(-5, 5, E).
expression(1, _, E, ok) :- pick([true, false], E).
expression(2, names(Is, Vs, Bs, As, Os), N, ok) :- append([Is, Vs, Bs, As, Os], All), pick(All, N-_).
expression(3, _, nosuch, no).
expression(4, names(_, _, _, As, _), '_subscript'(A, I), How) :-
    pick(As, A-L), length(L, Len),
    random_between(0, Len, I0), random(5, J), ( J =:= 0 -> I is Len + 1 ; I = I0 ),
    (   I >= 1, I =< Len -> How = ok ; How = no ).
expression(5, names(Is, _, _, As, _), '_subscript'(A, P), How) :-
    pick(As, A-L), pick(Is, P-V), length(L, Len),
    (   V >= 1, V =< Len -> How = ok ; How = no ).
expression(6, names(Is, _, _, _, _), '_subscript'(P, 1), no) :- pick(Is, P-_).
expression(7, Ns, [Es], How) :- random(6, N), elements(N, Ns, Es, How).
expression(8, _, [[1, 2, 3]], ok).
expression(9, _, range(1, 3), no).
expression(10, _, {}([1, 2]), no).
expression(11, _, '$float', no).
expression(12, Ns, [[E, [1]]], no) :- expression(0, Ns, E, _).
expression(13, names(_, Vs, _, _, _), '_subscript'(nosuch, 1), no) :- pick(Vs, _).

elements(0, _, [], ok) :- !.
elements(N, Ns, [E|Es], How) :-
    random(8, K0), ( K0 >= 7 -> K = 7 ; K is K0 mod 7 ),
    (   K =:= 7 -> expression(9, Ns, E, H) ; expression(K, Ns, E, H) ),
    N1 is N - 1,
    elements(N1, Ns, Es, How0),
    (   H == ok, How0 == ok -> How = ok ; How = no ).

call_of(Ns, Call, How) :-
    random_between(1, 4, A),
    functor(Call, c, A),
    args(1, A, Call, Ns, ok, How).

args(I, A, _, _, How, How) :- I > A, !.
args(I, A, Call, Ns, How0, How) :-
    expression(Ns, E, H),
    arg(I, Call, E),
    (   H == ok -> How1 = How0 ; How1 = no ),
    I1 is I + 1,
    args(I1, A, Call, Ns, How1, How).

front_end(T, Call, R) :-
    functor(Call, N, A), functor(G, N, A),
    catch(( flatzinc:fzn_arg_values(1, A, Call, T, 1, G) -> R = ok(G) ; R = failed ), Ball, R = error(Ball)).

resolve_matches(T, Ns, I) :-
    call_of(Ns, Call, How),
    front_end(T, Call, Ref),
    (   fzn_resolve(T, Call, 1, G, 1) -> Fast = ok(G) ; Fast = none ),
    (   How == ok, Fast = ok(G1), Ref = ok(G2), G1 == G2 -> true
    ;   How == no, Fast == none -> true
    ;   format("call ~d: ~q (~w)~n  plug-in ~q~n  front end ~q~n", [I, Call, How, Fast, Ref]), fail
    ).

% One expression alone (the values of declarations).
expression_matches(T, Ns, I) :-
    expression(Ns, E, How),
    catch(( flatzinc:fzn_value(E, T, 1, V0) -> Ref = ok(V0) ; Ref = failed ), Ball, Ref = error(Ball)),
    (   fzn_resolve(T, E, 0, V, 1) -> Fast = ok(V) ; Fast = none ),
    (   How == ok, Fast = ok(V1), Ref = ok(V2), V1 == V2 -> true
    ;   How == no, Fast == none -> true
    ;   format("expression ~d: ~q (~w)~n  plug-in ~q~n  front end ~q~n", [I, E, How, Fast, Ref]), fail
    ).

% Types: a random value for a random type, and whether the plug-in decides
% it (a free variable or an integer beyond the small ones it leaves).
value_of(int, V, yes) :- random_between(-2, 2, V).
value_of(bool, V, yes) :- random_between(0, 1, V).
value_of(var, V, yes) :- V in 0..3.
value_of(bvar, V, yes) :- V in 0..1.
value_of(set, set([[1|2]]), yes).
value_of(free, _, maybe).
value_of(big, V, maybe) :- V is 1 << 70.
value_of(wide, V, yes) :- V in -1..1.

types_goal(G, Types, Decided) :-
    random_between(0, 4, A),
    functor(G, g, A),
    typed_args(1, A, G, Types, yes, Decided).

typed_args(I, A, _, [], D, D) :- I > A, !.
typed_args(I, A, G, [T|Ts], D0, D) :-
    random(3, L),
    (   L =:= 0 -> pick([int, bool, var, bvar], T0) ; pick([int, bool, var, bvar, set], T0) ),
    (   L =:= 0 -> T = list(T0) ; T = T0 ),
    random(4, Off),
    (   L =:= 0 -> random(4, N), list_of(N, T0, Off, Vs, D0, D1), V = Vs
    ;   some_value(T0, Off, V, D0, D1)
    ),
    arg(I, G, V),
    I1 is I + 1,
    typed_args(I1, A, G, Ts, D1, D).

% A value of type T, or (Off 0) of some other kind.
some_value(T, Off, V, D0, D) :-
    (   Off =:= 0 -> pick([int, bool, var, bvar, set, free, big, wide], K) ; K = T ),
    value_of(K, V, D1),
    (   D1 == yes -> D = D0 ; D = maybe ).

list_of(0, _, _, [], D, D) :- !.
list_of(N, T, Off, [V|Vs], D0, D) :-
    random(4, O), ( Off =:= 0, O =:= 0 -> Off1 = 0 ; Off1 = 1 ),
    some_value(T, Off1, V, D0, D1),
    N1 is N - 1,
    list_of(N1, T, Off, Vs, D1, D).

types_match(I) :-
    types_goal(G, Types, Decided),
    catch(( flatzinc:fzn_check_args(Types, G, 1, g, 1, 0, K0) -> Ref = ok(K0) ; Ref = failed ), Ball, Ref = error(Ball)),
    fzn_check_types(G, Types, K),
    (   K >= 0, Ref == ok(K) -> true
    ;   K =:= -1, Decided == yes, Ref = error(_) -> true
    ;   K =:= -1, Decided == maybe -> true
    ;   format("types ~d: ~q ~q~n  plug-in ~q~n  front end ~q~n", [I, G, Types, K, Ref]), fail
    ).

with_table(Goal, I) :- table(T, Ns), call(Goal, T, Ns, I).

test(resolve_calls, seeded_series(resolve_calls, 'LV_TEST_SEED'-8117, 'LV_TEST_COUNT'-40,
                                  with_table(resolve_series))).
test(check_types, seeded_series(check_types, 'LV_TEST_SEED'-8117, 'LV_TEST_COUNT'-600, types_match)).
test(name_keys, ( fzn_name_key(abc, K), integer(K), K >= 0, fzn_name_key(abc, K), fzn_name_key(f(x), -1) )).
% Lists of atoms and small integers are joined as atomic_list_concat/2
% joins them; any other list is left to it (Ok 0, nothing bound).
test(text_joins, forall(text_case(Ps), ( fzn_text(Ps, T, 1), atomic_list_concat(Ps, T) ))).
test(text_leaves_others, forall(text_other(Ps), ( fzn_text(Ps, T, Ok), Ok == 0, var(T) ))).

text_case([]).
text_case(['----------\n']).
text_case([c, ' = array', 1, 'd(', 1, '..', 9, ', ', '[', 7, ',', -20, ',', 0, ']);\n']).
text_case([1152921504606846975, ',', -1152921504606846976, -1, 10, 100]).
text_case(['\x00E9\', '\x0133\', '\x65E5\\x672C\', x, '', 'it''s']).

text_other([a, 1.5]).
text_other([a, f(x)]).
text_other([a, 1180591620717411303424]).
text_other([a|_]).
text_other([a|b]).
text_other(_).

% Many calls and expressions over one table (made once per series step).
resolve_series(T, Ns, I) :-
    forall(between(1, 25, J), ( K is I * 100 + J, resolve_matches(T, Ns, K), expression_matches(T, Ns, K) )).
