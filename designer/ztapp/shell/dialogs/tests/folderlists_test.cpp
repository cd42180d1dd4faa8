// Folder lists and module packs without a window.
#include <gtest/gtest.h>

#include "ztapp/shell/dialogs/folderlists.h"

TEST(FolderLists, ChangesAndCleaning)
{
    const std::vector<std::string> initial = {"/m/a", "/m/b"};
    struct Row {
        std::vector<std::string> lines;
        bool changed;
    } rows[] = {
        {{"/m/a", "/m/b", ""}, false},      // the entry line does not count
        {{"/m/a", "", "/m/b", ""}, false},  // nor do other empty lines
        {{"/m/b", "/m/a", ""}, true},       // reordered
        {{"/m/A", "/m/b", ""}, true},       // another folder on this system
        {{"/m/a", ""}, true},
        {{"/m/a", "/m/b", "/m/c", ""}, true},
    };
    for (const Row& r : rows) EXPECT_EQ(ZtFolderListChanged(r.lines, initial), r.changed);
    EXPECT_EQ(ZtCleanFolderList({"/m/a//", "\\\\", "", "/m/b\\", "/m/c"}),
              (std::vector<std::string>{"/m/a", "/m/b", "/m/c"}));
}

// A list is stored only when what it stores changed: separators typed or removed at a line's end, or a
// line of separators alone, store what the page showed.
TEST(FolderLists, StoredListChanges)
{
    struct Row {
        std::vector<std::string> initial, lines;
        bool changed;
    } rows[] = {
        {{"/m/a", "/m/b/"}, {"/m/a", "/m/b/", ""}, false},
        {{"/m/a", "/m/b/"}, {"/m/a/", "/m/b", ""}, false},
        {{"/m/a", "/m/b/"}, {"/m/a", "//", "/m/b", "\\", ""}, false},
        {{}, {"/", ""}, false},   // settings unread show no list; a line "/" stores none either
        {{}, {"/m/a", ""}, true},
        {{"/m/a", "/m/b/"}, {"/m/b", "/m/a", ""}, true},
        {{"/m/a", "/m/b/"}, {"/m/a", ""}, true},
        {{"/m/a", "/m/b/"}, {"/m/A", "/m/b", ""}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.lines));
        EXPECT_EQ(ZtStoredFolderListChanged(r.lines, r.initial), r.changed);
    }
}

TEST(FolderLists, ModulePacksFromTheSettings)
{
    struct Row {
        const char* items;
        std::vector<std::string> names, folders;
    } rows[] = {
        {"Basic=packs/basic:Extra = /opt/extra :", {"Basic", "Extra"}, {"/prog/packs/basic", "/opt/extra"}},
        {"Basic=packs/basic:Extra=/opt/extra", {"Basic"}, {"/prog/packs/basic"}},   // no final colon
        {"NoEquals:=nameless:Empty= :Ok=a\\b:", {"Ok"}, {"/prog/a/b"}},
        {"", {}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.items);
        std::vector<std::string> names, folders;
        for (const ZtModulePack& p : ZtParseModulePacks(r.items, "/prog")) {
            names.push_back(p.name);
            folders.push_back(p.folder);
        }
        EXPECT_EQ(names, r.names);
        EXPECT_EQ(folders, r.folders);
    }
}

TEST(FolderLists, PackChoiceAppliedToAList)
{
    std::vector<std::string> lines = {"/m/a", "", "/packs/one", ""};
    const auto added = ZtApplyModulePackChoice(lines, {"/packs/two", "/packs/one"}, {"/packs/three", "/m/a"});
    EXPECT_EQ(lines, (std::vector<std::string>{"/packs/one", "/packs/two"}));
    EXPECT_EQ(added, std::vector<std::string>{"/packs/two"});
    // Nothing chosen differently: only the empty lines go.
    std::vector<std::string> same = {"/m/a", ""};
    ZtApplyModulePackChoice(same, {}, {"/packs/x"});
    EXPECT_EQ(same, std::vector<std::string>{"/m/a"});
}
