#include "platform/speech/thread_team.h"

#include <sched.h>

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace hollisk::speech {

namespace {

// How long a thread watches for the next job or the end of this one before
// it sleeps: a decoder step is dozens of jobs of some ten microseconds
// each, and waking a sleeping thread costs more than that.
constexpr int kSpins = 20000; // about half a millisecond of pause instructions

void relax()
{
#if defined(__x86_64__)
    _mm_pause();
#endif
}

// Waits until `value` holds something other than `old`, spinning first.
template <typename Value> Value awaitChange(const std::atomic<Value>& value, Value old)
{
    for (int spin = 0; spin < kSpins; ++spin) {
        const Value now = value.load(std::memory_order_acquire);
        if (now != old) {
            return now;
        }
        relax();
    }
    value.wait(old, std::memory_order_acquire);
    return value.load(std::memory_order_acquire);
}

} // namespace

ThreadTeam::ThreadTeam(int threads)
{
    for (int member = 1; member < threads; ++member) {
        workers_.emplace_back([this, member] { workerLoop(static_cast<std::size_t>(member)); });
    }
}

ThreadTeam::~ThreadTeam()
{
    stopping_.store(true, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

void ThreadTeam::run(std::size_t parts, const Work& work)
{
    if (workers_.empty() || parts <= 1) {
        for (std::size_t part = 0; part < parts; ++part) {
            work(part, 0);
        }
        return;
    }
    work_ = &work;
    parts_ = parts;
    nextPart_.store(0, std::memory_order_relaxed);
    unfinished_.store(static_cast<std::uint32_t>(workers_.size()), std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    takeParts(0);
    // Every worker takes part in every job, so none is still in this one
    // when the next begins.
    for (std::uint32_t left = unfinished_.load(std::memory_order_acquire); left != 0;
         left = awaitChange(unfinished_, left)) { }
}

void ThreadTeam::takeParts(std::size_t member)
{
    for (std::size_t part = nextPart_.fetch_add(1, std::memory_order_relaxed); part < parts_;
         part = nextPart_.fetch_add(1, std::memory_order_relaxed)) {
        (*work_)(part, member);
    }
}

void ThreadTeam::workerLoop(std::size_t member)
{
    std::uint32_t seen = 0;
    while (true) {
        seen = awaitChange(generation_, seen);
        if (stopping_.load(std::memory_order_acquire)) {
            return;
        }
        takeParts(member);
        unfinished_.fetch_sub(1, std::memory_order_acq_rel);
        unfinished_.notify_one();
    }
}

int availableCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return CPU_COUNT(&allowed);
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

} // namespace hollisk::speech
