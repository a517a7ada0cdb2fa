% library(clpfd): scheduling constraints.
%
% cumulative(Tasks), cumulative(Tasks, Options): Tasks is a list of
% task(S, D, E, H, Id), a task starting at S, lasting D (at least 0),
% ending at E = S + D and using H (at least 0) units of a resource while it
% runs; Id is an integer naming the task, different for every task. At
% every time the heights of the tasks running then sum to at most the
% limit. Options:
%   limit(L)            the resource's capacity (an integer or a domain
%                       variable, at least 0; 1 when not given);
%   precedences(Ps)     Ps a list of distance(Id1, Id2, Dist): the start of
%                       task Id1 less the start of task Id2 is Dist, an
%                       integer or a domain variable (so Dist in 3..sup puts
%                       Id1 at least 3 after Id2);
%   bounding_box(B, F)  B is the earliest start and F the latest end of
%                       the tasks (with at least one task);
%   global(G)           true adds energetic reasoning over time windows to
%                       time-tabling and the unary reasoning, and, once
%                       every duration and height is fixed, reasoning
%                       over the idle energy of the gaps of the profile;
%                       full adds to that how much of each gap's free
%                       capacity the tasks can use at all; false (the
%                       default) neither.
% cumulative/1 takes limit 1.
%
% disjunctive(Tasks), disjunctive(Tasks, Options): no two tasks of
% non-zero duration overlap; the heights of Tasks are not read. Options
% as for cumulative/2, limit(_) excepted.
%
% serialized(Starts, Durations): tasks starting at Starts (variables or
% integers) and lasting Durations (integers, at least 0) in order, one
% after another: for every two tasks I and J, SI + DI =< SJ or
% SJ + DJ =< SI. A task that lasts 0 may therefore not start strictly
% within another.
%
% ttef_cumulative(Tasks), ttef_cumulative(Tasks, Options): the resource
% constraint of cumulative/1,2 over the same tasks, filtered by
% time-tabling and time-table edge finding alone (overloaded windows fail,
% tasks that cannot fit a window move); the only option is limit(L).

cumulative(Tasks) :-
    Ctx = cumulative(Tasks),
    '$fd_cumulative'(Tasks, [], Ctx, no).

cumulative(Tasks, Options) :-
    Ctx = cumulative(Tasks, Options),
    '$fd_cumulative'(Tasks, Options, Ctx, no).

disjunctive(Tasks) :-
    Ctx = disjunctive(Tasks),
    '$fd_cumulative'(Tasks, [], Ctx, unary).

disjunctive(Tasks, Options) :-
    Ctx = disjunctive(Tasks, Options),
    '$fd_cumulative'(Tasks, Options, Ctx, unary).

% The tasks that last go to the disjunctive constraint, each of them with
% the end it posts; a task that lasts 0 at S is kept out of each of them by
% S #=< SJ #\/ EJ #=< S.
serialized(Starts, Durations) :-
    Ctx = serialized(Starts, Durations),
    '$fd_must_be_vars'(Starts, Ctx, 1),
    '$fd_must_be_list'(Durations, Ctx, 2),
    '$fd_serialized_durations'(Durations, Ctx),
    (   '$fd_same_length'(Starts, Durations) -> true
    ;   '$fd_domain_error'(same_length, Starts-Durations, Ctx, 2)
    ),
    '$fd_serialized_tasks'(Starts, Durations, 1, Tasks, Points),
    '$fd_sched_post'(Tasks, 1, [], _, _, 0, Ctx),
    '$fd_serialized_points'(Points, Tasks).

'$fd_serialized_durations'([], _).
'$fd_serialized_durations'([D|Ds], Ctx) :-
    '$fd_must_be_amount'(D, Ctx, 2),
    '$fd_serialized_durations'(Ds, Ctx).

'$fd_serialized_tasks'([], [], _, [], []).
'$fd_serialized_tasks'([S|Ss], [D|Ds], Id, Tasks, Points) :-
    (   D =:= 0
    ->  Tasks = Tasks1, Points = [S|Points1]
    ;   Tasks = [task(S, D, _, 1, Id)|Tasks1], Points = Points1
    ),
    Id1 is Id + 1,
    '$fd_serialized_tasks'(Ss, Ds, Id1, Tasks1, Points1).

'$fd_serialized_points'([], _).
'$fd_serialized_points'([S|Ss], Tasks) :-
    '$fd_serialized_outside'(Tasks, S),
    '$fd_serialized_points'(Ss, Tasks).

'$fd_serialized_outside'([], _).
'$fd_serialized_outside'([task(SJ, _, EJ, _, _)|Ts], S) :-
    S #=< SJ #\/ EJ #=< S,
    '$fd_serialized_outside'(Ts, S).

ttef_cumulative(Tasks) :-
    Ctx = ttef_cumulative(Tasks),
    '$fd_cumulative'(Tasks, [], Ctx, ttef).

ttef_cumulative(Tasks, Options) :-
    Ctx = ttef_cumulative(Tasks, Options),
    '$fd_cumulative'(Tasks, Options, Ctx, ttef).

'$fd_cumulative'(Tasks, Options, Ctx, Unary) :-
    '$fd_must_be_list'(Tasks, Ctx, 1),
    '$fd_sched_tasks'(Tasks, Unary, Ctx, Ids),
    '$fd_must_be_list'(Options, Ctx, 2),
    '$fd_sched_options'(Options, Ctx, Unary, opts(1, [], _, _, 0), opts(L, Ps, B, F, Level)),
    '$fd_sched_precedences'(Ps, Ids, Ctx),
    (   Unary == ttef
    ->  '$fd_sched_post_ttef'(Tasks, L, Ctx)
    ;   Unary == unary
    ->  '$fd_sched_unit'(Tasks, Posted),
        '$fd_sched_post'(Posted, L, Ps, B, F, Level, Ctx)
    ;   '$fd_sched_post'(Tasks, L, Ps, B, F, Level, Ctx)
    ).

% Unary is no, unary (heights read as 1, no limit) or ttef (only a limit).

% Every task: task(S, D, E, H, Id), its four variables or integers (D, and
% H but where heights are not read, at least 0) and Id an integer not used
% before.
'$fd_sched_tasks'(Tasks, Unary, Ctx, Ids) :-
    '$fd_sched_tasks'(Tasks, Unary, Ctx, [], Ids).

'$fd_sched_tasks'([], _, _, Ids, Ids).
'$fd_sched_tasks'([T|Ts], Unary, Ctx, Seen, Ids) :-
    (   var(T) -> '$fd_instantiation'(Ctx, 1)
    ;   T = task(S, D, E, H, Id) -> true
    ;   '$fd_type'(task, T, Ctx, 1)
    ),
    '$fd_vars_or_ints'([S, E], Ctx, 1),
    '$fd_var_or_amount'(D, Ctx, 1),
    (   Unary == unary -> '$fd_var_or_int'(H, Ctx, 1) ; '$fd_var_or_amount'(H, Ctx, 1) ),
    '$fd_must_be_small'(Id, Ctx, 1),
    (   memberchk(Id, Seen) -> '$fd_domain_error'(distinct_task_ids, Id, Ctx, 1) ; true ),
    '$fd_sched_tasks'(Ts, Unary, Ctx, [Id|Seen], Ids).

'$fd_sched_options'([], _, _, Opts, Opts).
'$fd_sched_options'([O|Os], Ctx, Unary, Opts0, Opts) :-
    (   var(O) -> '$fd_instantiation'(Ctx, 2) ; true ),
    Opts0 = opts(L0, Ps0, B0, F0, G0),
    (   O = limit(L), Unary \== unary
    ->  '$fd_var_or_amount'(L, Ctx, 2), Opts1 = opts(L, Ps0, B0, F0, G0)
    ;   Unary == ttef
    ->  '$fd_domain_error'(scheduling_option, O, Ctx, 2)
    ;   O = precedences(Ps)
    ->  '$fd_must_be_list'(Ps, Ctx, 2), Opts1 = opts(L0, Ps, B0, F0, G0)
    ;   O = bounding_box(B, F)
    ->  '$fd_vars_or_ints'([B, F], Ctx, 2), Opts1 = opts(L0, Ps0, B, F, G0)
    ;   O = global(G), G == true
    ->  Opts1 = opts(L0, Ps0, B0, F0, 2)
    ;   O = global(G), G == full
    ->  Opts1 = opts(L0, Ps0, B0, F0, 6)
    ;   O = global(G), G == false
    ->  Opts1 = opts(L0, Ps0, B0, F0, 0)
    ;   O = global(G), var(G)
    ->  '$fd_instantiation'(Ctx, 2)
    ;   '$fd_domain_error'(scheduling_option, O, Ctx, 2)
    ),
    '$fd_sched_options'(Os, Ctx, Unary, Opts1, Opts).

'$fd_sched_precedences'([], _, _).
'$fd_sched_precedences'([P|Ps], Ids, Ctx) :-
    (   var(P) -> '$fd_instantiation'(Ctx, 2)
    ;   P = distance(I, J, Dist) -> true
    ;   '$fd_domain_error'(precedence, P, Ctx, 2)
    ),
    '$fd_sched_task_id'(I, Ids, Ctx),
    '$fd_sched_task_id'(J, Ids, Ctx),
    '$fd_var_or_int'(Dist, Ctx, 2),
    '$fd_sched_precedences'(Ps, Ids, Ctx).

'$fd_sched_task_id'(I, Ids, Ctx) :-
    (   var(I) -> '$fd_instantiation'(Ctx, 2)
    ;   integer(I), memberchk(I, Ids) -> true
    ;   '$fd_domain_error'(task_id, I, Ctx, 2)
    ).

'$fd_sched_unit'([], []).
'$fd_sched_unit'([task(S, D, E, _, Id)|Ts], [task(S, D, E, 1, Id)|Us]) :-
    '$fd_sched_unit'(Ts, Us).

'$fd_sched_post'(Tasks, L, Ps, B, F, Level, Ctx) :-
    L #>= 0,
    '$fd_sched_basics'(Tasks),
    '$fd_sched_heights'(Tasks, L),
    length(Tasks, N),
    (   N =:= 0
    ->  true
    ;   '$fd_sched_task_terms'(Tasks, Terms, Events, [minmax(L), minmax(B), minmax(F)|PEvents]),
        '$fd_sched_relations'(Ps, Rels, PEvents),
        '$fd_arg_attribute'(L, 0, AL),
        '$fd_arg_attribute'(B, 0, AB),
        '$fd_arg_attribute'(F, 0, AF),
        '$fd_post_global'(cumulative(Tasks, Ps), '$fd_cumulative'(N, Terms, Rels, p(L, AL), p(B, AB), p(F, AF), Level, N, 0, _, 0),
                          0, Ctx, Events, _),
        '$fd_propagate'
    ).

% The time-table edge-finding propagator over task(S, D, E, H) pairs.
'$fd_sched_post_ttef'(Tasks, L, Ctx) :-
    L #>= 0,
    '$fd_sched_basics'(Tasks),
    '$fd_sched_heights'(Tasks, L),
    length(Tasks, N),
    (   N =:= 0
    ->  true
    ;   '$fd_sched_ttef_terms'(Tasks, Terms, Events, [minmax(L)]),
        '$fd_arg_attribute'(L, 0, AL),
        '$fd_post_global'(ttef_cumulative(Tasks, L), '$fd_ttef_cumulative'(Terms, p(L, AL), N, _, 0),
                          0, Ctx, Events, _),
        '$fd_propagate'
    ).

'$fd_sched_ttef_terms'([], [], Es, Es).
'$fd_sched_ttef_terms'([task(S, D, E, H, _)|Ts], [task(PS, PD, PE, PH)|Ps],
                       [minmax(S), minmax(D), minmax(H)|Es0], Es) :-
    '$fd_sched_pair'(S, PS),
    '$fd_sched_pair'(D, PD),
    '$fd_sched_pair'(E, PE),
    '$fd_sched_pair'(H, PH),
    '$fd_sched_ttef_terms'(Ts, Ps, Es0, Es).

% Durations and heights at least 0, and E = S + D.
'$fd_sched_basics'([]).
'$fd_sched_basics'([task(S, D, E, H, _)|Ts]) :-
    D #>= 0,
    H #>= 0,
    E #= S + D,
    '$fd_sched_basics'(Ts).

% A task that surely runs (a duration of at least 1) is no higher than the
% limit: posted as a constraint of its own between the two variables as
% well, so that a cycle of it and other linear constraints (H #> L) is one
% the propagation loop knows to end at once; the resource constraint alone
% would raise the limit a step a round.
'$fd_sched_heights'([], _).
'$fd_sched_heights'([task(_, D, _, H, _)|Ts], L) :-
    (   var(L), var(H), ( integer(D) -> D >= 1 ; fd_inf(D, DMin), DMin >= 1 ) -> H #=< L ; true ),
    '$fd_sched_heights'(Ts, L).

'$fd_sched_task_terms'([], [], Es, Es).
'$fd_sched_task_terms'([task(S, D, E, H, Id)|Ts], [task(PS, PD, PE, PH, Id)|Ps],
                       [minmax(S), minmax(D), minmax(E), minmax(H)|Es0], Es) :-
    '$fd_sched_pair'(S, PS),
    '$fd_sched_pair'(D, PD),
    '$fd_sched_pair'(E, PE),
    '$fd_sched_pair'(H, PH),
    '$fd_sched_task_terms'(Ts, Ps, Es0, Es).

'$fd_sched_relations'([], [], []).
'$fd_sched_relations'([distance(I, J, Dist)|Ps], [r(I, J, P)|Rs], [minmax(Dist)|Es]) :-
    '$fd_sched_pair'(Dist, P),
    '$fd_sched_relations'(Ps, Rs, Es).

'$fd_sched_pair'(X, p(X, A)) :- '$fd_arg_attribute'(X, 0, A).
