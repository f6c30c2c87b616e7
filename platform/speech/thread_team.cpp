#include "platform/speech/thread_team.h"

namespace hollisk::speech {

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
         left = unfinished_.load(std::memory_order_acquire)) {
        unfinished_.wait(left, std::memory_order_acquire);
    }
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
        generation_.wait(seen, std::memory_order_acquire);
        seen = generation_.load(std::memory_order_acquire);
        if (stopping_.load(std::memory_order_acquire)) {
            return;
        }
        takeParts(member);
        if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            unfinished_.notify_one();
        }
    }
}

} // namespace hollisk::speech
