// Reading a module library of 1000 definition files (the shipped samples, copied round-robin) as
// the palette's scan does, with and without schema validation, beside xmllint validating the same
// files against the same schema in one process.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/services/outputwnd.h"
#include "ztapp/definitions/xml/xmlmodule.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 1000;

// The constructor fills the folder and the destructor removes it, so the files exist just as long
// as the object does. The process id in the folder name keeps two runs at the same time apart.
struct Library {
    fs::path root;
    std::vector<std::string> files;

    Library()
    {
        fs::path designer = ZT_BENCH_DESIGNER_DIR;
        root = fs::temp_directory_path() / ("zt_bench_xml_" + std::to_string(::getpid()));
        fs::create_directories(root / "XML");
        fs::copy_file(designer / "QMX.xsd", root / "QMX.xsd", fs::copy_options::overwrite_existing);
        std::vector<fs::path> samples;
        for (const auto& e : fs::directory_iterator(designer / "Modules/XML"))
            samples.push_back(e.path());
        // Directory iteration has no fixed order; sorting makes file i a copy of the same sample
        // in every run.
        std::sort(samples.begin(), samples.end());
        for (int i = 0; i < kFiles; ++i) {
            // The number keeps repeated copies apart: with 3 samples, file 4 is "M4_" plus the
            // name of sample 1 (4 % 3). The modulo needs at least one sample.
            fs::path to = root / "XML" / ("M" + std::to_string(i) + "_" + samples[i % samples.size()].filename().string());
            fs::copy_file(samples[i % samples.size()], to, fs::copy_options::overwrite_existing);
            files.push_back(to.string());
        }
    }
    ~Library() { fs::remove_all(root); }
};

Library& TheLibrary()
{
    // Built on the first call, which both benchmarks make ahead of their timed loops, so the
    // copying is not measured.
    static Library lib;
    return lib;
}

// What the palette and a module instance read of every file (the variables aside).
void ReadModule(const CXMLModule& r)
{
    std::string t;
    bool flag = false;
    int n = 0;
    r.mGetInspectorProgId(t);
    r.mGetInspectorInterfaceId(t);
    r.mGetModuleIcon(t);
    r.mGetDescription(t);
    r.mGetName(t);
    r.mGetClassVariable(t);
    r.mGetVersion(t);
    r.mGetLabel(t);
    r.mGetPalettePath(t);
    r.mGetLayoutSupportLibraryVersion(t);
    r.mIsCustomGroup(flag);
    r.mGetNoAlias(flag);
    r.mGetTargetCount(n);
}

void BM_ReadModuleLibrary(benchmark::State& state)
{
    Library& lib = TheLibrary();
    bool validate = state.range(0) != 0;
    CRWStatusWnd output;
    // The global points at a local object, so it must be cleared before this function returns.
    g_pOutputWnd = &output;
    for (auto _ : state) {
        int ok = 0;
        ForEachModuleDefinition(lib.files, validate, [&](const std::string&, CXMLModule* def) {
            // A null definition is not counted, so a single one leaves ok at 999 and fails the
            // check below.
            if (!def)
                return;
            def->mReadUsesModules();
            def->mReadTargets();
            def->mReadIO(0);
            def->mReadIO(1);
            def->mReadScratchBuffers();
            def->mReadModuleFiles();
            ReadModule(*def);
            ++ok;
        });
        if (ok != kFiles)
            state.SkipWithError("a sample file did not read");
    }
    g_pOutputWnd = nullptr;
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ReadModuleLibrary)->ArgName("validate")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XmllintSchema(benchmark::State& state)
{
    Library& lib = TheLibrary();
    // The wildcard stands outside the quotes so that the shell expands it, while the quotes
    // protect the folder's path.
    std::string cmd = "xmllint --noout --schema '" + (lib.root / "QMX.xsd").string() + "' '" +
                      (lib.root / "XML").string() + "'/*.xml 2>/dev/null";
    if (std::system("command -v xmllint >/dev/null") != 0) {
        state.SkipWithError("xmllint is not installed");
        return;
    }
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("xmllint failed");
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
// xmllint runs in a child process, whose work this process's own CPU time would miss; hence wall
// time, here and above, for comparable figures.
BENCHMARK(BM_XmllintSchema)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
