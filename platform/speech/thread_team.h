#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace hollisk::speech {

// A job split into parts, run on a fixed team: the calling thread and
// size() - 1 workers started with the team. The workers inherit the
// priority of the thread that made the team, so a model made on an idle
// worker computes at idle priority.
//
// run() is called by one thread at a time (the model's owner).
class ThreadTeam {
public:
    // `part` in [0, parts); `member` in [0, size()) names the thread running
    // it, for scratch memory of its own. The work must not throw.
    using Work = std::function<void(std::size_t part, std::size_t member)>;

    explicit ThreadTeam(int threads);
    ~ThreadTeam();
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    std::size_t size() const noexcept { return workers_.size() + 1; }

    // Runs every part once, spread over the team, and returns when all are done.
    void run(std::size_t parts, const Work& work);

private:
    void workerLoop(std::size_t member);
    void takeParts(std::size_t member);

    std::vector<std::thread> workers_;
    // Written by run() before the generation moves on, read by the workers after.
    const Work* work_ = nullptr;
    std::size_t parts_ = 0;
    std::atomic<std::size_t> nextPart_{0};
    std::atomic<std::uint32_t> generation_{0};
    std::atomic<std::uint32_t> unfinished_{0}; // workers still in the current job
    std::atomic<bool> stopping_{false};
};

// The cores this process may run on: those of its CPU affinity (taskset, a
// container's cpuset), not all the machine has. A team larger than this
// waits on its own members, which the scheduler cannot run at once.
int availableCores();

} // namespace hollisk::speech
