// Files from elsewhere, on the paths the program reads them: a damaged inspector preset file of 20 MB
// opened with a system, a module of 50,000 variables added to a layout and refreshed, and a module
// definition of 60 MB (about 6 million elements) read by the module reader, with its peak memory.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "platform/services/fakes/fakes.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/shell/dialogs/inspectorpresetlist.h"
#include "ztapp/shell/frame/rwstatuswndview.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "zt-bench-foreign-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : std::string(".");
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

// A gain module whose top-level structure holds `variables` tunable floats, and whose description
// holds `padding` small elements.
std::string ModuleOfVariables(int variables, int padding = 0)
{
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root id=\"apm100\"><apm><label>Wide</label><description>d";
    for (int i = 0; i < padding; ++i) xml += "<p>1</p>\n";
    xml += "</description><name>Wide</name><palettePath>Basic</palettePath><classVariable>QMX_WideClass</classVariable>"
        "<version>1.0</version><target><processor>KR-31002</processor><klbFile>w.klb</klbFile><kobFile>w.kob</kobFile>"
        "</target><moduleFiles><cFile>Gain.c</cFile><hFile>Gain.h</hFile></moduleFiles><input><name>in</name>"
        "<description>i</description><type>mono_pcm</type><count>1</count></input><output><name>out</name>"
        "<description>o</description><type>mono_pcm</type><count>1</count></output><topLevelStruct>"
        "<name>QMX_Wide</name>\n";
    for (int i = 0; i < variables; ++i)
        xml += "<renderVariable><name>v" + std::to_string(i) +
               "</name><usage>parameter</usage><designSettable>true</designSettable><tunable>true</tunable><float>"
               "<min>0</min><max>4</max><default>1</default></float></renderVariable>\n";
    xml += "</topLevelStruct></apm></root>\n";
    return xml;
}

struct Layout {
    Layout()
    {
        const std::string designer = ZT_BENCH_DESIGNER_DIR;
        CXMLData::mSetDesignerFolder(designer + "/");
        g_pSystemMgr = &sys;
        sys.mParsePlatformFile(designer + "/Platforms/KoralEval/KoralEval.xml");
        sys.mSetSystemName("Bench");
        sys.mSetSystemFolder(scratch.path);
        sys.mSetLayoutName("Bench");
        model = std::make_unique<CZtModel>();
        model->mAttach(&svc.frame.document, nullptr);
        model->mInitLayout(&svc.frame.document, false);
        svc.frame.activeModel = model.get();
    }
    ~Layout()
    {
        model.reset();
        g_pSystemMgr = nullptr;
    }
    Scratch scratch;
    ScopedServices svc;
    CSystemMgr sys;
    std::unique_ptr<CZtModel> model;
};

void BM_DamagedInspectorPresetFile20MB(benchmark::State& state)
{
    Scratch scratch;
    const std::string path = scratch.path + "/Damaged.ips";
    {
        std::mt19937 random(31);
        std::string bytes(20u << 20, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ScopedServices svc;
    // The output bar follows every line, as in the program's window.
    static int argc = 1;
    static char name[] = "bench_foreign";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    CRWStatusWndView view(&svc.output, nullptr);
    view.show();
    for (auto _ : state) {
        CInspectorPresets presets;
        benchmark::DoNotOptimize(presets.mLoadInspectorPresets(path));
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.counters["output_lines"] = static_cast<double>(svc.output.AddedCount());
        svc.output.mClearMessages();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DamagedInspectorPresetFile20MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// As the palette adds a module: the definition read, the instance built from it and added.
void BM_AddModuleOf50000Variables(benchmark::State& state)
{
    Layout layout;
    const std::string path = layout.scratch.path + "/QMX_Wide.xml";
    std::ofstream(path, std::ios::binary) << ModuleOfVariables(50000);
    int n = 0;
    for (auto _ : state) {
        CXMLModule def(ZtValidateOnParse() != 0);
        if (!def.mLoad(path)) state.SkipWithError("the definition was refused");
        auto s = std::make_unique<CZtBaseSymbol>();
        s->SetName("Wide" + std::to_string(++n));
        s->mCreateFromXML(def, path);
        benchmark::DoNotOptimize(layout.model->Add(std::move(s)));
    }
}
BENCHMARK(BM_AddModuleOf50000Variables)->Unit(benchmark::kMillisecond)->Iterations(2);

// Refresh: the values captured, the instance rebuilt from the definition, the values applied again.
void BM_RefreshModuleOf50000Variables(benchmark::State& state)
{
    Layout layout;
    const std::string path = layout.scratch.path + "/QMX_Wide.xml";
    std::ofstream(path, std::ios::binary) << ModuleOfVariables(50000);
    CXMLModule def(ZtValidateOnParse() != 0);
    if (!def.mLoad(path)) state.SkipWithError("the definition was refused");
    auto s = std::make_unique<CZtBaseSymbol>();
    s->SetName("Wide1");
    s->mCreateFromXML(def, path);
    CZtBaseSymbol* instance = layout.model->Add(std::move(s));
    for (auto _ : state) benchmark::DoNotOptimize(layout.model->mReloadModule(def, instance, path));
}
BENCHMARK(BM_RefreshModuleOf50000Variables)->Unit(benchmark::kMillisecond)->Iterations(2);

// About 6.3 million elements in 60 MB. The read runs in a child of its own, so that its peak memory is its own: peak_MB is the most the
// read held at once, kept_MB what the process holds once the definition is gone.
void BM_ModuleDefinition60MB(benchmark::State& state)
{
    Scratch scratch;
    const std::string path = scratch.path + "/QMX_Huge.xml";
    std::ofstream(path, std::ios::binary) << ModuleOfVariables(100, 6300000);
    state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / (1 << 20);
    for (auto _ : state) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) state.SkipWithError("no pipe");
        const pid_t child = ::fork();
        if (child == 0) {
            long report[3] = {0, 0, 0};
            {
                CXMLModule def(ZtValidateOnParse() != 0);
                report[0] = def.mLoad(path) ? 1 : 0;
                if (report[0]) {
                    CZtBaseSymbol s;
                    s.mCreateFromXML(def, path);
                }
            }
            rusage use{};
            ::getrusage(RUSAGE_SELF, &use);
            report[1] = use.ru_maxrss;
            long pages = 0, resident = 0;
            if (std::ifstream statm("/proc/self/statm"); statm >> pages >> resident)
                report[2] = resident * (::sysconf(_SC_PAGESIZE) / 1024);
            (void)!::write(pipeFds[1], report, sizeof report);
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        long report[3] = {0, 0, 0};
        (void)!::read(pipeFds[0], report, sizeof report);
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        state.counters["accepted"] = static_cast<double>(report[0]);
        state.counters["peak_MB"] = static_cast<double>(report[1]) / 1024;
        state.counters["kept_MB"] = static_cast<double>(report[2]) / 1024;
    }
}
BENCHMARK(BM_ModuleDefinition60MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
