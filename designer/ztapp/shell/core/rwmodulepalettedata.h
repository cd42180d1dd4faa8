// What the module palette knows, without its window: the scan of the module folders for module
// definitions, the two trees ("Standard Modules", "Custom Modules") grouped by each module's palette
// path, and the table from module name to definition file that the layout model and the code
// generator look modules up in. The palette's dock widget shows the trees.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct HashTable;
class CZtModel;
class CZtBaseSymbol;
class CXMLModule;

// The item data of a module item.
struct PaletteModuleEntry {
    std::string name;          // the definition's module name
    std::string path;          // definition file
    std::string label;         // item text
    std::string palettePath;
    std::string description;
};

// A folder (no entry) or a module (entry set) of a tree.
struct ZtPaletteItem {
    std::string text;
    std::unique_ptr<PaletteModuleEntry> entry;
    std::vector<std::unique_ptr<ZtPaletteItem>> children;
    bool IsFolder() const { return !entry; }
};

class CRWModulePaletteData {
public:
    CRWModulePaletteData();
    ~CRWModulePaletteData();
    CRWModulePaletteData(const CRWModulePaletteData&) = delete;
    CRWModulePaletteData& operator=(const CRWModulePaletteData&) = delete;

    // Rescans unless the processor model is the one of the last scan (force rescans always); then
    // refreshes the module instances of the active layout from the new definitions. True when it
    // scanned.
    bool mRebuild(const std::string& processorModel, bool force);
    // The scan itself; true when every definition loaded.
    bool mScanModules();
    void mClear();

    // The definition file of a module name, "" when the palette has none.
    std::string mFindModuleFile(const std::string& moduleName) const;
    // The name's user slot (null when inserted; the layout model's refresh uses it), or null.
    void** mFindModuleSlot(const std::string& moduleName);
    // A new instance from the first module item named so (or labelled so, with matchLabel), standard
    // tree first, each depth-first, built from its definition file as the file is now; null when none
    // matches or its file cannot be read.
    std::unique_ptr<CZtBaseSymbol> mCreateModuleSymbol(const std::string& text, bool matchLabel) const;

    const ZtPaletteItem& mGetStandardModuleList() const { return m_standard; }
    const ZtPaletteItem& mGetCustomModuleList() const { return m_custom; }
    bool mIsLoaded() const { return m_loaded; }
    const std::string& mGetProcessorModel() const { return m_processorModel; }

    // The frame's active layout, which judges whether the platform runs a module (null: all run).
    std::function<CZtModel*()> m_activeModel;
    // Told after every scan or clear (the dock widget rebuilds its trees).
    std::function<void()> m_onChanged;

private:
    bool mLoadModules(const std::vector<std::string>& files);
    void mInsert(std::unique_ptr<PaletteModuleEntry> entry, bool custom);

    ZtPaletteItem m_standard, m_custom;
    // The definitions read for new instances, each kept while its file is unchanged (the same time of
    // last change and size) and the validation setting is the same.
    struct ReadDefinition {
        std::string path;
        std::int64_t stamp = 0;
        std::uintmax_t size = 0;
        bool validated = false;
        std::unique_ptr<CXMLModule> definition;
    };
    mutable std::vector<ReadDefinition> m_read;
    bool m_loaded = false;
    std::string m_processorModel;
    HashTable* m_names = nullptr;
};
