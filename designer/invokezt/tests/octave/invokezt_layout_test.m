## Tests of InvokeZT with the program Zenthra: environment values, layouts, modules and wiring
## (commands 12 to 34, 52 and 53), with good arguments and bad ones, on the sample system.

%!shared E_FAIL
%! E_FAIL = -2147467259;

## Arguments of the wrong kind or count never reach the program.
%!error <Error in passing the argument> InvokeZT (12, [1 2])
%!error <Error in passing the argument> InvokeZT (13, 2, "64")
%!error <Error in passing the argument> InvokeZT (24, [])
%!error <Error in passing the argument> InvokeZT (25, ["MixL"; "MixR"])
%!error <Error in passing the argument> InvokeZT (26, "MixL", [0; 1])
%!error <Error in passing the argument> InvokeZT (28, "MasterL", "3")
%!error <Error in passing the argument> InvokeZT (29, 0, "", 1, 1)
%!error <Error in passing the argument> InvokeZT (31, 0, 7, 0, "Gain1", 0)
%!error <Error in passing the argument> InvokeZT (34, 0, ["a"; "b"])
%!error <Wrong number of arguments passed to this function> InvokeZT (33, 0, "AnalogTrimL")
%!error <Wrong number of arguments passed to this function> InvokeZT (52, 0, "MixL", 0, 3, 0, -1, 0)
%!error <function called with too many outputs> [a, b, c, d] = InvokeZT (34, 0, "MixL")

## No system open: refused, every output asked for set.
%!test
%! assert (InvokeZT (20, 0), zt_code (16));
%! [hr, name, index] = InvokeZT (19);
%! zt_assert_equal ({hr, name, index}, {zt_code(16), "", int32(0)});
%! [hr, names] = InvokeZT (22);
%! zt_assert_equal ({hr, names}, {zt_code(16), ""});
%! assert (InvokeZT (14, 1), zt_code (16));

## The sample system's layout and environment.
%!test
%! assert (InvokeZT (2, fullfile (getenv ("ZT_SYSTEMS"), "SampleSystem.zts")), 0);
%! [hr, n] = InvokeZT (16);
%! zt_assert_equal ({hr, n}, {0, int32(1)});
%! [hr, name, index] = InvokeZT (19);
%! zt_assert_equal ({hr, name, index}, {0, "SampleSystem", int32(0)});
%! assert (InvokeZT (20, 0), 0);
%! assert (InvokeZT (20, 1), zt_code (20));
%! [hr, name, rates] = InvokeZT (17, 0);
%! zt_assert_equal ({hr, name, rates}, {0, "SampleSystem", [48000 44100 96000]});
%! [hr, nin, ins, nout, outs] = InvokeZT (18, 0);
%! zt_assert_equal ({hr, nin, ins, nout, outs}, {0, int32(4), "Analog In L\tAnalog In R\tSPDIF In L\tSPDIF In R\t", int32(2), "Analog Out L\tAnalog Out R\t"});
%! assert (InvokeZT (18, 1), E_FAIL);
%! [hr, ticks] = InvokeZT (15);
%! zt_assert_equal ({hr, ticks}, {0, [32 64 128]});
%! [hr, classes] = InvokeZT (22);
%! assert (hr, 0);
%! assert (ischar (classes) && rows (classes) >= 5);
%! assert (all (ismember ({"Gain", "Mixer", "Delay", "MeterSource", "Biquad"}, cellstr (classes))));
%! [hr, tick] = InvokeZT (12, 2);
%! zt_assert_equal ({hr, tick}, {0, 32});
%! [hr, v] = InvokeZT (12, 13);
%! zt_assert_equal ({hr, v}, {zt_code(20), 0});
%! assert (InvokeZT (13, 2, 64), 0);
%! [~, tick] = InvokeZT (12, 2.9);
%! assert (tick, 64);
%! assert (InvokeZT (13, 2, 5), zt_code (20));
%! assert (InvokeZT (21, 0), 0);

## Modules: read, added, removed, renamed, their pins and status.
%!test
%! [hr, n] = InvokeZT (23);
%! zt_assert_equal ({hr, n}, {0, int32(10)});
%! r = cell (1, 10);
%! [r{:}] = InvokeZT (24, 4);
%! zt_assert_equal (r, {0, "MixL", "Mixer", "Mixer", int32(1), "1.0", int32(3), int32(3), int32(1), int32(1)});
%! [r{:}] = InvokeZT (24, 10);
%! zt_assert_equal (r(1), {zt_code(5)});
%! r = cell (1, 9);
%! [r{:}] = InvokeZT (25, "MeterL");
%! zt_assert_equal (r, {0, "MeterSource", "Meter Source", int32(1), "1.0", int32(5), int32(5), int32(1), int32(1)});
%! assert (InvokeZT (25, "meterl"), E_FAIL);
%! r = cell (1, 7);
%! [r{:}] = InvokeZT (26, "MixL", 0);
%! zt_assert_equal (r, {0, "in", int32(2), int32(0), int32(2), int32(8), int32(0)});
%! assert (InvokeZT (26, "MixL", 1), zt_code (20));
%! [hr, name] = InvokeZT (27, "MixL", [0 5]);
%! zt_assert_equal ({hr, name}, {0, "out"});
%! assert (InvokeZT (27, "Nope", 0), zt_code (5));
%! [hr, x, y] = InvokeZT (34, 0, "MixL");
%! assert (hr, 0);
%! assert (class (x), "int32");
%! assert (x >= 0 && y >= 0);
%! assert (InvokeZT (34, 0, "Nope"), zt_code (5));
%! assert (InvokeZT (28, "MasterL", 3), 0);
%! [~, ~, ~, status] = InvokeZT (25, "MasterL");
%! assert (status, int32 (3));
%! assert (InvokeZT (28, "MasterL", 4), zt_code (20));
%! [hr, name, index] = InvokeZT (29, 0, "Delay", 100.9, 760);
%! zt_assert_equal ({hr, name, index}, {0, "Delay1", int32(10)});
%! [~, name] = InvokeZT (24, 10);
%! assert (name, "Delay1");
%! [hr, name, index] = InvokeZT (29, 0, "NoSuchClass", 0, 0);
%! assert (hr < 0);
%! assert (index, int32 (-1));
%! assert (InvokeZT (30, 0, 10), 0);
%! [~, n] = InvokeZT (23);
%! assert (n, int32 (10));
%! assert (InvokeZT (30, 0, 10), zt_code (20));
%! assert (InvokeZT (52, 0, "MixL", 0, 3, 0, -1, 0, 0), 0);
%! [~, ~, pins] = InvokeZT (26, "MixL", 0);
%! assert (pins, int32 (3));
%! assert (InvokeZT (52, 0, "MixL", 0, 99, 0, -1, 0, 0), zt_code (20));
%! assert (InvokeZT (53, 0, "MeterR", "MeterRight"), 0);
%! assert (InvokeZT (25, "MeterRight"), 0);
%! assert (InvokeZT (53, 0, "MeterRight", "1x"), E_FAIL);
%! assert (InvokeZT (53, 0, "MeterR", "M"), zt_code (5));

## What the first trim feeds: unwired, wired again (the pin number given as the int32 it came as),
## and the refusals of wiring.
%!test
%! [hr, n, names, pins] = InvokeZT (33, 0, "AnalogTrimL", 0);
%! zt_assert_equal ({hr, n, class(names), rows(names), class(pins), size(pins)}, {0, int32(1), "char", 1, "int32", [1 1]});
%! dest = strtrim (names(1,:));
%! pin = pins(1);
%! assert (InvokeZT (32, 0, dest, pin, "AnalogTrimL", 0), 0);
%! [hr, n, names, pins] = InvokeZT (33, 0, "AnalogTrimL", 0);
%! zt_assert_equal ({hr, names, pins}, {zt_code(31), "", int32(0)});
%! assert (InvokeZT (31, 0, dest, pin, "AnalogTrimL", 0), 0);
%! assert (InvokeZT (31, 0, dest, pin, "AnalogTrimL", 0), zt_code (28));
%! assert (InvokeZT (31, 0, dest, pin, "Nope", 0), zt_code (7));
%! assert (InvokeZT (32, 0, dest, pin, "AnalogTrimL", 9), zt_code (30));
