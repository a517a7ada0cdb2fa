% A logic puzzle: five houses in a row, each with a colour, a nation, a pet,
% a drink and a game, placed by member/2 and neighbour tests on a list of
% partial house terms until every clue holds. Every solution, 300 times;
% the one solution must have the zebra with the Japanese and water with
% the Norwegian.
bench :- loop(300).

loop(0) :- !.
loop(N) :-
    findall(Z-W, houses(Z, W), [japanese-norwegian]),
    N1 is N - 1,
    loop(N1).

% house(Colour, Nation, Pet, Drink, Game)
houses(Zebra, Water) :-
    Hs = [house(_, norwegian, _, _, _), _, house(_, _, _, milk, _), _, _],
    in(house(red, english, _, _, _), Hs),
    in(house(_, spanish, dog, _, _), Hs),
    in(house(green, _, _, coffee, _), Hs),
    in(house(_, ukrainian, _, tea, _), Hs),
    right_of(house(green, _, _, _, _), house(ivory, _, _, _, _), Hs),
    in(house(_, _, snails, _, chess), Hs),
    in(house(yellow, _, _, _, go), Hs),
    beside(house(_, _, _, _, bridge), house(_, _, fox, _, _), Hs),
    beside(house(_, _, _, _, go), house(_, _, horse, _, _), Hs),
    in(house(_, _, _, juice, poker), Hs),
    in(house(_, japanese, _, _, darts), Hs),
    beside(house(_, norwegian, _, _, _), house(blue, _, _, _, _), Hs),
    in(house(_, Zebra, zebra, _, _), Hs),
    in(house(_, Water, _, water, _), Hs).

in(X, [X|_]).
in(X, [_|T]) :- in(X, T).

right_of(R, L, [L, R|_]).
right_of(R, L, [_|T]) :- right_of(R, L, T).

beside(X, Y, Hs) :- right_of(X, Y, Hs).
beside(X, Y, Hs) :- right_of(Y, X, Hs).
