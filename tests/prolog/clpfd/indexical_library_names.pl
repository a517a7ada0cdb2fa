% Constraints defined by the user under the names the library gives its
% own indexicals: the user's definition is the constraint, never read as
% the library's. A bound that climbs by one a round up to 100000 and stops
% there must not be moved on as the library's X =< Y + C would be.

'x=<y+c'(A, B, C) +: A in (min(B) + 1 - min(B) /< 100000 + C)..sup, B in min(A)..sup.
'x+y=c'(A, B, C) +: A in (min(B) + C)..sup, B in inf..(max(A) - C).
'x+y=c'(A, B, C) -: A in inf..(max(B) + C - 1), B in (min(A) - C + 1)..sup.
'x+y=c'(A, B, C) +? A in (max(B) + C)..sup.
'x+y=c'(A, B, C) -? A in inf..(min(B) + C - 1).
'max(x,y)=z'(A, B, C) +: C in (min(A) + min(B))..(max(A) + max(B)).
'x=y+c'(A, B, C) +: A in dom(B) + (C + 1), B in dom(A) - (C + 1).

case(climb_stops, D, ( A #>= 0, B #>= 0, 'x=<y+c'(A, B, 0), fd_dom(A, D) ), [100000..sup]).
case(climb_stops_ground, A-B, ( member(A-B, [99999-99999, 100000-100000, 100000-100001]), 'x=<y+c'(A, B, 0) ),
     [100000-100000]).
case(climb_stops_labeled, A-B, ( 'x=<y+c'(A, B, 0), A #>= 0, B #>= 0, [A, B] ins 0..100001, label([A, B]) ),
     [100000-100000, 100001-100001]).

% Posted, reified and negated, labeled against the ground call.
case(as_ground, N-Same, ( member(N-T-G, [
         posted-[X, Y]-'x+y=c'(X, Y, 2),
         reified-[X, Y, B]-(B #<==> 'x+y=c'(X, Y, 2)),
         negated-[X, Y]-(#\ 'x+y=c'(X, Y, 2)),
         sum-[X, Y, Z]-'max(x,y)=z'(X, Y, Z)]),
     copy_term(T-G, T1-G1),
     findall(T, ( call(G), T ins -2..3, label(T) ), L),
     findall(T1, ( maplist(between(-2, 3), T1), ground_call(G1) ), L0),
     ( L == L0 -> Same = true ; Same = L-L0 ) ),
     [posted-true, reified-true, negated-true, sum-true]).

% X = Y after posting (and, under backtracking, left apart in the other
% branch), labeled against the ground call: the user's constraint is not
% taken for the library's difference or sum of the same name.
case(aliased, N-Same, ( member(N-G-X-Y-Z, [
         difference-'x=y+c'(X, Y, 0)-X-Y-_,
         difference_offset-'x=y+c'(X, Y, 1)-X-Y-_,
         sum-'x+y=c'(X, Y, 2)-X-Y-_,
         extremum-'max(x,y)=z'(X, Y, Z)-X-Z-Y]),
     copy_term(G-X-Y-Z, G1-X1-Y1-Z1),
     findall(X-Z-B, ( [X, Y, Z] ins 0..5, call(G), ( X = Y, B = 1 ; B = 0 ), label([X, Y, Z]) ), L0),
     msort(L0, L),
     findall(X1-Z1-B1, ( member(B1, [1, 0]), maplist(between(0, 5), [X1, Y1, Z1]),
                         ( B1 =:= 1 -> X1 =:= Y1 ; true ), call(G1) ), L10),
     msort(L10, L1),
     ( L == L1 -> Same = true ; Same = L-L1 ) ),
     [difference-true, difference_offset-true, sum-true, extremum-true]).

% The residual goals show the user's goal as posted.
case(residual, Gs, ( X in 0..5, Y in 0..5, 'x+y=c'(X, Y, 2), copy_term([X, Y], [X1, Y1], Gs0),
                     X1 = x, Y1 = y, Gs = Gs0 ),
     [[x in 2..5, 'x+y=c'(x, y, 2), y in 0..3]]).

ground_call(B #<==> G) :- !, ( B =:= 1 -> call(G) ; B =:= 0 -> \+ call(G) ).
ground_call(#\ G) :- !, \+ call(G).
ground_call(G) :- call(G).
