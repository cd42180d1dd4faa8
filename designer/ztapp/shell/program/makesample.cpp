// Writes the sample system shipped in Designer/Systems/SampleSystem: a stereo input stage on the
// KoralEval platform built from the sample modules with the model's own operations, so the files are
// what the program itself would save, but for one thing: where the program stores the definition file
// it built each instance from (the path it found), the sample stores it from the system's own folder,
// as it stores its module folder ("../../Modules"). What ships then names no folder of the machine that
// wrote it, and the program finds each definition again by its module name when it opens the system,
// wherever it is installed.
//
//   zt-make-sample <Designer folder> <output folder>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/services/fakes/fakes.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/layout/modellinks.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwlayoutiopin.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulelink.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"

namespace {

// The sample module library from the sample system's folder (Designer/Systems/SampleSystem).
constexpr const char* kModuleFolder = "../../Modules";

struct Builder {
    std::string designer;
    CZtModel* model = nullptr;
    bool ok = true;

    CZtBaseSymbol* Module(const std::string& module, const std::string& name, int x, int y)
    {
        const std::string path = designer + "/Modules/XML/QMX_" + module + ".xml";
        CXMLModule def(false);
        if (!def.mLoad(path)) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            ok = false;
            return nullptr;
        }
        auto s = std::make_unique<CZtBaseSymbol>();
        s->SetName(name);
        s->mCreateFromXML(def, path);   // from the file itself: it looks for the module's sources beside it
        s->mGetXMLFilePath() = std::string(kModuleFolder) + "/XML/QMX_" + module + ".xml";
        s->MoveTo({x, y});
        return model->Add(std::move(s));
    }

    void Wire(CZtBasePort* from, CZtBasePort* to)
    {
        if (!from || !to) {
            ok = false;
            return;
        }
        auto w = std::make_unique<CZtBaseLink>();
        w->mCreate(from->mGetPinType());
        CZtBaseLink* link = model->Add(std::move(w));
        if (!link->TryConnectEnd(zt::diagram::LinkEnd::source, from) ||
            !link->TryConnectEnd(zt::diagram::LinkEnd::target, to)) {
            std::fprintf(stderr, "wire refused: %s\n", g_strLinkError.c_str());
            ok = false;
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zt-make-sample <Designer folder> <output folder>\n");
        return 2;
    }
    const std::string designer = std::filesystem::absolute(argv[1]).lexically_normal().string();
    const std::string out = std::filesystem::absolute(argv[2]).lexically_normal().string();
    std::filesystem::create_directories(out);

    ScopedServices services;
    ZtInstallSystemModelLink();
    ZtInstallModelLinks();
    CXMLData::mSetDesignerFolder(designer + "/");
    CSystemMgr sys;
    g_pSystemMgr = &sys;
    const std::string platform = designer + "/Platforms/KoralEval/KoralEval.xml";
    if (sys.mParsePlatformFile(platform) != 0) {
        std::fprintf(stderr, "cannot read %s\n%s", platform.c_str(), services.output.Text().c_str());
        return 1;
    }
    sys.mSetPlatformFile(platform);
    sys.mSetSystemName("SampleSystem");
    sys.mSetLayoutName("SampleSystem");
    sys.mSetSystemFolder(out);
    // The sample module library, found from the system's own folder wherever the program is installed.
    sys.mGetModulePaths().push_back(kModuleFolder);

    CZtModel model;
    services.frame.activeModel = &model;
    model.mAttach(&services.frame.document, nullptr);
    model.mInitLayout(&services.frame.document, false);
    model.mSetAssumedSamplingRate(48000.0f);
    model.mSetMaxSamplingRate(96000);
    model.mSetTickSize(32);

    Builder b{designer, &model};
    // Analog and S/PDIF inputs trimmed, mixed per side, metered and sent to the analog outputs.
    CZtBaseSymbol* trimL = b.Module("Gain", "AnalogTrimL", 230, 60);
    CZtBaseSymbol* trimR = b.Module("Gain", "AnalogTrimR", 230, 150);
    CZtBaseSymbol* spdifL = b.Module("Gain", "SpdifTrimL", 230, 250);
    CZtBaseSymbol* spdifR = b.Module("Gain", "SpdifTrimR", 230, 340);
    CZtBaseSymbol* mixL = b.Module("Mixer", "MixL", 450, 80);
    CZtBaseSymbol* mixR = b.Module("Mixer", "MixR", 450, 260);
    CZtBaseSymbol* masterL = b.Module("Gain", "MasterL", 680, 60);
    CZtBaseSymbol* masterR = b.Module("Gain", "MasterR", 680, 280);
    CZtBaseSymbol* meterL = b.Module("MeterSource", "MeterL", 680, 160);
    CZtBaseSymbol* meterR = b.Module("MeterSource", "MeterR", 680, 380);
    if (!b.ok)
        return 1;
    b.Wire(model.mGetInputPin(0)->mGetPort(), trimL->mGetInputPort(0));
    b.Wire(model.mGetInputPin(1)->mGetPort(), trimR->mGetInputPort(0));
    b.Wire(model.mGetInputPin(2)->mGetPort(), spdifL->mGetInputPort(0));
    b.Wire(model.mGetInputPin(3)->mGetPort(), spdifR->mGetInputPort(0));
    b.Wire(trimL->mGetOutputPort(0), mixL->mGetInputPort(0));
    b.Wire(spdifL->mGetOutputPort(0), mixL->mGetInputPort(1));
    b.Wire(trimR->mGetOutputPort(0), mixR->mGetInputPort(0));
    b.Wire(spdifR->mGetOutputPort(0), mixR->mGetInputPort(1));
    b.Wire(mixL->mGetOutputPort(0), masterL->mGetInputPort(0));
    b.Wire(mixR->mGetOutputPort(0), masterR->mGetInputPort(0));
    b.Wire(mixL->mGetOutputPort(0), meterL->mGetInputPort(0));
    b.Wire(mixR->mGetOutputPort(0), meterR->mGetInputPort(0));
    b.Wire(masterL->mGetOutputPort(0), model.mGetOutputPin(0)->mGetPort());
    b.Wire(masterR->mGetOutputPort(0), model.mGetOutputPin(1)->mGetPort());
    if (!b.ok)
        return 1;

    if (FAILED(sys.mSaveSystem(out + "/SampleSystem.zts", zt::SaveAlone)) || !model.mSaveLayout(false, true, zt::SaveAlone)) {
        std::fprintf(stderr, "cannot save the system\n%s", services.output.Text().c_str());
        return 1;
    }
    g_pSystemMgr = nullptr;
    std::printf("%s/SampleSystem.zts\n", out.c_str());
    return 0;
}
