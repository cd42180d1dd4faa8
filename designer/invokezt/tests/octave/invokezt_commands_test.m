## Tests of InvokeZT's command table against the automation stand-in: each of the 55 commands
## reaches its method with its arguments converted (as the stand-in records them), and every out
## value comes back as an Octave value of the right class and size. Then arguments of the wrong
## kind, failing methods and the demand-render lengths.
##
## The stand-in answers strings with their out name (and "=" with the first string argument),
## i with -(1000 + k), n with -k, y with 200 + k, d with -(k + 0.25), ad with [k + 0.5, -2.25, 1e300],
## as with {"Gain1", "Mixer_10"} and an with [-1 3 32767], k being the out value's position.

%!function check (cases)
%!  for k = 1:rows (cases)
%!    [cmd, args, line, outs] = cases{k,:};
%!    r = cell (1, 1 + numel (outs));
%!    [r{:}] = InvokeZT (cmd, args{:});
%!    try
%!      zt_assert_equal (r, [{0}, outs]);
%!      assert (zt_last_call (), line);
%!    catch err
%!      error ("command %d: %s", cmd, err.message);
%!    end_try_catch
%!  endfor
%!endfunction

%!shared classes, none
%! classes = ["Gain1   "; "Mixer_10"];
%! none = {};

## System, session and code generation
%!test
%! check ({
%!   1,  {},                        "CreateSystem()",                 none;
%!   2,  {"/tmp/sys/Ä b.zts"},      'OpenSystem("/tmp/sys/Ä b.zts")', none;
%!   3,  {"/tmp/a.zts", 1.9},       'SaveSystem("/tmp/a.zts",1)',     none;
%!   4,  {},                        "GenerateCode()",                 none;
%!   5,  {},                        "CloseSystem()",                  none;
%!   11, {},                        "GetSystemInfo()",                {"pbstrProjName", "pbstrProjPath", int32(65533), "pbstrPlatformName", "pbstrPlatformFileName"};
%!   54, {},                        "GetActiveSession()",             {"pbstrAbsPlatformFilePath"};
%!   55, {"/p/KORAL.xml"},          'SetActiveSession("/p/KORAL.xml")', none;
%!   51, {-2147181504},             "GetErrorDescription(-2147181504)", {"pbstrErrorDesc"};
%!   51, {0x80049C68},              "GetErrorDescription(-2147181464)", {"pbstrErrorDesc"};
%! });

## Tuning messages and demand rendering (layout of 2 input pins and 1 output pin)
%!test
%! check ({
%!   6,  {300},                     "BeginMessage(44)",               none;
%!   7,  {},                        "EndMessage()",                   none;
%!   8,  {},                        "GetOpenAtomicSectionCount()",    {int32(-1001)};
%!   9,  {1},                       "SetDemandRenderMode(1)",         none;
%!   10, {[1 2 3 4 5 6], 6},        "DemandRender(6,[1 2 3 4 5 6])",  {[5 7 9]};
%!   10, {[1 2; 3 4], 4},           "DemandRender(4,[1 3 2 4])",      {[3 7]};
%! });

## Environment, tool mode and layouts
%!test
%! check ({
%!   12, {int8(7)},                 "GetEnvVariable(7)",              {-1.25};
%!   13, {1, 44100.5},              "SetEnvVariable(1,44100.5)",      none;
%!   13, {[2 9], -3},               "SetEnvVariable(2,-3)",           none;
%!   14, {3},                       "SetToolMode(3)",                 none;
%!   15, {},                        "GetListOfTickSizes()",           {[1.5 -2.25 1e300]};
%!   16, {},                        "GetLayoutCount()",               {int32(65535)};
%!   17, {0},                       "GetLayoutInfo(0)",               {"pbstrLayoutName", [2.5 -2.25 1e300]};
%!   18, {0},                       "GetLayoutIOPinInfo(0)",          {int32(2), "pbstrInPinNames", int32(1), "pbstrOutPinNames"};
%!   19, {},                        "GetActiveLayout()",              {"pbstrLayoutName", int32(65534)};
%!   20, {1},                       "SetActiveLayout(1)",             none;
%!   21, {-1},                      "RefreshModulesFromXML(-1)",      none;
%! });

## Modules
%!test
%! check ({
%!   22, {},                        "GetListOfClassNames()",          {classes};
%!   23, {},                        "GetModuleCount()",               {int32(-1001)};
%!   24, {2},                       "GetModuleInfoByIndex(2)",        {"pbstrModInstName", "pbstrClassName", "pbstrBrowserName", int32(65532), "pbstrVersion", int32(-1006), int32(-1007), int32(-1008), int32(-1009)};
%!   25, {"Gäin1"},                 'GetModuleInfoByName("Gäin1")',   {"pbstrClassName=Gäin1", "pbstrBrowserName=Gäin1", int32(65533), "pbstrVersion=Gäin1", int32(-1005), int32(-1006), int32(-1007), int32(-1008)};
%!   26, {"Mixer_10", [1 5]},       'GetModuleInputGroupInfo("Mixer_10",1)',  {"pbstrInGroupName=Mixer_10", int32(-1002), int32(-1003), int32(-1004), int32(-1005), int32(206)};
%!   27, {"Mixer_10", 0},           'GetModuleOutputGroupInfo("Mixer_10",0)', {"pbstrOutGroupName=Mixer_10", int32(-1002), int32(-1003), int32(-1004), int32(-1005), int32(206)};
%!   28, {"Gain1", int16(2)},       'SetModuleStatus("Gain1",2)',     none;
%!   28, {["ab"; "cd"], [3 1]},     'SetModuleStatus("acbd",3)',      none;
%!   29, {0, "Gain", 100.7, -20.2}, 'AddModuleToLayout(0,"Gain",100,-20)', {"pbstrModInstName=Gain", int32(-1002)};
%!   30, {0, 3},                    "RemoveModuleFromLayout(0,3)",    none;
%!   34, {0, "Gain1"},              'GetModuleOnScreenLocation(0,"Gain1")', {int32(-1001), int32(-1002)};
%!   52, {0, "Mixer_10", 0, 3, 0, 0, 65537, -1}, 'SetModuleIOPinCount(0,"Mixer_10",0,3,0,0,1,-1)', none;
%!   53, {0, "Gain1", "Gain2"},     'SetModuleInstanceName(0,"Gain1","Gain2")', none;
%! });

## Wiring
%!test
%! check ({
%!   31, {0, "Mixer_10", 1, "", 0}, 'WireModulesInLayout(0,"Mixer_10",1,"",0)',  none;
%!   32, {0, "Mixer_10", 1, "Gain1", 0}, 'UnwireModuleInLayout(0,"Mixer_10",1,"Gain1",0)', none;
%!   33, {0, "Gain1", 0},           'GetModuleWiringInfo(0,"Gain1",0)', {int32(65535), classes, int32([-1 3 32767])};
%! });

## Variables
%!test
%! check ({
%!   35, {"Gain1", 4, 1},           'GetVariableInfoByIndex("Gain1",4,1)', {"pbstrVarName=Gain1", int32(-1002), -3.25, -4.25};
%!   36, {"Gain1", "gain"},         'GetVariableInfoByName("Gain1","gain")', {int32(-1001), -2.25, -3.25};
%!   37, {"Gain1", "gain", 1},      'GetVariableValue("Gain1","gain",1)', {-1.25};
%!   38, {"Delay1", "taps"},        'GetVariableArraySize("Delay1","taps")', {int32(-1001)};
%!   39, {"Delay1", "taps", 7, 0},  'GetVariableArrayElement("Delay1","taps",7,0)', {-1.25};
%!   40, {"Delay1", "taps", 2, 3, 1, 0}, 'GetVariableArray("Delay1","taps",2,3,1,0)', {[1.5 -2.25 1e300]};
%!   41, {"Gain1", "gain", 0.5, 1}, 'SetVariableValue("Gain1","gain",0.5,1)', none;
%!   42, {"Gain1", "gain", -1, 2},  'SetVariableRange("Gain1","gain",-1,2)', none;
%!   43, {"Delay1", "taps", 0.25, 3, 0}, 'SetVariableArrayElement("Delay1","taps",0.25,3,0)', none;
%!   44, {"Delay1", "taps", 0, 4, [1 2; 3 4], 1}, 'SetVariableArray("Delay1","taps",0,4,[1 3 2 4],1)', none;
%! });

## Presets
%!test
%! check ({
%!   45, {0, "Gain1\tDelay1", 1, 0, "Loud"}, "CreatePreset(0,\"Gain1\tDelay1\",1,0,\"Loud\")", none;
%!   46, {0, "Loud"},               'ApplyPreset(0,"Loud")',          none;
%!   47, {0, "Loud"},               'DeletePreset(0,"Loud")',         none;
%!   48, {0},                       "GetPresetList(0)",               {"pbstrPresetNameList"};
%!   49, {0, "Loud"},               'GetPresetAttributes(0,"Loud")',  {int32(201), int32(202)};
%!   50, {0, "Loud", 1, 257},       'SetPresetAttributes(0,"Loud",1,1)', none;
%! });

## Arguments of the wrong kind or count raise their error and call nothing.
%!test
%! wrong = {
%!   6,  {[1 0]};  28, {"Gain1", [2; 3]};  37, {"Gain1", 5, 1};  25, {["ab"; "cd"]};  25, {""};
%!   2,  {5};  12, {[]};  12, {"7"};  13, {1, 2i};  10, {[1 2 3], 4};  10, {int32([1 2]), 2};
%!   10, {[1 2], [2 2]};  44, {"D", "t", 0, 1, single(1), 1};  44, {"D", "t", 0, 1, sparse(1), 1};
%!   40, {"D", "t", [2; 3], 1, 1, 0};  2, {char([47 255])};  41, {"Gain1", "gain", true, 1};
%! };
%! [~, before] = zt_last_call ();
%! for k = 1:rows (wrong)
%!   [cmd, args] = wrong{k,:};
%!   try
%!     InvokeZT (cmd, args{:});
%!     error ("command %d with a wrong argument was accepted", cmd);
%!   catch err
%!     assert (err.message, "InvokeZT: Error in passing the argument");
%!   end_try_catch
%! endfor
%! for args = {{3, "/tmp/a.zts"}, {37, "Gain1", "gain"}, {52, 0, "M", 0, 3, 0, 0, 1}, {54, 1, 2}}
%!   try
%!     InvokeZT (args{1}{:});
%!     assert (args{1}{1}, 54);   # silent: no error
%!   catch err
%!     assert (err.message, "InvokeZT: Wrong number of arguments passed to this function");
%!   end_try_catch
%! endfor
%! [~, after] = zt_last_call ();
%! assert (after, before);

## A failing method: the HRESULT first, strings and numbers as answered, arrays as failure values.
%!test
%! zt_stub_answer ("hr", "* -2147181488\n");
%! unwind_protect
%!   [hr, ticks] = InvokeZT (15);
%!   assert (hr, -2147181488);
%!   assert (ticks, 0);
%!   [hr, name, rates] = InvokeZT (17, 0);
%!   zt_assert_equal ({hr, name, rates}, {-2147181488, "pbstrLayoutName", 0});
%!   [hr, names] = InvokeZT (22);
%!   assert (names, "");
%!   assert (size (names), [0 0]);
%!   [hr, n, modules, pins] = InvokeZT (33, 0, "Gain1", 0);
%!   zt_assert_equal ({n, modules, pins}, {int32(65535), "", int32(0)});
%!   [hr, values] = InvokeZT (40, "Delay1", "taps", 0, 3, 1, 0);
%!   assert (values, 0);
%!   zt_stub_answer ("hr", "GetEnvVariable 40020\n");
%!   [hr, v] = InvokeZT (12, 13);
%!   zt_assert_equal ({hr, v}, {40020, -1.25});
%! unwind_protect_cleanup
%!   zt_stub_answer ("hr", "");
%! end_unwind_protect

## Demand rendering: the output holds n / I samples of each of O output pins, as far as returned.
%!test
%! unwind_protect
%!   zt_stub_answer ("pins", "4 2");
%!   [hr, y] = InvokeZT (10, [1 2 3 4 5 6], 6);   # one frame of 4 inputs; 6 / 4 * 2 = 3 values
%!   zt_assert_equal ({hr, y}, {0, [10 20 0]});
%!   zt_stub_answer ("pins", "2 1");
%!   zt_stub_answer ("render-count", "1");
%!   [hr, y] = InvokeZT (10, [1 2 3 4 5 6], 6);
%!   assert (y, [5 0 0]);
%!   zt_stub_answer ("render-count", "10");
%!   [hr, y] = InvokeZT (10, [1 2 3 4 5 6], 6);
%!   assert (y, [5 7 9]);
%!   zt_stub_answer ("hr", "DemandRender -2147181487\n");
%!   [hr, y] = InvokeZT (10, [1 2 3 4 5 6], 6);
%!   zt_assert_equal ({hr, y}, {-2147181487, [0 0 0]});
%!   zt_stub_answer ("hr", "GetLayoutIOPinInfo -2147181488\n");
%!   [hr, y] = InvokeZT (10, [1 2 3 4 5 6], 6);
%!   zt_assert_equal ({hr, y}, {-2147181488, zeros(1, 0)});
%!   assert (zt_last_call (), "GetLayoutIOPinInfo(0)");
%!   zt_stub_answer ("hr", "");
%!   zt_stub_answer ("pins", "0 1");
%!   [hr, y] = InvokeZT (10, [1 2], 2);
%!   zt_assert_equal ({hr, y}, {-2147467259, zeros(1, 0)});
%! unwind_protect_cleanup
%!   zt_stub_answer ("hr", "");
%!   zt_stub_answer ("pins", "");
%!   zt_stub_answer ("render-count", "");
%! end_unwind_protect
