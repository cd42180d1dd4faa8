// The file writers of "Generate Code": the layout C file, the presets C file and header, the layouts
// header and the command files, with the file list the layout's modules register into.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/fileio.h"
#include "ztapp/model/variables/codetext.h"

struct HashTable;
class CZtBaseSymbol;
class CLayoutConfigData;
class CSystemMgr;

// A generated file, saved by the program's save rules: written to a temporary file of its own beside
// the final name and moved over it only when every write reached the disk, so a full disk never
// leaves a truncated file in place of a good one.
struct GenFile {
    std::FILE* f = nullptr;
    std::string path;   // final name
    std::unique_ptr<char[]> buffer;   // the stream's buffer, larger than stdio's own; outlives the stream
    zt::FileSave save;
    // The program writes generated files on its own: finalPath lies in a folder inside root (the
    // folder it was asked to generate into), and nothing below root is reached through a link. A file
    // of a generation's group is replaced with the generation's other files; with zt::SaveAlone it is
    // saved alone.
    bool Open(const std::string& finalPath, const std::string& root, zt::SaveGroup* group);
    // Closes and renames (in a group: hands the file to it); false (and the old file kept) on any
    // write or close error.
    bool Commit();
    // Closes and removes the unfinished file.
    void Abandon();
};

// Formatted write of a file the writers own.
void GenPrintf(std::FILE* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteIndent(std::FILE* f, int level);
void WriteSectionBanner(std::FILE* f, const char* title);

// Generated text gathered in a buffer of its own and handed to the file in large pieces, its numbers
// written as the printf conversions they stand for.
using GenText = CodeText;
void WriteSectionBanner(GenText& t, std::string_view title);

// Kinds of the file list.
enum { FILE_LIBRARY = 0, FILE_HEADER = 1, FILE_C_SOURCE = 2, FILE_OBJECT = 3, FILE_ASM_SOURCE = 4 };

struct FileListEntry {
    char* name;     // key: the file name, for libraries and objects the full path
    int kind;
    char* folder;   // headers: include folder, else null
};

// The file list and the written set, alive from the header head to the end of the common files.
extern HashTable* g_fileList;
extern HashTable* g_writtenSet;
bool CreateFileList();
void FreeFileList();

// A set of names one file has registered (keys are FileListEntry*).
HashTable* CreateNameSet();
void FreeNameSet(HashTable* set);
void RegisterFile(const char* name, const char* folder, HashTable* fileSet, int kind);
void CollectModuleFiles(CZtBaseSymbol* module, HashTable* fileSet);
bool HasHashKey(const HashTable* table, const char* key);
const char* GetHashEntryText(const HashTable* table, const char* key);

// Scratch totals in 32-bit words left by the layout C file for the layouts header.
extern int g_fastScratchTotal;
extern int g_pmScratchTotal;
extern int g_slowScratchTotal;

// The instances' extern declarations for the layouts header, taken by the layout C file while it
// writes each instance (its variables are at hand then), so that the header lists them in the
// instances' order without reading every instance's variables once more.
class ExternDeclarations {
public:
    ExternDeclarations() = default;
    ExternDeclarations(const ExternDeclarations&) = delete;
    ExternDeclarations& operator=(const ExternDeclarations&) = delete;
    ~ExternDeclarations() { Clear(); }
    // Forgets what was taken; room for the instances of a layout.
    void Begin(size_t instances);
    // The declarations of m, the instance at `index` of the layout, named as the writer read its name.
    void Take(size_t index, CZtBaseSymbol* m, std::string_view instanceName);
    // Those taken for m at `index`; m writes its own when they were not taken.
    void Write(std::FILE* f, size_t index, CZtBaseSymbol* m);
    void Clear();

private:
    struct Piece {
        CZtBaseSymbol* module = nullptr;   // null: not taken
        size_t begin = 0, end = 0;
    };
    std::string m_text;   // every piece taken, one after the other
    size_t m_lastSize = 0;   // of the text of the last layout: room the next one takes at once
    std::vector<Piece> m_pieces;
};
extern ExternDeclarations g_externDeclarations;

// The files go below root (see GenFile::Open), as files of group (a whole generation's), or each saved
// alone (zt::SaveAlone).
int WriteLayoutCFile(const char* basePath, const char* systemName, const char* layoutName, const std::string& root,
                     zt::SaveGroup* group);
int WritePresetsFiles(const char* path, const char* systemName, const char* layoutName, const std::string& root,
                      zt::SaveGroup* group);
int WriteLayoutsHeaderHead(std::FILE* header, std::FILE* managers, const char* systemName, const char* layoutName,
                           int fwMaxMessageSize, int tuningBufferSize);
int WriteLayoutsHeaderBlock(std::FILE* header, std::FILE* managers, const char* systemName, const char* layoutName);
int WriteCommonFiles(std::FILE* header, std::FILE* managers, const char* outputFolder, CLayoutConfigData* config,
                     int inputPinCount, zt::SaveGroup* group);
int WriteCommandFiles(CSystemMgr* system, zt::SaveGroup* group);

// True for a name that can follow "_PRESET_" in a C macro name: letters, digits and underscores.
bool IsCIdentifierTail(const std::string& name);
