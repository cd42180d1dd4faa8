// A description of a layout that two states can be compared by: module instances (id, name, place,
// status, pin counts) and wires (id, ends by pin address, name, type, route), in id order, then the
// model's module and wire lists as they stand.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulelink.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/shell/editor/logic/rwlayoutedit.h"

inline std::string ZtDescribeLayout(const CZtModel& m)
{
    std::vector<std::string> lines;
    for (const auto& c : m.GetChildren()) {
        std::ostringstream s;
        if (auto* sym = dynamic_cast<CZtBaseSymbol*>(c.get())) {
            s << "M" << sym->GetId() << " " << sym->mGetInstanceName() << " @" << sym->GetOrigin().x << ","
              << sym->GetOrigin().y << " status " << sym->mGetModuleStatus() << " pins " << sym->mGetNumberOfInputs()
              << "/" << sym->mGetNumberOfOutputs();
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
