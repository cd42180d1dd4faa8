// A layout on the sample platform for the layout model tests: the services, the system manager with
// the KoralEval platform (4 inputs, 2 outputs, 48000/44100/96000 Hz), the model, and instances made
// from the shipped sample modules.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/services/fakes/fakes.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwlayoutiopin.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulelink.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"

inline std::string LayoutSourceDir()
{
    const char* s = std::getenv("ZT_SOURCE_DIR");
    return s ? s : ".";
}

struct LayoutTempFolder {
    LayoutTempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zt-layout-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~LayoutTempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

inline std::vector<std::uint8_t> ReadFileOrEmpty(const std::string& path)
{
    auto bytes = zt::archive::CArchive::ReadFileBytes(path);
    return bytes ? bytes->Join() : std::vector<std::uint8_t>();
}

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CXMLData::mSetDesignerFolder(LayoutSourceDir() + "/designer/Designer/");
        m_prevSys = g_pSystemMgr;
        g_pSystemMgr = &sys;
        // A copy of the sample platform: generated code and symbol maps land beside the platform file,
        // which must never be the source tree's.
        const std::string platformDir = tmp.path + "/Platforms/KoralEval";
        const std::string platform = platformDir + "/KoralEval.xml";
        std::filesystem::create_directories(platformDir + "/ZTGenerated");
        std::filesystem::copy_file(LayoutSourceDir() + "/designer/Designer/Platforms/KoralEval/KoralEval.xml", platform,
                                   std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(sys.mParsePlatformFile(platform), 0) << svc.output.Text();
        sys.mSetPlatformFile(platform);
        sys.mSetSystemName("Demo");
        sys.mSetSystemFolder(tmp.path);
        sys.mSetLayoutName("Demo");
        model.mAttach(&svc.frame.document, nullptr);
        svc.frame.activeModel = &model;
        g_bLayoutFileInvalid = false;
        g_bOldFileVersion = false;
    }
    void TearDown() override { g_pSystemMgr = m_prevSys; }

    // An instance of a sample module ("Gain", "Mixer", ...) placed at (x, y) under a name.
    CZtBaseSymbol* AddModule(CZtModel& m, const std::string& module, const std::string& name, int x = 300, int y = 100)
    {
        const std::string path = LayoutSourceDir() + "/designer/Designer/Modules/XML/QMX_" + module + ".xml";
        CXMLModule def(false);
        EXPECT_TRUE(def.mLoad(path)) << path;
        auto s = std::make_unique<CZtBaseSymbol>();
        s->SetName(name);
        EXPECT_NE(s->mCreateFromXML(def, path), 0);
        s->MoveTo({x, y});
        return m.Add(std::move(s));
    }
    CZtBaseSymbol* AddModule(const std::string& module, const std::string& name, int x = 300, int y = 100)
    {
        return AddModule(model, module, name, x, y);
    }
    // A wire made the program's way, checked by the wire rules first.
    CZtBaseLink* Wire(CZtModel& m, CZtBasePort* from, CZtBasePort* to)
    {
        auto w = std::make_unique<CZtBaseLink>();
        w->mCreate(from->mGetPinType());
        CZtBaseLink* link = m.Add(std::move(w));
        EXPECT_TRUE(link->TryConnectEnd(zt::diagram::LinkEnd::source, from)) << g_strLinkError;
        EXPECT_TRUE(link->TryConnectEnd(zt::diagram::LinkEnd::target, to)) << g_strLinkError;
        return link;
    }
    CZtBaseLink* Wire(CZtBasePort* from, CZtBasePort* to) { return Wire(model, from, to); }

    // The id lists hold exactly the model's components of each kind.
    static void ExpectListsMatch(const CZtModel& m)
    {
        std::vector<std::int32_t> modules, links, inputs, outputs;
        for (const auto& c : m.GetChildren()) {
            if (c->IsKindOf(CZtBaseSymbol::GetThisClass())) modules.push_back(c->GetId());
            else if (c->IsKindOf(CZtBaseLink::GetThisClass())) links.push_back(c->GetId());
            else if (auto* p = dynamic_cast<CZtBaseIOPort*>(c.get()))
                (p->mGetPinKindUncached() == 1 ? inputs : outputs).push_back(c->GetId());
        }
        auto sorted = [](std::vector<std::int32_t> v) {
            std::sort(v.begin(), v.end());
            return v;
        };
        EXPECT_EQ(sorted(m.m_moduleIds), sorted(modules));
        EXPECT_EQ(sorted(m.m_linkIds), sorted(links));
        EXPECT_EQ(m.m_inputPinIds, inputs);
        EXPECT_EQ(m.m_outputPinIds, outputs);
    }

    ScopedServices svc;
    LayoutTempFolder tmp;
    CSystemMgr sys;
    CZtModel model;

private:
    CSystemMgr* m_prevSys = nullptr;
};
