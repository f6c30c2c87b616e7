#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace hollisk::audio {

// A lock-free ring for exactly one producer thread and one consumer thread.
//
// Positions are absolute 64-bit counters that never wrap in practice; slot
// `position % capacity` holds the element at that position.
//  - writePosition_ is owned by the producer: only it stores it (release,
//    after filling the slots); the consumer loads it with acquire.
//  - readPosition_ is owned by the consumer: only it stores it (release,
//    after it has finished with the slots); the producer loads it with acquire.
// So the producer never touches a slot the consumer may still read, and the
// consumer only reads slots whose contents the producer has published.
//
// The producer may also take back what it published and the consumer has
// not read (retractWritesTo): the consumer announces how far it may read
// before it looks at the write position, and both sides store and load in
// one sequentially consistent order, so that of the two at least one sees
// the other's store. The producer then never takes back a slot the consumer may
// be reading.
//
// Both sides may also jump forward (skipWritesTo / skipReadsTo) to drop a
// stretch of positions at once. Positions the producer skips hold no data:
// the protocol built on the ring must make the consumer skip them as well
// before it reads, and makes sure the consumer learns about the jump target
// before it can see the jumped write position.
template <typename T> class SpscRing {
public:
    class Producer;
    class Consumer;

    explicit SpscRing(std::size_t capacity)
        : capacity_(std::max<std::size_t>(capacity, 1)), slots_(std::make_unique<T[]>(capacity_))
    {
    }

    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    // The two ends. Each thread is handed the one end it uses and never the
    // ring itself, so code holding one end cannot move the other's index.
    Producer producer() noexcept { return Producer(*this); }
    Consumer consumer() noexcept { return Consumer(*this); }

    // ---- Any thread ----

    std::size_t capacity() const noexcept { return capacity_; }

    // Elements published and not yet consumed, as seen from any thread at
    // one moment; exact only on the consumer or producer thread.
    std::uint64_t size() const noexcept
    {
        const std::uint64_t read = readPosition_.load(std::memory_order_acquire);
        const std::uint64_t written = writePosition_.load(std::memory_order_acquire);
        return written > read ? written - read : 0;
    }

    // The producer's published write position.
    std::uint64_t publishedWritePosition() const noexcept { return writePosition_.load(std::memory_order_acquire); }

private:
    std::size_t slotOf(std::uint64_t position) const noexcept { return static_cast<std::size_t>(position % capacity_); }

    // Each index on its own cache line so the two threads do not share one.
    static constexpr std::size_t kCacheLine = 64;

    const std::size_t capacity_;
    std::unique_ptr<T[]> slots_;
    alignas(kCacheLine) std::atomic<std::uint64_t> writePosition_{0};
    alignas(kCacheLine) std::atomic<std::uint64_t> readPosition_{0};
    // The consumer's announced bound: nothing is read before its first announcement.
    alignas(kCacheLine) std::atomic<std::uint64_t> readLimit_{0};
};

// The end the producer thread holds. Moves, but does not copy, so that it
// stays with the one part that owns it.
template <typename T> class SpscRing<T>::Producer {
public:
    Producer(Producer&&) noexcept = default;
    Producer& operator=(Producer&&) noexcept = default;
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;

    std::size_t capacity() const noexcept { return ring_->capacity_; }
    std::uint64_t size() const noexcept { return ring_->size(); }

    std::uint64_t writePosition() const noexcept { return ring_->writePosition_.load(std::memory_order_relaxed); }

    // Free slots that follow each other in memory from the write position.
    std::span<T> writableRegion() noexcept
    {
        const std::uint64_t written = ring_->writePosition_.load(std::memory_order_relaxed);
        const std::uint64_t read = ring_->readPosition_.load(std::memory_order_acquire);
        const std::uint64_t limit = read + ring_->capacity_;
        if (written >= limit) {
            return {};
        }
        const std::size_t offset = ring_->slotOf(written);
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(limit - written, ring_->capacity_ - offset));
        return {ring_->slots_.get() + offset, count};
    }

    // Publishes `count` elements written into the start of writableRegion().
    void commitWrite(std::size_t count) noexcept
    {
        ring_->writePosition_.store(ring_->writePosition_.load(std::memory_order_relaxed) + count,
                                    std::memory_order_release);
    }

    bool tryPush(const T& value) noexcept
    {
        const std::span<T> region = writableRegion();
        if (region.empty()) {
            return false;
        }
        region[0] = value;
        commitWrite(1);
        return true;
    }

    bool isFull() const noexcept
    {
        const std::uint64_t written = ring_->writePosition_.load(std::memory_order_relaxed);
        const std::uint64_t read = ring_->readPosition_.load(std::memory_order_acquire);
        return written >= read + ring_->capacity_;
    }

    // Takes back the published elements from `position` on, or from the
    // consumer's announced limit if that is further; returns the write
    // position it moved back to. Only with a consumer that announces its reads.
    std::uint64_t retractWritesTo(std::uint64_t position) noexcept
    {
        const std::uint64_t written = ring_->writePosition_.load(std::memory_order_relaxed);
        if (position >= written) {
            return written;
        }
        ring_->writePosition_.store(position, std::memory_order_seq_cst);
        // Never below what the consumer announced or has already released.
        const std::uint64_t limit = std::max(ring_->readLimit_.load(std::memory_order_seq_cst),
                                             ring_->readPosition_.load(std::memory_order_acquire));
        const std::uint64_t target = std::clamp(limit, position, written);
        if (target != position) {
            ring_->writePosition_.store(target, std::memory_order_release);
        }
        return target;
    }

    // Copies published elements [position, position + count) that the
    // consumer has not yet released into `destination`.
    void copyPublished(std::uint64_t position, T* destination, std::size_t count) const noexcept
    {
        for (std::size_t i = 0; i < count; ++i) {
            destination[i] = ring_->slots_[ring_->slotOf(position + i)];
        }
    }

    // Moves the write position forward to `position` without data.
    void skipWritesTo(std::uint64_t position) noexcept
    {
        if (position > ring_->writePosition_.load(std::memory_order_relaxed)) {
            ring_->writePosition_.store(position, std::memory_order_release);
        }
    }

private:
    friend class SpscRing;
    explicit Producer(SpscRing& ring) noexcept : ring_(&ring) { }

    SpscRing* ring_;
};

// The end the consumer thread holds; moves, but does not copy.
template <typename T> class SpscRing<T>::Consumer {
public:
    Consumer(Consumer&&) noexcept = default;
    Consumer& operator=(Consumer&&) noexcept = default;
    Consumer(const Consumer&) = delete;
    Consumer& operator=(const Consumer&) = delete;

    std::size_t capacity() const noexcept { return ring_->capacity_; }
    std::uint64_t size() const noexcept { return ring_->size(); }

    std::uint64_t readPosition() const noexcept { return ring_->readPosition_.load(std::memory_order_relaxed); }

    // The producer's published write position. The consumer reads it once
    // and passes it to readableRegion() so every read in one pass sees the
    // same snapshot.
    std::uint64_t publishedWritePosition() const noexcept { return ring_->publishedWritePosition(); }

    // Says that this pass reads no element at or past `limit`, then returns
    // the published write position, as publishedWritePosition() does.
    std::uint64_t announceReadsUpTo(std::uint64_t limit) noexcept
    {
        ring_->readLimit_.store(limit, std::memory_order_seq_cst);
        return ring_->writePosition_.load(std::memory_order_seq_cst);
    }

    // The element at the read position, if any; it stays there.
    const T* peek() const noexcept
    {
        const std::span<const T> region = readableRegion(publishedWritePosition());
        return region.empty() ? nullptr : &region[0];
    }

    // Published slots that follow each other in memory from the read position,
    // up to `until` (a value from publishedWritePosition()).
    std::span<const T> readableRegion(std::uint64_t until) const noexcept
    {
        const std::uint64_t read = ring_->readPosition_.load(std::memory_order_relaxed);
        if (until <= read) {
            return {};
        }
        const std::size_t offset = ring_->slotOf(read);
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(until - read, ring_->capacity_ - offset));
        return {ring_->slots_.get() + offset, count};
    }

    // Hands `count` elements at the read position back to the producer.
    void commitRead(std::size_t count) noexcept
    {
        ring_->readPosition_.store(ring_->readPosition_.load(std::memory_order_relaxed) + count,
                                   std::memory_order_release);
    }

    std::optional<T> tryPop() noexcept
    {
        const std::span<const T> region = readableRegion(publishedWritePosition());
        if (region.empty()) {
            return std::nullopt;
        }
        T value = region[0];
        commitRead(1);
        return value;
    }

    bool isEmpty() const noexcept { return publishedWritePosition() <= readPosition(); }

    // Moves the read position forward to `position`, never past `until`
    // (a value from publishedWritePosition()).
    void skipReadsTo(std::uint64_t position, std::uint64_t until) noexcept
    {
        const std::uint64_t target = std::min(position, until);
        if (target > ring_->readPosition_.load(std::memory_order_relaxed)) {
            ring_->readPosition_.store(target, std::memory_order_release);
        }
    }

private:
    friend class SpscRing;
    explicit Consumer(SpscRing& ring) noexcept : ring_(&ring) { }

    SpscRing* ring_;
};

} // namespace hollisk::audio
