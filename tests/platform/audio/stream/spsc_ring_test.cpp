/*
 * Checks a ring whose operations are split between two ends: writing, skipping ahead and taking
 * back go through the Producer, reading and announcing through the Consumer. Static assertions
 * hold that split at compile time. At run time each test makes one end of each kind; the threaded
 * tests use the Producer in a second thread and the Consumer on their own, and compare what
 * arrives with values computed from the position. The other tests use both ends in turn on one
 * thread, so that each position can be stated exactly.
 */
#include "platform/audio/stream/spsc_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <type_traits>

namespace hollisk::audio {
namespace {

// An odd capacity, so the regions wrap at every offset.
constexpr std::size_t kCapacity = 61;
// Large against every capacity used here, so the indexes go round the slots thousands of times.
constexpr std::uint64_t kCount = 400'000;

// A side that finds nothing to do lets the other run: on a machine with
// fewer free cores than threads, spinning would only wait out its time slice.
void yieldIfIdle(std::size_t done)
{
    if (done == 0)
        std::this_thread::yield();
}

// Each end offers only its own side's members, and the ring neither side's:
// code handed one end cannot move the other side's index.
template <typename End>
concept Writes = requires(End end)
{
    // The concept asks only whether this call compiles for the type. A type without an accessible
    // commitWrite makes it false rather than an error, which is what lets the assertions below
    // test for absence.
    end.commitWrite(1);
};
template <typename End>
concept Reads = requires(End end)
{
    end.commitRead(1);
};
// Both halves are needed: the first shows that the concept can be met at all, the second that the
// other side's call is out of reach.
static_assert(Writes<SpscRing<int>::Producer> && !Reads<SpscRing<int>::Producer>);
static_assert(Reads<SpscRing<int>::Consumer> && !Writes<SpscRing<int>::Consumer>);
static_assert(!Writes<SpscRing<int>> && !Reads<SpscRing<int>>);
// A copied end would be a second writer or reader on an index meant for one. The thread lambdas
// accordingly capture the ends by reference, and the ends must outlive the join.
static_assert(!std::is_copy_constructible_v<SpscRing<int>::Producer> &&
              !std::is_copy_constructible_v<SpscRing<int>::Consumer>);

TEST(SpscRing, CarriesASequenceFromAProducerThreadInOrder)
{
    SpscRing<std::uint64_t> ring(kCapacity);
    SpscRing<std::uint64_t>::Producer writer = ring.producer();
    SpscRing<std::uint64_t>::Consumer reader = ring.consumer();
    std::thread producer([&writer] {
        std::mt19937 random(1);
        std::uint64_t next = 0;
        while (next < kCount) {
            const std::span<std::uint64_t> region = writer.writableRegion();
            // `random() % 17` gives 0 to 16, so a batch asks for 1 to 17 elements. The region may
            // offer fewer, or none when the ring is full, and the last term keeps `next` from
            // passing kCount.
            const std::size_t count =
                std::min<std::size_t>({region.size(), 1 + random() % 17, static_cast<std::size_t>(kCount - next)});
            for (std::size_t i = 0; i < count; ++i) {
                region[i] = next++;
            }
            writer.commitWrite(count);
            yieldIfIdle(count);
        }
    });

    std::mt19937 random(2);
    std::uint64_t expected = 0;
    std::uint64_t mismatches = 0;
    while (expected < kCount) {
        // The published position is loaded once and bounds the region; elements written after that
        // load wait for the next pass.
        const std::span<const std::uint64_t> region = reader.readableRegion(reader.publishedWritePosition());
        EXPECT_LE(region.size(), kCapacity);
        // Reads go up to 23 elements from a different seed, so they do not line up with the
        // writes. What is not committed stays in the ring and comes first in the next region.
        const std::size_t count = std::min<std::size_t>(region.size(), 1 + random() % 23);
        for (std::size_t i = 0; i < count; ++i) {
            mismatches += region[i] != expected++ ? 1u : 0u;
        }
        reader.commitRead(count);
        yieldIfIdle(count);
    }
    // Only after the join is it certain that no further commit follows, so the emptiness check
    // belongs behind it.
    producer.join();
    EXPECT_EQ(mismatches, 0u);
    EXPECT_TRUE(reader.isEmpty());
}

// Wider than one machine word, so a reader let in too early could find some fields new and others
// old.
struct Descriptor {
    std::int64_t a = 0;
    std::int64_t b = 0;
    std::int64_t c = 0;
};

TEST(SpscRing, NeverHandsOutAHalfWrittenElement)
{
    SpscRing<Descriptor> ring(8);
    SpscRing<Descriptor>::Producer writer = ring.producer();
    SpscRing<Descriptor>::Consumer reader = ring.consumer();
    std::thread producer([&writer] {
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(kCount);) {
            if (writer.tryPush(Descriptor{i, i * 3, ~i})) {
                ++i;
            } else {
                std::this_thread::yield();
            }
        }
    });
    std::int64_t expected = 0;
    std::int64_t torn = 0;
    while (expected < static_cast<std::int64_t>(kCount)) {
        if (const std::optional<Descriptor> item = reader.tryPop()) {
            // Each field is compared with what `expected` demands: for 7 that is 7, 21 and -8. A
            // repeated or missing element counts as well, since `expected` moves by one for each
            // pop.
            torn += (item->a != expected || item->b != expected * 3 || item->c != ~expected) ? 1 : 0;
            ++expected;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_EQ(torn, 0);
}

TEST(SpscRing, RefusesToOverfillAndReportsItsSize)
{
    SpscRing<int> ring(4);
    SpscRing<int>::Producer writer = ring.producer();
    SpscRing<int>::Consumer reader = ring.consumer();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(writer.tryPush(i));
    }
    EXPECT_TRUE(writer.isFull());
    EXPECT_FALSE(writer.tryPush(4));
    EXPECT_EQ(ring.size(), 4u);
    EXPECT_EQ(reader.tryPop(), 0);
    EXPECT_FALSE(writer.isFull());
    EXPECT_TRUE(writer.tryPush(4));
    for (int expected = 1; expected <= 4; ++expected) {
        EXPECT_EQ(reader.tryPop(), expected);
    }
    // An empty ring answers with an empty optional, which compares unequal to any value, so the
    // pops above also prove that something was there.
    EXPECT_EQ(reader.tryPop(), std::nullopt);
    EXPECT_EQ(ring.size(), 0u);
}

TEST(SpscRing, SkipsKeepBothSidesOnTheSamePositions)
{
    SpscRing<std::uint64_t> ring(8);
    SpscRing<std::uint64_t>::Producer writer = ring.producer();
    SpscRing<std::uint64_t>::Consumer reader = ring.consumer();
    writer.tryPush(0);
    writer.tryPush(1);
    // The producer jumps far ahead: more than a ring's worth past the reader.
    writer.skipWritesTo(100);
    EXPECT_TRUE(writer.writableRegion().empty()) << "slots the reader has not left yet must stay untouched";

    const std::uint64_t written = reader.publishedWritePosition();
    EXPECT_EQ(written, 100u);
    // The jump target of 500 is cut to the published 100. The elements 0 and 1 are passed over
    // unread, and the slots become free for the producer again.
    reader.skipReadsTo(500, written);
    EXPECT_EQ(reader.readPosition(), 100u) << "the reader never passes what was written";

    ASSERT_FALSE(writer.writableRegion().empty());
    writer.tryPush(100);
    writer.tryPush(101);
    EXPECT_EQ(reader.tryPop(), 100u);
    EXPECT_EQ(reader.tryPop(), 101u);
}

// The protocol the device builds on the ring: the producer announces a jump
// target, then jumps; the consumer reads the write position before the
// target and skips to it before reading, so it never reads a skipped slot.
TEST(SpscRing, ConsumerThatSkipsToAnnouncedJumpsNeverReadsSkippedSlots)
{
    SpscRing<std::uint64_t> ring(kCapacity);
    SpscRing<std::uint64_t>::Producer writer = ring.producer();
    SpscRing<std::uint64_t>::Consumer reader = ring.consumer();
    std::atomic<std::uint64_t> jumpTarget{0};
    constexpr std::uint64_t kEnd = 2'000'000;

    std::thread producer([&] {
        std::mt19937 random(3);
        while (writer.writePosition() < kEnd) {
            const std::span<std::uint64_t> region = writer.writableRegion();
            const std::size_t count = std::min<std::size_t>(region.size(), 1 + random() % 13);
            for (std::size_t i = 0; i < count; ++i) {
                // The write position does not move until commitWrite, so adding i gives each slot
                // the position it will be read at.
                region[i] = writer.writePosition() + i; // each slot holds its own position
            }
            writer.commitWrite(count);
            yieldIfIdle(count);
            if (count > 0 && random() % 64 == 0) {
                // A jump of 0 to 299 positions, up to nearly five times the capacity, so the
                // target is often beyond what the reader has room for. The producer then finds no
                // free region until the reader has skipped too.
                const std::uint64_t target = writer.writePosition() + random() % 300;
                // Announced first, then jumped. A consumer that sees a position past the jump must
                // also find the target, or it would take leftover slots for new ones.
                jumpTarget.store(target, std::memory_order_release);
                writer.skipWritesTo(target);
            }
        }
    });

    std::uint64_t wrong = 0;
    std::uint64_t read = 0;
    while (reader.readPosition() < kEnd) {
        // Read before the target, so a position past a jump comes with that jump's target or a
        // later one. A target newer than this position does no harm: the skip is bounded by
        // `written`, and the rest follows on a later pass.
        const std::uint64_t written = reader.publishedWritePosition();
        const std::uint64_t target = jumpTarget.load(std::memory_order_acquire);
        reader.skipReadsTo(target, written);
        const std::span<const std::uint64_t> region = reader.readableRegion(written);
        for (std::size_t i = 0; i < region.size(); ++i) {
            // The read position stays put until commitRead, so it is the base for the whole
            // region.
            wrong += region[i] != reader.readPosition() + i ? 1u : 0u;
        }
        read += region.size();
        reader.commitRead(region.size());
        yieldIfIdle(region.size());
    }
    producer.join();
    EXPECT_EQ(wrong, 0u);
    // Positions that were never written are not counted in `read`, nor are elements dropped unread
    // by a skip. The total has to exceed 500,000 of the 2,000,000 positions.
    EXPECT_GT(read, kEnd / 4) << "the skips should drop only a small part";
}

TEST(SpscRing, TakesBackOnlyWhatTheConsumerHasNotAnnounced)
{
    SpscRing<std::uint64_t> ring(16);
    SpscRing<std::uint64_t>::Producer writer = ring.producer();
    SpscRing<std::uint64_t>::Consumer reader = ring.consumer();
    const auto write = [&writer](std::uint64_t from, std::uint64_t count, std::uint64_t offset) {
        const std::span<std::uint64_t> region = writer.writableRegion();
        ASSERT_GE(region.size(), count);
        for (std::uint64_t i = 0; i < count; ++i) {
            region[i] = from + i + offset;
        }
        writer.commitWrite(count);
    };
    write(0, 10, 0);
    // The answer is the write position, 10, and not the limit of 4: announcing limits what the
    // producer may take back and does not cut the result.
    EXPECT_EQ(reader.announceReadsUpTo(4), 10u);
    reader.commitRead(2);
    EXPECT_EQ(writer.retractWritesTo(2), 4u) << "never below what the consumer may be reading";
    EXPECT_EQ(reader.publishedWritePosition(), 4u);
    std::uint64_t taken[3] = {};
    // Positions 4 to 6 were just taken back, yet their old values 4, 5 and 6 must remain until
    // they are written over.
    writer.copyPublished(4, taken, 3);
    EXPECT_EQ(taken[0], 4u) << "what was taken back is still there to read";
    EXPECT_EQ(taken[2], 6u);
    EXPECT_EQ(writer.retractWritesTo(9), 4u) << "nothing past the write position";
    // Positions 4 to 9 now hold 104 to 109, which tells them from the first writing.
    write(4, 6, 100);
    EXPECT_EQ(reader.announceReadsUpTo(20), 10u);
    // The limit of 20 lies past everything written, so nothing can be taken back and the position
    // stays at 10.
    EXPECT_EQ(writer.retractWritesTo(5), 10u) << "the consumer may read everything published";
    const std::span<const std::uint64_t> region = reader.readableRegion(10);
    // From the committed 2 up to 10 makes 8 elements. Index 0 is position 2 from the first
    // writing, and index 2 is position 4 from the second.
    ASSERT_EQ(region.size(), 8u);
    EXPECT_EQ(region[0], 2u);
    EXPECT_EQ(region[2], 104u);
}

// The producer takes back and rewrites the tail at random while the consumer
// reads: every element read belongs to its own position, old or rewritten.
// Under ThreadSanitizer a slot rewritten while it is read shows as a race.
TEST(SpscRing, TakingBackNeverTouchesWhatTheConsumerReads)
{
    SpscRing<std::uint64_t> ring(kCapacity);
    SpscRing<std::uint64_t>::Producer writer = ring.producer();
    SpscRing<std::uint64_t>::Consumer reader = ring.consumer();
    std::thread producer([&] {
        std::mt19937 random(3);
        std::uint64_t next = 0;
        std::uint64_t rewrites = 0;
        while (next < kCount) {
            if (random() % 5 == 0 && next > 8) {
                // Asks for 1 to 8 elements back. The consumer's announcement can make the result
                // higher than asked, and going on from the wrong position would store values that
                // do not belong to their slots.
                next = writer.retractWritesTo(next - 1 - random() % 8);
                ++rewrites;
            }
            const std::span<std::uint64_t> region = writer.writableRegion();
            const std::size_t count =
                std::min<std::size_t>({region.size(), 1 + random() % 9, static_cast<std::size_t>(kCount - next)});
            for (std::size_t i = 0; i < count; ++i) {
                // The low part changes with each rewrite and the quotient by 1024 does not, so the
                // reader can accept either version but still detect a wrong position.
                region[i] = (next + i) * 1024 + rewrites % 1024;
            }
            writer.commitWrite(count);
            next += count;
            yieldIfIdle(count);
        }
    });
    std::mt19937 random(4);
    std::uint64_t position = 0;
    std::uint64_t wrong = 0;
    while (position < kCount) {
        const std::uint64_t limit = position + 1 + random() % 13;
        // Elements between the limit and the write position are visible but not announced, so the
        // producer may still rewrite them. Taking the smaller value keeps the reader out of them.
        const std::uint64_t written = std::min(reader.announceReadsUpTo(limit), limit);
        const std::span<const std::uint64_t> region = reader.readableRegion(written);
        for (const std::uint64_t value : region) {
            // `position` advances by the elements really seen, which may be fewer than announced;
            // the next limit is counted from there.
            wrong += value / 1024 != position++;
        }
        reader.commitRead(region.size());
        yieldIfIdle(region.size());
    }
    producer.join();
    EXPECT_EQ(wrong, 0u);
}

} // namespace
} // namespace hollisk::audio
