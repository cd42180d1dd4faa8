// The benchmarks' large layout: a chain of sample mixers, each taking the outputs of the two before it,
// so signals stay live across instances; the first mixers fed by the layout's first three inputs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwlayoutiopin.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulelink.h"
#include "ztapp/model/layout/rwmodulesymbol.h"

struct MixerChainOptions {
    bool place = true;         // 40 to a row, 100 units apart; else all at the origin
    bool wireOutput = false;   // the last mixer to the layout's first output
};

// Adds `instances` mixers built from the definition at path (read into def) to the model.
inline std::vector<CZtBaseSymbol*> AddMixerChain(CZtModel& model, CXMLModule& def, const std::string& path,
                                                 int instances, MixerChainOptions options = {})
{
    std::vector<CZtBaseSymbol*> mixers;
    for (int i = 0; i < instances; ++i) {
        auto s = std::make_unique<CZtBaseSymbol>();
        s->SetName("Mix" + std::to_string(i + 1));
        s->mCreateFromXML(def, path);
        if (options.place)
            s->MoveTo({200 + (i % 40) * 100, 80 + (i / 40) * 100});
        mixers.push_back(model.Add(std::move(s)));
    }
    auto wire = [&](CZtBasePort* from, CZtBasePort* to) {
        auto w = std::make_unique<CZtBaseLink>();
        w->mCreate(from->mGetPinType());
        CZtBaseLink* l = model.Add(std::move(w));
        l->TryConnectEnd(zt::diagram::LinkEnd::source, from);
        l->TryConnectEnd(zt::diagram::LinkEnd::target, to);
    };
    wire(model.mGetInputPin(0)->mGetPort(), mixers[0]->mGetInputPort(0));
    wire(model.mGetInputPin(1)->mGetPort(), mixers[0]->mGetInputPort(1));
    wire(model.mGetInputPin(2)->mGetPort(), mixers[1]->mGetInputPort(1));
    for (int i = 1; i < instances; ++i) {
        wire(mixers[i - 1]->mGetOutputPort(0), mixers[i]->mGetInputPort(0));
        if (i >= 2)
            wire(mixers[i - 2]->mGetOutputPort(0), mixers[i]->mGetInputPort(1));
    }
    if (options.wireOutput)
        wire(mixers.back()->mGetOutputPort(0), model.mGetOutputPin(0)->mGetPort());
    return mixers;
}
