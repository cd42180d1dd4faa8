## Tests of InvokeZT with the program Zenthra: module variables in design mode and presets
## (commands 35 to 50), with good arguments and bad ones, on the sample system.

%!shared E_FAIL
%! E_FAIL = -2147467259;
%! assert (InvokeZT (2, fullfile (getenv ("ZT_SYSTEMS"), "SampleSystem.zts")), 0);

## Arguments of the wrong kind or count never reach the program.
%!error <Error in passing the argument> InvokeZT (35, "MasterL", [0; 1], 1)
%!error <Error in passing the argument> InvokeZT (36, "MasterL", ["top.gain"; "top.mute"])
%!error <Error in passing the argument> InvokeZT (37, "MasterL", "top.gain", [1 1])
%!error <Error in passing the argument> InvokeZT (41, "MasterL", "top.gain", 1i, 1)
%!error <Error in passing the argument> InvokeZT (41, "MasterL", "top.gain", true, 1)
%!error <Error in passing the argument> InvokeZT (44, "MixL", "top.gains", 0, 2, int32([1 2]), 1)
%!error <Error in passing the argument> InvokeZT (44, "MixL", "top.gains", 0, 2, single([1 2]), 1)
%!error <Error in passing the argument> InvokeZT (40, "MixL", "top.gains", 0, [3; 1], 1, 0)
%!error <Error in passing the argument> InvokeZT (45, 0, 5, 1, 0, "Loud")
%!error <Error in passing the argument> InvokeZT (48, [0 0])
%!error <Wrong number of arguments passed to this function> InvokeZT (43, "MixL", "top.gains", 0.5, 1)
%!error <Wrong number of arguments passed to this function> InvokeZT (50, 0, "Loud", 1)

## Variable descriptions, values and ranges.
%!test
%! [hr, name, type, lo, hi] = InvokeZT (35, "MasterL", 0, 1);
%! zt_assert_equal ({hr, name, type, lo, hi}, {0, "gain", int32(1), 0, 4});
%! assert (InvokeZT (35, "MasterL", 99, 1), zt_code (7));
%! [hr, type, lo, hi] = InvokeZT (36, "MasterL", "top.mute");
%! zt_assert_equal ({hr, type, lo, hi}, {0, int32(0), 0, 1});
%! assert (InvokeZT (36, "MasterL", "top.none"), zt_code (7));
%! assert (InvokeZT (41, "MasterL", "top.gain", 9.5, 1), 0);
%! [hr, v] = InvokeZT (37, "MasterL", "top.gain", 1);
%! zt_assert_equal ({hr, v}, {0, 4});   # clamped to the range
%! assert (InvokeZT (41, "MasterL", "top.gain", NaN, 1), zt_code (20));
%! assert (InvokeZT (41, "MasterL", "top.gain", 1, 0), zt_code (9));   # no target in design mode
%! assert (InvokeZT (37, "MasterL", "top.none", 1), E_FAIL);
%! assert (InvokeZT (42, "MasterL", "top.gain", 0, 2), 0);
%! [hr, type, lo, hi] = InvokeZT (36, "MasterL", "top.gain");
%! zt_assert_equal ({hr, type, lo, hi}, {0, int32(1), 0, 2});
%! [~, v] = InvokeZT (37, "MasterL", "top.gain", 1);
%! assert (v, 2);
%! assert (InvokeZT (42, "MasterL", "top.gain", 2, 2), E_FAIL);

## Arrays: size, elements, runs; values given as a matrix are taken in storage order.
%!test
%! assert (InvokeZT (52, 0, "MixL", 0, 4, 0, -1, 0, 0), 0);   # four inputs: four gains
%! [hr, n] = InvokeZT (38, "MixL", "top.gains");
%! zt_assert_equal ({hr, n}, {0, int32(4)});
%! assert (InvokeZT (38, "MixL", "top.none"), zt_code (7));
%! assert (InvokeZT (43, "MixL", "top.gains", 0.25, 1, 1), 0);
%! [hr, v] = InvokeZT (39, "MixL", "top.gains", 1, 1);
%! zt_assert_equal ({hr, v}, {0, 0.25});
%! assert (InvokeZT (39, "MixL", "top.gains", 4, 1), zt_code (7));
%! assert (InvokeZT (43, "Nope", "top.gains", 0.25, 1, 1), zt_code (5));
%! assert (InvokeZT (44, "MixL", "top.gains", 0, 4, [0.5 0.625 0.75], 1), zt_code (20));   # 3 values for 4
%! assert (InvokeZT (44, "MixL", "top.gains", 0, 4, [0.5 0.625; 0.75 0.875], 1), 0);
%! [hr, v] = InvokeZT (40, "MixL", "top.gains", 0, 4, 1, 0);
%! zt_assert_equal ({hr, v}, {0, [0.5 0.75 0.625 0.875]});
%! [hr, v] = InvokeZT (40, "MixL", "top.gains", 3, 2, 1, 0);
%! zt_assert_equal ({hr, v}, {E_FAIL, 0});

## Presets: created, listed, their flags, applied, deleted.
%!test
%! assert (InvokeZT (45, 0, "MasterL\tMasterR\t", 1, 0, "Loud"), 0);
%! assert (InvokeZT (45, 0, "MasterL", 0, 0, "1x"), zt_code (20));
%! [hr, list] = InvokeZT (48, 0);
%! zt_assert_equal ({hr, list}, {0, "Loud\t"});
%! [hr, isDefault, inBuild] = InvokeZT (49, 0, "Loud");
%! zt_assert_equal ({hr, isDefault, inBuild}, {0, int32(1), int32(0)});
%! assert (InvokeZT (50, 0, "Loud", 0, 257), 0);   # 257 is 1 in the flag's 8 bits
%! [hr, isDefault, inBuild] = InvokeZT (49, 0, "Loud");
%! zt_assert_equal ({hr, isDefault, inBuild}, {0, int32(0), int32(1)});
%! assert (InvokeZT (46, 0, "Loud"), 0);
%! assert (InvokeZT (45, 0, "MasterL", 0, 0, "Gone"), 0);
%! assert (InvokeZT (47, 0, "Gone"), 0);
%! [~, list] = InvokeZT (48, 0);
%! assert (list, "Loud\t");
