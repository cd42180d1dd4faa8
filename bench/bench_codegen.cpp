// "Generate Code" on the largest layout of sample mixers the router accepts: the time of the whole
// generation and the bytes it writes, against writing the same bytes with plain stdio.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench/mixerchain.h"
#include "platform/services/fakes/fakes.h"
#include "ztapp/definitions/util/filebanner.h"
#include "ztapp/codegen/writers/cgrouterentry.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwlayoutiopin.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulelink.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/shell/program/programheap.h"

namespace fs = std::filesystem;

namespace {

const char* const kFiles[] = {"ZTLayouts.h", "ZTLayout1.c", "ZTLayout1Presets.c", "ZTLayout1Presets.h",
                              "ZTAssemblerCmds.txt", "ZTCompilerCmds.txt", "ZTLinkerCmds.txt"};

struct Bench {
    Bench()
    {
        const std::string designer = ZT_BENCH_DESIGNER_DIR;
        CXMLData::mSetDesignerFolder(designer + "/");
        g_pSystemMgr = &sys;
        std::string pattern = (fs::temp_directory_path() / "zt-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data()) ? pattern : std::string(".");
        fs::create_directories(folder + "/ZTGenerated");
        fs::copy_file(designer + "/Platforms/KoralEval/KoralEval.xml", folder + "/KoralEval.xml");
        sys.mParsePlatformFile(folder + "/KoralEval.xml");
        sys.mSetPlatformFile(folder + "/KoralEval.xml");
        sys.mSetSystemName("Bench");
        sys.mSetSystemFolder(folder);
        path = designer + "/Modules/XML/QMX_Mixer.xml";
        def.mLoad(path);
        ZtInstallModelGenerator();
        static const BannerFacts facts{"bench", "host", "00:00:00, 01 Jan 2026"};
        SetBannerFactsOverride(&facts);
    }
    ~Bench()
    {
        SetBannerFactsOverride(nullptr);
        g_pModelGenerator = nullptr;
        g_pSystemMgr = nullptr;
        std::error_code ec;
        // ZT_BENCH_KEEP_OUTPUT=<folder>: the generated files are copied there, to compare the bytes of
        // two builds' generations.
        if (const char* keep = std::getenv("ZT_BENCH_KEEP_OUTPUT"); keep && *keep)
            fs::copy(folder + "/ZTGenerated", keep, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        fs::remove_all(folder, ec);
    }
    std::unique_ptr<CZtModel> Build(int instances)
    {
        auto model = std::make_unique<CZtModel>();
        model->mAttach(&svc.frame.document, nullptr);
        model->mInitLayout(&svc.frame.document, false);
        model->mSetTickSize(32);
        AddMixerChain(*model, def, path, instances, {false, true});
        return model;
    }
    std::string Out(const char* name) const { return folder + "/ZTGenerated/" + name; }
    long long BytesWritten() const
    {
        long long n = 0;
        for (const char* f : kFiles) n += static_cast<long long>(fs::file_size(Out(f)));
        return n;
    }

    ScopedServices svc;
    CSystemMgr sys;
    std::string folder, path;
    CXMLModule def{false};
};

Bench& TheBench()
{
    static Bench b;
    return b;
}

// The thread's user and system CPU time so far, in milliseconds: the counters split each run's CPU
// time into the program's own work and the kernel's (the file writes, syncs and renames).
struct CpuSplit {
    double user = 0, system = 0;
    static CpuSplit Now()
    {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
        return {ms(u.ru_utime), ms(u.ru_stime)};
    }
    // Per iteration of the benchmark's loop since `start`.
    static void Count(benchmark::State& state, const CpuSplit& start)
    {
        const CpuSplit end = Now();
        const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
        state.counters["user_ms"] = (end.user - start.user) / n;
        state.counters["sys_ms"] = (end.system - start.system) / n;
    }
};

// The largest layout of this shape that generates (halving from far above any accepted size).
CZtModel* LargestModel(int* instances)
{
    static std::unique_ptr<CZtModel> model;
    static int n = 0;
    if (!model) {
        for (n = 8192; n >= 2; n /= 2) {
            model = TheBench().Build(n);
            if (model->mGenerateCode()) break;
        }
    }
    *instances = n;
    return model.get();
}

void BM_GenerateCode(benchmark::State& state)
{
    int n = 0;
    CZtModel* model = LargestModel(&n);
    bool ok = true;
    const CpuSplit start = CpuSplit::Now();
    for (auto _ : state) ok = model->mGenerateCode() && ok;
    CpuSplit::Count(state, start);
    if (!ok) state.SkipWithError("generation failed");
    const long long bytes = TheBench().BytesWritten();
    state.counters["instances"] = n;
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_GenerateCode)->Unit(benchmark::kMillisecond);

// The same files' bytes written with fopen/fwrite/fclose: the floor generation is measured against.
void BM_PlainStdioSameBytes(benchmark::State& state)
{
    int n = 0;
    LargestModel(&n);
    std::vector<std::string> texts;
    for (const char* f : kFiles) {
        std::ifstream in(TheBench().Out(f), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        texts.push_back(s.str());
    }
    long long bytes = 0;
    const CpuSplit start = CpuSplit::Now();
    for (auto _ : state) {
        bytes = 0;
        for (size_t i = 0; i < texts.size(); ++i) {
            std::FILE* f = std::fopen((TheBench().folder + "/plain" + std::to_string(i)).c_str(), "w");
            if (!f) continue;
            bytes += static_cast<long long>(std::fwrite(texts[i].data(), 1, texts[i].size(), f));
            std::fclose(f);
        }
    }
    CpuSplit::Count(state, start);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_PlainStdioSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    ZtPrepareProgramHeap();   // as the program does
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
