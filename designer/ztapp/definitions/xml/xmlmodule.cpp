/*
 * Reads module definitions, and runs over many of them with the file reading spread across
 * threads. Header values are looked up in the document at each call, while modules used, targets,
 * files, pin groups and scratch buffers are first read into lists by the mRead functions, which
 * the list getters then answer from. A list getter therefore needs its mRead call first, and again
 * after another load. _mReadOnce makes repeated mRead calls cheap by tying each answer to the
 * document generation. ForEachModuleDefinition prepares files on workers and gives each resulting
 * reader to a callback.
 */
#include "ztapp/definitions/xml/xmlmodule.h"

#include <cstddef>
#include <memory>

#include "ztapp/definitions/util/orderedmap.h"

// The index in kPinTypeNames is the type number, so reordering that table changes the numbers
// callers see. The match is exact, and an unknown name gives -1.
int PinTypeFromName(const std::string& name)
{
    for (int t = 0; t < kPinTypeCount; ++t)
        if (name == kPinTypeNames[t])
            return t;
    return -1;
}

// Returns a reference to one value shared by the whole process, so callers can set it as well as
// read it. It starts at 0, that is, off.
int& ZtValidateOnParse()
{
    static int validate = 0;
    return validate;
}

// Overrides the base reader's default of true; it acts on loads made after construction.
CXMLModule::CXMLModule(bool validate) { m_validateOnParse = validate; }

CXMLModule::~CXMLModule() = default;

// ---- Header ----

bool CXMLModule::mGetInspectorProgId(std::string& text) const
{
    // The inspector ids and the icon are attributes of the apm element itself, whereas label,
    // name, group and the rest are child elements.
    return mGetAttribute("root/apm", "inspectorProgId", text);
}
bool CXMLModule::mGetInspectorInterfaceId(std::string& text) const
{
    return mGetAttribute("root/apm", "inspectorInterfaceId", text);
}
bool CXMLModule::mGetModuleIcon(std::string& text) const { return mGetAttribute("root/apm", "moduleIcon", text); }
bool CXMLModule::mGetLabel(std::string& text) const { return mGetText("root/apm/label", text); }
bool CXMLModule::mGetDescription(std::string& text) const { return mGetText("root/apm/description", text); }
bool CXMLModule::mGetName(std::string& text) const { return mGetText("root/apm/name", text); }
bool CXMLModule::mGetGroup(std::string& text) const { return mGetText("root/apm/group", text); }
bool CXMLModule::mGetPalettePath(std::string& text) const { return mGetText("root/apm/palettePath", text); }
bool CXMLModule::mGetClassVariable(std::string& text) const { return mGetText("root/apm/classVariable", text); }
bool CXMLModule::mGetVersion(std::string& text) const { return mGetText("root/apm/version", text); }

// Always answers true: a definition without this element counts as version "1".
bool CXMLModule::mGetLayoutSupportLibraryVersion(std::string& text) const
{
    if (!mGetText("root/apm/layoutSupportLibraryVersion", text))
        text.assign(1, '1');
    return true;
}

// Without a group element the result is false and flag stays untouched, so flag means something
// only after true.
bool CXMLModule::mIsCustomGroup(bool& flag) const
{
    std::string group;
    if (!mGetText("root/apm/group", group))
        return false;
    flag = group == "custom";
    return true;
}

bool CXMLModule::mGetNoAlias(bool& flag) const
{
    std::string text;
    if (!mGetText("root/apm/noAlias", text))
        return false;
    // Only the exact text "true" sets the flag; "TRUE" or "1" gives false, still with a true
    // result.
    flag = text == "true";
    return true;
}

bool CXMLModule::mGetMinTickSize(int& n) const
{
    std::string text;
    if (!mGetText("root/apm/minTickSize", text))
        return false;
    // Text without digits gives 0 and still counts as found; "32 samples" gives 32.
    n = XmlAtoi(text);
    return true;
}

bool CXMLModule::mGetMaxTickSize(int& n) const
{
    std::string text;
    if (!mGetText("root/apm/maxTickSize", text))
        return false;
    n = XmlAtoi(text);
    return true;
}

// ---- Reader operations ----

// Each reads its lists from the document alone, so reading the same document again finds what the
// last reading found: the lists it filled are kept, and only the answer is remembered.
bool CXMLModule::_mReadOnce(ReadMemo& memo, const std::function<bool()>& read)
{
    const std::uint64_t generation = mGetDocumentGeneration();
    // A failed reading is remembered just like a good one, so it is not tried again until another
    // document is loaded. Each load, refused or not, changes the generation and so makes the memo
    // stale.
    if (memo.valid && memo.generation == generation)
        return memo.result;
    // Taken back before reading, because read() clears and refills the lists: if it throws, the
    // memo must not vouch for what is left in them.
    memo.valid = false;
    memo.result = read();
    memo.generation = generation;
    memo.valid = true;
    return memo.result;
}

// These wrappers pair each private reading with a memo of its own, so reading the targets, say,
// does not mark the files as read.
bool CXMLModule::mReadUsesModules()
{
    return _mReadOnce(m_usesModulesRead, [this] { return _mReadUsesModules(); });
}
bool CXMLModule::mReadTargets()
{
    return _mReadOnce(m_targetsRead, [this] { return _mReadTargets(); });
}
bool CXMLModule::mReadModuleFiles()
{
    return _mReadOnce(m_moduleFilesRead, [this] { return _mReadModuleFiles(); });
}
bool CXMLModule::mReadIO(int which)
{
    // Has to come before the memo is touched, since which is the index into m_ioRead. Inputs are 0
    // and outputs 1, each with its own memo.
    if (which != 0 && which != 1)
        return false;
    return _mReadOnce(m_ioRead[which], [this, which] { return _mReadIO(which); });
}
bool CXMLModule::mReadScratchBuffers()
{
    return _mReadOnce(m_scratchBuffersRead, [this] { return _mReadScratchBuffers(); });
}

// ---- Lists ----

namespace {

// Adds behind what the caller's list already holds. False means there was nothing to add.
bool AppendAll(const std::vector<std::string>& from, std::vector<std::string>& to)
{
    if (from.empty())
        return false;
    to.insert(to.end(), from.begin(), from.end());
    return true;
}

// Writes the count even when it is 0, but answers false then, so an empty list and one that was
// never read look the same.
bool SetCount(size_t n, int& count)
{
    count = static_cast<int>(n);
    return n != 0;
}

}  // namespace

// Appends to list without clearing it, so callers clear first. No match is a success; a node
// without readable text ends the reading with false and leaves the texts before it in the list.
bool CXMLModule::_mReadTextList(const char* xpath, std::vector<std::string>& list) const
{
    std::vector<XmlNode> nodes;
    if (!mSelectNodes(xpath, nodes))
        return false;
    for (XmlNode n : nodes) {
        std::string text;
        if (!mGetNodeText(n, text))
            return false;
        list.push_back(std::move(text));
    }
    return true;
}

bool CXMLModule::_mReadUsesModules()
{
    m_usesModules.clear();
    return _mReadTextList("//root/apm/usesModule", m_usesModules);
}

bool CXMLModule::mGetUsesModules(std::vector<std::string>& names) const { return AppendAll(m_usesModules, names); }

bool CXMLModule::_mReadTargets()
{
    m_targets.clear();
    std::vector<XmlNode> nodes;
    // A module has to name at least one target; no target element fails just as a bad selection
    // does.
    if (!mSelectNodes("root/apm/target", nodes) || nodes.empty())
        return false;
    for (XmlNode t : nodes) {
        // Shared ownership, because mGetTargets copies these pointers to its callers: a target
        // they hold outlives the clearing of m_targets by a later reading.
        auto target = std::make_shared<CTarget>();
        mGetChildText(t, "processor", target->m_processor);
        std::vector<XmlNode> files;
        // Having no klbFile is fine, as the selection then succeeds with no nodes. A failed
        // selection ends the reading, with the targets before this one already in the list.
        if (!mSelectNodes("klbFile", files, t))
            return false;
        for (XmlNode f : files)
            target->m_libraryFiles.push_back(XmlFilePath(_mText(f)));
        files.clear();
        if (!mSelectNodes("kobFile", files, t))
            return false;
        for (XmlNode f : files)
            target->m_objectFiles.push_back(XmlFilePath(_mText(f)));
        m_targets.push_back(std::move(target));
    }
    return true;
}

// Appends the targets, and answers false when there are none.
bool CXMLModule::mGetTargets(TargetList& targets) const
{
    targets.insert(targets.end(), m_targets.begin(), m_targets.end());
    return !m_targets.empty();
}

bool CXMLModule::mGetTargetCount(int& count) const { return SetCount(m_targets.size(), count); }

// i is a position in the list of the last reading, in document order. Anything outside it, which
// includes every i before the first reading, gives false and leaves text alone.
bool CXMLModule::mGetTargetProcessor(int i, std::string& text) const
{
    if (i < 0 || static_cast<size_t>(i) >= m_targets.size())
        return false;
    text = m_targets[i]->m_processor;
    return true;
}

bool CXMLModule::mGetTargetLibraryFiles(int i, std::vector<std::string>& names) const
{
    if (i < 0 || static_cast<size_t>(i) >= m_targets.size())
        return false;
    // The result of AppendAll is dropped on purpose: a valid i answers true even when the target
    // has no library files.
    AppendAll(m_targets[i]->m_libraryFiles, names);
    return true;
}

bool CXMLModule::mGetTargetObjectFiles(int i, std::vector<std::string>& names) const
{
    if (i < 0 || static_cast<size_t>(i) >= m_targets.size())
        return false;
    AppendAll(m_targets[i]->m_objectFiles, names);
    return true;
}

bool CXMLModule::_mReadModuleFiles()
{
    m_asmFiles.clear();
    m_cFiles.clear();
    m_hFiles.clear();
    // The chain stops at the first list that fails, and the lists after it stay empty.
    bool ok = _mReadTextList("root/apm/moduleFiles/asmFile", m_asmFiles) &&
              _mReadTextList("root/apm/moduleFiles/cFile", m_cFiles) &&
              _mReadTextList("root/apm/moduleFiles/hFile", m_hFiles);
    // Runs after a failure too, so the names that were read are in "/" form in either case:
    // "src\gain.c" becomes "src/gain.c".
    for (auto* list : {&m_asmFiles, &m_cFiles, &m_hFiles})
        for (auto& f : *list)
            f = XmlFilePath(std::move(f));
    return ok;
}

bool CXMLModule::mGetAsmFiles(std::vector<std::string>& names) const { return AppendAll(m_asmFiles, names); }
bool CXMLModule::mGetCFiles(std::vector<std::string>& names) const { return AppendAll(m_cFiles, names); }
bool CXMLModule::mGetHFiles(std::vector<std::string>& names) const { return AppendAll(m_hFiles, names); }

// ---- Pin groups ----

bool CXMLModule::_mReadIO(int which)
{
    // Any value but 0 would mean outputs here; mReadIO lets only 0 and 1 through.
    std::vector<_IO>& groups = which == 0 ? m_inputGroups : m_outputGroups;
    groups.clear();
    std::vector<XmlNode> nodes;
    // A module without pin groups on this side is a success with an empty list, in contrast to the
    // targets and scratch buffers.
    if (!mSelectNodes(which == 0 ? "root/apm/input" : "root/apm/output", nodes))
        return false;
    for (XmlNode g : nodes) {
        _IO io;
        // None of these results is tested: a missing child leaves the field at the default of _IO,
        // and the group is kept so that the positions match the document.
        mGetChildText(g, "name", io.m_name);
        mGetChildText(g, "description", io.m_description);
        mGetChildText(g, "type", io.m_type);
        // The count may be a number in "count" or an expression in "countx"; m_countIsExpression
        // records which. The two limits below have no place for an expression and pass null for
        // it.
        mGetChildInt(g, "count", &io.m_countIsExpression, &io.m_count, &io.m_countExpression);
        mGetChildInt(g, "minCount", nullptr, &io.m_minCount, nullptr);
        mGetChildInt(g, "maxCount", nullptr, &io.m_maxCount, nullptr);
        groups.push_back(std::move(io));
    }
    return true;
}

// The one range check for all group getters: a bad i gives null, which the helpers below turn into
// false. The pointer leads into the vector, so it is good only until the groups are read again.
const _IO* CXMLModule::_mGroup(const std::vector<_IO>& groups, int i) const
{
    return i < 0 || static_cast<size_t>(i) >= groups.size() ? nullptr : &groups[i];
}

bool CXMLModule::mGetInputGroupCount(int& count) const { return SetCount(m_inputGroups.size(), count); }
bool CXMLModule::mGetOutputGroupCount(int& count) const { return SetCount(m_outputGroups.size(), count); }

namespace {

// The pointer to member picks the field, so one helper serves name and description for both sides.
// A field missing from the file gives its stored default with a true result.
bool GroupText(const _IO* g, std::string _IO::*field, std::string& text)
{
    if (!g)
        return false;
    text = g->*field;
    return true;
}

bool GroupType(const _IO* g, int& type)
{
    if (!g)
        return false;
    int t = PinTypeFromName(g->m_type);
    // An unknown type name leaves type untouched while the result stays true, as the result only
    // tells whether the group exists. A caller that must notice this sets type to -1 beforehand.
    if (t >= 0)
        type = t;
    return true;
}

// Hands out number and expression together; isExpression says which of the two to use.
bool GroupPinCount(const _IO* g, bool& isExpression, int& count, std::string& expression)
{
    if (!g)
        return false;
    isExpression = g->m_countIsExpression;
    count = g->m_count;
    expression = g->m_countExpression;
    return true;
}

bool GroupInt(const _IO* g, int _IO::*field, int& n)
{
    if (!g)
        return false;
    n = g->*field;
    return true;
}

}  // namespace

bool CXMLModule::mGetInputGroupName(int i, std::string& text) const
{
    return GroupText(_mGroup(m_inputGroups, i), &_IO::m_name, text);
}
bool CXMLModule::mGetOutputGroupName(int i, std::string& text) const
{
    return GroupText(_mGroup(m_outputGroups, i), &_IO::m_name, text);
}
bool CXMLModule::mGetInputGroupDescription(int i, std::string& text) const
{
    return GroupText(_mGroup(m_inputGroups, i), &_IO::m_description, text);
}
bool CXMLModule::mGetOutputGroupDescription(int i, std::string& text) const
{
    return GroupText(_mGroup(m_outputGroups, i), &_IO::m_description, text);
}
bool CXMLModule::mGetInputGroupType(int i, int& type) const { return GroupType(_mGroup(m_inputGroups, i), type); }
bool CXMLModule::mGetOutputGroupType(int i, int& type) const { return GroupType(_mGroup(m_outputGroups, i), type); }
bool CXMLModule::mGetInputGroupPinCount(int i, bool& isExpression, int& count, std::string& expression) const
{
    return GroupPinCount(_mGroup(m_inputGroups, i), isExpression, count, expression);
}
bool CXMLModule::mGetOutputGroupPinCount(int i, bool& isExpression, int& count, std::string& expression) const
{
    return GroupPinCount(_mGroup(m_outputGroups, i), isExpression, count, expression);
}
bool CXMLModule::mGetInputGroupMinPins(int i, int& n) const
{
    return GroupInt(_mGroup(m_inputGroups, i), &_IO::m_minCount, n);
}
bool CXMLModule::mGetInputGroupMaxPins(int i, int& n) const
{
    return GroupInt(_mGroup(m_inputGroups, i), &_IO::m_maxCount, n);
}
bool CXMLModule::mGetOutputGroupMinPins(int i, int& n) const
{
    return GroupInt(_mGroup(m_outputGroups, i), &_IO::m_minCount, n);
}
bool CXMLModule::mGetOutputGroupMaxPins(int i, int& n) const
{
    return GroupInt(_mGroup(m_outputGroups, i), &_IO::m_maxCount, n);
}

// ---- Scratch buffers ----

bool CXMLModule::_mReadScratchBuffers()
{
    m_scratchBuffers.clear();
    std::vector<XmlNode> nodes;
    // False also when the module simply has no scratch buffers, so the result alone does not tell
    // that from a failed selection.
    if (!mSelectNodes("root/apm/scratchBuffer", nodes) || nodes.empty())
        return false;
    for (XmlNode b : nodes) {
        _BFR bfr;
        // As with the pin count, the size is a number in "size" or an expression in "sizex".
        mGetChildInt(b, "size", &bfr.m_sizeIsExpression, &bfr.m_size, &bfr.m_sizeExpression);
        mGetChildText(b, "memorySpace", bfr.m_memorySpace);
        mGetChildText(b, "priority", bfr.m_priority);
        m_scratchBuffers.push_back(std::move(bfr));
    }
    return true;
}

// Same contract as _mGroup: null for a position outside the list, and a pointer that the next
// reading makes stale.
const _BFR* CXMLModule::_mBuffer(int i) const
{
    return i < 0 || static_cast<size_t>(i) >= m_scratchBuffers.size() ? nullptr : &m_scratchBuffers[i];
}

bool CXMLModule::mGetScratchBufferCount(int& count) const { return SetCount(m_scratchBuffers.size(), count); }

// The number is the size only while mIsScratchBufferSizeExpression reports false for the same i;
// otherwise mGetScratchBufferSizeExpression has it.
bool CXMLModule::mGetScratchBufferSize(int i, int& size) const
{
    const _BFR* b = _mBuffer(i);
    if (!b)
        return false;
    size = b->m_size;
    return true;
}

bool CXMLModule::mIsScratchBufferSizeExpression(int i, bool& flag) const
{
    const _BFR* b = _mBuffer(i);
    if (!b)
        return false;
    flag = b->m_sizeIsExpression;
    return true;
}

bool CXMLModule::mGetScratchBufferSizeExpression(int i, std::string& text) const
{
    const _BFR* b = _mBuffer(i);
    if (!b)
        return false;
    text = b->m_sizeExpression;
    return true;
}

bool CXMLModule::mGetScratchBufferMemorySpace(int i, std::string& text) const
{
    const _BFR* b = _mBuffer(i);
    if (!b)
        return false;
    text = b->m_memorySpace;
    return true;
}

bool CXMLModule::mGetScratchBufferPriority(int i, std::string& text) const
{
    const _BFR* b = _mBuffer(i);
    if (!b)
        return false;
    text = b->m_priority;
    return true;
}

// Work is split in two steps: reading, parsing and schema checks run on workers, while adopting
// the result and calling take happen in the second step. mPrepare writes nothing, so error lines
// come from mAdopt there.
void ForEachModuleDefinition(const std::vector<std::string>& files, bool validate,
                             const std::function<void(const std::string& path, CXMLModule* def)>& take)
{
    // Needed before the map starts, because one memo is made per worker. The copies come from a
    // memo no thread has used, so each one binds to the first thread that uses it.
    const std::size_t workers = zt::ParallelMapWorkers(files.size());
    // Each reading thread finds the schema a folder's files name once (a memo of its own).
    std::vector<CXMLData::SchemaMemo> schemas(workers, CXMLData::SchemaMemo(zt::xml::SchemaCache::Global()));
    // A file read on a worker, then taken here by a reader that the map destroys, with its document,
    // on a worker again.
    struct Read {
        CXMLData::Prepared prepared;
        // Empty while the file is only prepared; the second step fills it. Keeping it here, not in
        // a local, is what lets the map destroy the reader.
        std::unique_ptr<CXMLModule> def;
    };
    zt::OrderedParallelMap(
        files, workers,
        [&](const std::string& file, std::size_t worker) {
            // The worker number picks the memo. Two threads must not share one, as nothing locks
            // its entries; the global cache behind them is common to all.
            return Read{CXMLData::mPrepare(file, validate, schemas[worker]), nullptr};
        },
        [&](std::size_t i, Read&& read) {
            read.def = std::make_unique<CXMLModule>(validate);
            const bool ok = read.def->mAdopt(std::move(read.prepared));
            // A refused file is still reported, with a null def, so take can account for it. The
            // reader belongs to read, so take must not keep the pointer after it returns.
            take(files[i], ok ? read.def.get() : nullptr);
        });
}
