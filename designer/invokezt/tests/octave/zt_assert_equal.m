## -*- texinfo -*-
## @deftypefn {} {} zt_assert_equal (@var{observed}, @var{expected})
## Like assert (@var{observed}, @var{expected}), but into cell arrays too: every element must have
## the expected class, size and value (assert with cells compares with a tolerance, which lets an
## int32 pass for a double).
## @end deftypefn
function zt_assert_equal (observed, expected, where = "value")
  if (iscell (expected))
    if (! iscell (observed) || ! isequal (size (observed), size (expected)))
      error ("%s: a cell array of size %s expected", where, mat2str (size (expected)));
    endif
    for k = 1:numel (expected)
      zt_assert_equal (observed{k}, expected{k}, sprintf ("%s{%d}", where, k));
    endfor
  else
    try
      assert (observed, expected);
    catch err
      error ("%s: %s", where, err.message);
    end_try_catch
  endif
endfunction
