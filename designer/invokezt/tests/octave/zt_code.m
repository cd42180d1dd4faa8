## -*- texinfo -*-
## @deftypefn {} {@var{hr} =} zt_code (@var{k})
## The program's result code 0x80049C40 + @var{k} as InvokeZT returns it (a negative double).
## @end deftypefn
function hr = zt_code (k)
  hr = double (typecast (uint32 (0x80049C40 + k), "int32"));
endfunction
