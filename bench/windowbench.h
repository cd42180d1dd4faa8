// What the window benchmarks share: the layout of sample mixers they open or edit, a counter of a
// widget's paints, and the loop of timed steps that must each paint.
#pragma once

#include <benchmark/benchmark.h>

#include <QEvent>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "bench/mixerchain.h"

// Adds a chain of `instances` sample mixers (their definition from the designer folder) to the model
// and fits the layout's size to it.
inline void AddMixerLayout(CZtModel& model, const std::string& designerFolder, int instances)
{
    const std::string path = designerFolder + "/Modules/XML/QMX_Mixer.xml";
    CXMLModule def(false);
    def.mLoad(path);
    AddMixerChain(model, def, path, instances);
    model.mFitLayoutSize();
}

// Counts the paints of a widget; with a condition, only the paints made while it holds.
struct PaintCounter : QObject {
    int paints = 0;
    std::function<bool()> counts;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && (!counts || counts()))
            ++paints;
        return false;
    }
};

// One benchmark's steps. Each iteration runs `before` untimed, then `step` and `painted` timed, then
// `after` untimed; `before` and `after` may be empty.
struct PaintedSteps {
    std::function<void()> before;
    std::function<bool()> step;      // false: the step failed (and said why through SkipWithError)
    std::function<bool()> painted;   // waits for the paint the step asked for; false when none came
    std::function<void()> after;
};

// Runs the steps. A step that painted nothing fails the benchmark (it would measure a frame that was
// never drawn). "paints" is the number of paints per timed step. With `times`, each timed step's
// wall time in milliseconds is added to it.
inline void RunPaintedSteps(benchmark::State& state, const PaintCounter& counter, const PaintedSteps& steps,
                            std::vector<double>* times = nullptr)
{
    const int start = counter.paints;
    int untimed = 0;
    auto untimedPart = [&](const std::function<void()>& part) {
        if (!part)
            return;
        state.PauseTiming();
        const int before = counter.paints;
        part();
        untimed += counter.paints - before;
        state.ResumeTiming();
    };
    for (auto _ : state) {
        untimedPart(steps.before);
        const auto start = std::chrono::steady_clock::now();
        if (!steps.step())
            return;
        if (!steps.painted()) {
            state.SkipWithError("a step did not paint");
            return;
        }
        if (times)
            times->push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        untimedPart(steps.after);
    }
    const double n = static_cast<double>(state.iterations());
    if (n > 0)
        state.counters["paints"] = (counter.paints - start - untimed) / n;
}

// The median of some times (0 for none).
inline double MedianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}
