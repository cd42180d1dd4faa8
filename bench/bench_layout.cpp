// Layouts of 1,000 and 10,000 module instances (sample mixers, about two wires each): building one,
// saving the layout file, opening it again and closing it. The argument is the number of instances,
// so growth is read off one run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/mixerchain.h"
#include "platform/services/fakes/fakes.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwlayoutiopin.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulelink.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/shell/program/programheap.h"

namespace {

// One fixture serves all four benchmarks: it holds the system, the scratch folder and the parsed
// mixer definition that Build uses for each model. Members are destroyed in reverse order, so svc,
// whose document the models attach to, goes last.
struct Bench {
    Bench()
    {
        const std::string designer = ZT_BENCH_DESIGNER_DIR;
        CXMLData::mSetDesignerFolder(designer + "/");
        g_pSystemMgr = &sys;
        sys.mParsePlatformFile(designer + "/Platforms/KoralEval/KoralEval.xml");
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable string and
        // holds the real folder name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "zt-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data()) ? pattern : std::string(".");
        sys.mSetSystemName("Bench");
        sys.mSetSystemFolder(folder);
        sys.mSetLayoutName("Bench");
        path = designer + "/Modules/XML/QMX_Mixer.xml";
        def.mLoad(path);
    }
    ~Bench()
    {
        g_pSystemMgr = nullptr;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // 2 wires per instance, 2 * instances - 3 in all, plus three from the layout's inputs.
    std::unique_ptr<CZtModel> Build(int instances)
    {
        // By the count above, 1,000 instances give 2 * 1000 - 3 = 1997 wires between mixers plus 3
        // from the inputs, 2000 in all; 10,000 give 20,000.
        auto model = std::make_unique<CZtModel>();
        model->mAttach(&svc.frame.document, nullptr);
        model->mInitLayout(&svc.frame.document, false);
        AddMixerChain(*model, def, path, instances);
        return model;
    }

    ScopedServices svc;
    CSystemMgr sys;
    std::string folder, path;
    CXMLModule def{false};
};

Bench& Shared()
{
    // Constructed on the first call and destroyed at exit, after main returns. Each benchmark
    // calls Shared() ahead of its loop, so parsing the platform and mixer files is never timed.
    static Bench b;
    return b;
}

void BM_CreateLayout(benchmark::State& state)
{
    Bench& b = Shared();
    for (auto _ : state) {
        auto model = b.Build(static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(model.get());
        state.PauseTiming();
        // Destroyed while the clock is stopped, because the cost of closing is BM_CloseLayout's to
        // measure.
        model.reset();
        state.ResumeTiming();
    }
}
// Time that grows linearly with the layout shows as a factor of ten between the two arguments.
BENCHMARK(BM_CreateLayout)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SaveLayout(benchmark::State& state)
{
    Bench& b = Shared();
    // One model serves all iterations, and each save goes to the same path.
    auto model = b.Build(static_cast<int>(state.range(0)));
    const std::string file = b.folder + "/Bench.ztl";
    for (auto _ : state) {
        if (!model->mStoreLayoutFile(file, nullptr, false, zt::SaveAlone)) state.SkipWithError("save failed");
    }
    state.counters["links"] = static_cast<double>(model->m_linkIds.size());
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
}
BENCHMARK(BM_SaveLayout)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_OpenLayout(benchmark::State& state)
{
    Bench& b = Shared();
    const std::string file = b.folder + "/Bench.ztl";
    // Written again for each argument, since the sizes share one file name. The temporary model is
    // gone at the end of this statement, before the loop starts.
    b.Build(static_cast<int>(state.range(0)))->mStoreLayoutFile(file, nullptr, false, zt::SaveAlone);
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<CZtModel>();
        model->mAttach(&b.svc.frame.document, nullptr);
        state.ResumeTiming();
        if (!model->mLoadLayoutFile(file)) state.SkipWithError("open failed");
        state.PauseTiming();
        // Without this reset the model would be destroyed at the end of the loop body, after the
        // clock has resumed, and closing would count as opening.
        model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenLayout)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Closing: the model and every instance and wire in it go.
void BM_CloseLayout(benchmark::State& state)
{
    Bench& b = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        auto model = b.Build(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        // The only work between resuming the clock and the end of the iteration; the build above
        // is excluded.
        model.reset();
    }
}
BENCHMARK(BM_CloseLayout)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    ZtPrepareProgramHeap();   // as the program does
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
