// What the dialog tests share: the application, a temporary folder with its own "Zenthra.ini", the
// recording services and a system manager on a copy of the sample platform.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/profile/profile.h"
#include "platform/services/fakes/fakes.h"
#include "ztapp/definitions/xml/xmldata.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/uikit/tests/qtestapp.h"
#include "ztapp/uikit/ztkit.h"

inline std::string DialogSourceDir()
{
    const char* s = std::getenv("ZT_SOURCE_DIR");
    return s ? s : ".";
}

struct DialogTempFolder {
    DialogTempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zt-dialogs-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~DialogTempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// Runs f once the next modal dialog is up (a dialog's exec); f gets that dialog. A dialog f leaves open
// is cancelled, so a failing test never hangs.
inline void WhenModal(std::function<void(QWidget*)> f)
{
    QTimer::singleShot(0, [f] {
        QPointer<QWidget> w = QApplication::activeModalWidget();
        f(w);
        if (auto* d = qobject_cast<QDialog*>(w.data()); d && d->isVisible()) {
            ADD_FAILURE() << "the dialog was left open";
            d->done(QDialog::Rejected);
        }
    });
}
// A click where every button reacts: a check box or radio only on its indicator and text.
inline void Click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2)); }

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZtTestApp();
        m_ini = std::make_unique<zt::profile::ScopedIniPath>(tmp.path + "/Zenthra.ini");
        // The installation: the schema and the sample platform in a Designer folder of its own.
        namespace fs = std::filesystem;
        const std::string designer = tmp.path + "/install/Designer";
        fs::create_directories(designer + "/Platforms/KoralEval");
        fs::copy_file(DialogSourceDir() + "/designer/Designer/pfd.xsd", designer + "/pfd.xsd");
        platform = designer + "/Platforms/KoralEval/KoralEval.xml";
        fs::copy_file(DialogSourceDir() + "/designer/Designer/Platforms/KoralEval/KoralEval.xml", platform);
        m_prevSys = g_pSystemMgr;
        g_pSystemMgr = &sys;
        sys.mSetInstallFolder(tmp.path + "/install");
        ASSERT_EQ(sys.mParsePlatformFile(platform), 0) << svc.output.Text();
        sys.mSetPlatformFile(platform);
        sys.mSetSystemName("Demo");
        sys.mSetSystemFolder(tmp.path);
    }
    void TearDown() override { g_pSystemMgr = m_prevSys; }

    std::string Folder(const std::string& name)
    {
        std::filesystem::create_directories(tmp.path + "/" + name);
        return tmp.path + "/" + name;
    }
    std::string Ini(const char* section, const char* key)
    {
        return zt::profile::App().GetProfileString(section, key, "<missing>");
    }
    DialogTempFolder tmp;
    ScopedServices svc;
    CSystemMgr sys;
    std::string platform;

private:
    std::unique_ptr<zt::profile::ScopedIniPath> m_ini;
    CSystemMgr* m_prevSys = nullptr;
};
