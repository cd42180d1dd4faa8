/*
 * Builds the two module trees and the name table from the definition files in the module folders,
 * and creates symbols from those files. A scan clears everything, loads folder after folder, puts
 * each accepted module into a tree and into the hash table, then sorts the trees and calls the
 * listener. Lookups by name go through the table, while symbol creation walks the trees and keeps
 * parsed definitions for reuse. The table exists only between a scan and the next clear; outside
 * that time lookups find nothing.
 */
#include "ztapp/shell/core/rwmodulepalettedata.h"

#include <algorithm>
#include <filesystem>

#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/expr/hashtable.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"

namespace {

// One entry of the name table. The key field comes first: the table reads every entry (and every
// lookup key) as a pointer to a text pointer.
// Pointers only, so the record is standard-layout and its first field is its address.
struct PaletteNameEntry {
    // Points into the text of *name, so that string must stay unchanged for as long as the record
    // is in the table.
    const char* key;
    std::string* name;
    std::string* path;
    void* slot;
};

// Frees the record and its two strings. The key needs no delete because it points into name, and
// slot is left alone: whatever is stored there stays the business of the code that stored it.
void FreeNameEntry(void* entry, void*)
{
    auto* e = static_cast<PaletteNameEntry*>(entry);
    delete e->name;
    delete e->path;
    delete e;
}

void Out(const std::string& text, int kind)
{
    if (g_pOutputWnd)
        g_pOutputWnd->AddMessage(text, kind);
}

void ClearItem(ZtPaletteItem& item) { item.children.clear(); }

// Folders and modules are sorted together by text, ignoring ASCII case, at every depth. The sort
// is stable, so items whose texts differ only in case keep the order in which they were scanned.
void SortItem(ZtPaletteItem& item)
{
    std::stable_sort(item.children.begin(), item.children.end(), [](const auto& a, const auto& b) {
        return zt::ToLowerAscii(a->text) < zt::ToLowerAscii(b->text);
    });
    for (auto& c : item.children)
        SortItem(*c);
}

// Tests each child before going into its own children, so among several modules with the same
// label the first in tree order wins. Folders have no entry and are only walked through.
const PaletteModuleEntry* FindEntry(const ZtPaletteItem& item, const std::string& text, bool matchLabel)
{
    for (const auto& c : item.children) {
        if (c->entry && (matchLabel ? c->entry->label : c->entry->name) == text)
            return c->entry.get();
        if (const PaletteModuleEntry* e = FindEntry(*c, text, matchLabel))
            return e;
    }
    return nullptr;
}

}  // namespace

CRWModulePaletteData::CRWModulePaletteData()
{
    m_standard.text = "Standard Modules";
    m_custom.text = "Custom Modules";
}

CRWModulePaletteData::~CRWModulePaletteData()
{
    if (m_names)
        hashDestroy(m_names, FreeNameEntry);
}

// The listener is called last, when trees, table and kept definitions are already gone, so it sees
// an empty palette. Slot pointers handed out by mFindModuleSlot are invalid from here on.
void CRWModulePaletteData::mClear()
{
    ClearItem(m_standard);
    ClearItem(m_custom);
    m_processorModel.clear();
    m_read.clear();
    m_loaded = false;
    if (m_names) {
        hashDestroy(m_names, FreeNameEntry);
        m_names = nullptr;
    }
    if (m_onChanged)
        m_onChanged();
}

bool CRWModulePaletteData::mRebuild(const std::string& processorModel, bool force)
{
    if (!force && m_loaded && processorModel == m_processorModel)
        return false;
    Out("Clearing module list", CRWStatusWnd::kPlain);
    Out("Start rebuilding module list", CRWStatusWnd::kPlain);
    mScanModules();
    // Set after the scan, because mScanModules begins with mClear, which empties the processor
    // model.
    m_processorModel = processorModel;
    Out("Done rebuilding module list", CRWStatusWnd::kPlain);
    CZtModel* model = m_activeModel ? m_activeModel() : nullptr;
    if (model && model->mGetModuleCount() != 0)
        model->mRefreshModulesFromXML();
    return true;
}

bool CRWModulePaletteData::mScanModules()
{
    mClear();
    std::vector<std::string> folders;
    const bool duplicates = GetModuleFolders(folders, "/XML");
    // Must exist before the first folder is loaded, since mLoadModules looks up every name in it
    // to find duplicates.
    hashCreate(1024, hashString, hashStringEqual, &m_names, nullptr);

    bool failed = false;
    for (const std::string& folder : folders) {
        if (folder.empty())
            continue;
        std::vector<std::string> files;
        // A folder for which the search returns false is passed over and does not count as a
        // failure.
        if (!FindFiles(folder, ".xml", false, files))
            continue;
        Out("Scanning : " + folder + "...", CRWStatusWnd::kPlain);
        if (mLoadModules(files))
            failed = true;
    }
    if (failed)
        AppMessageBox("There were one or more errors loading the audio modules.\nPlease see the output window for "
                      "details.",
                      MB_OK);
    else
        Out("Audio modules scanned and loaded successfully.", CRWStatusWnd::kPlain);
    if (duplicates)
        Out("WARNING: Duplicate module search paths found - please check Global Module Paths and System Properties "
            "to eliminate duplicate entries",
            CRWStatusWnd::kWarning);
    SortItem(m_standard);
    SortItem(m_custom);
    // Set even when some definitions failed, so mRebuild with the same processor model does not
    // scan again unless forced.
    m_loaded = true;
    if (m_onChanged)
        m_onChanged();
    return !failed;
}

// Returns true when something went wrong, the opposite sense of mScanModules. A bad file does not
// stop the files after it.
bool CRWModulePaletteData::mLoadModules(const std::vector<std::string>& files)
{
    bool error = false;
    CZtModel* model = m_activeModel ? m_activeModel() : nullptr;
    ForEachModuleDefinition(files, ZtValidateOnParse() != 0, [&](const std::string& path, CXMLModule* loaded) {
        if (!loaded) {
            error = true;
            return;
        }
        CXMLModule& def = *loaded;
        // A module the active layout does not support is left out silently. This comes before the
        // duplicate check, so it does not take up its name either.
        if (model && !model->mCheckModuleSupport(def))
            return;
        std::string name;
        def.mGetName(name);
        const char* key = name.c_str();
        void* found = nullptr;
        // The first file with a name wins, in the order of folders and files; a later one is
        // reported and counted as an error.
        if (hashFind(m_names, &key, &found) == HASH_OK) {
            Out(path + " failed to load - module is a duplicate", CRWStatusWnd::kError);
            error = true;
            return;
        }
        auto entry = std::make_unique<PaletteModuleEntry>();
        entry->name = name;
        entry->path = path;
        def.mGetPalettePath(entry->palettePath);
        def.mGetLabel(entry->label);
        def.mGetDescription(entry->description);
        bool custom = false;
        def.mIsCustomGroup(custom);
        mInsert(std::move(entry), custom);

        auto* n = new PaletteNameEntry{nullptr, new std::string(name), new std::string(path), nullptr};
        n->key = n->name->c_str();
        // The table owns the record only when the insertion succeeds; otherwise it is freed here.
        if (hashInsert(m_names, n) != HASH_OK)
            FreeNameEntry(n, nullptr);
        Out(path + " loaded successfully", CRWStatusWnd::kPlain);
    });
    return error;
}

// Walks the palette path from the tree's root, creating missing folders, and hangs the module
// under the last one. Empty parts are skipped: "A//B/" leads to A, then B, and an empty path puts
// the module directly under the root.
void CRWModulePaletteData::mInsert(std::unique_ptr<PaletteModuleEntry> entry, bool custom)
{
    ZtPaletteItem* parent = custom ? &m_custom : &m_standard;
    std::string rest = entry->palettePath;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t slash = rest.find('/', start);
        std::string part = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // One past the end marks the last part as done. For "A/B" (size 3) start goes 0, 2, 4, and
        // 4 ends the loop.
        start = slash == std::string::npos ? rest.size() + 1 : slash + 1;
        if (part.empty())
            continue;
        ZtPaletteItem* next = nullptr;
        for (auto& c : parent->children)
            if (c->IsFolder() && c->text == part)
                next = c.get();
        if (!next) {
            auto folder = std::make_unique<ZtPaletteItem>();
            folder->text = part;
            next = folder.get();
            parent->children.push_back(std::move(folder));
        }
        parent = next;
    }
    auto item = std::make_unique<ZtPaletteItem>();
    // The label has to be copied before the entry is moved away on the next line.
    item->text = entry->label;
    item->entry = std::move(entry);
    parent->children.push_back(std::move(item));
}

std::string CRWModulePaletteData::mFindModuleFile(const std::string& moduleName) const
{
    if (!m_names)
        return {};
    const char* key = moduleName.c_str();
    void* found = nullptr;
    if (hashFind(m_names, &key, &found) != HASH_OK)
        return {};
    return *static_cast<PaletteNameEntry*>(found)->path;
}

// The address lies inside the table's record, so it holds only until the next clear or scan.
void** CRWModulePaletteData::mFindModuleSlot(const std::string& moduleName)
{
    if (!m_names)
        return nullptr;
    const char* key = moduleName.c_str();
    void* found = nullptr;
    if (hashFind(m_names, &key, &found) != HASH_OK)
        return nullptr;
    return &static_cast<PaletteNameEntry*>(found)->slot;
}

std::unique_ptr<CZtBaseSymbol> CRWModulePaletteData::mCreateModuleSymbol(const std::string& text, bool matchLabel) const
{
    const PaletteModuleEntry* e = FindEntry(m_standard, text, matchLabel);
    if (!e)
        e = FindEntry(m_custom, text, matchLabel);
    if (!e)
        return nullptr;
    // The definition as its file is now: read again only when the file changed since the last instance
    // (adding one by one read and freed a whole document for every instance, and the heap those
    // blocks were freed into between the kept instances made every later add slower).
    const bool validate = ZtValidateOnParse() != 0;
    std::error_code ec;
    const auto stamp = std::filesystem::last_write_time(e->path, ec).time_since_epoch().count();
    const std::uintmax_t size = ec ? 0 : std::filesystem::file_size(e->path, ec);
    auto kept = std::find_if(m_read.begin(), m_read.end(), [&](const ReadDefinition& r) { return r.path == e->path; });
    // An error from either file call forces a fresh read, since an unknown time or size cannot
    // show that the kept definition is current.
    if (ec || kept == m_read.end() || kept->stamp != stamp || kept->size != size || kept->validated != validate) {
        auto def = std::make_unique<CXMLModule>(validate);
        // Leaves before m_read is touched, so a failed load does not replace an older kept
        // definition.
        if (!def->mLoad(e->path))
            return nullptr;
        // The insertion may move the vector's elements, so the iterator it returns is used to fill
        // in the new record below.
        if (kept == m_read.end())
            kept = m_read.insert(m_read.end(), ReadDefinition{e->path, 0, 0, false, nullptr});
        kept->stamp = ec ? -1 : static_cast<std::int64_t>(stamp);
        kept->size = size;
        kept->validated = validate;
        kept->definition = std::move(def);
    }
    auto symbol = std::make_unique<CZtBaseSymbol>();
    symbol->mCreateFromXML(*kept->definition, e->path);
    return symbol;
}
