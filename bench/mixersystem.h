// A saved system whose layout is the chain of sample mixers (bench/mixerchain.h), written as the
// program writes one, for the benchmarks that have the program open it.
#pragma once

#include <filesystem>
#include <string>

#include "bench/mixerchain.h"
#include "platform/services/fakes/fakes.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/system/systemmgr.h"

// Writes "<folder>/<name>.zts" and its layout of `instances` mixers for the platform file, with the
// module definitions of the Designer folder; the system file's path, empty when it could not be written.
inline std::string WriteMixerSystem(const std::string& designer, const std::string& platform,
                                    const std::string& folder, const std::string& name, int instances)
{
    std::filesystem::create_directories(folder);
    ScopedServices svc;
    CSystemMgr sys;
    g_pSystemMgr = &sys;
    CXMLData::mSetDesignerFolder(designer + "/");
    std::string path;
    if (sys.mParsePlatformFile(platform) == S_OK) {
        sys.mSetSystemName(name);
        sys.mSetSystemFolder(folder);
        sys.mSetLayoutName(name);
        const std::string mixer = designer + "/Modules/XML/QMX_Mixer.xml";
        CXMLModule def(false);
        def.mLoad(mixer);
        CZtModel model;
        model.mAttach(&svc.frame.document, nullptr);
        model.mInitLayout(&svc.frame.document, false);
        AddMixerChain(model, def, mixer, instances);
        model.mFitLayoutSize();
        if (sys.mSaveSystem(folder + "/" + name + CSystemMgr::kSystemExtension, zt::SaveAlone) == S_OK &&
            model.mStoreLayoutFile(folder + "/" + name + ".ztl", nullptr, false, zt::SaveAlone))
            path = folder + "/" + name + CSystemMgr::kSystemExtension;
    }
    g_pSystemMgr = nullptr;
    return path;
}
