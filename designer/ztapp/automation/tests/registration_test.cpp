// The per-user activation file: where it goes, what it says, and that a path that cannot be written
// safely into it is refused.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ztapp/automation/automationreg.h"

namespace {

namespace fs = std::filesystem;

// Sets one environment variable for the length of a scope, or unsets it when the value is null,
// and puts the earlier state back at the end, so a test's folders do not leak into later tests of
// the same process.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before setenv, which may overwrite the text getenv points at.
        // m_had keeps a variable that was set to empty apart from one that was not set.
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { m_had ? setenv(m_name, m_old.c_str(), 1) : unsetenv(m_name); }

private:
    // Held as a bare pointer, so the name must outlive the object; the tests pass literals.
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

TEST(Registration, TheActivationFileStartsTheProgramEmbedded)
{
    // mkdtemp writes the folder's name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/zt-reg-XXXXXX";
    const std::string home = mkdtemp(pattern);
    ScopedEnv data("XDG_DATA_HOME", (home + "/data").c_str());
    const std::string file = home + "/data/dbus-1/services/org.zenthra.ZenthraDesigner_26.service";
    EXPECT_EQ(ZtActivationFilePath(), file);

    std::string error;
    ASSERT_TRUE(ZtRegisterAutomationServer("/opt/zenthra/bin/Zenthra", &error)) << error;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "[D-BUS Service]\nName=org.zenthra.ZenthraDesigner_26\nExec='/opt/zenthra/bin/Zenthra' -Embedding\n");
    // Every start registers: the same text leaves the file as it is, another program's path replaces it.
    const auto inode = [&file] {
        // A new file renamed over the old one would have another inode number.
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto before = inode();
    EXPECT_TRUE(ZtRegisterAutomationServer("/opt/zenthra/bin/Zenthra", &error)) << error;
    EXPECT_EQ(inode(), before);
    ASSERT_TRUE(ZtRegisterAutomationServer("/opt/other/Zenthra", &error)) << error;
    // Keeps the comparison below from passing with two empty texts.
    EXPECT_NE(ZtActivationFileText("/opt/other/Zenthra"), "");
    std::ifstream again(file);
    std::stringstream replaced;
    replaced << again.rdbuf();
    EXPECT_EQ(replaced.str(), ZtActivationFileText("/opt/other/Zenthra"));
    EXPECT_TRUE(ZtUnregisterAutomationServer(&error)) << error;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(ZtUnregisterAutomationServer(&error));   // nothing to remove is no failure
    fs::remove_all(home);
}

TEST(Registration, ProgramPathsAreQuotedOrRefused)
{
    const struct {
        const char* program;
        const char* exec;   // "" refused
    } cases[] = {
        {"/a b/Zenthra", "Exec='/a b/Zenthra' -Embedding"},
        {"/it's/Zenthra", "Exec='/it'\\''s/Zenthra' -Embedding"},
        {"/$HOME/`x`/Zenthra", "Exec='/$HOME/`x`/Zenthra' -Embedding"},
        {"relative/Zenthra", ""},
        {"/line\nExec=/bin/sh", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::string text = ZtActivationFileText(c.program);
        // The newlines on both sides make the whole line match, not a part of it.
        if (*c.exec)
            EXPECT_NE(text.find(std::string("\n") + c.exec + "\n"), std::string::npos) << text;
        else
            EXPECT_EQ(text, "") << c.program;
    }
    // The XDG rules have relative paths ignored, so the folder falls back to the one under HOME.
    ScopedEnv data("XDG_DATA_HOME", "relative/data");
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(ZtActivationFolder(), "/home/someone/.local/share/dbus-1/services");
}

}  // namespace
