#!/usr/bin/env python3
"""Drives Zenthra Designer through its automation interface on the session bus.

Opens a system, lists its module instances, sets a variable's design value and reads it back, and,
when asked, enters tuning mode and renders a block of samples on the target. Every call answers its
result code first; a failure is reported with the text the program gives for it.

    python3 automation_example.py SYSTEM.zts [MODULE VARIABLE VALUE] [--render]

Needs the standard D-Bus library for Python (Debian: python3-dbus). The program is started through
D-Bus activation when it is not running, and keeps running as long as this script's connection is
open.
"""

import sys

import dbus

BUS_NAME = "org.zenthra.ZenthraDesigner_26"
OBJECT_PATH = "/org/zenthra/ZenthraDesigner_26"
INTERFACE = "org.zenthra.IZenthraDesigner_26"


class AutomationError(Exception):
    pass


class Designer:
    """The automation object: designer.Method(args) returns the out values, or raises on failure."""

    def __init__(self):
        bus = dbus.SessionBus()
        self._object = dbus.Interface(bus.get_object(BUS_NAME, OBJECT_PATH), INTERFACE)

    def __getattr__(self, method):
        call = getattr(self._object, method)

        def invoke(*args):
            answer = call(*args)
            hr = int(answer[0]) if isinstance(answer, (tuple, dbus.Struct)) else int(answer)
            if hr < 0:
                text = self._object.GetErrorDescription(dbus.Int32(hr))[1]
                raise AutomationError("%s failed: 0x%08X %s" % (method, hr & 0xFFFFFFFF, text))
            values = list(answer[1:]) if isinstance(answer, (tuple, dbus.Struct)) else []
            return values[0] if len(values) == 1 else tuple(values)

        return invoke


def main(argv):
    render = "--render" in argv
    args = [a for a in argv[1:] if a != "--render"]
    if not args:
        print(__doc__)
        return 2
    zt = Designer()
    zt.OpenSystem(args[0])
    name, folder, tool_mode, platform, platform_file = zt.GetSystemInfo()
    print("system %s in %s, platform %s, tool mode %d" % (name, folder, platform, tool_mode))

    for index in range(zt.GetModuleCount()):
        info = zt.GetModuleInfoByIndex(dbus.Int32(index))
        print("  %-16s %-12s version %s, %d settable variables" % (info[0], info[1], info[4], info[5]))

    if len(args) >= 4:
        module, variable, value = args[1], args[2], float(args[3])
        design = dbus.Byte(1)
        zt.SetVariableValue(module, variable, dbus.Double(value), design)
        print("%s.%s = %g" % (module, variable, zt.GetVariableValue(module, variable, design)))

    if render:
        inputs, _, outputs, _ = zt.GetLayoutIOPinInfo(dbus.Int16(0))
        zt.SetToolMode(dbus.Int16(3))
        try:
            zt.SetDemandRenderMode(dbus.Byte(1))
            per_channel = 8
            samples = [0.1 * (c + 1) * ((i % 4) - 1.5) for c in range(inputs) for i in range(per_channel)]
            out = zt.DemandRender(dbus.Int32(len(samples)), dbus.Array(samples, signature="d"))
            for j in range(outputs):
                print("  out %d: %s" % (j, " ".join("%.4f" % x for x in out[j * per_channel:(j + 1) * per_channel])))
            zt.SetDemandRenderMode(dbus.Byte(0))
        finally:
            zt.SetToolMode(dbus.Int16(1))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except AutomationError as e:
        print(e, file=sys.stderr)
        sys.exit(1)
