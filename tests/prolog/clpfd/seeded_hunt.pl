% A seeded random hunt, shared by aliased_linear and aliased_relations.
% seeded_hunt(Label, SeedVar-Seed0, CountVar-Count0, Make, Expect, Post,
% Excused): instance I of Count is made by call(Make, Inst) from the seed
% Seed + I (Seed and Count from the environment variables named, else
% Seed0 and Count0); call(Expect, Inst, Expected) gives the answers an
% enumeration finds, call(Post, Inst, Got) those the library gives (a ball
% raised: raised(Ball)). They must be equal, or call(Excused, Expected,
% Got) succeed. The first five failures are printed with the settings that
% repeat each one alone. Succeeds when none failed.

:- use_module(library(system), [getenv/2]).

seeded_hunt(Label, SeedVar-Seed0, CountVar-Count0, Make, Expect, Post, Excused) :-
    env_integer(SeedVar, Seed0, Seed),
    env_integer(CountVar, Count0, N),
    bb_put(hunt_failures, 0),
    bb_put(hunt_solved, 0),
    forall(between(1, N, I),
           ( Seed1 is Seed + I, hunt_instance(Seed1, SeedVar, CountVar, Make, Expect, Post, Excused) )),
    bb_get(hunt_failures, F),
    bb_get(hunt_solved, Solved),
    format("~w: ~d instances from seed ~d, ~d with solutions, ~d failed~n", [Label, N, Seed, Solved, F]),
    F =:= 0.

hunt_instance(Seed, SeedVar, CountVar, Make, Expect, Post, Excused) :-
    bb_put(seed, Seed),
    call(Make, Inst),
    call(Expect, Inst, Expected),
    (   Expected = [_|_] -> bb_get(hunt_solved, S0), S1 is S0 + 1, bb_put(hunt_solved, S1) ; true ),
    catch(call(Post, Inst, Got), Ball, Got = raised(Ball)),
    (   Got == Expected -> true
    ;   call(Excused, Expected, Got) -> true
    ;   bb_get(hunt_failures, F0), F is F0 + 1, bb_put(hunt_failures, F),
        (   F =< 5
        ->  Before is Seed - 1,
            format("FAILED ~w=~d ~w=1: ~q~n  expected ~q~n  got ~q~n",
                   [SeedVar, Before, CountVar, Inst, Expected, Got])
        ;   true
        )
    ).

% No excuse.
never(_, _) :- fail.
