{ Crc.pas - the table-driven CRC-32 (reflected polynomial $EDB88320). }
unit Crc;

interface

function Crc32(const Buf; Len: Integer; Crc: Cardinal = $FFFFFFFF): Cardinal;

implementation

var
  Table: array[0..255] of Cardinal;

procedure MakeTable;
var
  N, K: Integer;
  C: Cardinal;
begin
  for N := 0 to 255 do
  begin
    C := N;
    for K := 0 to 7 do
      if Odd(C) then C := $EDB88320 xor (C shr 1) else C := C shr 1;
    Table[N] := C;
  end;
end;

function Crc32(const Buf; Len: Integer; Crc: Cardinal): Cardinal;
var
  P: PByte;
  I: Integer;
begin
  P := @Buf;
  for I := 0 to Len - 1 do
  begin
    Crc := Table[(Crc xor P^) and $FF] xor (Crc shr 8);
    Inc(P);
  end;
  Result := Crc;
end;

initialization
  MakeTable;
end.
