// A new layout on the sample platform (4 layout inputs, 2 outputs) for the editor's plain classes, with
// a description of the layout that two states can be compared by.
#pragma once

#include <algorithm>
#include <sstream>

#include "ztapp/model/layout/tests/layouttestutil.h"
#include "ztapp/shell/editor/logic/rwlayoutedit.h"
#include "ztapp/shell/editor/logic/rwlayouthit.h"

class EditLogicTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        ASSERT_TRUE(model.mInitLayout(&svc.frame.document, false));
    }

    // Module instances (id, name, place, status), wires (id, ends by pin address, name, route), in id
    // order, and the model's module and wire lists as they stand.
    static std::string Describe(const CZtModel& m)
    {
        std::vector<std::string> lines;
        for (const auto& c : m.GetChildren()) {
            std::ostringstream s;
            if (auto* sym = dynamic_cast<CZtBaseSymbol*>(c.get())) {
                s << "M" << sym->GetId() << " " << sym->mGetInstanceName() << " @" << sym->GetOrigin().x << ","
                  << sym->GetOrigin().y << " status " << sym->mGetModuleStatus() << " pins "
                  << sym->mGetNumberOfInputs() << "/" << sym->mGetNumberOfOutputs();
            } else if (auto* w = dynamic_cast<CZtBaseLink*>(c.get())) {
                ZtWireRecord r;
                ZtRecordWire(*w, &r);
                s << "W" << w->GetId() << " " << r.from.owner << (r.from.output ? "o" : "i") << r.from.index << "->"
                  << r.to.owner << (r.to.output ? "o" : "i") << r.to.index << " " << r.name << " type " << r.type;
                for (auto p : w->GetPoints())
                    s << " " << w->ToModel(p).x << "," << w->ToModel(p).y;
            } else {
                continue;
            }
            lines.push_back(s.str());
        }
        std::sort(lines.begin(), lines.end());
        std::ostringstream all;
        for (const auto& l : lines)
            all << l << "\n";
        all << "modules";
        for (int id : m.m_moduleIds)
            all << " " << id;
        all << "\nwires";
        for (int id : m.m_linkIds)
            all << " " << id;
        return all.str();
    }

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
