% Constraints that stand on indexical definitions, run in a saved state
% restored by another process (restored.sh): the library's own (the small
% linear cases, their reification) and this file's, each kind of them;
% and code calling closures through call/N.

case(library_binary, [DX, DY], ( [X, Y] ins 0..9, X #=< Y - 3, X + Y #\= 9, Y #< 5, fd_dom(X, DX), fd_dom(Y, DY) ),
     [[0..1, 3..4]]).
case(library_unary, D, ( X in 0..9, X #\= 4, X #>= 2, X #=< 6, fd_dom(X, D) ), [2..3\/5..6]).
case(library_reified, [B1, B2, B3], ( [X, Y] ins 0..5, B1 #<==> (X #= Y + 6), B2 #<==> (X #=< 5), B3 #<==> (X #= 2),
     X = 2 ), [[0, 1, 1]]).
case(library_reified_tells, D, ( [X, Y] ins 0..5, B #<==> (X #< Y), B = 0, Y = 3, fd_dom(X, D) ), [3..5]).
% See the directive at the end of the file.
case(library_stale_record, [DX, DY], ( [X, Y] ins 0..9, X #=< Y - 3, fd_dom(X, DX), fd_dom(Y, DY) ), [[0..6, 3..9]]).
case(own_post, D, ( X in 0..9, Y in 3..5, below(X, Y), fd_dom(X, D) ), [0..5]).
case(own_reified, [B1, B2], ( X in 0..3, Y in 5..7, B1 #<==> below(X, Y), B2 #<==> below(Y, X) ), [[1, 0]]).
case(own_negated, D, ( X in 0..9, Y in 3..5, B #<==> below(X, Y), B = 0, fd_dom(X, D) ), [4..9]).
case(own_check, [X, Y], ( [X, Y] ins 0..2, parity(X, Y), label([X, Y]) ), [[0, 0], [0, 2], [1, 1], [2, 0], [2, 2]]).
case(own_replaced, D, ( X in 0..9, twice(X, Y), Y in 2..3, fd_dom(X, D) ), [4..6]).

below(X, Y) +: X in inf..max(Y), Y in min(X)..sup.
below(X, Y) -: X in (min(Y)+1)..sup, Y in inf..(max(X)-1).
below(X, Y) +? X in inf..min(Y).
below(X, Y) -? X in (max(Y)+1)..sup.

parity(X, Y) +? X in {Y + 0} \/ {Y + 2} \/ {Y - 2}.
parity(X, Y) -? X in {Y + 1} \/ {Y - 1}.

% Defined twice: the second definition is the one in force, before the
% state is saved and after it is restored.
twice(X, Y) +: X in 0..0, Y in 0..0.
twice(X, Y) +: X in (2 * min(Y))..(2 * max(Y)), Y in (min(X) /> 2)..(max(X) /< 2).

% Code that calls closures: the saving process made call/N for it, the
% restoring one has not (yet).
case(closure_call_2, X, closure(2, X), [3]).
case(closure_call_3, X, closure(3, X), [3]).
case(closure_call_4, X, closure(4, X), [1, 2, 3]).

closure(2, X) :- call(succ(2), X).
closure(3, X) :- G = plus(1), call(G, 2, X).
closure(4, X) :- G = between, call(G, 1, 3, X).

% A library definition whose record was not made of the library's source
% (here: the source and records of x+y>=c under the name of x=<y+c, in its
% place among the records) is compiled again at the restore, not installed
% from that record.
:- findall(f(M, NA, K, H, B, R), clpfd:'$fd_ix_source'(M, NA, K, H, B, R), Fs),
   clpfd:'$fd_ix_source'(clpfd, 'x+y>=c'/3, +:, 'x+y>=c'(X, Y, C), Body, Records),
   retractall(clpfd:'$fd_ix_source'(_, _, _, _, _, _)),
   forall(member(f(M, NA, K, H, B, R), Fs),
          (   NA-K == ('x=<y+c'/3)-(+:)
          ->  assertz(clpfd:'$fd_ix_source'(M, NA, K, 'x=<y+c'(X, Y, C), Body, Records))
          ;   assertz(clpfd:'$fd_ix_source'(M, NA, K, H, B, R))
          )).
