// An ordered parallel map: a work function runs over a list of inputs on a few threads while a
// consumer on the calling thread is handed the results one by one, in the inputs' order. In the usual
// words, a small thread pool fed through a bounded queue of futures (std::packaged_task): at most a
// window of inputs is in flight, so a long list never holds more than a few results at once. The
// workers are as many as the CPUs this process may run on (its affinity mask, which taskset and cpuset
// cgroups set), not the machine's, and tests can force their number; one CPU starts no thread.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace zt {

// The CPUs the calling thread may run on (a process's threads inherit its affinity mask), at least one.
inline std::size_t ProcessCpuCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
    // A machine of more CPUs than the set can name.
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace detail {
inline std::atomic<std::size_t>& ForcedParallelMapWorkers()
{
    static std::atomic<std::size_t> workers{0};
    return workers;
}
}  // namespace detail

// Forces the worker count ParallelMapWorkers answers, for the whole process (tests run a map with
// one worker, several, more than there are inputs); 0 goes back to the CPUs of the process.
inline void ForceParallelMapWorkers(std::size_t workers) { detail::ForcedParallelMapWorkers() = workers; }

// The workers for a map over n inputs (the calling thread is one): the forced count, else the CPUs
// the process may use; never more than there are inputs, at least one.
inline std::size_t ParallelMapWorkers(std::size_t n)
{
    const std::size_t forced = detail::ForcedParallelMapWorkers();
    return std::clamp<std::size_t>(forced ? forced : ProcessCpuCount(), 1, std::max<std::size_t>(n, 1));
}

// Inputs in flight (queued, being worked on, or done and waiting for their turn) per worker: enough
// that one slow input does not leave the others idle for long. The window is topped up once half of
// it has been taken, so that one lock and one wake-up serve many inputs.
constexpr std::size_t kOrderedMapWindowPerWorker = 16;

// Calls work(inputs[i], worker) for every input on `workers` threads and take(i, result) on the
// calling thread for i = 0, 1, ... in order, each as soon as its result and those before it are there.
// `worker` (0 to workers - 1) names the thread a call runs on, the same for every call on one thread,
// so a caller can keep state of each thread in a vector of that size; work must be safe to call from
// several threads at once on different inputs. With one worker (or one input) everything runs on the
// calling thread, one input after the other, and no thread starts.
//
// The calling thread only hands the results on: it is the one part of the map that does not run in
// parallel, so the work of releasing a result (a parsed document, say) is not left to it either. take
// is handed each result as an rvalue; what it leaves in it (all of it, if it takes the result by
// reference) goes back to the thread that made it, which destroys it before it starts on its next
// input: memory goes back to the thread that allocated it, as a per-thread cache of the heap wants,
// in batches handed over each time the window is topped up (the results taken after the last input
// was handed out go when the map returns).
//
// An exception from work reaches the caller when its input's turn comes, after the results before
// it were taken. An exception from work or take ends the map: inputs not yet started are dropped,
// those under way are finished and discarded, and every thread has ended before it propagates.
template <class In, class Work, class Take>
void OrderedParallelMap(const std::vector<In>& inputs, std::size_t workers, Work&& work, Take&& take)
{
    using Out = std::invoke_result_t<Work&, const In&, std::size_t>;
    static_assert(!std::is_void_v<Out>, "the work function hands a result to take");
    const std::size_t n = inputs.size();
    workers = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(n, 1));
    if (workers == 1) {
        for (std::size_t i = 0; i < n; ++i)
            take(i, work(inputs[i], std::size_t{0}));
        return;
    }

    // A result and the worker that made it.
    struct Made {
        Out out;
        std::size_t worker;
    };
    using Task = std::packaged_task<Made(std::size_t)>;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> queue;                             // not started yet, in input order
    std::vector<std::vector<Out>> handedBack(workers);  // per worker: results taken, for it to destroy
    bool closed = false;
    std::vector<std::thread> threads;
    // On the way out, finished or not: what has not started is dropped, what has started finishes,
    // and every thread ends.
    struct Closer {
        std::mutex& mutex;
        std::condition_variable& wake;
        std::deque<Task>& queue;
        bool& closed;
        std::vector<std::thread>& threads;
        ~Closer()
        {
            {
                std::lock_guard lock(mutex);
                closed = true;
                queue.clear();
            }
            wake.notify_all();
            for (std::thread& t : threads)
                t.join();
        }
    } closer{mutex, wake, queue, closed, threads};

    threads.reserve(workers);
    for (std::size_t k = 0; k < workers; ++k)
        threads.emplace_back([&, k] {
            std::vector<Out> release;
            for (;;) {
                Task task;
                {
                    std::unique_lock lock(mutex);
                    wake.wait(lock, [&] { return closed || !queue.empty(); });
                    release.swap(handedBack[k]);
                    if (!queue.empty()) {
                        task = std::move(queue.front());
                        queue.pop_front();
                    }
                }
                release.clear();
                if (!task.valid())
                    return;   // closed
                task(k);
            }
        });

    const std::size_t window = workers * kOrderedMapWindowPerWorker;
    std::deque<std::future<Made>> inFlight;        // of inputs taken .. next - 1
    std::vector<std::vector<Out>> spent(workers);  // per worker: taken since the window was last topped up
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (next < n && inFlight.size() <= window / 2) {
            {
                std::lock_guard lock(mutex);
                for (std::size_t k = 0; k < workers; ++k) {
                    std::move(spent[k].begin(), spent[k].end(), std::back_inserter(handedBack[k]));
                    spent[k].clear();
                }
                for (; next < n && next - i < window; ++next) {
                    Task task([&work, &inputs, at = next](std::size_t worker) {
                        return Made{work(inputs[at], worker), worker};
                    });
                    inFlight.push_back(task.get_future());
                    queue.push_back(std::move(task));
                }
            }
            wake.notify_all();
        }
        assert(inFlight.size() == next - i && "one future per input in flight, the oldest first");
        Made made = inFlight.front().get();
        inFlight.pop_front();
        take(i, std::move(made.out));
        spent[made.worker].push_back(std::move(made.out));
    }
}

}  // namespace zt
