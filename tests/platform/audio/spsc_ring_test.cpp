/*
 * Exercises a ring shared by one producer and one consumer, both moving their positions through
 * the same object. The tests with a thread put the producer in it and keep the consumer on the
 * test's own thread; batch sizes come from fixed seeds, while the interleaving varies from run to
 * run. Writing takes a region, fills it and commits a count; reading takes a published write
 * position, reads the region up to it and commits. The single-threaded tests pin the exact
 * positions that pushing, skipping and taking back must give.
 */
#include "platform/audio/spsc_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>

namespace hollisk::audio {
namespace {

// An odd capacity, so the regions wrap at every offset.
constexpr std::size_t kCapacity = 61;
// About 6,557 laps of a 61-slot ring, so wrapping is met over and over.
constexpr std::uint64_t kCount = 400'000;

// A side that finds nothing to do lets the other run: on a machine with
// fewer free cores than threads, spinning would only wait out its time slice.
void yieldIfIdle(std::size_t done)
{
    if (done == 0)
        std::this_thread::yield();
}

TEST(SpscRing, CarriesASequenceFromAProducerThreadInOrder)
{
    SpscRing<std::uint64_t> ring(kCapacity);
    std::thread producer([&ring] {
        std::mt19937 random(1);
        std::uint64_t next = 0;
        while (next < kCount) {
            const std::span<std::uint64_t> region = ring.writableRegion();
            // A batch is 1 to 17 elements, cut to the free region and to what is left of kCount.
            // The last cut ends the sequence at exactly 400,000, which the emptiness check after
            // the join relies on. A full ring gives a count of 0: nothing is committed and the
            // thread yields.
            const std::size_t count =
                std::min<std::size_t>({region.size(), 1 + random() % 17, static_cast<std::size_t>(kCount - next)});
            for (std::size_t i = 0; i < count; ++i) {
                region[i] = next++;
            }
            ring.commitWrite(count);
            yieldIfIdle(count);
        }
    });

    std::mt19937 random(2);
    std::uint64_t expected = 0;
    std::uint64_t mismatches = 0;
    while (expected < kCount) {
        const std::span<const std::uint64_t> region = ring.readableRegion(ring.publishedWritePosition());
        EXPECT_LE(region.size(), kCapacity);
        const std::size_t count = std::min<std::size_t>(region.size(), 1 + random() % 23);
        for (std::size_t i = 0; i < count; ++i) {
            // `expected` advances on a mismatch too, so the loop ends after kCount elements
            // whatever they hold.
            mismatches += region[i] != expected++ ? 1u : 0u;
        }
        ring.commitRead(count);
        yieldIfIdle(count);
    }
    producer.join();
    EXPECT_EQ(mismatches, 0u);
    EXPECT_TRUE(ring.isEmpty());
}

struct Descriptor {
    std::int64_t a = 0;
    std::int64_t b = 0;
    std::int64_t c = 0;
};

TEST(SpscRing, NeverHandsOutAHalfWrittenElement)
{
    SpscRing<Descriptor> ring(8);
    std::thread producer([&ring] {
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(kCount);) {
            // The three fields all follow from i, as 5, 15 and -6 for i = 5, so an element mixed
            // from two pushes cannot match. i moves on only after a push succeeds, so a full ring
            // loses no element.
            if (ring.tryPush(Descriptor{i, i * 3, ~i})) {
                ++i;
            } else {
                std::this_thread::yield();
            }
        }
    });
    std::int64_t expected = 0;
    std::int64_t torn = 0;
    while (expected < static_cast<std::int64_t>(kCount)) {
        if (const std::optional<Descriptor> item = ring.tryPop()) {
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
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(ring.tryPush(i));
    }
    EXPECT_TRUE(ring.isFull());
    // The refused push must leave the contents alone: 4 is pushed again after one pop and has to
    // come out once, behind 1, 2 and 3.
    EXPECT_FALSE(ring.tryPush(4));
    EXPECT_EQ(ring.size(), 4u);
    EXPECT_EQ(ring.tryPop(), 0);
    EXPECT_FALSE(ring.isFull());
    EXPECT_TRUE(ring.tryPush(4));
    for (int expected = 1; expected <= 4; ++expected) {
        EXPECT_EQ(ring.tryPop(), expected);
    }
    EXPECT_EQ(ring.tryPop(), std::nullopt);
    EXPECT_EQ(ring.size(), 0u);
}

TEST(SpscRing, SkipsKeepBothSidesOnTheSamePositions)
{
    SpscRing<std::uint64_t> ring(8);
    ring.tryPush(0);
    ring.tryPush(1);
    // The producer jumps far ahead: more than a ring's worth past the reader.
    ring.skipWritesTo(100);
    EXPECT_TRUE(ring.writableRegion().empty()) << "slots the reader has not left yet must stay untouched";

    const std::uint64_t written = ring.publishedWritePosition();
    EXPECT_EQ(written, 100u);
    // The second argument bounds the skip: asked for 500 with 100 published, the reader stops at
    // 100 and drops the unread 0 and 1.
    ring.skipReadsTo(500, written);
    EXPECT_EQ(ring.readPosition(), 100u) << "the reader never passes what was written";

    ASSERT_FALSE(ring.writableRegion().empty());
    ring.tryPush(100);
    ring.tryPush(101);
    EXPECT_EQ(ring.tryPop(), 100u);
    EXPECT_EQ(ring.tryPop(), 101u);
}

// The protocol the device builds on the ring: the producer announces a jump
// target, then jumps; the consumer reads the write position before the
// target and skips to it before reading, so it never reads a skipped slot.
TEST(SpscRing, ConsumerThatSkipsToAnnouncedJumpsNeverReadsSkippedSlots)
{
    SpscRing<std::uint64_t> ring(kCapacity);
    std::atomic<std::uint64_t> jumpTarget{0};
    constexpr std::uint64_t kEnd = 2'000'000;

    std::thread producer([&] {
        std::mt19937 random(3);
        while (ring.writePosition() < kEnd) {
            const std::span<std::uint64_t> region = ring.writableRegion();
            const std::size_t count = std::min<std::size_t>(region.size(), 1 + random() % 13);
            for (std::size_t i = 0; i < count; ++i) {
                region[i] = ring.writePosition() + i; // each slot holds its own position
            }
            ring.commitWrite(count);
            yieldIfIdle(count);
            if (count > 0 && random() % 64 == 0) {
                const std::uint64_t target = ring.writePosition() + random() % 300;
                // The target must be stored before the skip publishes the new position. In the
                // other order the consumer could see the far position with the old target and read
                // slots that were never filled for those positions.
                jumpTarget.store(target, std::memory_order_release);
                ring.skipWritesTo(target);
            }
        }
    });

    std::uint64_t wrong = 0;
    std::uint64_t read = 0;
    while (ring.readPosition() < kEnd) {
        // The order of these two loads matters. Say the writer jumps from 100 to 350 between them:
        // this pass is still bounded by 100 at most. Loading the target first would pair the old
        // target with 350, and positions 100 to 349 would be read though nothing was written
        // there.
        const std::uint64_t written = ring.publishedWritePosition();
        const std::uint64_t target = jumpTarget.load(std::memory_order_acquire);
        ring.skipReadsTo(target, written);
        const std::span<const std::uint64_t> region = ring.readableRegion(written);
        for (std::size_t i = 0; i < region.size(); ++i) {
            wrong += region[i] != ring.readPosition() + i ? 1u : 0u;
        }
        read += region.size();
        ring.commitRead(region.size());
        yieldIfIdle(region.size());
    }
    producer.join();
    EXPECT_EQ(wrong, 0u);
    // Full batches average 7 elements and one in 64 is followed by a jump of 149.5 on average, so
    // about 448 positions are written for each 150 skipped. The bound of a quarter leaves room for
    // unread elements that a skip drops as well.
    EXPECT_GT(read, kEnd / 4) << "the skips should drop only a small part";
}

TEST(SpscRing, TakesBackOnlyWhatTheConsumerHasNotAnnounced)
{
    SpscRing<std::uint64_t> ring(16);
    // `from` must be the current write position, so that with an offset of 0 each slot holds its
    // own position. A nonzero offset marks the slots written a second time.
    const auto write = [&ring](std::uint64_t from, std::uint64_t count, std::uint64_t offset) {
        const std::span<std::uint64_t> region = ring.writableRegion();
        ASSERT_GE(region.size(), count);
        for (std::uint64_t i = 0; i < count; ++i) {
            region[i] = from + i + offset;
        }
        ring.commitWrite(count);
    };
    write(0, 10, 0);
    EXPECT_EQ(ring.announceReadsUpTo(4), 10u);
    ring.commitRead(2);
    // The consumer has committed only 2 but announced 4, and the announcement is what stops the
    // retraction.
    EXPECT_EQ(ring.retractWritesTo(2), 4u) << "never below what the consumer may be reading";
    EXPECT_EQ(ring.publishedWritePosition(), 4u);
    std::uint64_t taken[3] = {};
    ring.copyPublished(4, taken, 3);
    EXPECT_EQ(taken[0], 4u) << "what was taken back is still there to read";
    EXPECT_EQ(taken[2], 6u);
    EXPECT_EQ(ring.retractWritesTo(9), 4u) << "nothing past the write position";
    write(4, 6, 100);
    EXPECT_EQ(ring.announceReadsUpTo(20), 10u);
    EXPECT_EQ(ring.retractWritesTo(5), 10u) << "the consumer may read everything published";
    const std::span<const std::uint64_t> region = ring.readableRegion(10);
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
    std::thread producer([&] {
        std::mt19937 random(3);
        std::uint64_t next = 0;
        std::uint64_t rewrites = 0;
        while (next < kCount) {
            // With next above 8 the subtraction of at most 8 cannot wrap below zero. The ring may
            // stop the retraction earlier than asked, so `next` takes the position it returns.
            if (random() % 5 == 0 && next > 8) {
                next = ring.retractWritesTo(next - 1 - random() % 8);
                ++rewrites;
            }
            const std::span<std::uint64_t> region = ring.writableRegion();
            const std::size_t count =
                std::min<std::size_t>({region.size(), 1 + random() % 9, static_cast<std::size_t>(kCount - next)});
            for (std::size_t i = 0; i < count; ++i) {
                // The position sits above the low 1024 values and the rewrite count within them:
                // position 5 after 3 rewrites is 5123, and 5123 / 1024 gives 5 back.
                region[i] = (next + i) * 1024 + rewrites % 1024;
            }
            ring.commitWrite(count);
            next += count;
            yieldIfIdle(count);
        }
    });
    std::mt19937 random(4);
    std::uint64_t position = 0;
    std::uint64_t wrong = 0;
    while (position < kCount) {
        const std::uint64_t limit = position + 1 + random() % 13;
        // The call returns the write position, which may lie past the limit. Only elements below
        // the announced limit are protected from being taken back, so with limit 105 and 130
        // written the reader stops at 105.
        const std::uint64_t written = std::min(ring.announceReadsUpTo(limit), limit);
        const std::span<const std::uint64_t> region = ring.readableRegion(written);
        for (const std::uint64_t value : region) {
            wrong += value / 1024 != position++;
        }
        ring.commitRead(region.size());
        yieldIfIdle(region.size());
    }
    producer.join();
    EXPECT_EQ(wrong, 0u);
}

} // namespace
} // namespace hollisk::audio
