% library(clpfd): arithmetic constraints.
%
% Both sides are read into one linear form Sum(Ci*Xi) + K (like terms
% collected, zero terms dropped); the relation is brought to =, \= or =<
% against the constant -K, the coefficients are divided by their greatest
% common divisor, and then:
%   no variable left         the relation is decided at once;
%   one variable             its domain is restricted;
%   X - Y = K                X and Y unified for K = 0, else made
%                            coreferences (X = Y + K);
%   anything else            the plug-in's linear propagator, with a
%                            divisibility propagator beside it for an
%                            equation with a coefficient other than 1.
% Integer subexpressions (abs, min, max, //, /, div, mod, rem, ^, /\, \/,
% xor over integers) are evaluated when read; a product of two variables
% and the other non-linear forms become auxiliary variables tied to their
% value by propagators (library(clpfd/expressions)), and X #= E for such
% an operation E posts its propagator with X as its value. abs(E) #\= D
% for a linear E and an integer D is E #\= D and E #\= -D (one indexical
% for E = X - Y).

X #= Y  :- '$fd_arith'(=, X, Y, X #= Y).
X #\= Y :- '$fd_arith'(\=, X, Y, X #\= Y).
X #< Y  :- '$fd_arith'(<, X, Y, X #< Y).
X #> Y  :- '$fd_arith'(>, X, Y, X #> Y).
X #=< Y :- '$fd_arith'(=<, X, Y, X #=< Y).
X #>= Y :- '$fd_arith'(>=, X, Y, X #>= Y).

'$fd_arith'(Rel, L, R, Ctx) :-
    (   Rel == (\=), '$fd_apart_form'(L, R, Ts, Rel1, K, G)
    ->  '$fd_post_apart'(Ts, Rel1, K, G, L, R, Ctx)
    ;   Rel == (=), '$fd_direct_form'(L, R, Z, E)
    ->  '$fd_nonlinear_into'(E, Z, Ctx)
    ;   Rel == (\=), '$fd_abs_apart'(L, R, E, C)
    ->  '$fd_acyclic'(E, Ctx),
        '$fd_eval'(C, Ctx, K),
        (   K < 0 -> true
        ;   K =:= 0 -> '$fd_post_comparison'(\=, E, 0, Ctx)
        ;   '$fd_linear'(E, Ctx, Ts, K0),
            '$fd_abs_apart_pair'(Ts, K0, K, X, Y)
        ->  G = 'abs(x-y)\\=c'(X, Y, K),
            '$fd_library_definition'(G, Def),
            '$fd_post_reified'(Def, G, _, 1, _)
        ;   '$fd_post_comparison'(\=, E, K, Ctx),
            NK is -K,
            '$fd_post_comparison'(\=, E, NK, Ctx)
        )
    ;   '$fd_post_comparison'(Rel, L, R, Ctx)
    ),
    '$fd_propagate'.

% X #\= Y and abs(X - Y) #\= C (C > 0 and small) over two variables, the
% textbook N-queens' constraints, taken the short way to what the general
% reading ends in: Ts is X - Y as '$fd_plain_difference' reads it, Rel1 and
% K the relation that Sum(Ts) must stand in ('abs\\=': neither K nor -K),
% G the library indexical that posts it.
'$fd_apart_form'(L, R, Ts, Rel1, K, G) :-
    (   var(L)
    ->  var(R), L \== R,
        Rel1 = (\=), K = 0, G = 'x\\=y+c'(L, R, 0), A = L, B = R
    ;   L = abs(E), integer(R), R > 0, '$fd_small'(R),
        nonvar(E), E = A - B, var(A), var(B), A \== B,
        Rel1 = 'abs\\=', K = R, G = 'abs(x-y)\\=c'(A, B, R)
    ),
    (   A @< B -> Ts = [A-1, B-(-1)] ; Ts = [B-(-1), A-1] ).

% As '$fd_post_terms' and '$fd_abs_apart_pair' take it: decided where X
% and Y are coreferences or an equation noted on X - Y gives its value,
% else the indexical G (the general reading if it cannot be posted). G's
% arguments are variables and a small integer: the plug-in makes their
% attributes and B's (1) in the posting call itself.
'$fd_post_apart'(Ts, Rel1, K, G, L, R, Ctx) :-
    (   '$fd_coreferent_sum'(Ts, V) -> '$fd_holds'(Rel1, V, K)
    ;   '$fd_known_sum'(Ts, V) -> '$fd_holds'(Rel1, V, K)
    ;   '$fd_library_definition'(G, Def) -> '$fd_post_reified'(Def, G, _, 1, _)
    ;   Rel1 == (\=) -> '$fd_post_comparison'(\=, L, R, Ctx)
    ;   L = abs(E),
        '$fd_post_comparison'(\=, E, K, Ctx),
        NK is -K,
        '$fd_post_comparison'(\=, E, NK, Ctx)
    ).

'$fd_post_comparison'(Rel, L, R, Ctx) :-
    '$fd_linear'(L - R, Ctx, Ts, K0),
    K is -K0,
    '$fd_norm_rel'(Rel, Ts, K, Rel1, Ts1, K1),
    '$fd_post_linear'(Rel1, Ts1, K1, Ctx, Ctx).

% abs(E) #\= C, E linear and C an integer expression: E is neither C nor
% -C, two disequations that take a value out as soon as E has one variable
% left (the diagonals of the textbook N-queens, abs(Q0 - Q) #\= D).
'$fd_abs_apart'(L, R, E, C) :-
    (   nonvar(L), L = abs(E), ground(R) -> C = R
    ;   nonvar(R), R = abs(E), ground(L) -> C = L
    ),
    '$fd_linear_expression'(E).

% abs(E) #\= K (K > 0) for E = X - Y (its linear form Ts + K0, no constant,
% the difference neither known through an equation nor fixed by X and Y
% being coreferences) is one indexical, abs(x-y)\=c: half the suspensions
% of the two disequations E #\= K and E #\= -K that anything else is (the
% textbook N-queens posts one on every pair of queens).
'$fd_abs_apart_pair'(Ts, K0, K, X, Y) :-
    K0 =:= 0,
    '$fd_difference_terms'(Ts, X, Y),
    '$fd_small'(K),
    \+ '$fd_coreferent_sum'(Ts, _),
    \+ '$fd_known_sum'(Ts, _).

% Ts is X - Y.
'$fd_difference_terms'([X-A, Y-B], X1, Y1) :-
    (   A =:= 1, B =:= -1 -> X1 = X, Y1 = Y
    ;   A =:= -1, B =:= 1 -> X1 = Y, Y1 = X
    ).

% An expression of +, -, unary minus and products with an integer factor
% over variables and integers.
'$fd_linear_expression'(E) :- var(E), !.
'$fd_linear_expression'(E) :- integer(E), !.
'$fd_linear_expression'(A + B) :- !, '$fd_linear_expression'(A), '$fd_linear_expression'(B).
'$fd_linear_expression'(A - B) :- !, '$fd_linear_expression'(A), '$fd_linear_expression'(B).
'$fd_linear_expression'(- A) :- !, '$fd_linear_expression'(A).
'$fd_linear_expression'(+ A) :- !, '$fd_linear_expression'(A).
'$fd_linear_expression'(A * B) :-
    (   integer(A) -> '$fd_linear_expression'(B) ; integer(B), '$fd_linear_expression'(A) ).

% sum(Xs, Rel, Value): the sum of Xs stands in the relation Rel (#=, #\=,
% #<, #>, #=< or #>=) to Value.
sum(Xs, Rel, Value) :-
    Ctx = sum(Xs, Rel, Value),
    '$fd_must_be_vars'(Xs, Ctx, 1),
    '$fd_ones'(Xs, Cs),
    '$fd_scalar'(Cs, Xs, Rel, Value, Ctx, 2).

% scalar_product(Cs, Xs, Rel, Value): Sum(Ci*Xi) stands in the relation
% Rel to Value.
scalar_product(Cs, Xs, Rel, Value) :-
    Ctx = scalar_product(Cs, Xs, Rel, Value),
    (   '$fd_plain_scalar'(Cs, Xs) -> true
    ;   '$fd_must_be_list'(Cs, Ctx, 1),
        '$fd_coefficients'(Cs, Ctx),
        '$fd_must_be_vars'(Xs, Ctx, 2),
        (   '$fd_same_length'(Cs, Xs) -> true ; '$fd_domain_error'(same_length, Cs-Xs, Ctx, 2) )
    ),
    '$fd_scalar'(Cs, Xs, Rel, Value, Ctx, 3).

% Cs and Xs pass every check of scalar_product/4 (the common case, as from
% a FlatZinc model), seen in one walk: Xs a proper list of variables and
% small integers, Cs a list of integers of the same length. Fails where any
% check would not pass, for the checks to name the argument at fault.
'$fd_plain_scalar'(Cs, Xs) :-
    prolog:'$list_skip'(Xs, N, Tail),
    N >= 0, Tail == [],
    '$fd_plain_pairs'(Cs, Xs).

'$fd_plain_pairs'(Cs, []) :- Cs == [].
'$fd_plain_pairs'(Cs, [X|Xs]) :-
    nonvar(Cs), Cs = [C|Cs1],
    integer(C),
    (   var(X) -> true ; integer(X), '$fd_small'(X) ),
    '$fd_plain_pairs'(Cs1, Xs).

'$fd_scalar'(Cs, Xs, Rel0, Value, Ctx, RelArg) :-
    (   var(Rel0) -> '$fd_instantiation'(Ctx, RelArg)
    ;   '$fd_relation'(Rel0, Rel) -> true
    ;   '$fd_domain_error'(scalar_product_relation, Rel0, Ctx, RelArg)
    ),
    '$fd_scalar_lin'(Cs, Xs, Ps, Ps1, 0, K1),
    (   integer(Value)
    ->  Ps1 = [], K2 is K1 - Value
    ;   '$fd_acyclic'(Value, Ctx),
        '$fd_lin_folded'(Value, -1, Ctx, Ps1, [], K1, K2)
    ),
    '$fd_collect'(Ps, Ps-Ps1, Ts, Ctx),
    K is -K2,
    '$fd_norm_rel'(Rel, Ts, K, Rel1, Ts1, K3),
    '$fd_post_linear'(Rel1, Ts1, K3, Ctx, Ctx),
    '$fd_propagate'.

% The summands C*X, checked already: X a variable or a small integer.
'$fd_scalar_lin'([], [], Ps, Ps, K, K).
'$fd_scalar_lin'([C|Cs], [X|Xs], Ps0, Ps, K0, K) :-
    (   var(X) -> Ps0 = [X-C|Ps1], K1 = K0 ; Ps0 = Ps1, K1 is K0 + C * X ),
    '$fd_scalar_lin'(Cs, Xs, Ps1, Ps, K1, K).

'$fd_relation'(#=, =).
'$fd_relation'(#\=, \=).
'$fd_relation'(#<, <).
'$fd_relation'(#>, >).
'$fd_relation'(#=<, =<).
'$fd_relation'(#>=, >=).

'$fd_ones'([], []).
'$fd_ones'([_|Xs], [1|Cs]) :- '$fd_ones'(Xs, Cs).

'$fd_same_length'([], []).
'$fd_same_length'([_|As], [_|Bs]) :- '$fd_same_length'(As, Bs).

'$fd_coefficients'([], _).
'$fd_coefficients'([C|Cs], Ctx) :-
    (   var(C) -> '$fd_instantiation'(Ctx, 1)
    ;   integer(C) -> true
    ;   '$fd_type'(integer, C, Ctx, 1)
    ),
    '$fd_coefficients'(Cs, Ctx).

% ---------------------------------------------------------------------------
% Reading expressions.

% '$fd_linear'(E, Ctx, Ts, K): E is Sum(Ts) + K, Ts a list of X-C with C
% nonzero and every variable once.
'$fd_linear'(E, Ctx, Ts, K) :-
    (   '$fd_plain_difference'(E, Ts0, K0)
    ->  Ts = Ts0, K = K0
    ;   '$fd_read_linear'(E, Ctx, Ts, K)
    ).

% A - B over variables and integers (most comparisons, X #\= Y, X #< 3,
% read as X - Y and X - 3), read at once.
'$fd_plain_difference'(E, Ts, K) :-
    nonvar(E), E = A - B,
    (   var(A)
    ->  (   var(B)
        ->  K = 0,
            (   A == B -> Ts = []
            ;   A @< B -> Ts = [A-1, B-(-1)]
            ;   Ts = [B-(-1), A-1]
            )
        ;   integer(B) -> Ts = [A-1], K is -B
        )
    ;   integer(A)
    ->  (   var(B) -> Ts = [B-(-1)], K = A
        ;   integer(B) -> Ts = [], K is A - B
        )
    ).

'$fd_read_linear'(E, Ctx, Ts, K) :-
    '$fd_acyclic'(E, Ctx),
    '$fd_abs_folded'(E, E0),
    '$fd_shared_operations'(E0, Ctx, E1),
    (   nonvar(E1), E1 = A - B
    ->  '$fd_lin'(A, 1, Ctx, Ps, Right, 0, K1, Past, Past1),
        '$fd_lin'(B, -1, Ctx, Right, [], K1, K, Past1, []),
        '$fd_past_checked'(Past, K, Ctx)
    ;   '$fd_lin_folded'(E1, 1, Ctx, Ps, [], 0, K),
        Right = []
    ),
    '$fd_collect'(Ps, Ps-Right, Ts, Ctx).

% A summand abs(X) of a variable X beside X itself with a coefficient of
% the same size: C*X + C*abs(X) is 2*C*max(X, 0) and C*abs(X) - C*X is
% -2*C*min(X, 0), so abs(X) is read as 2*max(X, 0) - X or X - 2*min(X, 0)
% and X drops out. X - abs(X) #>= 1 and abs(X) #< X then fail at once, where
% X and abs(X) moved each other's bounds to the end of the small integers.
'$fd_abs_folded'(E, E1) :-
    '$fd_operations_in'(E, Os, []),
    '$fd_abs_values'(Os, E, Pairs),
    (   Pairs == [] -> E1 = E ; '$fd_substituted'(E, Pairs, E1) ).

'$fd_abs_values'([], _, []).
'$fd_abs_values'([O|Os], E, Pairs) :-
    (   nonvar(O), O = abs(X), var(X),
        \+ ( '$fd_member_pair'(Os, O) ),
        '$fd_coefficient_of'(E, O, 1, 0, D), D =\= 0,
        '$fd_coefficient_of'(E, X, 1, 0, C),
        D2 is 2 * D, '$fd_small'(D2),
        (   C =:= D -> V = 2 * max(X, 0) - X
        ;   C =:= -D -> V = X - 2 * min(X, 0)
        )
    ->  Pairs = [O-V|Pairs1]
    ;   Pairs = Pairs1
    ),
    '$fd_abs_values'(Os, E, Pairs1).

% O is met again later in the list (it is taken once, at its last).
'$fd_member_pair'([A|As], O) :- ( A == O -> true ; '$fd_member_pair'(As, O) ).

% C: C0 plus the coefficient of the summand T in M*E (T met as a summand,
% not inside another operation); fails where a factor has no value.
'$fd_coefficient_of'(E, T, M, C0, C) :-
    (   E == T -> C is C0 + M
    ;   var(E) -> C = C0
    ;   integer(E) -> C = C0
    ;   E = A + B -> '$fd_coefficient_of'(A, T, M, C0, C1), '$fd_coefficient_of'(B, T, M, C1, C)
    ;   E = A - B -> '$fd_coefficient_of'(A, T, M, C0, C1), N is -M, '$fd_coefficient_of'(B, T, N, C1, C)
    ;   E = -A -> N is -M, '$fd_coefficient_of'(A, T, N, C0, C)
    ;   E = +A -> '$fd_coefficient_of'(A, T, M, C0, C)
    ;   E = A * B, ground(A), \+ ground(B) -> '$fd_factor'(A, F), N is M * F, '$fd_coefficient_of'(B, T, N, C0, C)
    ;   E = A * B, ground(B), \+ ground(A) -> '$fd_factor'(B, F), N is M * F, '$fd_coefficient_of'(A, T, N, C0, C)
    ;   C = C0
    ).

'$fd_factor'(A, F) :- ( integer(A) -> F = A ; catch('$fd_eval'(A, 0, F), _, fail) ).

% A non-linear operation met twice or more among the summands (identical
% terms) stands for one auxiliary variable, posted once: abs(X) #< abs(X)
% fails at once, where two variables each equal to abs(X) moved their
% bounds towards the end of the small integers one step at a time.
'$fd_shared_operations'(E, Ctx, E1) :-
    '$fd_operations_in'(E, Os, []),
    (   Os = [_, _|_],
        msort(Os, Sorted),
        '$fd_repeated_terms'(Sorted, Repeated),
        Repeated \== []
    ->  '$fd_shared_values'(Repeated, Ctx, Pairs),
        '$fd_substituted'(E, Pairs, E1)
    ;   E1 = E
    ).

'$fd_operations_in'(E, Os0, Os) :-
    (   var(E) -> Os0 = Os
    ;   integer(E) -> Os0 = Os
    ;   '$fd_linear_node'(E, As) -> '$fd_operations_in_list'(As, Os0, Os)
    ;   '$fd_operation'(E) -> Os0 = [E|Os]
    ;   Os0 = Os
    ).

'$fd_operations_in_list'([], Os, Os).
'$fd_operations_in_list'([A|As], Os0, Os) :-
    '$fd_operations_in'(A, Os0, Os1),
    '$fd_operations_in_list'(As, Os1, Os).

% The nodes the linear reader walks through, with their arguments (a
% product with a ground factor).
'$fd_linear_node'(A + B, [A, B]).
'$fd_linear_node'(A - B, [A, B]).
'$fd_linear_node'(- A, [A]).
'$fd_linear_node'(+ A, [A]).
'$fd_linear_node'(A * B, [A, B]) :- ( ground(A) ; ground(B) ), !.

% The terms met twice or more in a sorted list, each once.
'$fd_repeated_terms'([], []).
'$fd_repeated_terms'([A|As], Rs) :-
    (   As = [B|_], A == B
    ->  Rs = [A|Rs1], '$fd_skip_same'(As, A, Rest), '$fd_repeated_terms'(Rest, Rs1)
    ;   '$fd_repeated_terms'(As, Rs)
    ).

'$fd_skip_same'([B|Bs], A, Rest) :- B == A, !, '$fd_skip_same'(Bs, A, Rest).
'$fd_skip_same'(Bs, _, Bs).

'$fd_shared_values'([], _, []).
'$fd_shared_values'([O|Os], Ctx, [O-V|Ps]) :-
    '$fd_nonlinear_into'(O, V, Ctx),
    '$fd_shared_values'(Os, Ctx, Ps).

'$fd_substituted'(E, Pairs, E1) :-
    (   var(E) -> E1 = E
    ;   integer(E) -> E1 = E
    ;   '$fd_shared_value'(Pairs, E, V) -> E1 = V
    ;   '$fd_linear_node'(E, _)
    ->  E =.. [F|As],
        '$fd_substituted_list'(As, Pairs, As1),
        E1 =.. [F|As1]
    ;   E1 = E
    ).

'$fd_substituted_list'([], _, []).
'$fd_substituted_list'([A|As], Pairs, [A1|As1]) :-
    '$fd_substituted'(A, Pairs, A1),
    '$fd_substituted_list'(As, Pairs, As1).

'$fd_shared_value'([O-V|Ps], E, W) :- ( O == E -> W = V ; '$fd_shared_value'(Ps, E, W) ).

% The constant summands of a sum are folded into one: a summand past the
% small integers (2^60 in X #= Y + 2^60 - 5) is taken where the sum of
% them all is a small integer on either side of the relation, and checked
% as a ground value otherwise.
'$fd_lin_folded'(E, M, Ctx, Ps0, Ps, K0, K) :-
    '$fd_lin'(E, M, Ctx, Ps0, Ps, K0, K, Past, []),
    '$fd_past_checked'(Past, K, Ctx).

'$fd_past_checked'(Past, K, Ctx) :-
    (   Past == [] -> true
    ;   K > -1152921504606846976, K =< 1152921504606846975 -> true
    ;   '$fd_operation_values_args'(Past, Ctx)
    ).

% Past: the ground summands whose value is past the small integers.
'$fd_lin'(E, M, Ctx, Ps0, Ps, K0, K, Past0, Past) :-
    (   var(E) -> Ps0 = [E-M|Ps], K = K0, Past0 = Past
    ;   integer(E) -> Ps0 = Ps, K is K0 + M * E, Past0 = Past
    ;   '$fd_lin_compound'(E, M, Ctx, Ps0, Ps, K0, K, Past0, Past)
    ).

'$fd_lin_compound'(A + B, M, Ctx, Ps0, Ps, K0, K, Past0, Past) :- !,
    '$fd_lin'(A, M, Ctx, Ps0, Ps1, K0, K1, Past0, Past1),
    '$fd_lin'(B, M, Ctx, Ps1, Ps, K1, K, Past1, Past).
'$fd_lin_compound'(A - B, M, Ctx, Ps0, Ps, K0, K, Past0, Past) :- !,
    '$fd_lin'(A, M, Ctx, Ps0, Ps1, K0, K1, Past0, Past1),
    M1 is -M,
    '$fd_lin'(B, M1, Ctx, Ps1, Ps, K1, K, Past1, Past).
% An integer factor past the small integers is the overflow as written
% (Y #= X * (2^60 + 1) is max_clpfd_integer, though X's coefficient in
% Y - X * (2^60 + 1) lies below them).
'$fd_lin_compound'(A * B, M, Ctx, Ps0, Ps, K0, K, Past0, Past) :- !,
    (   integer(A) -> '$fd_small_factor'(A, Ctx), M1 is M * A, '$fd_lin'(B, M1, Ctx, Ps0, Ps, K0, K, Past0, Past)
    ;   integer(B) -> '$fd_small_factor'(B, Ctx), M1 is M * B, '$fd_lin'(A, M1, Ctx, Ps0, Ps, K0, K, Past0, Past)
    ;   ground(A) -> '$fd_ground_value'(A, Ctx, CA), M1 is M * CA, '$fd_lin'(B, M1, Ctx, Ps0, Ps, K0, K, Past0, Past)
    ;   ground(B) -> '$fd_ground_value'(B, Ctx, CB), M1 is M * CB, '$fd_lin'(A, M1, Ctx, Ps0, Ps, K0, K, Past0, Past)
    ;   '$fd_nonlinear_product'(A * B, Ctx, C, V),
        M1 is M * C,
        '$fd_lin'(V, M1, Ctx, Ps0, Ps, K0, K, Past0, Past)
    ).
'$fd_lin_compound'(- A, M, Ctx, Ps0, Ps, K0, K, Past0, Past) :- !,
    M1 is -M,
    '$fd_lin'(A, M1, Ctx, Ps0, Ps, K0, K, Past0, Past).
'$fd_lin_compound'(+ A, M, Ctx, Ps0, Ps, K0, K, Past0, Past) :- !,
    '$fd_lin'(A, M, Ctx, Ps0, Ps, K0, K, Past0, Past).
'$fd_lin_compound'(E, M, Ctx, Ps0, Ps, K0, K, Past0, Past) :-
    (   ground(E)
    ->  '$fd_eval'(E, Ctx, V),
        Ps0 = Ps,
        K is K0 + M * V,
        ( '$fd_small'(V) -> Past0 = Past ; Past0 = [E|Past] )
    ;   '$fd_evaluable'(E)
    ->  '$fd_nonlinear'(E, Ctx, V),
        '$fd_lin'(V, M, Ctx, Ps0, Ps, K0, K, Past0, Past)
    ;   '$fd_not_expression'(E, Ctx)
    ).

'$fd_small_factor'(F, Ctx) :- ( '$fd_small'(F) -> true ; '$fd_past_small'(F, Ctx) ).

% The value of a ground expression. A value within the small integers is
% taken as it is, whatever the operations that gave it; for one past them,
% that of a non-linear operation (other than a product, which a factor
% known when posting makes linear) past the small integers is an
% overflow, as it is for the variable that stands for the operation's
% value when its operands are variables bound later.
'$fd_ground_value'(E, Ctx, V) :-
    '$fd_eval'(E, Ctx, V),
    (   '$fd_small'(V) -> true ; '$fd_operation_values'(E, Ctx) ).

% Every non-linear operation of the ground expression E (which has a
% value) has a small value.
'$fd_operation_values'(E, Ctx) :-
    (   integer(E) -> true
    ;   E =.. [_|As],
        '$fd_operation_values_args'(As, Ctx),
        (   '$fd_linear_operation'(E) -> true
        ;   '$fd_eval'(E, Ctx, V),
            (   '$fd_small'(V) -> true ; '$fd_past_small'(V, Ctx) )
        )
    ).

'$fd_operation_values_args'([], _).
'$fd_operation_values_args'([A|As], Ctx) :-
    '$fd_operation_values'(A, Ctx),
    '$fd_operation_values_args'(As, Ctx).

% The operations whose value posting puts into the linear form itself:
% sums and products.
'$fd_linear_operation'(E) :- \+ '$fd_evaluable'(E), !.
'$fd_linear_operation'(_ * _).

'$fd_not_expression'(E, Ctx) :-
    (   atomic(E) -> '$fd_type'(integer, E, Ctx, 0)
    ;   functor(E, N, A), '$fd_type'(evaluable, N/A, Ctx, 0)
    ).

% A ground integer expression. Division by zero and a negative power of an
% integer other than 1 and -1 have no integer value: the constraint fails.
'$fd_eval'(E, _, E) :- integer(E), !.
'$fd_eval'(A + B, Ctx, V) :- !, '$fd_eval'(A, Ctx, X), '$fd_eval'(B, Ctx, Y), V is X + Y.
'$fd_eval'(A - B, Ctx, V) :- !, '$fd_eval'(A, Ctx, X), '$fd_eval'(B, Ctx, Y), V is X - Y.
'$fd_eval'(A * B, Ctx, V) :- !, '$fd_eval'(A, Ctx, X), '$fd_eval'(B, Ctx, Y), V is X * Y.
'$fd_eval'(- A, Ctx, V) :- !, '$fd_eval'(A, Ctx, X), V is -X.
'$fd_eval'(+ A, Ctx, V) :- !, '$fd_eval'(A, Ctx, V).
'$fd_eval'(abs(A), Ctx, V) :- !, '$fd_eval'(A, Ctx, X), V is abs(X).
'$fd_eval'(min(A, B), Ctx, V) :- !, '$fd_eval'(A, Ctx, X), '$fd_eval'(B, Ctx, Y), V is min(X, Y).
'$fd_eval'(max(A, B), Ctx, V) :- !, '$fd_eval'(A, Ctx, X), '$fd_eval'(B, Ctx, Y), V is max(X, Y).
'$fd_eval'(A // B, Ctx, V) :- !, '$fd_eval'(A, Ctx, X), '$fd_eval'(B, Ctx, Y), Y =\= 0, V is X // Y.
'$fd_eval'(A / B, Ctx, V) :- !, '$fd_eval'(A, Ctx, X), '$fd_eval'(B, Ctx, Y), Y =\= 0, V is X // Y.
'$fd_eval'(A div B, Ctx, V) :- !, '$fd_eval'(A, Ctx, X), '$fd_eval'(B, Ctx, Y), Y =\= 0, V is X div Y.
'$fd_eval'(A mod B, Ctx, V) :- !, '$fd_eval'(A, Ctx, X), '$fd_eval'(B, Ctx, Y), Y =\= 0, V is X mod Y.
'$fd_eval'(A rem B, Ctx, V) :- !, '$fd_eval'(A, Ctx, X), '$fd_eval'(B, Ctx, Y), Y =\= 0, V is X rem Y.
'$fd_eval'(A ^ B, Ctx, V) :- !,
    '$fd_eval'(A, Ctx, X), '$fd_eval'(B, Ctx, Y),
    (   Y >= 0 -> V is X ^ Y
    ;   X =:= 1 -> V = 1
    ;   X =:= -1 -> ( Y mod 2 =:= 0 -> V = 1 ; V = -1 )
    ).
'$fd_eval'(A /\ B, Ctx, V) :- !, '$fd_eval'(A, Ctx, X), '$fd_eval'(B, Ctx, Y), V is X /\ Y.
'$fd_eval'(A \/ B, Ctx, V) :- !, '$fd_eval'(A, Ctx, X), '$fd_eval'(B, Ctx, Y), V is X \/ Y.
'$fd_eval'(A xor B, Ctx, V) :- !, '$fd_eval'(A, Ctx, X), '$fd_eval'(B, Ctx, Y), V is X xor Y.
'$fd_eval'(E, Ctx, _) :- '$fd_not_expression'(E, Ctx).

% Like terms collected: the variables sorted, equal ones joined, zero
% coefficients dropped. A coefficient must be a small integer whose
% negation is one too (not -2^60), since a relation is normalised, and a
% reified one negated, by negating every coefficient. Terms already in
% order (a sum over a list of variables made in turn, posted again at each
% unification of two of them) are not sorted again: keysort/2, which is
% stable, would give them as they are. Sides is Ps-Right, Right the pairs
% of the relation's right side (a suffix of Ps, their coefficients
% negated), which name an overflow by the sign its term has where written.
'$fd_collect'(Ps, Sides, Ts, Ctx) :-
    (   Ps = [_, _|_], \+ '$fd_keys_ordered'(Ps) -> prolog:'$keysort'(Ps, Sorted) ; Sorted = Ps ),
    '$fd_join_terms'(Sorted, Sides, Ts, Ctx).

'$fd_keys_ordered'([X-_|Ps]) :- '$fd_keys_ordered'(Ps, X).

'$fd_keys_ordered'([], _).
'$fd_keys_ordered'([Y-_|Ps], X) :- X @=< Y, '$fd_keys_ordered'(Ps, Y).

'$fd_join_terms'([], _, [], _).
'$fd_join_terms'([X-C|Ps], Sides, Ts, Ctx) :- '$fd_join_terms'(Ps, X, C, Sides, Ts, Ctx).

'$fd_join_terms'([], X, C, Sides, Ts, Ctx) :- '$fd_keep_term'(X, C, Sides, Ts, [], Ctx).
'$fd_join_terms'([Y-D|Ps], X, C, Sides, Ts, Ctx) :-
    (   Y == X
    ->  C1 is C + D,
        '$fd_join_terms'(Ps, X, C1, Sides, Ts, Ctx)
    ;   '$fd_keep_term'(X, C, Sides, Ts, Ts1, Ctx),
        '$fd_join_terms'(Ps, Y, D, Sides, Ts1, Ctx)
    ).

'$fd_keep_term'(X, C, Sides, Ts0, Ts, Ctx) :-
    (   C =:= 0 -> Ts0 = Ts
    ;   '$fd_coefficient_fits'(C) -> Ts0 = [X-C|Ts]
    ;   '$fd_term_overflow'(X, C, Sides, Ctx)
    ).

% A coefficient the linear propagator takes, else the overflow: -2^60 is
% refused for its negation, 2^60, past the largest small integer.
'$fd_coefficient'(C, Ctx) :-
    (   '$fd_coefficient_fits'(C) -> true
    ;   '$fd_coefficient_overflow'(C, Ctx)
    ).

'$fd_coefficient_fits'(C) :- C > -1152921504606846976, C =< 1152921504606846975.

'$fd_coefficient_overflow'(C, Ctx) :-
    (   C =:= -1152921504606846976 -> '$fd_past_small'(1152921504606846976, Ctx)
    ;   '$fd_past_small'(C, Ctx)
    ).

% X's coefficient C (the right side's terms negated into it) is past what
% the propagator takes: the overflow is named by the term as written, on
% the side where its coefficient alone is past (Y #= 3*X*X*2^59 is a
% product above the small integers, though it is -3*2^59 in Y - 3*X*X*2^59),
% and by C where only the sum of both sides' is.
'$fd_term_overflow'(X, C, Ps-Right, Ctx) :-
    length(Ps, N),
    length(Right, NR),
    NL is N - NR,
    '$fd_side_coefficient'(Ps, NL, X, 0, CL),
    '$fd_side_coefficient'(Right, NR, X, 0, CR0),
    CR is -CR0,
    (   \+ '$fd_coefficient_fits'(CL) -> W = CL
    ;   \+ '$fd_coefficient_fits'(CR) -> W = CR
    ;   W = C
    ),
    '$fd_coefficient_overflow'(W, Ctx).

% C: the sum of X's coefficients in the first N pairs of Ps.
'$fd_side_coefficient'(Ps, N, X, C0, C) :-
    (   N =:= 0 -> C = C0
    ;   Ps = [Y-D|Ps1],
        N1 is N - 1,
        ( Y == X -> C1 is C0 + D ; C1 = C0 ),
        '$fd_side_coefficient'(Ps1, N1, X, C1, C)
    ).

% Every relation as =, \= or =< against the constant.
'$fd_norm_rel'(=, Ts, K, =, Ts, K).
'$fd_norm_rel'(\=, Ts, K, \=, Ts, K).
'$fd_norm_rel'(=<, Ts, K, =<, Ts, K).
'$fd_norm_rel'(<, Ts, K, =<, Ts, K1) :- K1 is K - 1.
'$fd_norm_rel'(>=, Ts, K, =<, Ns, K1) :- '$fd_negate_terms'(Ts, Ns), K1 is -K.
'$fd_norm_rel'(>, Ts, K, =<, Ns, K1) :- '$fd_negate_terms'(Ts, Ns), K1 is -K - 1.

'$fd_negate_terms'([], []).
'$fd_negate_terms'([X-C|Ts], [X-N|Ns]) :- N is -C, '$fd_negate_terms'(Ts, Ns).

% The negation of a normal relation, as a normal relation.
'$fd_negate_rel'(=, Ts, K, \=, Ts, K).
'$fd_negate_rel'(\=, Ts, K, =, Ts, K).
'$fd_negate_rel'(=<, Ts, K, =<, Ns, K1) :- '$fd_negate_terms'(Ts, Ns), K1 is -K - 1.

% ---------------------------------------------------------------------------
% Posting Sum(Ts) Rel K, Rel one of =, \=, =<. Shown is the goal the
% residual goals show for it.

'$fd_post_linear'(Rel, Ts1, K1, Ctx, Shown) :-
    '$fd_coreferences_folded'(Ts1, K1, Ts0, K0),
    '$fd_noted_eliminations'(Rel, Ts0, K0, Ctx),
    (   Ts0 == [] -> '$fd_holds'(Rel, 0, K0)
    ;   '$fd_unit_terms'(Ts0) -> '$fd_post_terms'(Rel, Ts0, K0, Ctx, Shown)
    ;   '$fd_terms_gcd'(Ts0, G),
        (   '$fd_divide'(Rel, G, Ts0, K0, Ts, K)
        ->  '$fd_post_terms'(Rel, Ts, K, Ctx, Shown)
        ;   Rel == (\=)
        )
    ).

% Sum(Ts0) Rel K0 read as Sum(Ts) Rel K, where every two variables that
% are coreferences of each other (held at a fixed offset) become one: X
% with Y = X + D is read as Y - D. Their terms then add up or cancel, which
% decides at once what two propagators over them would only find by moving
% each other's bounds one step a round up to the integer limit
% (P #= R + 2, P #= S + R gives S = 2). A coefficient that would not fit
% leaves the sum as it was. Only sums of two to four terms are looked at:
% the look-up costs an attribute read a term at every posting, and the
% long sums of unified variables are posted again at each unification.
'$fd_coreferences_folded'(Ts0, K0, Ts, K) :-
    (   Ts0 = [_, _|T2], '$fd_at_most_two'(T2),
        '$fd_partnered_terms'(Ts0, Ps),
        Ps = [_, _|_],
        '$fd_fold_partners'(Ps, Ts0, K0, Ts1, K1),
        Ts1 \== Ts0
    ->  '$fd_rejoined'(Ts1, Ts2),
        (   '$fd_fitting_terms'(Ts2) -> Ts = Ts2, K = K1 ; Ts = Ts0, K = K0 )
    ;   Ts = Ts0, K = K0
    ).

% The variables of Ts with a coreference, as X-L-Key: L their coreference
% list (the same list, ==, for all coreferences of each other) and Key the
% entry of X's attribute there (X + Key is the same for every member).
'$fd_partnered_terms'([], []).
'$fd_partnered_terms'([X-_|Ts], Ps) :-
    (   var(X),
        '$fd_attribute'(X, A),
        arg(6, A, CM), get_mutable(L, CM),
        nonvar(L), L = [_|More], nonvar(More)
    ->  '$fd_coref_key'(L, A, Key),
        Ps = [X-L-Key|Ps1]
    ;   Ps = Ps1
    ),
    '$fd_partnered_terms'(Ts, Ps1).

% Each variable whose list an earlier one of Ps shares is replaced by that
% earlier one, R: X = R + KR - KX, so C*X moves C*(KR - KX) to the
% constant.
'$fd_fold_partners'([], Ts, K, Ts, K).
'$fd_fold_partners'([X-L-KX|Ps], Ts0, K0, Ts, K) :-
    '$fd_fold_onto'(Ps, X, L, KX, Ts0, K0, Ts1, K1, Rest),
    '$fd_fold_partners'(Rest, Ts1, K1, Ts, K).

'$fd_fold_onto'([], _, _, _, Ts, K, Ts, K, []).
'$fd_fold_onto'([P|Ps], R, L, KR, Ts0, K0, Ts, K, Rest) :-
    P = X-L1-KX,
    (   L1 == L
    ->  '$fd_renamed_term'(Ts0, X, R, C, Ts1),
        K1 is K0 - C * (KR - KX),
        Rest = Rest1
    ;   Ts1 = Ts0, K1 = K0, Rest = [P|Rest1]
    ),
    '$fd_fold_onto'(Ps, R, L, KR, Ts1, K1, Ts, K, Rest1).

'$fd_renamed_term'([Y-D|Ts0], X, R, C, Ts) :-
    (   Y == X -> C = D, Ts = [R-D|Ts0]
    ;   Ts = [Y-D|Ts1], '$fd_renamed_term'(Ts0, X, R, C, Ts1)
    ).

% Sum(Ts) Rel K over two to four variables beside an equation noted on
% them (over some of its variables, not the same sum) that has a variable
% X with the coefficient 1 or -1: the equation's multiple that takes X out
% of the sum leaves a constraint on at most one variable, posted too
% (4*X + Y #= 5, 3*X + Y #>= 5 gives X #=< 0, which the equation's
% propagator then meets at once, where the two moved X's and Y's bounds
% apart by steps to the integer limit).
'$fd_noted_eliminations'(Rel, Ts, K, Ctx) :-
    (   Ts = [_, _|T2], '$fd_at_most_two'(T2),
        '$fd_terms_notes'(Ts, [], Ns), Ns \== []
    ->  '$fd_eliminate_notes'(Ns, Rel, Ts, K, Ctx)
    ;   true
    ).

'$fd_at_most_two'([]).
'$fd_at_most_two'([_]).
'$fd_at_most_two'([_, _]).

'$fd_terms_notes'([], Ns, Ns).
'$fd_terms_notes'([X-_|Ts], Ns0, Ns) :-
    '$fd_noted_sums'(X, Ns1),
    '$fd_new_notes'(Ns1, Ns0, Ns2),
    '$fd_terms_notes'(Ts, Ns2, Ns).

'$fd_new_notes'([], Ns, Ns).
'$fd_new_notes'([N|Ns1], Ns0, Ns) :-
    (   '$fd_memq'(N, Ns0) -> Ns2 = Ns0 ; Ns2 = [N|Ns0] ),
    '$fd_new_notes'(Ns1, Ns2, Ns).

'$fd_eliminate_notes'([], _, _, _, _).
'$fd_eliminate_notes'([Ts0-K0|Ns], Rel, Ts, K, Ctx) :-
    (   '$fd_current_form'(Ts0, K0, =, TE, KE),
        TE = [_, _|_], TE \== Ts,
        '$fd_term_vars'(Ts, Vs),
        '$fd_names_all'(TE, Vs),
        '$fd_unit_elimination'(TE, KE, Ts, K, R, KR)
    ->  '$fd_post_linear'(Rel, R, KR, Ctx, Ctx)
    ;   true
    ),
    '$fd_eliminate_notes'(Ns, Rel, Ts, K, Ctx).

% The same for an equation Sum(Ts) = K posted beside constraints on two to
% four variables, among them all of Ts's (Items: the live constraints on
% one variable of Ts).
'$fd_eliminate_items'([], _, _, _).
'$fd_eliminate_items'([I|Is], Ts, K, Ctx) :-
    (   Ts = [_, _|T2], '$fd_at_most_two'(T2),
        '$fd_item_form'(I, Cs, Xs, Rel, K0),
        ( Rel == (=) ; Rel == (=<) ; Rel == (\=) ),
        '$fd_scalar_pairs'(Cs, Xs, Ps),
        '$fd_current_form'(Ps, K0, Rel, Ts1, K1),
        Ts1 = [_, _|T3], '$fd_at_most_two'(T3), Ts1 \== Ts,
        '$fd_term_vars'(Ts1, Vs),
        '$fd_names_all'(Ts, Vs),
        '$fd_unit_elimination'(Ts, K, Ts1, K1, R, KR)
    ->  '$fd_post_linear'(Rel, R, KR, Ctx, Ctx)
    ;   true
    ),
    '$fd_eliminate_items'(Is, Ts, K, Ctx).

% Sum(R) = KR is Sum(Ts) = K less M times Sum(TE) = KE, M chosen to take
% out a variable whose coefficient in TE is 1 or -1; R has at most one
% term and its coefficients fit.
'$fd_unit_elimination'(TE, KE, Ts, K, R, KR) :-
    '$fd_unit_term'(TE, X, E),
    '$fd_term_coefficient'(Ts, X, T),
    M is T * E,
    '$fd_scaled_difference'(Ts, TE, M, R0),
    '$fd_rejoined'(R0, R),
    '$fd_at_most_one'(R),
    '$fd_fitting_terms'(R),
    KR is K - M * KE,
    !.

'$fd_at_most_one'([]).
'$fd_at_most_one'([_]).

'$fd_unit_term'([Y-C|Ts], X, E) :-
    (   ( C =:= 1 ; C =:= -1 ), X = Y, E = C
    ;   '$fd_unit_term'(Ts, X, E)
    ).

'$fd_term_coefficient'([Y-C|Ts], X, T) :-
    (   Y == X -> T = C ; '$fd_term_coefficient'(Ts, X, T) ).

'$fd_scaled_difference'(Ts, [], _, Ts).
'$fd_scaled_difference'(Ts, [X-C|TE], M, [X-D|R]) :-
    D is -M * C,
    '$fd_scaled_difference'(Ts, TE, M, R).

% Terms sorted by variable, like ones added up, zeros dropped.
'$fd_rejoined'(Ts0, Ts) :-
    prolog:'$keysort'(Ts0, Sorted),
    '$fd_add_like'(Sorted, Ts).

'$fd_add_like'([], []).
'$fd_add_like'([X-C|Ts0], Ts) :- '$fd_add_like'(Ts0, X, C, Ts).

'$fd_add_like'([], X, C, Ts) :- ( C =:= 0 -> Ts = [] ; Ts = [X-C] ).
'$fd_add_like'([Y-D|Ts0], X, C, Ts) :-
    (   Y == X -> C1 is C + D, '$fd_add_like'(Ts0, X, C1, Ts)
    ;   ( C =:= 0 -> Ts = Ts1 ; Ts = [X-C|Ts1] ),
        '$fd_add_like'(Ts0, Y, D, Ts1)
    ).

'$fd_fitting_terms'([]).
'$fd_fitting_terms'([_-C|Ts]) :- '$fd_coefficient_fits'(C), '$fd_fitting_terms'(Ts).

'$fd_holds'(=, A, B) :- A =:= B.
'$fd_holds'(\=, A, B) :- A =\= B.
'$fd_holds'(=<, A, B) :- A =< B.
'$fd_holds'('abs\\=', A, B) :- A =\= B, A =\= -B.

'$fd_terms_gcd'([_-C|Ts], G) :- G0 is abs(C), '$fd_terms_gcd'(Ts, G0, G).

'$fd_terms_gcd'([], G, G).
'$fd_terms_gcd'([_-C|Ts], G0, G) :-
    (   G0 =:= 1 -> G = 1 ; G1 is gcd(G0, C), '$fd_terms_gcd'(Ts, G1, G) ).

% Divided by G: an equation or disequation whose constant G does not divide
% has no solution (disequation: is always true), and fails here.
'$fd_divide'(Rel, G, Ts0, K0, Ts, K) :-
    (   G =:= 1 -> Ts = Ts0, K = K0
    ;   Rel == (=<) -> K is K0 div G, '$fd_divide_terms'(Ts0, G, Ts)
    ;   K0 mod G =:= 0, K is K0 // G, '$fd_divide_terms'(Ts0, G, Ts)
    ).

'$fd_divide_terms'([], _, []).
'$fd_divide_terms'([X-C|Ts], G, [X-D|Ds]) :- D is C // G, '$fd_divide_terms'(Ts, G, Ds).

% One variable (its coefficient 1 or -1 after the division): its domain.
'$fd_post_terms'(Rel, [X-C], K, Ctx, _) :- !,
    V is K * C,
    '$fd_one_var'(Rel, C, X, V, Ctx).
% Two coreferences X and Y (X - Y a known offset D) make A*X - A*Y Rel K
% decided: X #= Y + 3, X #\= Y + 3 fails, and X #= Y + 3, X #< Y + 4
% holds without a propagator.
'$fd_post_terms'(Rel, Ts, K, _, _) :-
    '$fd_coreferent_sum'(Ts, V), !,
    '$fd_holds'(Rel, V, K).
% A sum that an equation posted before holds at a constant decides a
% constraint on the same sum (X #= 2*Y + 3, X #\= 2*Y + 3 fails; the
% equations are noted on their variables, library(clpfd/sums)). An
% equation is posted even so where it agrees: the constraints of two
% variables being unified are retired and posted again, and the equation
% noted may be one of them. An equation decides the disequations and
% inequations on its sum posted before it: it fails, or they are retired.
'$fd_post_terms'(Rel, Ts, K, _, _) :-
    Rel \== (=),
    '$fd_known_sum'(Ts, E), !,
    '$fd_holds'(Rel, E, K).
'$fd_post_terms'(=, Ts, K, Ctx, Shown) :- !,
    (   '$fd_known_sum'(Ts, E) -> E =:= K ; true ),
    '$fd_sum_items'(Ts, Items),
    '$fd_same_sums'(Items, Ts, Same),
    '$fd_settle_sums'(Same, K),
    '$fd_eliminate_items'(Items, Ts, K, Ctx),
    '$fd_post_sum'(=, Ts, K, Ctx, Shown),
    '$fd_term_vars'(Ts, Vs),
    '$fd_note_sum'(Vs, Ts, K).
% An inequation Sum(Ts) =< K over two to four variables beside one that
% holds the same sum at least E (posted over the negated terms) fails at
% once where K < E: X #< Y, Y #< X would move both minima a step a round
% up to the integer limit. (A longer sum is not looked for: comparing it
% with each constraint on its variable costs its length squared, at every
% posting, and the sums of unified variables are posted again often.)
'$fd_post_terms'(=<, Ts, K, Ctx, Shown) :- !,
    (   Ts = [_, _|T2], '$fd_at_most_two'(T2)
    ->  '$fd_sum_items'(Ts, Items),
        '$fd_same_sums'(Items, Ts, Same),
        '$fd_below_least'(Same, K)
    ;   true
    ),
    '$fd_post_sum'(=<, Ts, K, Ctx, Shown).
'$fd_post_terms'(Rel, Ts, K, Ctx, Shown) :-
    '$fd_post_sum'(Rel, Ts, K, Ctx, Shown).

'$fd_below_least'([], _).
'$fd_below_least'([Rel-E-_|Same], K) :-
    (   Rel == (>=) -> K >= E ; true ),
    '$fd_below_least'(Same, K).

% X - Y = K: X and Y unified for K = 0 (the constraints on both then
% merged, so that X #= Y, X #\= Y fails); else X = Y + K, a coreference,
% which holds an offset whose negation is small too (Y = X - K); for any
% other K the linear propagator (the indexical X = Y + K negates K as
% well).
'$fd_post_sum'(=, [X-1, Y-(-1)], K, Ctx, Shown) :- !, '$fd_difference'(X, Y, K, Ctx, Shown).
'$fd_post_sum'(=, [X-(-1), Y-1], K, Ctx, Shown) :- !, '$fd_difference'(Y, X, K, Ctx, Shown).
'$fd_post_sum'(Rel, Ts, K, _, _) :-
    '$fd_binary_definition'(Rel, Ts, K, G, Def, Tuple), !,
    '$fd_post_binary'(G, Def, Tuple, 1).
% The linear propagator takes a constant past the small integers as it is
% (the summands' fixed parts folded into it, X + Y + Z = 0 with Z = -2^60
% is X + Y = 2^60): only a bound it propagates past them is an overflow.
% The divisibility propagator works on a small constant only.
'$fd_post_sum'(Rel, Ts, K, _, Shown) :-
    '$fd_post_scalar'(Rel, Ts, K, 1, Shown),
    (   Rel == (=), Ts = [_, _|_], '$fd_has_factor'(Ts), '$fd_small'(K)
    ->  '$fd_post_gcd_aux'(Ts, K)
    ;   true
    ).

'$fd_difference'(X, Y, K, Ctx, Shown) :-
    (   K =:= 0
    ->  '$fd_arg_attribute'(X, 0, _),
        '$fd_arg_attribute'(Y, 0, _),
        X = Y
    ;   '$fd_offset'(K) -> '$fd_equal_plus'(X, Y, K, Ctx)
    ;   '$fd_post_scalar'(=, [X-1, Y-(-1)], K, 1, Shown)
    ).

% E: the value of Sum(Ts) that an equation noted on a variable of Ts says
% (on each of them: those of the variable with the fewest are read; none
% on the first, the common case, is seen at once).
'$fd_known_sum'(Ts, E) :-
    Ts = [X-_|Ts1], Ts1 \== [],
    '$fd_noted_sums'(X, Ns0),
    Ns0 \== [],
    '$fd_fewest_noted'(Ts1, Ns0, Ns),
    '$fd_noted_value'(Ns, Ts, E).

'$fd_fewest_noted'([], Ns, Ns).
'$fd_fewest_noted'([X-_|Ts], Ns0, Ns) :-
    '$fd_noted_sums'(X, Ns1),
    Ns1 \== [],
    (   '$fd_shorter'(Ns1, Ns0) -> '$fd_fewest_noted'(Ts, Ns1, Ns) ; '$fd_fewest_noted'(Ts, Ns0, Ns) ).

'$fd_shorter'([], [_|_]).
'$fd_shorter'([_|As], [_|Bs]) :- '$fd_shorter'(As, Bs).

'$fd_noted_value'([Ts0-K0|Ns], Ts, E) :-
    (   '$fd_sum_form'(Ts0, K0, =, Ts, =, E0) -> E = E0 ; '$fd_noted_value'(Ns, Ts, E) ).

% The live constraints on the variable of Ts that has the fewest
% suspensions.
'$fd_sum_items'(Ts, Items) :-
    '$fd_fewest_suspended'(Ts, V),
    (   var(V) -> domsolve:'$fd_live_constraints'(V, Items) ; Items = [] ).

'$fd_fewest_suspended'([X-_|Ts], V) :-
    Ts \== [],
    '$fd_suspension_count'(X, N0),
    '$fd_fewest_suspensions'(Ts, X, N0, V).

'$fd_suspension_count'(X, N) :-
    (   '$fd_attribute'(X, A) -> arg(5, A, M), get_mutable(N, M)
    ;   var(X) -> N = 0
    ;   N = 1152921504606846975
    ).

'$fd_fewest_suspensions'([], V, _, V).
'$fd_fewest_suspensions'([X-_|Ts], V0, N0, V) :-
    '$fd_suspension_count'(X, N),
    (   N < N0 -> '$fd_fewest_suspensions'(Ts, X, N, V) ; '$fd_fewest_suspensions'(Ts, V0, N0, V) ).

% Same: Rel-E-Item for each linear constraint among Items (posted, not
% reified) that says Sum(Ts) Rel E: =, \=, =< or >= (one posted over the
% negated terms).
'$fd_same_sums'([], _, []).
'$fd_same_sums'([I|Is], Ts, Same) :-
    (   '$fd_item_sum'(I, Ts, Rel, E) -> Same = [Rel-E-I|Same1] ; Same = Same1 ),
    '$fd_same_sums'(Is, Ts, Same1).

'$fd_item_sum'(I, Ts, Rel, E) :-
    '$fd_item_form'(I, Cs, Xs, Rel0, K0),
    '$fd_names_all'(Ts, Xs),
    '$fd_scalar_pairs'(Cs, Xs, Ps),
    '$fd_sum_form'(Ps, K0, Rel0, Ts, Rel, E).

'$fd_scalar_pairs'([], [], []).
'$fd_scalar_pairs'([C|Cs], [X|Xs], [X-C|Ps]) :- '$fd_scalar_pairs'(Cs, Xs, Ps).

% Sum(Ps) Rel0 K0, Ps a list of X-C whose X may have been bound or unified
% since, is Sum(Ts) Rel E: Rel is Rel0, or >= for =< over the negated
% terms.
'$fd_sum_form'(Ps0, K0, Rel0, Ts, Rel, E) :-
    '$fd_current_form'(Ps0, K0, Rel0, Ts1, K2),
    (   Ts1 == Ts -> Rel = Rel0, E = K2
    ;   '$fd_negate_terms'(Ts1, Ns), Ns == Ts,
        E is -K2,
        (   Rel0 == (=<) -> Rel = (>=) ; Rel = Rel0 )
    ).

% Sum(Ps0) Rel0 K0 as it reads now, Sum(Ts) Rel0 K: the fixed summands
% moved into the constant, the rest sorted and divided by their greatest
% common divisor; fails where a variable is met twice, or where the divisor
% does not divide the constant of an equation or disequation.
'$fd_current_form'(Ps0, K0, Rel0, Ts, K) :-
    '$fd_folded_terms'(Ps0, Ps, K0, K1),
    keysort(Ps, Ts0),
    '$fd_distinct_keys'(Ts0),
    '$fd_terms_gcd'(Ts0, G),
    (   G =:= 1 -> Ts = Ts0, K = K1
    ;   Rel0 == (=<) -> K is K1 div G, '$fd_divide_terms'(Ts0, G, Ts)
    ;   K1 mod G =:= 0, K is K1 // G, '$fd_divide_terms'(Ts0, G, Ts)
    ).

% Two variables unified: each equation Ns noted on either, read over the
% one variable, decides the constraints on its sum as when it is posted
% (X #= 2*Y + 3, X #\= 2*W + 3, W = Y fails): a disequation or inequation
% holds at its constant (it is retired) or the unification fails, and so
% does an equation of that sum at another constant.
'$fd_settle_noted'([]).
'$fd_settle_noted'([Ts0-K0|Ns]) :-
    (   Ts0 = [_, _|_],
        '$fd_current_form'(Ts0, K0, =, Ts, K),
        Ts = [_, _|_]
    ->  '$fd_sum_items'(Ts, Items),
        '$fd_same_sums'(Items, Ts, Same),
        '$fd_settle_other_sums'(Same, K)
    ;   true
    ),
    '$fd_settle_noted'(Ns).

'$fd_settle_other_sums'([], _).
'$fd_settle_other_sums'([Rel-E-I|Same], K) :-
    (   Rel == (=) -> E =:= K
    ;   ( Rel == (>=) -> K >= E ; '$fd_holds'(Rel, K, E) ),
        domsolve:'$fd_retire'(I)
    ),
    '$fd_settle_other_sums'(Same, K).

% Sum(Cs*Xs) Rel K: a linear propagator or indexical, posted, not reified.
'$fd_item_form'('$global'(_, scalar_product_reif(Cs, Xs, Rel, K, B), _, _, _, _), Cs, Xs, Rel, K) :-
    B == 1.
'$fd_item_form'(ix(_, B, G), Cs, [X, Y], Rel, K) :-
    B == 1,
    '$fd_binary_form'(G, X, Y, Cs, Rel, K).

'$fd_binary_form'('x=y+c'(X, Y, K), X, Y, [1, -1], =, K).
'$fd_binary_form'('x\\=y+c'(X, Y, K), X, Y, [1, -1], \=, K).
'$fd_binary_form'('abs(x-y)\\=c'(X, Y, K), X, Y, [1, -1], 'abs\\=', K).
'$fd_binary_form'('x=<y+c'(X, Y, K), X, Y, [1, -1], =<, K).
'$fd_binary_form'('x+y=c'(X, Y, K), X, Y, [1, 1], =, K).
'$fd_binary_form'('x+y\\=c'(X, Y, K), X, Y, [1, 1], \=, K).
'$fd_binary_form'('x+y=<c'(X, Y, K), X, Y, [1, 1], =<, K).
'$fd_binary_form'('x+y>=c'(X, Y, C), X, Y, [-1, -1], =<, K) :- K is -C.

% Every variable of Ts is among Xs.
'$fd_names_all'([], _).
'$fd_names_all'([X-_|Ts], Xs) :- '$fd_memq'(X, Xs), '$fd_names_all'(Ts, Xs).

% The variable summands of Sum(Ps0) = K0, the fixed ones moved into the
% constant.
'$fd_folded_terms'([], [], K, K).
'$fd_folded_terms'([X-C|Ps0], Ps, K0, K) :-
    (   var(X) -> Ps = [X-C|Ps1], K1 = K0 ; Ps = Ps1, K1 is K0 - C * X ),
    '$fd_folded_terms'(Ps0, Ps1, K1, K).

'$fd_term_vars'([], []).
'$fd_term_vars'([X-_|Ts], [X|Xs]) :- '$fd_term_vars'(Ts, Xs).

'$fd_distinct_keys'([]).
'$fd_distinct_keys'([X-_|Ts]) :-
    (   Ts = [Y-_|_] -> X \== Y, '$fd_distinct_keys'(Ts) ; true ).

% An equation Sum = K posted beside Same: each disequation or inequation
% on the sum holds at K (it is retired) or the equation fails.
'$fd_settle_sums'([], _).
'$fd_settle_sums'([Rel-E-I|Same], K) :-
    (   Rel == (>=) -> K >= E ; '$fd_holds'(Rel, K, E) ),
    domsolve:'$fd_retire'(I),
    '$fd_settle_sums'(Same, K).

'$fd_offset'(K) :- K > -1152921504606846976, K =< 1152921504606846975.

'$fd_has_factor'([_-C|Ts]) :- ( abs(C) > 1 -> true ; '$fd_has_factor'(Ts) ).

% C*X Rel K with C = 1 or -1, V = K*C. A V past the small integers that
% X would have to reach (X = V, or X beyond V) leaves X no value: a failure
% where X is bounded on that side, else an overflow (as a propagated bound
% past them is: X in 0..5, X #> 2^60 - 1 fails as X #> Y, Y = 2^60 - 1 does).
'$fd_one_var'(=, _, X, V, Ctx) :-
    (   '$fd_small'(V) -> '$fd_tell_interval'(X, V, V) ; '$fd_beyond_end'(X, V, Ctx) ).
'$fd_one_var'(\=, _, X, V, Ctx) :-
    (   \+ '$fd_small'(V) -> true
    ;   ( V =:= -1152921504606846976 ; V =:= 1152921504606846975 )
    ->  % The value at an end of the small integers goes as a propagator
        % would take it out (what is left beyond it holds no small integer).
        '$fd_binary_indexical'(\=, [X-1], V, Ctx, Ctx)
    ;   '$fd_dom_complement'([[V|V]], S), '$fd_tell_set'(X, S)
    ).
'$fd_one_var'(=<, C, X, V, Ctx) :-
    (   '$fd_small'(V)
    ->  (   C > 0 -> '$fd_tell_interval'(X, inf, V) ; '$fd_tell_interval'(X, V, sup) )
    ;   (   C > 0 -> V > 0 ; V < 0 ) -> true
    ;   '$fd_beyond_end'(X, V, Ctx)
    ).

% X must reach V, past the small integers: X fails where its domain ends
% on V's side, else it is an overflow.
'$fd_beyond_end'(X, V, Ctx) :-
    '$fd_bounds'(X, Min, Max),
    (   V > 0 -> \+ integer(Max) ; \+ integer(Min) ),
    '$fd_past_small'(V, Ctx).

% X = Y + K over two variables. The differences between a coreference of
% X and one of Y are posted again once the two are coreferences of each
% other, and so see the offset (X #\= Y + 3, X #= Y + 3 fails), as they are
% when the two are unified.
'$fd_equal_plus'(X, Y, K, Ctx) :-
    (   '$fd_small'(K) -> true ; '$fd_past_small'(K, Ctx) ),
    '$fd_within_offset'(Y, K, X, Ctx),
    NK is -K,
    '$fd_within_offset'(X, NK, Y, Ctx),
    '$fd_arg_attribute'(X, 0, AX),
    '$fd_arg_attribute'(Y, 0, AY),
    (   '$fd_joined_keys_fit'(AX, AY, K)
    ->  domsolve:'$fd_coreference_differences'(X, Y, Items),
        '$fd_post_equality'('x=y+c'(X, Y, K), AX-AY, 1),
        (   Items == [] -> true ; domsolve:'$fd_merge_constraints'(Items) )
    ;   '$fd_post_scalar'(=, [X-1, Y-(-1)], K, 1, Ctx)
    ).

% The keys of a coreference list are offsets from a common base, small
% integers: joining X's list and Y's (the shorter moved into the longer,
% X's at equal lengths, its keys shifted by the keys' difference less K)
% must leave every key small. Two lists whose members lie far apart may
% not (W + 2^59 and W - 2^59 made coreferences of W, W's key moved to
% 2^59 by the first join, puts the second at 2^60); the linear propagator
% holds such an equation instead.
'$fd_joined_keys_fit'(AX, AY, _) :-
    arg(6, AX, MX), arg(6, AY, MY),
    compound(MX), get_mutable(L, MX), compound(MY), get_mutable(L1, MY), L == L1, nonvar(L), !.
'$fd_joined_keys_fit'(AX, AY, K) :-
    '$fd_coref_span'(AX, KX, NX, LoX, HiX),
    '$fd_coref_span'(AY, KY, NY, LoY, HiY),
    D is KY - KX - K,
    (   NX =< NY -> Lo is LoX + D, Hi is HiX + D ; Lo is LoY - D, Hi is HiY - D ),
    '$fd_small'(Lo), '$fd_small'(Hi).

% The key of an attribute in its coreference list, the list's length and
% its least and greatest key (an attribute without a list stands alone, at
% key 0).
'$fd_coref_span'(A, Key, N, Lo, Hi) :-
    arg(6, A, M),
    (   compound(M), get_mutable(L, M), nonvar(L)
    ->  '$fd_coref_key'(L, A, Key),
        '$fd_keys_span'(L, 0, N, inf, sup, Lo, Hi)
    ;   Key = 0, N = 1, Lo = 0, Hi = 0
    ).

% The number of entries of an open coreference list and its least and
% greatest key.
'$fd_keys_span'(L, N0, N, Lo0, Hi0, Lo, Hi) :-
    (   var(L) -> N = N0, Lo = Lo0, Hi = Hi0
    ;   L = [Key-_|L1],
        N1 is N0 + 1,
        ( Lo0 == inf -> Lo1 = Key ; Lo1 is min(Lo0, Key) ),
        ( Hi0 == sup -> Hi1 = Key ; Hi1 is max(Hi0, Key) ),
        '$fd_keys_span'(L1, N1, N, Lo1, Hi1, Lo, Hi)
    ).

% X = Y + K within the small integers: where a bound of Y moved by K passes
% their end and X is bounded on that side, Y is first kept short of it (Y in
% 0..1, X in 0..2^60-1, X #= Y + (2^60 - 1) gives Y = 0: the other values
% of Y have no partner in any integers); where X has no bound there, the
% answers with those values need X past the end: an overflow (X and Y
% share their values, so X cannot keep an open end of its own), or under
% the flag overflow at fail the same cut, as those answers fail. Where
% every value of Y moved by K passes it, X has no value: a failure where X
% is bounded on that side, else an overflow.
'$fd_within_offset'(Y, K, X, Ctx) :-
    '$fd_bounds'(Y, Min, Max),
    (   integer(Max), Max + K > 1152921504606846975
    ->  '$fd_bounds'(X, _, XMax),
        (   integer(Min), Min + K > 1152921504606846975
        ->  V is Min + K,
            \+ integer(XMax), '$fd_past_small'(V, Ctx)
        ;   ( integer(XMax) ; '$fd_overflow_cuts' )
        ->  H is 1152921504606846975 - K, '$fd_tell_interval'(Y, inf, H)
        ;   V is Max + K, '$fd_past_small'(V, Ctx)
        )
    ;   true
    ),
    '$fd_bounds'(Y, Min1, _),
    (   integer(Min1), Min1 + K < -1152921504606846976
    ->  '$fd_bounds'(X, XMin, _),
        (   integer(Max), Max + K < -1152921504606846976
        ->  V1 is Max + K,
            \+ integer(XMin), '$fd_past_small'(V1, Ctx)
        ;   ( integer(XMin) ; '$fd_overflow_cuts' )
        ->  L is -1152921504606846976 - K, '$fd_tell_interval'(Y, L, sup)
        ;   V1 is Min1 + K, '$fd_past_small'(V1, Ctx)
        )
    ;   true
    ).

% The flag overflow is at fail: a value past the small integers fails its
% branch, so cutting it keeps every answer.
'$fd_overflow_cuts' :-
    '$fd_overflow'(Flag, Flag, _),
    Flag == fail.

% Sum(Ts) is A*X - A*Y with X and Y coreferences of each other: its value
% V, whatever their domains.
'$fd_coreferent_sum'([X-A, Y-B], V) :-
    B =:= -A,
    '$fd_coreferent'(X, Y, D),
    V is A * D.

% X and Y are coreferences of each other: X - Y is D. The coreference list
% is open (its tail a variable): one of a single entry is [_|_] with a
% variable tail, which is not to be bound here. Every attribute on a list
% holds that very list, so Y's is X's when they are (== tells at the first
% entry, where a walk of X's list for Y's attribute would go to its end).
'$fd_coreferent'(X, Y, D) :-
    '$fd_attribute'(X, AX),
    arg(6, AX, CM), get_mutable(Corefs, CM),
    nonvar(Corefs), Corefs = [_|More], nonvar(More),
    '$fd_attribute'(Y, AY),
    arg(6, AY, CMY), get_mutable(CorefsY, CMY),
    CorefsY == Corefs,
    '$fd_coref_key'(Corefs, AY, KY),
    '$fd_coref_key'(Corefs, AX, KX),
    D is KY - KX.

% ---------------------------------------------------------------------------
% The plug-in's linear propagator: B <=> Sum(Ts) Rel K. Its state holds the
% terms t(C, X, Attribute), the relation code and the mode (which variant
% runs), K, B with its attribute, and the depth of its undo stack. The mode
% says what the variant may take for granted: the count of terms when it is
% 1 to 3; 64-bit arithmetic when every bound is finite and no sum can pass
% 2^62; 0/1 variables; coefficients 1 and -1. Bounds only ever narrow, so
% what holds when it is posted holds for good.

'$fd_post_scalar'(Rel, Ts, K, B, Shown) :-
    '$fd_rel_code'(Rel, R),
    '$fd_linear_terms'(Ts, K, Terms, Cs, Xs, Mode),
    P is R \/ (Mode << 3),
    '$fd_arg_attribute'(B, 0, AB),
    '$fd_post_global'(scalar_product_reif(Cs, Xs, Rel, K, B), '$fd_linear'(Terms, P, K, B-AB, 0, _, 0),
                      0, Shown, [], _).

'$fd_rel_code'(=<, 2).
'$fd_rel_code'(=, 3).
'$fd_rel_code'(\=, 4).

'$fd_scalar_terms'([], [], [], []).
'$fd_scalar_terms'([X-C|Ts], [t(C, X, A)|Terms], [C|Cs], [X|Xs]) :-
    '$fd_arg_attribute'(X, 0, A),
    '$fd_scalar_terms'(Ts, Terms, Cs, Xs).

'$fd_unit_terms'([]).
'$fd_unit_terms'([_-C|Ts]) :- ( C =:= 1 -> true ; C =:= -1 ), '$fd_unit_terms'(Ts).

% The bounds of a variable or integer (inf and sup for none).
'$fd_bounds'(X, Min, Max) :-
    '$fd_domain'(X, D),
    (   integer(D) -> Min = D, Max = D ; D = dom(_, Min, Max, _) ).

% The divisibility propagator beside an equation: every variable takes only
% values that leave the rest of the sum a multiple of the other
% coefficients' greatest common divisor.
'$fd_post_gcd_aux'(Ts, K) :-
    '$fd_scalar_terms'(Ts, Terms, Cs, Xs),
    '$fd_post_global'(gcd_aux(Cs, Xs, K), '$fd_gcd_aux'(Terms, K, 0, 0, _, 0), 0, true, [], _).

% A propagator that the plug-in has no C function for and that the Prolog
% level would run: none is posted yet.
'$fd_prolog_propagator'(Goal, _, _, _) :-
    functor(Goal, N, A),
    prolog:'$error'(existence_error(propagator, N/A), clpfd:Goal, 0).
