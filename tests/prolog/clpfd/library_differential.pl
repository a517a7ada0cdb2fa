% A differential test of constraints as library(clpfd) posts them: seeded
% random instances, each posted from Prolog and compared with an
% enumeration of its own domains.
%
% A constraint is described by the term
%   constraint(Name, Generate, Post, Holds, Promise)
% Generate  call(Generate, S, Args) builds the arguments of one instance,
%           taking its domain variables and integers from the supply S
%           (ld_var/2,3, ld_value/2, ld_int/2, ld_vars/3, ld_values/3) and
%           its shape from ld_random/2, ld_between/3, ld_pick/2 and
%           ld_subset/2;
% Post      call(Post, Args) posts it;
% Holds     call(Holds, Args), every variable bound: its truth;
% Promise   a list of
%   consistency(C)  what the domains hold to after posting and after every
%               step of a search: domain (every value left lies on a
%               solution), bounds (the least and the greatest value of
%               every variable lie on a solution within the intervals of
%               the others) or none (no solution lost; the default);
%   repeated(C)  the same for instances where a variable occurs twice
%               (default none);
%   limits      an instance may take all its values next to either end of
%               the small integers (the constraint must not care where its
%               values lie).
%
% differential(Spec) runs LV_DIFF_INSTANCES instances (default 300) from
% the seed LV_DIFF_SEED (default one derived from the name); with
% LV_DIFF_ONLY set, only the constraint of that name runs. Every instance:
% - the variables the generator asks for, their domains drawn within the
%   instance's base range (3 to 10 values from -3, or next to an end of the
%   small integers) or the range asked for, with holes, their sizes
%   multiplied at most 1500; a variable repeated in about a third of the
%   instances;
% - the solutions by enumeration;
% - posted on the domains: failure only without solutions, no solution's
%   value removed, the promised consistency;
% - labeled: exactly the solutions;
% - then either a walk down a search tree (x = v, x \= v, x =< v, x > v,
%   x = y or x #\= y posted and undone by backtracking), checked at every
%   node as after posting, or two more instances posted over the same
%   variables, each after backtracking over the other, each conjunction
%   labeled against its enumeration.
% The first failures are printed with the seed that reproduces them
% (LV_DIFF_SEED=Seed LV_DIFF_INSTANCES=1 LV_DIFF_ONLY=Name), and the seed of
% the instance before, for a fault an earlier instance leaves behind
% (LV_DIFF_SEED=Before LV_DIFF_INSTANCES=2).
% differential(Spec, [known_failure]) prints failures but succeeds.

:- module(library_differential, [
    differential/1, differential/2,
    ld_var/2, ld_var/3, ld_value/2, ld_int/2, ld_vars/3, ld_values/3,
    ld_random/2, ld_between/3, ld_pick/2, ld_subset/2
]).

:- use_module(library(clpfd)).
:- use_module(library(lists)).
:- use_module(library(system), [getenv/2]).

:- meta_predicate differential(:), differential(:, +).

differential(Spec) :- differential(Spec, []).

% The goals of a specification run in its module (user when the call came
% unqualified).
differential(Spec0, Options) :-
    (   nonvar(Spec0), Spec0 = M:Spec -> true ; M = user, Spec = Spec0 ),
    run_spec(M, Spec, Options).

run_spec(M, Spec, Options) :-
    Spec = constraint(Name, _, _, _, _),
    (   getenv('LV_DIFF_ONLY', Only), Only \== Name -> true
    ;   instances(N),
        start_seed(Name, Seed),
        bb_put(library_differential:seed, Seed),
        bb_put(library_differential:failures, 0),
        bb_put(library_differential:before, none),
        forall(between(1, N, I), run_instance(M, Spec, I)),
        bb_get(library_differential:failures, F),
        format("~w: ~d instances from seed ~d, ~d failed~n", [Name, N, Seed, F]),
        (   memberchk(known_failure, Options)
        ->  ( F =:= 0 -> format("~w: known failure not met~n", [Name]) ; format("~w: known failure~n", [Name]) )
        ;   F =:= 0
        )
    ).

instances(N) :-
    (   getenv('LV_DIFF_INSTANCES', A), atom_number(A, N0), integer(N0) -> N = N0 ; N = 300 ).

start_seed(Name, Seed) :-
    (   getenv('LV_DIFF_SEED', A), atom_number(A, S), integer(S) -> Seed = S
    ;   atom_codes(Name, Cs), name_hash(Cs, 0, H), Seed is 20240611 + H
    ).

name_hash([], H, H).
name_hash([C|Cs], H0, H) :- H1 is (H0 * 31 + C) mod 1000003, name_hash(Cs, H1, H).

% ---------------------------------------------------------------------------
% Randomness: a 48-bit linear congruential generator, its state on the
% blackboard.

ld_random(N, R) :-
    bb_get(library_differential:seed, S0),
    S is (S0 * 25214903917 + 11) /\ 0xFFFFFFFFFFFF,
    bb_put(library_differential:seed, S),
    R is (S >> 17) mod N.

ld_between(L, H, X) :- N is H - L + 1, ld_random(N, R), X is L + R.

ld_pick(List, X) :- length(List, N), ld_random(N, I), nth0(I, List, X).

% Each element kept with chance 2/3, in order.
ld_subset([], []).
ld_subset([X|Xs], Ys) :-
    ld_random(3, R),
    (   R > 0 -> Ys = [X|Ys1] ; Ys = Ys1 ),
    ld_subset(Xs, Ys1).

% ---------------------------------------------------------------------------
% The supply of an instance: s(Mode, Offset-Width, Entries), Entries the
% variables drawn so far as v(X, Low, High) (the range the domain will lie
% in). Mode distinct draws a new variable every time; repeat gives an
% earlier one half of the time; share (over the variables of another
% instance, whose domains are drawn already) four times out of five, when
% the variable's domain lies in the range asked for.

ld_var(S, X) :- ld_var(S, X, base).

% A variable whose domain lies within L..H (base: the instance's base
% range, within -3..6 or moved next to an end of the small integers).
ld_var(S, X, Range) :-
    range(S, Range, L, H),
    S = s(Mode, _, Es),
    (   reuse(Mode), compatible(Es, Mode, L, H, Cs), Cs \== []
    ->  ld_pick(Cs, v(X, L0, H0)),
        L1 is max(L, L0), H1 is min(H, H0),
        narrow_entry(Es, X, L1, H1, Es1),
        setarg(3, S, Es1)
    ;   setarg(3, S, [v(X, L, H)|Es])
    ).

range(s(_, O-W, _), base, L, H) :- !, L is O - 3, H is O - 4 + W.
range(_, L..H, L, H).

reuse(repeat) :- ld_random(2, 0).
reuse(share) :- ld_random(5, R), R > 0.

compatible([], _, _, _, []).
compatible([E|Es], Mode, L, H, Cs) :-
    E = v(_, L0, H0),
    (   Mode == share -> L =< L0, H0 =< H ; max(L, L0) =< min(H, H0) )
    ->  Cs = [E|Cs1], compatible(Es, Mode, L, H, Cs1)
    ;   compatible(Es, Mode, L, H, Cs).

narrow_entry([v(Y, L0, H0)|Es], X, L, H, Es1) :-
    (   Y == X -> Es1 = [v(Y, L, H)|Es] ; Es1 = [v(Y, L0, H0)|Es2], narrow_entry(Es, X, L, H, Es2) ).

% A variable three times out of four, else an integer of the base range.
ld_value(S, X) :-
    ld_random(4, R),
    (   R =:= 0 -> ld_int(S, X) ; ld_var(S, X) ).

ld_int(S, I) :- range(S, base, L, H), ld_between(L, H, I).

ld_vars(_, 0, []) :- !.
ld_vars(S, N, [X|Xs]) :- ld_var(S, X), N1 is N - 1, ld_vars(S, N1, Xs).

ld_values(_, 0, []) :- !.
ld_values(S, N, [X|Xs]) :- ld_value(S, X), N1 is N - 1, ld_values(S, N1, Xs).

% ---------------------------------------------------------------------------
% One instance: i(Vars, Doms, Args, Repeated), Vars the distinct variables
% of Args, Doms their domains (ascending lists of integers).

generate(M, Gen, Mode, Es0, Old, Product0, Offset, i(Vars, Doms, Args, Repeated)) :-
    S = s(Mode, Offset, Es0),
    call(M:Gen, S, Args),
    arg(3, S, Es),
    term_variables(Args, Vars),
    (   ranges(Vars, Es, Ranges) -> true
    ;   throw(error(domain_error(supplied_variables, Args), differential))
    ),
    domains(Vars, Old, Ranges, Product0, Doms),
    repeated(Args, Repeated).

ranges([], _, []).
ranges([X|Xs], Es, [L..H|Rs]) :-
    member(v(Y, L, H), Es), Y == X, !,
    ranges(Xs, Es, Rs).

% The domains: those of an earlier instance kept (share), new ones drawn.
domains([], _, [], _, []).
domains([X|Xs], Old, [L..H|Rs], P0, [D|Ds]) :-
    (   member(Y-D0, Old), Y == X -> D = D0
    ;   draw_domain(L, H, P0, D)
    ),
    length(D, N),
    P1 is P0 * N,
    domains(Xs, Old, Rs, P1, Ds).

% A domain within L..H: an interval of up to 7 values, each inner value
% left out with chance 1/4; a single value when the product would pass the
% cap.
draw_domain(L, H, P0, D) :-
    ld_between(L, H, A),
    W is min(H - A, 6),
    ld_between(0, W, W1),
    B is A + W1,
    numlist(A, B, Vs),
    holes(Vs, A, B, D0),
    length(D0, N),
    (   P0 * N > 1500 -> D = [A] ; D = D0 ).

holes([], _, _, []).
holes([V|Vs], A, B, Ws) :-
    (   V > A, V < B, ld_random(4, 0) -> Ws = Ws1 ; Ws = [V|Ws1] ),
    holes(Vs, A, B, Ws1).

% Some variable occurs twice in Args.
repeated(Args, R) :-
    occurrences(Args, Os, []),
    msort(Os, Sorted),
    (   adjacent_same(Sorted) -> R = true ; R = false ).

occurrences(T, [T|Os], Os) :- var(T), !.
occurrences(T, Os0, Os) :-
    (   compound(T) -> T =.. [_|As], occurrences_list(As, Os0, Os) ; Os0 = Os ).

occurrences_list([], Os, Os).
occurrences_list([A|As], Os0, Os) :- occurrences(A, Os0, Os1), occurrences_list(As, Os1, Os).

adjacent_same([X, Y|Zs]) :- ( X == Y -> true ; adjacent_same([Y|Zs]) ).

% ---------------------------------------------------------------------------
% Running one instance.

run_instance(M, Spec, I) :-
    Spec = constraint(Name, Gen, Post, Holds, Promise),
    bb_get(library_differential:seed, Seed),
    ld_random(3, R),
    (   R =:= 0 -> Mode = repeat ; Mode = distinct ),
    ld_random(2, Walk),
    offset(Promise, Offset),
    generate(M, Gen, Mode, [], [], 1, Offset, Inst),
    Inst = i(Vars, Doms, Args, Repeated),
    solutions(M, Holds, Vars, Doms, [Args], Sols),
    level(Promise, Repeated, Level),
    level(Promise, true, RLevel),
    Ctx = ctx(Name, I, Seed, M, Post, Holds, Level, RLevel),
    (   check_posted(Ctx, Inst, Sols, Problem0) -> true ; Problem0 = failed(check_posted) ),
    (   var(Problem0) -> check_labeling(Ctx, Inst, Sols, Problem1) ; Problem1 = Problem0 ),
    (   nonvar(Problem1) -> Problem = Problem1
    ;   Walk =:= 0 -> ( check_walk(Ctx, Inst, Sols, Problem) -> true ; Problem = failed(check_walk) )
    ;   check_stacked(Ctx, Inst, Gen, Offset, Problem) -> true
    ;   Problem = failed(check_stacked)
    ),
    (   var(Problem) -> true ; report(Ctx, Inst, Problem) ),
    bb_put(library_differential:before, Seed).

% The base range: Offset - 3 .. Offset - 4 + Width, Width 3, 4, 6 or 10
% (narrow ranges make values meet more often).
offset(Promise, Offset-Width) :-
    (   memberchk(limits, Promise), ld_random(4, K), K < 2
    ->  ( K =:= 0 -> Offset is (1 << 60) - 7 ; Offset is -(1 << 60) + 3 )
    ;   Offset = 0
    ),
    ld_pick([3, 4, 6, 10], Width).

level(Promise, Repeated, Level) :-
    (   Repeated == true
    ->  ( memberchk(repeated(Level0), Promise) -> Level = Level0 ; Level = none )
    ;   ( memberchk(consistency(Level0), Promise) -> Level = Level0 ; Level = none )
    ).

% The assignments of Vars within Doms where every one of ArgsList holds, sorted.
solutions(M, Holds, Vars, Doms, ArgsList, Sols) :-
    copy_term(Vars-ArgsList, Vs-As),
    findall(Vs, ( assign(Vs, Doms), all_hold(As, M, Holds) ), Sols0),
    msort(Sols0, Sols).

assign([], []).
assign([V|Vs], [D|Ds]) :- member(V, D), assign(Vs, Ds).

all_hold([], _, _).
all_hold([A|As], M, Holds) :- call(M:Holds, A), !, all_hold(As, M, Holds).

post_domains([], []).
post_domains([X|Xs], [D|Ds]) :-
    list_to_fdset(D, S),
    X in_set S,
    post_domains(Xs, Ds).

% Posted on the domains.
check_posted(Ctx, i(Vars, Doms, Args, _), Sols, Problem) :-
    Ctx = ctx(_, _, _, M, Post, Holds, Level, _),
    copy_term(Vars-Args, Vs-As),
    post_domains(Vs, Doms),
    (   catch(call(M:Post, As), E, true)
    ->  (   nonvar(E) -> Problem = raised(E)
        ;   node_problem(Level, M, Holds, Vars-Args, Vs, Sols, Problem)
        )
    ;   Sols \== [] -> Problem = failed_with_solutions(Sols)
    ;   true
    ).

% The domains at a node against the solutions left (Sols).
% Template is the instance's variables and arguments before posting.
node_problem(Level, M, Holds, Template, Vs, Sols, Problem) :-
    current_domains(Vs, Ds),
    (   lost(Sols, Ds, Lost) -> Problem = lost_solution(Lost, Ds)
    ;   unsupported(Level, M, Holds, Template, Ds, Sols, Why) -> Problem = Why
    ;   true
    ).

current_domains([], []).
current_domains([X|Xs], [D|Ds]) :-
    (   integer(X) -> D = [X] ; fd_set(X, S), fdset_to_list(S, D) ),
    current_domains(Xs, Ds).

lost(Sols, Ds, Lost) :- member(Lost, Sols), \+ within(Lost, Ds), !.

within([], []).
within([V|Vs], [D|Ds]) :- memberchk(V, D), within(Vs, Ds).

unsupported(domain, _, _, _, Ds, Sols, Why) :-
    (   Sols == [] -> Why = not_failed(Ds)
    ;   nth0(K, Ds, D), member(V, D), \+ ( member(S, Sols), nth0(K, S, V) )
    ->  Why = unsupported_value(K, V, Ds)
    ).
unsupported(bounds, M, Holds, Template, Ds, _, Why) :-
    hulls(Ds, Hs),
    nth0(K, Ds, D),
    D = [Min|_],
    last(D, Max),
    member(V, [Min, Max]),
    \+ hull_support(M, Holds, Template, Hs, K, V),
    !,
    Why = unsupported_bound(K, V, Ds).

hulls([], []).
hulls([D|Ds], [H|Hs]) :- D = [L|_], last(D, U), numlist(L, U, H), hulls(Ds, Hs).

% An assignment within the intervals Hs, variable K at V, where the
% constraint holds.
hull_support(M, Holds, Template, Hs, K, V) :-
    copy_term(Template, Ws-Bs),
    nth0(K, Ws, V),
    assign_free(Ws, Hs),
    call(M:Holds, Bs),
    !.

assign_free([], []).
assign_free([W|Ws], [H|Hs]) :- ( var(W) -> member(W, H) ; true ), assign_free(Ws, Hs).

% Labeled: exactly the solutions.
check_labeling(Ctx, i(Vars, Doms, Args, _), Sols, Problem) :-
    Ctx = ctx(_, _, _, M, Post, _, _, _),
    copy_term(Vars-Args, Vs-As),
    label_options(Opts),
    catch(findall(Vs, ( post_domains(Vs, Doms), call(M:Post, As), labeling(Opts, Vs) ), Got0), E, true),
    (   nonvar(E) -> Problem = raised(E)
    ;   msort(Got0, Got),
        (   Got == Sols -> true ; Problem = labeling(Opts, Got, Sols) )
    ).

label_options(Opts) :-
    ld_pick([[], [ff], [ffc, down], [min, bisect], [max, enum], [leftmost, down], [ff, step], [max, down]], Opts).

% A walk down a search tree: at every node a variable not yet fixed is
% restricted to a value v or to the others, to the values up to v or to
% those above, or two variables not yet fixed are unified or made
% different; one branch, or both (one after backtracking over the other),
% at most 24 nodes. Below a unification, or a second constraint x #\= y,
% no consistency is asked for.
check_walk(Ctx, i(Vars, Doms, Args, _), Sols, Problem) :-
    Ctx = ctx(_, _, _, M, Post, Holds, Level, _),
    copy_term(Vars-Args, Vs-As),
    bb_put(library_differential:walk_nodes, 0),
    bb_put(library_differential:walk_problem, none),
    (   post_domains(Vs, Doms),
        catch(call(M:Post, As), E, ( note_problem(raised(E)), fail )),
        walk(w(M, Holds, Vs, Vars-Args), Level, Sols, []),
        fail
    ;   true
    ),
    bb_get(library_differential:walk_problem, P),
    (   P == none -> true ; Problem = P ).

walk(W, Level, Sols, Path) :-
    W = w(M, Holds, Vs, T),
    bb_get(library_differential:walk_nodes, N),
    N < 24,
    N1 is N + 1,
    bb_put(library_differential:walk_nodes, N1),
    current_domains(Vs, Ds),
    open_positions(Ds, 0, Open),
    Open \== [],
    ld_pick([eq, le, eq, le, unify], Kind),
    (   Kind == unify, unify_pair(Vs, Open, Step1, Step2) -> Level1 = none
    ;   ld_pick(Open, K),
        nth0(K, Ds, D),
        ld_pick(D, V),
        nth0(K, Vs, X),
        (   Kind == unify -> Kind1 = eq ; Kind1 = Kind ),
        step_pair(Kind1, X, V, D, K, Step1, Step2),
        Level1 = Level
    ),
    ld_random(3, Both),
    (   Step = Step1 ; Both > 0, Step = Step2 ),
    Step = step(Goal, Test),
    include_sols(Sols, Test, Sols1),
    Path1 = [Goal|Path],
    (   catch(Goal, E, true)
    ->  (   nonvar(E) -> note_problem(walk(Path1, raised(E)))
        ;   node_problem(Level1, M, Holds, T, Vs, Sols1, P)
        ->  (   var(P) -> walk(W, Level1, Sols1, Path1)
            ;   note_problem(walk(Path1, P))
            )
        ;   note_problem(walk(Path1, check_failed))
        )
    ;   Sols1 \== [] -> note_problem(walk(Path1, failed_with_solutions(Sols1)))
    ;   true
    ).

note_problem(P) :-
    (   bb_get(library_differential:walk_problem, none) -> bb_put(library_differential:walk_problem, P) ; true ).

open_positions([], _, []).
open_positions([D|Ds], K, Os) :-
    (   D = [_, _|_] -> Os = [K|Os1] ; Os = Os1 ),
    K1 is K + 1,
    open_positions(Ds, K1, Os1).

% The steps as restrictions of X's domain D: the value V, the others; the
% values up to V, those above it.
step_pair(eq, X, V, D, K, step(X in_set S1, at(K, =:=, V)), step(X in_set S2, at(K, =\=, V))) :-
    list_to_fdset([V], S1),
    exclude_value(D, V, D2),
    list_to_fdset(D2, S2).
step_pair(le, X, V, D, K, step(X in_set S1, at(K, =<, V)), step(X in_set S2, at(K, >, V))) :-
    split_at(D, V, D1, D2),
    list_to_fdset(D1, S1),
    list_to_fdset(D2, S2).

% Two open places whose variables differ: unified, or made different.
unify_pair(Vs, Open, step(X = Y, same(K1, K2)), step(X #\= Y, differ(K1, K2))) :-
    ld_pick(Open, K1),
    nth0(K1, Vs, X),
    findall(K, ( member(K, Open), nth0(K, Vs, Z), Z \== X ), Others),
    Others \== [],
    ld_pick(Others, K2),
    nth0(K2, Vs, Y).

exclude_value([], _, []).
exclude_value([W|Ws], V, Us) :- ( W =:= V -> Us = Ws ; Us = [W|Us1], exclude_value(Ws, V, Us1) ).

split_at([], _, [], []).
split_at([W|Ws], V, Lo, Hi) :-
    (   W =< V -> Lo = [W|Lo1], split_at(Ws, V, Lo1, Hi) ; Lo = [], Hi = [W|Ws] ).

include_sols([], _, []).
include_sols([S|Ss], Test, Ts) :-
    (   sol_passes(Test, S) -> Ts = [S|Ts1] ; Ts = Ts1 ),
    include_sols(Ss, Test, Ts1).

sol_passes(at(K, Op, V), S) :- nth0(K, S, W), T =.. [Op, W, V], call(T).
sol_passes(same(K1, K2), S) :- nth0(K1, S, A), nth0(K2, S, B), A =:= B.
sol_passes(differ(K1, K2), S) :- nth0(K1, S, A), nth0(K2, S, B), A =\= B.

% Two more instances over the variables of this one: this posted, then
% each of them in turn (the other backtracked over), the conjunction
% labeled.
check_stacked(Ctx, i(Vars, Doms, Args, _), Gen, Offset, Problem) :-
    Ctx = ctx(_, _, _, M, Post, Holds, _, _),
    old_entries(Vars, Doms, Es0, Old),
    length(Doms, N0),
    product(Doms, 1, P0),
    generate(M, Gen, share, Es0, Old, P0, Offset, i(V1, D1, A1, _)),
    generate(M, Gen, share, Es0, Old, P0, Offset, i(V2, D2, A2, _)),
    merge_vars(Vars, Doms, V1, D1, Vs01, Ds01),
    merge_vars(Vs01, Ds01, V2, D2, AllVars, AllDoms),
    length(AllVars, NA),
    (   NA > N0 + 2 -> true                      % too many new variables to enumerate
    ;   product(AllDoms, 1, PA), PA > 20000 -> true
    ;   solutions(M, Holds, AllVars, AllDoms, [Args, A1], S1),
        solutions(M, Holds, AllVars, AllDoms, [Args, A2], S2),
        copy_term(AllVars-Args-A1-A2, Vs-As-Bs1-Bs2),
        label_options(Opts),
        catch(findall(K-Vs, ( post_domains(Vs, AllDoms),
                              call(M:Post, As),
                              ( K = 1, call(M:Post, Bs1) ; K = 2, call(M:Post, Bs2) ),
                              labeling(Opts, Vs) ), Got), E, true),
        (   nonvar(E) -> Problem = stacked(Opts, AllVars-AllDoms, [Args, A1, A2], raised(E))
        ;   split_keyed(Got, 1, G1), split_keyed(Got, 2, G2),
            (   G1 == S1, G2 == S2 -> true
            ;   Problem = stacked(Opts, AllVars-AllDoms, [Args, A1, A2], [G1, G2], [S1, S2])
            )
        )
    ).

old_entries([], [], [], []).
old_entries([X|Xs], [D|Ds], [v(X, L, H)|Es], [X-D|Old]) :-
    D = [L|_], last(D, H),
    old_entries(Xs, Ds, Es, Old).

product([], P, P).
product([D|Ds], P0, P) :- length(D, N), P1 is P0 * N, product(Ds, P1, P).

% The variables of both lists once, with their domains.
merge_vars(Vs, Ds, [], [], Vs, Ds).
merge_vars(Vs, Ds, [X|Xs], [D|Es], Ws, Fs) :-
    (   member(Y, Vs), Y == X
    ->  merge_vars(Vs, Ds, Xs, Es, Ws, Fs)
    ;   append(Vs, [X], Vs1), append(Ds, [D], Ds1),
        merge_vars(Vs1, Ds1, Xs, Es, Ws, Fs)
    ).

split_keyed(KVs, K, Vs) :-
    findall(V, member(K-V, KVs), Vs0),
    msort(Vs0, Vs).

% ---------------------------------------------------------------------------
% Reporting: the first three failures of a constraint in full.

report(ctx(Name, I, Seed, _, _, _, Level, _), i(Vars, Doms, Args, Repeated), Problem) :-
    bb_get(library_differential:failures, F0),
    F is F0 + 1,
    bb_put(library_differential:failures, F),
    (   F =< 3
    ->  copy_term(Vars-Args-Problem, Vs-As-P),
        numbervars(Vs-As-P, 0, _),
        bb_get(library_differential:before, Before),
        format("~w instance ~d (LV_DIFF_SEED=~d, before it ~w, consistency ~w, repeated ~w) FAILED~n",
               [Name, I, Seed, Before, Level, Repeated]),
        format("  arguments ~q~n  variables ~q~n  domains ~q~n  ~q~n", [As, Vs, Doms, P])
    ;   true
    ).
