// The layouts header "ZTLayouts.h", the three command files of the DSP toolchain, the file list the
// layout's modules register into, and the generated-file plumbing every writer shares.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/services/filename.h"
#include "platform/services/frameservices.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/util/filebanner.h"
#include "ztapp/codegen/writers/cgrouterentry.h"
#include "ztapp/codegen/writers/cgrouterwriteconfig.h"
#include "ztapp/definitions/expr/hashtable.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"

HashTable* g_fileList = nullptr;
HashTable* g_writtenSet = nullptr;
int g_fastScratchTotal = 0;
int g_pmScratchTotal = 0;
int g_slowScratchTotal = 0;

// Include folders of every header registration, in registration order: a header name registered
// again from another module's folder keeps that folder on the include path too.
static std::vector<std::string> s_includeFolders;

// What the latest CollectModuleFiles call registered its files from: the instance's definition file,
// headers and structure name, and the files of the target that matched the processor. Every instance
// of a module registers the same files again, which changes nothing once the first did (the names
// are in the set already, the include folder is there already): an instance that reads the same and
// left no file out is skipped. Forgotten whenever a name set or the file list comes or goes.
struct CollectedModule {
    const HashTable* fileSet = nullptr;
    std::string processor, xmlPath, structName;
    std::vector<std::string> hFiles;
    bool targeted = false;   // a target matched: the files below were registered too
    std::vector<std::string> asmFiles, cFiles, objects, libraries;
};
static CollectedModule s_collected;

// ---- generated files ------------------------------------------------------------------------------

// Bytes a generated file collects before they go to the disk: a few large writes per file.
constexpr size_t kGenFileBuffer = 1 << 18;

bool GenFile::Open(const std::string& finalPath, const std::string& root, zt::SaveGroup* group)
{
    Abandon();
    path = finalPath;
    f = save.Begin(group, finalPath, zt::LinkRule::withinFolder, root) ? save.Stream() : nullptr;
    if (!f) return false;
    // Before the first write: the stream's own buffer, larger than stdio's.
    if (!buffer) buffer.reset(new (std::nothrow) char[kGenFileBuffer]);
    if (buffer) std::setvbuf(f, buffer.get(), _IOFBF, kGenFileBuffer);
    return true;
}

bool GenFile::Commit()
{
    f = nullptr;
    return save.Commit();
}

void GenFile::Abandon()
{
    f = nullptr;
    save.Abandon();
}

void GenPrintf(std::FILE* f, const char* format, ...)
{
    if (!f) return;
    va_list ap;
    va_start(ap, format);
    zt::FileVPrintf(f, format, ap);
    va_end(ap);
}

void WriteIndent(std::FILE* f, int level)
{
    static const char kSpaces[] = "                                                                ";
    for (size_t n = level > 0 ? 4 * static_cast<size_t>(level) : 0; n > 0;) {
        const size_t k = std::min(n, sizeof kSpaces - 1);
        zt::FileWrite(f, kSpaces, k);
        n -= k;
    }
}

void WriteSectionBanner(std::FILE* f, const char* title)
{
    GenText t(f);
    WriteSectionBanner(t, title);
}

void WriteSectionBanner(GenText& text, std::string_view title)
{
    TextBurst t(text);
    // "/*", (80 - length) / 2 - 1 stars, the title between blanks, as many stars, "*/"; no stars for a
    // title of 78 characters or more.
    static const char kStars[] = "***************************************";
    const size_t len = title.size();
    const size_t stars = len <= 77 ? (80 - len) / 2 - 1 : 0;
    t << "/*";
    t.Put(kStars, stars);
    t << " " << title << " ";
    t.Put(kStars, stars);
    t << "*/\n";
}

// ---- file list ------------------------------------------------------------------------------------

namespace {

void FreeFileEntry(void* entry, void*)
{
    auto* e = static_cast<FileListEntry*>(entry);
    std::free(e->name);
    std::free(e->folder);
    delete e;
}

FileListEntry* FindEntry(const HashTable* table, const char* name)
{
    void* out = nullptr;
    if (!table || !name) return nullptr;
    return hashFind(table, &name, &out) == HASH_OK ? static_cast<FileListEntry*>(out) : nullptr;
}

// Every entry of a table in its enumeration order.
template <typename F>
void ForEachEntry(const HashTable* table, F&& f)
{
    if (!table) return;
    HashCursor* cursor = nullptr;
    void* entry = nullptr;
    while (hashNext(table, &cursor, &entry) == HASH_OK) f(entry);
}

bool InWrittenSet(const char* name)
{
    void* out = nullptr;
    return g_writtenSet && hashFind(g_writtenSet, name, &out) == HASH_OK;
}

void AddToWrittenSet(char* name)
{
    if (g_writtenSet && !InWrittenSet(name)) hashInsert(g_writtenSet, name);
}

bool EndsWithNoCase(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && zt::EqualsNoCase(std::string_view(s).substr(s.size() - n), tail);
}

}  // namespace

bool CreateFileList()
{
    FreeFileList();
    if (hashCreate(32, hashString, hashStringEqual, &g_fileList, nullptr) != HASH_OK) return false;
    if (hashCreate(32, hashPointer, hashPointerEqual, &g_writtenSet, nullptr) != HASH_OK) {
        FreeFileList();
        return false;
    }
    return true;
}

void FreeFileList()
{
    s_includeFolders.clear();
    s_collected = CollectedModule{};
    if (g_fileList) hashDestroy(g_fileList, FreeFileEntry);
    if (g_writtenSet) hashDestroy(g_writtenSet, nullptr);
    g_fileList = nullptr;
    g_writtenSet = nullptr;
}

HashTable* CreateNameSet()
{
    s_collected = CollectedModule{};
    HashTable* set = nullptr;
    return hashCreate(32, hashString, hashStringEqual, &set, nullptr) == HASH_OK ? set : nullptr;
}

void FreeNameSet(HashTable* set)
{
    s_collected = CollectedModule{};
    if (set) hashDestroy(set, nullptr);
}

bool HasHashKey(const HashTable* table, const char* key)
{
    void* out = nullptr;
    return table && key && hashFind(table, &key, &out) == HASH_OK;
}

const char* GetHashEntryText(const HashTable* table, const char* key)
{
    const FileListEntry* e = FindEntry(table, key);
    return e && e->folder && *e->folder ? e->folder : nullptr;
}

void RegisterFile(const char* name, const char* folder, HashTable* fileSet, int kind)
{
    if (!name || !g_fileList) return;
    // Every instance of a module registers its folder again; a repeat of the latest adds nothing to
    // the include path (repeats are dropped when the command files are written).
    if (kind == FILE_HEADER && folder && *folder && (s_includeFolders.empty() || s_includeFolders.back() != folder))
        s_includeFolders.emplace_back(folder);
    if (HasHashKey(fileSet, name)) return;
    FileListEntry* e = FindEntry(g_fileList, name);
    if (!e) {
        e = new FileListEntry{strdup(name), kind, folder ? strdup(folder) : nullptr};
        if (!e->name || (folder && !e->folder) || hashInsert(g_fileList, e) != HASH_OK) {
            FreeFileEntry(e, nullptr);
            return;
        }
    }
    if (fileSet) hashInsert(fileSet, e);
}

namespace {

// Module definitions are outside input: a file name they give is used only when it is a plain name
// that stays in its folder and cannot end the quotes it is written between.
bool UsableFileName(const std::string& name, CZtBaseSymbol* m)
{
    if (zt::IsPlainFileName(name) && name.find('"') == std::string::npos) return true;
    const std::string text = "File \"" + name + "\" of module " + m->mGetModuleName() +
                             " is not a plain file name and is left out.";
    PrintGeneratorMessage("Warning: %s", text.c_str(), CRWStatusWnd::kWarning);
    return false;
}

}  // namespace

namespace {

// The instance's target for the processor: its own name, or a family name ending in "x" in place of
// the processor name's last character.
const CTarget* MatchingTarget(const CZtBaseSymbol* m, const std::string& model)
{
    for (const auto& t : m->m_targets) {
        const std::string& p = t->m_processor;
        const bool family = !p.empty() && p.back() == 'x' && !model.empty() &&
                            p.compare(0, p.size() - 1, model, 0, model.size() - 1) == 0 && p.size() == model.size();
        if (p == model || family) return t.get();
    }
    return nullptr;
}

bool SameFilesAsCollected(CZtBaseSymbol* m, const HashTable* fileSet, const std::string& processor,
                          const CTarget* target)
{
    const CollectedModule& c = s_collected;
    if (!fileSet || c.fileSet != fileSet || c.processor != processor || c.xmlPath != m->mGetXMLFilePath() ||
        c.structName != m->m_topLevelStructName || c.hFiles != m->m_hFiles || c.targeted != (target != nullptr))
        return false;
    return !target || (c.asmFiles == m->m_asmFiles && c.cFiles == m->m_cFiles && c.objects == target->m_objectFiles &&
                       c.libraries == target->m_libraryFiles);
}

CollectedModule Collected(CZtBaseSymbol* m, const HashTable* fileSet, const std::string& processor,
                          const CTarget* target)
{
    CollectedModule c{fileSet, processor, m->mGetXMLFilePath(), m->mGetTopLevelStructName(), m->m_hFiles, target != nullptr,
                      {}, {}, {}, {}};
    if (target) {
        c.asmFiles = m->m_asmFiles;
        c.cFiles = m->m_cFiles;
        c.objects = target->m_objectFiles;
        c.libraries = target->m_libraryFiles;
    }
    return c;
}

}  // namespace

void CollectModuleFiles(CZtBaseSymbol* m, HashTable* fileSet)
{
    static const std::string kNoProcessor;
    CSystemMgr* system = CSystemMgr::mGetInstance();
    const std::string& processor = system ? system->mGetProcessorModel() : kNoProcessor;
    const CTarget* target = MatchingTarget(m, processor);
    if (SameFilesAsCollected(m, fileSet, processor, target)) return;
    s_collected = CollectedModule{};
    bool allUsable = true;

    std::string base = m->mGetXMLFilePath();
    std::replace(base.begin(), base.end(), '\\', '/');
    const size_t slash = base.find_last_of('/');
    base = slash == std::string::npos ? std::string() : base.substr(0, slash);
    if (EndsWithNoCase(base, "XML"))
        while (!base.empty() && std::strchr("XMLxml", base.back())) base.pop_back();
    const std::string include = base + "Include";
    const std::string lib = base + "Lib/";

    auto usable = [&](const std::string& name) {
        const bool ok = UsableFileName(name, m);
        allUsable = allUsable && ok;
        return ok;
    };
    auto reg = [&](const std::string& name, const char* folder, int kind) {
        if (usable(name)) RegisterFile(name.c_str(), folder, fileSet, kind);
    };
    if (m->m_hFiles.empty()) reg(std::string(m->mGetTopLevelStructName()) + ".h", include.c_str(), FILE_HEADER);
    for (const std::string& h : m->m_hFiles) reg(h, include.c_str(), FILE_HEADER);

    if (target) {
        for (const std::string& a : m->m_asmFiles) reg(a, nullptr, FILE_ASM_SOURCE);
        for (const std::string& c : m->m_cFiles) reg(c, nullptr, FILE_C_SOURCE);
        for (const std::string& o : target->m_objectFiles)
            if (usable(o)) RegisterFile((lib + o).c_str(), nullptr, fileSet, FILE_OBJECT);
        for (const std::string& l : target->m_libraryFiles)
            if (usable(l)) RegisterFile((lib + l).c_str(), nullptr, fileSet, FILE_LIBRARY);
    }
    // Only a module whose every file went in may stand for the next ones: a left-out file is reported
    // for each instance.
    if (allUsable && g_fileList && fileSet) s_collected = Collected(m, fileSet, processor, target);
}

// ---- layouts header -------------------------------------------------------------------------------

int WriteLayoutsHeaderHead(std::FILE* header, std::FILE*, const char* systemName, const char* layoutName,
                           int fwMaxMessageSize, int tuningBufferSize)
{
    std::fputs(FormatGeneratedFileBanner(systemName).c_str(), header);
    std::fputs("#include \"Layout.h\"\n\n", header);
    std::fputs("/* This is the maximum size of a message that may be sent to the DSP via tuning interface */\n", header);
    GenPrintf(header, "#define QMX_MAX_MSG_SIZE %d\n\n", tuningBufferSize);
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (sys && sys->mHasHostProcessor()) {
        std::fputs("/* This is the maximum size of a message that may be sent to the DSP from the host micro */\n", header);
        GenPrintf(header, "#define FW_MAX_MSG_SIZE %d\n\n", fwMaxMessageSize);
    }
    GenPrintf(header, "#define QMX_LAYOUT_LIST_INITIALIZER {&%s}\n\n", layoutName);
    GenPrintf(header, "#define INITIAL_LAYOUT %s\n\n", layoutName);
    return CreateFileList() ? 0 : CG_E_HEADER;
}

int WriteLayoutsHeaderBlock(std::FILE* header, std::FILE*, const char*, const char* layoutName)
{
    const char* n = layoutName;
    const GeneratorContext& g = g_generatorContext;
    CZtModel* active = g_pFrameServices ? g_pFrameServices->mGetActiveModel() : nullptr;
    if (!active) active = g.model;
    const int rate = active ? static_cast<int>(active->mGetAssumedSamplingRate()) : 0;
    GenPrintf(header, "extern QMX_Layout %s;\n\n", n);
    GenPrintf(header, "#define %s_TICK_SIZE %d\n", n, g.tickSize);
    GenPrintf(header, "#define %s_INITIAL_ASSUMED_SAMPLE_RATE %d\n", n, rate);
    GenPrintf(header, "#define %s_INPUT_PIN_COUNT %d\n", n, static_cast<int>(g.inputPins.size()));
    GenPrintf(header, "#define %s_OUTPUT_PIN_COUNT %d\n\n", n, static_cast<int>(g.outputPins.size()));
    GenPrintf(header, "#define %s_SCRATCH_COUNT %d\n", n, g_fastScratchTotal);
    GenPrintf(header, "#define %s_PM_SCRATCH_COUNT %d\n", n, g_pmScratchTotal);
    GenPrintf(header, "#define %s_SLOW_SCRATCH_COUNT %d\n\n", n, g_slowScratchTotal);
    GenPrintf(header, "#define INITIAL_SCRATCH_COUNT %s_SCRATCH_COUNT\n", n);
    GenPrintf(header, "#define INITIAL_PM_SCRATCH_COUNT %s_PM_SCRATCH_COUNT\n", n);
    GenPrintf(header, "#define INITIAL_SLOW_SCRATCH_COUNT %s_SLOW_SCRATCH_COUNT\n", n);
    ForEachEntry(g_fileList, [&](void* p) {
        auto* e = static_cast<FileListEntry*>(p);
        if (e->kind != FILE_HEADER || InWrittenSet(e->name)) return;
        GenPrintf(header, "#include \"%s\"\n", e->name);
        AddToWrittenSet(e->name);
    });
    GenPrintf(header, "\n/* Modules and aux structs/arrays for layout %s */\n", n);
    for (size_t i = 0; i < g.modules.size(); ++i)
        if (g.modules[i]) g_externDeclarations.Write(header, i, g.modules[i]);
    g_externDeclarations.Clear();
    std::fputs("\n\n", header);
    return 0;
}

// ---- command files --------------------------------------------------------------------------------

int WriteCommonFiles(std::FILE*, std::FILE*, const char*, CLayoutConfigData*, int, zt::SaveGroup* group)
{
    // The common tool-generated C file belongs to layout managers, which this system never enables.
    const int result = WriteCommandFiles(CSystemMgr::mGetInstance(), group);
    FreeFileList();
    return result;
}

namespace {

// A text that can stand between double quotes on one line of a command file.
bool QuotableText(const std::string& s)
{
    return s.find_first_of("\"\n\r") == std::string::npos;
}

// A command file's text, printed into memory first: the file is replaced only when the text changed.
class CommandText {
    char* m_text = nullptr;   // before the stream, which sets them up
    size_t m_size = 0;

public:
    CommandText() : f(open_memstream(&m_text, &m_size)) {}
    ~CommandText()
    {
        if (f) std::fclose(f);
        std::free(m_text);
    }
    CommandText(const CommandText&) = delete;
    CommandText& operator=(const CommandText&) = delete;
    // The whole text; false when memory ran out on the way.
    bool Finish(std::string_view& text)
    {
        if (!f || std::fflush(f) != 0 || std::ferror(f)) return false;
        text = std::string_view(m_text, m_size);
        return true;
    }
    std::FILE* const f;
};

}  // namespace

int WriteCommandFiles(CSystemMgr* system, zt::SaveGroup* group)
{
    std::string folder = system ? system->mGetPlatformFile() : std::string();
    std::replace(folder.begin(), folder.end(), '\\', '/');
    const size_t slash = folder.find_last_of('/');
    const std::string root = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    folder = root + "/ZTGenerated";
    // All three are checked (and their temporary files made) before any is written, so a refused
    // one leaves the others as they were too.
    zt::FileSave saves[3];
    CommandText files[3];
    const char* names[3] = {"/ZTAssemblerCmds.txt", "/ZTCompilerCmds.txt", "/ZTLinkerCmds.txt"};
    for (int i = 0; i < 3; ++i) {
        if (!saves[i].Begin(group, folder + names[i], zt::LinkRule::withinFolder, root) || !files[i].f) {
            AppMessageBox("Error writing " + folder + names[i], MB_OK);
            return CG_E_FILE;
        }
    }
    std::vector<std::string> includes = s_includeFolders;
    std::vector<std::string> links;
    ForEachEntry(g_fileList, [&](void* p) {
        auto* e = static_cast<FileListEntry*>(p);
        if (e->kind == FILE_HEADER) {
            if (e->folder) includes.push_back(e->folder);
        } else if (e->kind == FILE_C_SOURCE || e->kind == FILE_ASM_SOURCE) {
            if (InWrittenSet(e->name)) return;
            AddToWrittenSet(e->name);
            PrintGeneratorMessage("The file %s must be added to the Corbelix++ project by hand.", e->name,
                                  CRWStatusWnd::kWarning);
        } else if (e->kind == FILE_LIBRARY || e->kind == FILE_OBJECT) {
            if (InWrittenSet(e->name)) return;
            AddToWrittenSet(e->name);
            links.push_back(e->name);
        }
    });
    // Repeated include folders: the first spelling of each wins, letter case ignored.
    std::vector<std::string> unique;
    for (const std::string& f : includes) {
        bool seen = false;
        for (const std::string& u : unique) seen = seen || zt::EqualsNoCase(u, f);
        if (!seen) unique.push_back(f);
    }
    // Folders and files are always quoted so that a blank or a leading "-" stays part of the name.
    for (const std::string& f : unique) {
        if (!QuotableText(f)) {
            PrintGeneratorMessage("Warning: include folder %s left out of the command files.", f.c_str(),
                                  CRWStatusWnd::kWarning);
            continue;
        }
        GenPrintf(files[0].f, "-I\"%s\"\n", f.c_str());
        GenPrintf(files[1].f, "-I \"%s\"\n", f.c_str());
    }
    if (system) std::fputs(system->mGetCompilerOptions().c_str(), files[1].f);
    int written = 0;
    for (const std::string& l : links) {
        if (!QuotableText(l)) {
            PrintGeneratorMessage("Warning: file %s left out of the linker command file.", l.c_str(),
                                  CRWStatusWnd::kWarning);
            continue;
        }
        GenPrintf(files[2].f, "\"%s\"\n", l.c_str());
        ++written;
    }
    if (written == 0) std::fputs("-version\n", files[2].f);
    // A file that already holds its text keeps it (and its time): the same text is not written again.
    for (int i = 0; i < 3; ++i) {
        std::string_view text;
        const bool ok = files[i].Finish(text);
        if (ok && saves[i].TargetHolds(text)) {
            saves[i].Abandon();
            continue;
        }
        if (!ok || !saves[i].Write(text) || !saves[i].Commit()) {
            AppMessageBox("Error writing " + folder + names[i], MB_OK);
            return CG_E_FILE;
        }
    }
    return 0;
}

bool IsCIdentifierTail(const std::string& name)
{
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '_') || c >= 0x80) return false;
    return true;
}
