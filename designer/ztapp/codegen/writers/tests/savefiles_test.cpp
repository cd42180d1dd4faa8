// Every writer of the program's files saves by the one save routine: a read-only file is refused and
// kept, a symbolic link is written through and keeps its target's mode, and the temporary file a
// killed save left beside the target is gone after the next save. Before, the layout, preset, INI,
// list and generated-code writers replaced read-only files and links, and reset modes to 0644.
#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "platform/profile/profile.h"
#include "ztapp/codegen/writers/cgrouterwriteconfig.h"
#include "ztapp/codegen/writers/tests/cgwritertestutil.h"
#include "ztapp/definitions/util/argcargv.h"

namespace {

struct Writer {
    const char* name;
    const char* file;   // the name the writer gives its file
    std::function<bool(const std::string& folder)> save;
};

mode_t ModeOf(const fs::path& p)
{
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

TEST_F(GenTest, EveryWriterFollowsTheSaveRules)
{
    CPresetMgr preset("Quiet", ZtPresetLayoutOf(&model));
    const std::vector<Writer> writers = {
        {"layout", "Layout1.zlf", [&](const std::string& f) { return model.mStoreLayoutFile(f + "/Layout1.zlf", nullptr, false, zt::SaveAlone); }},
        {"preset", "Quiet.txt", [&](const std::string& f) { return preset.mSave(f, std::string(), zt::SaveAlone) == 0; }},
        {"INI", "Zenthra.ini",
         [](const std::string& f) { return zt::profile::WritePrivateProfileString("S", "k", "v", f + "/Zenthra.ini"); }},
        {"list", "files.txt",
         [](const std::string& f) {
             ArgcArgv list;
             list.add("a.c");
             return list.saveFile((f + "/files.txt").c_str(), zt::LinkRule::follow, zt::SaveAlone) == 1;
         }},
        {"generated code", "ZTLayout1.c",
         [](const std::string& f) {
             GenFile file;
             if (!file.Open(f + "/ZTLayout1.c", f, zt::SaveAlone)) return false;
             std::fputs("int x;\n", file.f);
             return file.Commit();
         }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        const fs::path folder = fs::path(tmp.path) / (std::string("save-") + w.file);
        fs::create_directories(folder / "real");
        const fs::path target = folder / w.file;

        std::ofstream(target) << "old";
        fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
        EXPECT_FALSE(w.save(folder.string()));
        EXPECT_EQ(ReadText(target.string()), "old");
        EXPECT_EQ(ModeOf(target), 0440u);
        fs::remove(target);

        const fs::path real = folder / "real" / w.file;
        std::ofstream(real) << "old";
        fs::permissions(real, fs::perms(0640));
        fs::create_symlink(fs::path("real") / w.file, target);
        const fs::path leftover = folder / "real" / ("." + std::string(w.file) + ".saving-K1ll3d");
        std::ofstream(leftover) << "half";
        ASSERT_TRUE(w.save(folder.string()));
        EXPECT_TRUE(fs::is_symlink(target));
        EXPECT_NE(ReadText(real.string()), "old");
        EXPECT_EQ(ModeOf(real), 0640u);
        EXPECT_FALSE(fs::exists(leftover));
    }
}
