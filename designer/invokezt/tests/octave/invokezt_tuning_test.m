## Tests of InvokeZT with the program Zenthra and the simulated target zt-sim: tuning mode, values on
## the target, message groups (commands 6 to 8, 14), demand rendering (9 and 10) of known signals with
## every sample checked on both processor families, and the program killed between two calls.

%!shared E_FAIL, systems
%! E_FAIL = -2147467259;
%! systems = getenv ("ZT_SYSTEMS");

## Arguments of the wrong kind or count never reach the program.
%!error <Error in passing the argument> InvokeZT (6, [1 1])
%!error <Error in passing the argument> InvokeZT (9, "1")
%!error <Error in passing the argument> InvokeZT (10, int16 ([1 2]), 2)
%!error <Error in passing the argument> InvokeZT (10, [1 2] + 1i, 2)
%!error <Error in passing the argument> InvokeZT (10, [1 2 3], 2)
%!error <Error in passing the argument> InvokeZT (10, [1 2], [2 2])
%!error <Error in passing the argument> InvokeZT (14, [3 1])
%!error <Wrong number of arguments passed to this function> InvokeZT (10, [1 2])

## Tuning mode on the sample system: values written to and read from the target, a message group.
%!test
%! zt_sim ("start", "--channel-words", "128");
%! unwind_protect
%!   assert (InvokeZT (2, fullfile (systems, "SampleSystem.zts")), 0);
%!   [~, design] = InvokeZT (37, "MasterL", "top.gain", 1);
%!   assert (InvokeZT (9, 1), E_FAIL);   # no link in design mode
%!   assert (InvokeZT (14, 3), 0);
%!   [~, ~, ~, mode] = InvokeZT (11);
%!   assert (mode, int32 (3));
%!   assert (InvokeZT (14, 2), zt_code (27));
%!   assert (InvokeZT (41, "MasterL", "top.gain", 1.5, 0), 0);
%!   [hr, v] = InvokeZT (37, "MasterL", "top.gain", 0);
%!   zt_assert_equal ({hr, v}, {0, 1.5});
%!   [~, v] = InvokeZT (37, "MasterL", "top.gain", 1);
%!   assert (v, design);
%!   assert (InvokeZT (44, "MixL", "top.gains", 0, 2, [0.125 0.25], 0), 0);
%!   [hr, v] = InvokeZT (40, "MixL", "top.gains", 0, 2, 0, 1);
%!   zt_assert_equal ({hr, v}, {0, [0.125 0.25]});
%!   assert (InvokeZT (6, 1), 0);
%!   [hr, n] = InvokeZT (8);
%!   zt_assert_equal ({hr, n}, {0, int32(1)});
%!   assert (InvokeZT (43, "MixL", "top.gains", 0.5, 0, 0), 0);
%!   assert (InvokeZT (7), 0);
%!   [hr, n] = InvokeZT (8);
%!   zt_assert_equal ({hr, n}, {0, int32(0)});
%!   [hr, v] = InvokeZT (39, "MixL", "top.gains", 0, 0);
%!   zt_assert_equal ({hr, v}, {0, 0.5});
%!   assert (InvokeZT (13, 2, 32), zt_code (10));   # no tick size change while tuning
%!   assert (InvokeZT (14, 1), 0);
%!   [~, ~, ~, mode] = InvokeZT (11);
%!   assert (mode, int32 (1));
%! unwind_protect_cleanup
%!   InvokeZT (14, 1);
%!   zt_sim ("stop");
%! end_unwind_protect

## Demand rendering through the program, its tuning library and the simulator on both families:
## every output sample is the simulator's mix of the input samples sent (output pin j mixes input
## pins a = j mod I and b = (j + 1) mod I: 0.5 a + 0.25 b in float arithmetic, or (a >> 1) + (b >> 2)
## on 1.31 words).
%!function start_render (family, inputs, outputs)
%!  InvokeZT (14, 1);
%!  InvokeZT (5);
%!  assert (InvokeZT (55, zt_write_platform (family, inputs, outputs, 4)), 0);
%!  assert (InvokeZT (1), 0);
%!  [~, tick] = InvokeZT (12, 2);
%!  assert (tick, 4);
%!  zt_sim ("SetRenderPins", sprintf ("uint32:%d", inputs), sprintf ("uint32:%d", outputs));
%!  assert (InvokeZT (14, 3), 0);
%!  assert (InvokeZT (9, 1), 0);
%!endfunction
%!function y = mixed (fixedPoint, a, b)
%!  if (fixedPoint)
%!    fract = @(x) fix (min (max (x * 2^31, -2^31), 2^31 - 1));
%!    y = (floor (fract (a) / 2) + floor (fract (b) / 4)) / 2^31;
%!  else
%!    y = double (single (0.5) * single (a) + single (0.25) * single (b));
%!  endif
%!endfunction
%!test
%! for fixedPoint = [false true]
%!   if (fixedPoint)
%!     family = "GreywingEval";  addressing = "byte";
%!   else
%!     family = "KoralEval";  addressing = "word";
%!   endif
%!   zt_sim ("start", "--channel-words", "32", "--family", addressing);
%!   unwind_protect
%!     ## 2 inputs, 2 outputs, a tick of 4: 50 samples a pin in 13 blocks, the last of 2 samples.
%!     start_render (family, 2, 2);
%!     t = 0:49;
%!     x = [0.7 * sin(2 * pi * t / 16), -0.45 + 0.019 * t];
%!     [hr, y] = InvokeZT (10, x, numel (x));
%!     assert (hr, 0);
%!     assert (size (y), [1 100]);
%!     expected = [mixed(fixedPoint, x(1:50), x(51:100)), mixed(fixedPoint, x(51:100), x(1:50))];
%!     assert (y, expected);
%!     ## Fewer samples than input pins: nothing rendered, one zero.
%!     [hr, y] = InvokeZT (10, 0.5, 1);
%!     zt_assert_equal ({hr, y}, {0, 0});
%!     ## Mode 2 reaches the target, but rendering is refused: the row stays zero.
%!     assert (InvokeZT (9, 2), 0);
%!     [hr, y] = InvokeZT (10, x, numel (x));
%!     zt_assert_equal ({hr, y}, {E_FAIL, zeros(1, 100)});
%!     assert (InvokeZT (9, 1), 0);
%!     ## 6 samples with 4 inputs and 2 outputs: one sample a pin; the third value is not written.
%!     start_render (family, 4, 2);
%!     [hr, y] = InvokeZT (10, [0.1 0.2 0.3 0.4 0.5 0.6], 6);
%!     zt_assert_equal ({hr, y}, {0, [mixed(fixedPoint, 0.1, 0.2), mixed(fixedPoint, 0.2, 0.3), 0]});
%!     ## With 2 inputs and 1 output, 64 samples give a row of 32.
%!     start_render (family, 2, 1);
%!     [hr, y] = InvokeZT (10, zeros (1, 64), 64);
%!     zt_assert_equal ({hr, y}, {0, zeros(1, 32)});
%!   unwind_protect_cleanup
%!     InvokeZT (14, 1);
%!     zt_sim ("stop");
%!   end_unwind_protect
%! endfor

## The program killed between two calls: the call after it gives the disconnect code with every output
## asked for set, the next one starts a new program through activation.
%!test
%! assert (InvokeZT (2, fullfile (systems, "SampleSystem.zts")), 0);
%! old = zt_program_pid ();
%! kill (old, 9);
%! out = evalc ("[hr, n] = InvokeZT (23);");
%! zt_assert_equal ({hr, n}, {double(typecast(uint32(0x80010108), "int32")), int32(0)});
%! assert (out, ["\n==========> Exception caught in InvokeZT.dll : The call was GetModuleCount <=============\n" ...
%!               "\n==========> Disconnected from Zenthra Designer server <=============\n"]);
%! out = evalc ("[hr, name, folder, mode] = InvokeZT (11);");
%! assert (out, "\n==========> Connected to Zenthra Designer server <=============\n");
%! zt_assert_equal ({hr, name, mode}, {0, "", int32(0)});   # a new program, no system open
%! assert (zt_program_pid () != old);
%! assert (InvokeZT (2, fullfile (systems, "SampleSystem.zts")), 0);
%! [hr, n] = InvokeZT (23);
%! zt_assert_equal ({hr, n}, {0, int32(10)});
