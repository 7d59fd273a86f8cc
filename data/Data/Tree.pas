{ Tree.pas - a binary search tree of words with their counts.
  Counting words is the first half of building a Huffman code. }
unit Tree;

interface

type
  PNode = ^TNode;
  TNode = record
    Word: string;
    Count: Integer;
    Left, Right: PNode;
  end;

procedure AddWord(var Root: PNode; const W: string);
function CountOf(Root: PNode; const W: string): Integer;
procedure FreeTree(var Root: PNode);

implementation

procedure AddWord(var Root: PNode; const W: string);
begin
  if Root = nil then
  begin
    New(Root);
    Root^.Word := W;
    Root^.Count := 1;
    Root^.Left := nil;
    Root^.Right := nil;
  end
  else if W < Root^.Word then
    AddWord(Root^.Left, W)
  else if W > Root^.Word then
    AddWord(Root^.Right, W)
  else
    Inc(Root^.Count);
end;

function CountOf(Root: PNode; const W: string): Integer;
begin
  while (Root <> nil) and (Root^.Word <> W) do
    if W < Root^.Word then Root := Root^.Left else Root := Root^.Right;
  if Root = nil then Result := 0 else Result := Root^.Count;
end;

procedure FreeTree(var Root: PNode);
begin
  if Root = nil then Exit;
  FreeTree(Root^.Left);
  FreeTree(Root^.Right);
  Dispose(Root);
  Root := nil;
end;

end.
