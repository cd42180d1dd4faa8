// Module pins, wires and layout pins.
#include <gtest/gtest.h>

#include "ztapp/model/rwlayoutiopin.h"
#include "ztapp/model/rwmoduleiopin.h"
#include "ztapp/model/rwmodulelink.h"

// Creates a fresh pin for each row of a table and checks that its name is built from type,
// direction and index, and that all three read back as given.
TEST(ModulePin, NamesFollowTypeDirectionAndIndex)
{
    struct Case { int type; bool output; int index; const char* name; };
    // Type 9 adds no prefix, which leaves direction and index: Input1.
    const Case cases[] = {{1, true, 2, "StereoOutput2"}, {2, false, 0, "ControlInput0"},
                          {6, true, 0, "Half_ComplexOutput0"}, {9, false, 1, "Input1"}};
    for (const Case& c : cases) {
        CZtBasePort pin;
        EXPECT_EQ(pin.mGetCachedPinType(), -1);
        pin.mCreate(c.type, c.output, {0, 0}, c.index);
        EXPECT_EQ(pin.mRefreshName(), c.name);
        EXPECT_EQ(pin.GetName(), c.name);
        EXPECT_EQ(pin.mGetPinType(), c.type);
        EXPECT_EQ(pin.mIsOutput(), c.output ? 1 : 0);
        EXPECT_EQ(pin.mGetPinIndex(), c.index);
    }
}
