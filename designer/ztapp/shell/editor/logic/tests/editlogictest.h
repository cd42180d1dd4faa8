// A new layout on the sample platform (4 layout inputs, 2 outputs) for the editor's plain classes, with
// a description of the layout that two states can be compared by.
#pragma once

#include "ztapp/model/layout/tests/layouttestutil.h"
#include "ztapp/shell/editor/logic/tests/layoutdescribe.h"
#include "ztapp/shell/editor/logic/rwlayoutedit.h"
#include "ztapp/shell/editor/logic/rwlayouthit.h"

class EditLogicTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        ASSERT_TRUE(model.mInitLayout(&svc.frame.document, false));
    }

    static std::string Describe(const CZtModel& m) { return ZtDescribeLayout(m); }

    int Count(bool wires) const
    {
        int n = 0;
        for (const auto& c : model.GetChildren())
            n += (dynamic_cast<CZtBaseLink*>(c.get()) != nullptr) == wires &&
                 (wires || dynamic_cast<CZtBaseSymbol*>(c.get()) != nullptr);
        return n;
    }
    CZtBasePort* LayoutIn(int i) { return model.mGetInputPin(i)->mGetPort(); }
    CZtBasePort* LayoutOut(int i) { return model.mGetOutputPin(i)->mGetPort(); }
    static zt::diagram::Point Centre(const CZtBasePort* p) { return p->ToModel({0, 0}); }
};
