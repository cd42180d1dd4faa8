// The ordered parallel map: results in input order on the calling thread whatever order the work
// finishes in, one thread per worker at most, a bounded window in flight, exceptions handed on in
// order with every thread ended, and the worker count taken from the CPUs the process may use.
// scripts/test also runs this program built with ThreadSanitizer.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ztapp/definitions/util/orderedmap.h"

namespace {

std::vector<int> Numbers(int n)
{
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back(i);
    return v;
}

// The threads of this process now.
std::size_t ThreadCount()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A thread that worked for the map marks its end: the mark's destructor runs in the thread as it ends,
// before a join of it returns.
std::atomic<int> g_threadsEnded{0};
struct EndMark {
    bool armed = false;
    ~EndMark()
    {
        if (armed)
            ++g_threadsEnded;
    }
};
thread_local EndMark t_endMark;

// Waits until the process has count threads again: a joined thread's entry in /proc may outlive the
// join by a moment on a busy machine. Bounded, so a thread never ended fails the test.
std::size_t ThreadCountOnceSettled(std::size_t count)
{
    std::size_t now = ThreadCount();
    for (int i = 0; i < 2000 && now != count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        now = ThreadCount();
    }
    return now;
}

// What one run of the map saw.
struct Seen {
    std::vector<std::size_t> takenAt;   // take's indices, as called
    std::vector<int> results;
    std::set<std::thread::id> threads;  // that ran work
    std::map<std::size_t, std::set<std::thread::id>> threadsOfWorker;
    bool tookOnCaller = true;
};

TEST(OrderedParallelMap, HandsEveryResultOnInOrderOnTheCallingThread)
{
    const std::thread::id caller = std::this_thread::get_id();
    for (int n : {0, 1, 2, 7, 200}) {
        // Eight workers for up to seven inputs: more workers than inputs.
        for (std::size_t workers : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE("inputs " + std::to_string(n) + ", workers " + std::to_string(workers));
            const std::vector<int> inputs = Numbers(n);
            Seen run;
            std::mutex mutex;
            // Input 0 finishes only once input 1 has (with several workers): results come back out
            // of order, and must still be taken in order.
            std::promise<void> oneDone;
            std::shared_future<void> oneIsDone = oneDone.get_future().share();
            zt::OrderedParallelMap(
                inputs, workers,
                [&](const int& in, std::size_t worker) {
                    {
                        std::lock_guard lock(mutex);
                        run.threads.insert(std::this_thread::get_id());
                        run.threadsOfWorker[worker].insert(std::this_thread::get_id());
                    }
                    if (in == 0 && workers > 1 && n > 1)
                        oneIsDone.wait();
                    if (in == 1)
                        oneDone.set_value();
                    return in * 10;
                },
                [&](std::size_t i, int result) {
                    run.tookOnCaller = run.tookOnCaller && std::this_thread::get_id() == caller;
                    run.takenAt.push_back(i);
                    run.results.push_back(result);
                });
            std::vector<std::size_t> order;
            std::vector<int> expected;
            for (int i = 0; i < n; ++i) {
                order.push_back(static_cast<std::size_t>(i));
                expected.push_back(i * 10);
            }
            EXPECT_EQ(run.takenAt, order);
            EXPECT_EQ(run.results, expected);
            EXPECT_TRUE(run.tookOnCaller);
            // No more threads than workers or inputs; each worker number is one thread.
            EXPECT_LE(run.threads.size(), std::min<std::size_t>(workers, std::max(n, 1)));
            for (const auto& [worker, threads] : run.threadsOfWorker) {
                EXPECT_LT(worker, std::min<std::size_t>(workers, std::max(n, 1)));
                EXPECT_EQ(threads.size(), 1u);
            }
            // One worker runs everything on the calling thread.
            if (workers == 1 && n > 0) {
                EXPECT_EQ(run.threads, std::set<std::thread::id>{caller});
            }
        }
    }
}

TEST(OrderedParallelMap, KeepsABoundedWindowInFlight)
{
    const std::vector<int> inputs = Numbers(200);
    const std::size_t workers = 3, window = workers * zt::kOrderedMapWindowPerWorker;
    std::atomic<std::size_t> started{0}, done{0};
    std::size_t startedBeforeFirstTake = 0;
    zt::OrderedParallelMap(
        inputs, workers,
        [&](const int& in, std::size_t) {
            ++started;
            auto result = std::make_unique<int>(in);   // a result that can only move
            ++done;
            return result;
        },
        [&](std::size_t i, std::unique_ptr<int> result) {
            ASSERT_EQ(*result, static_cast<int>(i));
            if (i != 0)
                return;
            // While the first result is held here the other threads work through the window, and
            // no further (the yields after it give a thread that would go on the time to).
            while (done.load() < window)
                std::this_thread::yield();
            for (int k = 0; k < 10000 && started.load() == window; ++k)
                std::this_thread::yield();
            startedBeforeFirstTake = started.load();
        });
    EXPECT_EQ(startedBeforeFirstTake, window);
}

// Releasing what take leaves of a result is work of the workers, each releasing what it made: the
// calling thread, which takes every result in turn, is what a map's time is bound by once the work
// runs in parallel.
TEST(OrderedParallelMap, ResultsTakenAreReleasedByTheThreadsThatMadeThem)
{
    struct Counts {
        std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> released{0}, onCaller{0}, elsewhere{0};
    } counts;
    struct Result {
        Counts* counts = nullptr;
        std::thread::id maker;
        Result() = default;
        Result(Result&& other) noexcept : counts(std::exchange(other.counts, nullptr)), maker(other.maker) {}
        Result& operator=(Result&&) = delete;
        ~Result()
        {
            if (!counts)
                return;
            ++counts->released;
            if (std::this_thread::get_id() == counts->caller)
                ++counts->onCaller;
            else if (std::this_thread::get_id() != maker)
                ++counts->elsewhere;
        }
    };
    const int n = 400;
    const std::size_t workers = 4;
    zt::OrderedParallelMap(
        Numbers(n), workers,
        [&](const int&, std::size_t) {
            Result r;
            r.counts = &counts;
            r.maker = std::this_thread::get_id();
            return r;
        },
        [&](std::size_t, Result&&) {});
    EXPECT_EQ(counts.released.load(), n);
    EXPECT_EQ(counts.elsewhere.load(), 0);
    // Only those taken after the last input was handed out are left to the calling thread.
    EXPECT_LE(counts.onCaller.load(), static_cast<int>(workers * zt::kOrderedMapWindowPerWorker));
}

TEST(OrderedParallelMap, AFailureIsHandedOnInTurnWithEveryThreadEnded)
{
    const std::size_t before = ThreadCount();
    const std::vector<int> inputs = Numbers(100);
    struct Case {
        const char* what;
        std::size_t workers;
        bool inWork;   // else in take
    };
    for (const Case& c : {Case{"work, one worker", 1, true}, Case{"work, several", 4, true},
                          Case{"take, one worker", 1, false}, Case{"take, several", 4, false}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::size_t> taken;
        std::atomic<int> worked{0};
        const std::thread::id caller = std::this_thread::get_id();
        std::mutex mutex;
        std::set<std::thread::id> workers;
        g_threadsEnded = 0;
        try {
            zt::OrderedParallelMap(
                inputs, c.workers,
                [&](const int& in, std::size_t) {
                    ++worked;
                    if (std::this_thread::get_id() != caller) {
                        t_endMark.armed = true;
                        const std::lock_guard<std::mutex> hold(mutex);
                        workers.insert(std::this_thread::get_id());
                    }
                    if (c.inWork && in == 37)
                        throw std::runtime_error("input 37");
                    return in;
                },
                [&](std::size_t i, int) {
                    if (!c.inWork && i == 37)
                        throw std::runtime_error("input 37");
                    taken.push_back(i);
                });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "input 37");
        }
        // Everything before the failure was taken, nothing after it; the rest was not all worked.
        ASSERT_EQ(taken.size(), 37u);
        EXPECT_EQ(taken.back(), 36u);
        EXPECT_LT(worked.load(), 100);
        // Every thread that worked had ended when the failure came out, and none is left.
        EXPECT_EQ(g_threadsEnded.load(), static_cast<int>(workers.size()));
        EXPECT_EQ(ThreadCountOnceSettled(before), before);
    }
}

// Under `taskset -c 0` (here: a thread allowed one CPU) a map starts no thread at all; a forced count
// wins over the CPUs, within the number of inputs.
TEST(OrderedParallelMap, IsSizedByTheCpusTheProcessMayUse)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(zt::ProcessCpuCount(), static_cast<std::size_t>(CPU_COUNT(&all)));
    EXPECT_EQ(zt::ParallelMapWorkers(1000), std::min<std::size_t>(1000, CPU_COUNT(&all)));
    EXPECT_EQ(zt::ParallelMapWorkers(0), 1u);

    std::thread pinned([&] {
        int first = 0;
        while (!CPU_ISSET(first, &all))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(zt::ProcessCpuCount(), 1u);
        EXPECT_EQ(zt::ParallelMapWorkers(1000), 1u);
        const std::size_t before = ThreadCount();
        const std::thread::id self = std::this_thread::get_id();
        bool here = true;
        zt::OrderedParallelMap(Numbers(50), zt::ParallelMapWorkers(50),
                               [&](const int& in, std::size_t) {
                                   here = here && std::this_thread::get_id() == self && ThreadCount() == before;
                                   return in;
                               },
                               [](std::size_t, int) {});
        EXPECT_TRUE(here);

        zt::ForceParallelMapWorkers(6);
        EXPECT_EQ(zt::ParallelMapWorkers(1000), 6u);
        EXPECT_EQ(zt::ParallelMapWorkers(4), 4u);
        zt::ForceParallelMapWorkers(0);
        EXPECT_EQ(zt::ParallelMapWorkers(1000), 1u);
    });
    pinned.join();
}

}  // namespace
