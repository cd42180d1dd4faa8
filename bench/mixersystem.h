// A saved system whose layout is the benchmarks' chain of N sample mixers, for benchmarks that have the
// program open it: written once per N into the installation's temporary folder, as the program saves.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "bench/mixerchain.h"
#include "platform/services/fakes/fakes.h"
#include "ztapp/automation/tests/programtest.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/system/systemmgr.h"

// The system file's path, or empty when it could not be written.
inline std::string MixerChainSystem(const zt::bustest::ProgramInstallation& install, int instances)
{
    static std::map<int, std::string> made;
    if (auto it = made.find(instances); it != made.end())
        return it->second;
    const std::string designer = install.bin + "/Designer";
    const std::string name = "Bench" + std::to_string(instances);
    const std::string folder = install.folder + "/systems/" + name;
    std::filesystem::create_directories(folder);
    ScopedServices svc;
    CSystemMgr sys;
    g_pSystemMgr = &sys;
    CXMLData::mSetDesignerFolder(designer + "/");
    std::string path;
    if (sys.mParsePlatformFile(install.koral) == S_OK) {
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
        if (sys.mSaveSystem(folder + "/" + name + CSystemMgr::kSystemExtension) == S_OK &&
            model.mStoreLayoutFile(folder + "/" + name + ".ztl"))
            path = folder + "/" + name + CSystemMgr::kSystemExtension;
    }
    g_pSystemMgr = nullptr;
    made[instances] = path;
    return path;
}
