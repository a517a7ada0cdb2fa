% The driver of the seeded hunts that check instance(Kind, Seed, Report)
% (Report ok, or what went wrong) for every kind: hunt_kinds(Env, Seed0,
% N0, Kinds, Title) runs N instances of each kind from the seed, where
% Env_SEED and Env_INSTANCES (environment variables) replace Seed0 and N0,
% Env_ONLY names a single kind and Env_TRACE prints each kind and seed
% before its instance runs. It prints the first failures and a summary
% line, and succeeds when none failed. An instance counts one with answers
% by hunt_solved/0.

:- use_module(library(system), [getenv/2]).

hunt_kinds(Env, Seed0, N0, Ks0, Title) :-
    atom_concat(Env, '_SEED', SeedVar), env_integer(SeedVar, Seed0, Seed),
    atom_concat(Env, '_INSTANCES', CountVar), env_integer(CountVar, N0, N),
    atom_concat(Env, '_ONLY', OnlyVar), atom_concat(Env, '_TRACE', TraceVar),
    (   getenv(OnlyVar, Only) -> Ks = [Only] ; Ks = Ks0 ),
    bb_put(hunt_failures, 0), bb_put(hunt_solved, 0),
    forall(( member(Kind, Ks), nth0(K, Ks0, Kind), between(1, N, I) ),
           ( S is Seed + K * 1000 + I, hunt_one(TraceVar, Kind, S) )),
    bb_get(hunt_failures, F), bb_get(hunt_solved, NS),
    length(Ks, NK),
    format("~w: ~d instances of each of ~d from seed ~d, ~d with answers, ~d failed~n", [Title, N, NK, Seed, NS, F]),
    F =:= 0.

hunt_one(TraceVar, Kind, Seed) :-
    (   getenv(TraceVar, _) -> format(user_error, "~w ~d~n", [Kind, Seed]) ; true ),
    (   catch(instance(Kind, Seed, Report), Ball, Report = raised(Ball)) -> true ; Report = no_answer ),
    (   Report == ok -> true
    ;   bb_get(hunt_failures, F0), F is F0 + 1, bb_put(hunt_failures, F),
        (   F =< 8 -> format("FAILED ~w seed ~d: ~q~n", [Kind, Seed, Report]) ; true )
    ).

hunt_solved :- bb_get(hunt_solved, S0), S1 is S0 + 1, bb_put(hunt_solved, S1).
