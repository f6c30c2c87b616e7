#pragma once

#include <atomic>
#include <cstdint>

namespace hollisk::audio {

// Wakes one sleeping thread without a lock: a counter that every waker bumps
// and the sleeper waits on with std::atomic::wait (a futex, so a sleeping
// thread costs no CPU and a wake from the audio callback never blocks).
//
// The sleeper takes a ticket before it looks for work and sleeps only if the
// ticket is still current, so a wake that comes while it looks is never lost.
class WakeSignal {
public:
    using Ticket = std::uint32_t;

    Ticket ticket() const noexcept { return counter_.load(std::memory_order_acquire); }

    // Returns at once if wake() was called since `ticket` was taken.
    void waitSince(Ticket ticket) const noexcept { counter_.wait(ticket, std::memory_order_acquire); }

    // Safe from any thread, the audio callback included.
    void wake() noexcept
    {
        counter_.fetch_add(1, std::memory_order_seq_cst);
        counter_.notify_one();
    }

private:
    std::atomic<std::uint32_t> counter_{0};
};

} // namespace hollisk::audio
