{ Sorting.pas - insertion sort and quick sort of an integer array.
  A small sample source for the compression demonstration. }
unit Sorting;

interface

type
  TIntArray = array of Integer;

procedure InsertionSort(var A: TIntArray);
procedure QuickSort(var A: TIntArray; Lo, Hi: Integer);
function IsSorted(const A: TIntArray): Boolean;

implementation

procedure InsertionSort(var A: TIntArray);
var
  I, J, Key: Integer;
begin
  for I := 1 to High(A) do
  begin
    Key := A[I];
    J := I - 1;
    while (J >= 0) and (A[J] > Key) do
    begin
      A[J + 1] := A[J];
      Dec(J);
    end;
    A[J + 1] := Key;
  end;
end;

procedure QuickSort(var A: TIntArray; Lo, Hi: Integer);
var
  I, J, Pivot, T: Integer;
begin
  I := Lo;
  J := Hi;
  Pivot := A[(Lo + Hi) div 2];
  repeat
    while A[I] < Pivot do Inc(I);
    while A[J] > Pivot do Dec(J);
    if I <= J then
    begin
      T := A[I];
      A[I] := A[J];
      A[J] := T;
      Inc(I);
      Dec(J);
    end;
  until I > J;
  if Lo < J then QuickSort(A, Lo, J);
  if I < Hi then QuickSort(A, I, Hi);
end;

function IsSorted(const A: TIntArray): Boolean;
var
  I: Integer;
begin
  Result := True;
  for I := 1 to High(A) do
    if A[I - 1] > A[I] then
    begin
      Result := False;
      Exit;
    end;
end;

end.
