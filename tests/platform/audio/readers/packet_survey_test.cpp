// The packet survey over a scripted packet source: the length, the priming
// and the landmarks it finds for timed, counted and indexed streams, and
// where it stops.

#include "platform/audio/readers/packet_survey.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace hollisk::audio {
namespace {

constexpr int kRate = 48000;
constexpr std::int64_t kNoTime = AV_NOPTS_VALUE;

struct ScriptedPacket {
    std::int64_t pts;
    std::int64_t duration;
    std::int64_t frames = 0; // what it decodes to, as the rules are told; -1: not known
    std::int64_t skip = 0; // priming in its side data
    std::int64_t padding = 0; // and padding at its end
    std::vector<std::uint8_t> bytes = {0x00};
    bool damaged = false; // read as an error, and passed
};

// Hands out its packets in order, and says what each decodes to.
class ScriptedSource final : public PacketSource {
public:
    ScriptedSource(std::vector<ScriptedPacket> packets, AVRational timeBase)
        : packets_(std::move(packets)),
          timeBase_(timeBase),
          parameters_(AudioCodecParameters(AV_CODEC_ID_OPUS, kRate, 1))
    {
    }

    const AVCodecParameters& parameters() const noexcept override { return *parameters_; }
    AVRational timeBase() const noexcept override { return timeBase_; }

    int read(AVPacket& packet) noexcept override
    {
        if (next_ >= packets_.size()) {
            return AVERROR_EOF;
        }
        const ScriptedPacket& scripted = packets_[next_];
        if (scripted.damaged) {
            ++next_;
            return AVERROR_INVALIDDATA;
        }
        if (av_new_packet(&packet, static_cast<int>(scripted.bytes.size())) < 0) {
            return AVERROR(ENOMEM);
        }
        std::memcpy(packet.data, scripted.bytes.data(), scripted.bytes.size());
        packet.pts = scripted.pts;
        packet.duration = scripted.duration;
        packet.pos = static_cast<std::int64_t>(next_++); // for framesOf()
        if (scripted.skip != 0 || scripted.padding != 0) {
            std::uint8_t* side = av_packet_new_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, 10);
            if (side == nullptr) {
                av_packet_unref(&packet);
                return AVERROR(ENOMEM);
            }
            std::memset(side, 0, 10);
            AV_WL32(side, static_cast<std::uint32_t>(scripted.skip));
            AV_WL32(side + 4, static_cast<std::uint32_t>(scripted.padding));
        }
        ++read_;
        return 0;
    }

    bool seekBefore(std::int64_t) noexcept override { return false; }
    bool rewind(std::int64_t) noexcept override { return false; }
    std::optional<IndexedLength> indexedLength() const noexcept override { return std::nullopt; }

    std::size_t packetsRead() const noexcept { return read_; }

    // What the rules are told a packet decodes to.
    std::int64_t framesOf(const AVPacket& packet) const
    {
        return packets_[static_cast<std::size_t>(packet.pos)].frames;
    }

private:
    std::vector<ScriptedPacket> packets_;
    AVRational timeBase_;
    CodecParameters parameters_;
    std::size_t next_ = 0;
    std::size_t read_ = 0;
};

SurveyRules rulesFor(AVRational timeBase, bool timed)
{
    SurveyRules rules;
    rules.clock = StreamClock{timeBase, kRate, 0};
    rules.timed = timed;
    rules.landmarkSpacing = kRate; // a second
    return rules;
}

// `count` packets of 20 ms from `firstPts`, in milliseconds, as Matroska
// times them.
std::vector<ScriptedPacket> millisecondPackets(int count, std::int64_t firstPts = 0)
{
    std::vector<ScriptedPacket> packets;
    for (int index = 0; index < count; ++index) {
        packets.push_back({firstPts + 20 * index, 20, 960});
    }
    return packets;
}

struct Surveyed {
    PacketSurvey survey;
    std::size_t packetsRead;
};

Surveyed survey(std::vector<ScriptedPacket> packets, AVRational timeBase, const SurveyRules& rules)
{
    ScriptedSource source(std::move(packets), timeBase);
    SurveyRules told = rules;
    told.packetFrames = [&source](const AVPacket& packet) { return source.framesOf(packet); };
    AVPacket* packet = av_packet_alloc();
    Surveyed surveyed{surveyPackets(source, *packet, told), source.packetsRead()};
    av_packet_free(&packet);
    return surveyed;
}

TEST(PacketSurvey, CountsTheFramesOfAnUntimedStreamAndSetsALandmarkEverySecond)
{
    constexpr AVRational kMilliseconds{1, 1000};
    std::vector<ScriptedPacket> packets = millisecondPackets(250, 1000); // 5 s
    packets.front().skip = 312;
    packets.back().padding = 100;
    const Surveyed surveyed = survey(packets, kMilliseconds, rulesFor(kMilliseconds, false));
    const PacketSurvey& found = surveyed.survey;
    EXPECT_FALSE(found.empty);
    EXPECT_EQ(found.ended, AVERROR_EOF);
    EXPECT_EQ(found.firstPts, 1000);
    EXPECT_EQ(found.skip, 312);
    EXPECT_TRUE(found.exact);
    EXPECT_EQ(found.frames, 250 * 960 - 312 - 100);
    // The first after four packets of lead, then one a second of frames on;
    // each seeks four packets before the one it recognises.
    ASSERT_EQ(found.landmarks.size(), 5u);
    for (std::size_t index = 0; index < found.landmarks.size(); ++index) {
        SCOPED_TRACE(index);
        const Landmark& mark = found.landmarks[index];
        const std::int64_t packet = 4 + 50 * static_cast<std::int64_t>(index);
        EXPECT_EQ(mark.frame, packet * 960);
        EXPECT_EQ(mark.pts, 1000 + 20 * packet);
        EXPECT_EQ(mark.seekPts, mark.pts - 20 * static_cast<std::int64_t>(kLandmarkLeadPackets));
    }
}

TEST(PacketSurvey, AStreamWhosePacketsCannotBeCountedIsMeasuredByItsTimestamps)
{
    constexpr AVRational kMilliseconds{1, 1000};
    std::vector<ScriptedPacket> packets = millisecondPackets(100);
    packets[60].frames = -1; // from here on, only decoding would tell
    packets[30].pts = kNoTime; // a packet without a time is no landmark and no end
    const PacketSurvey found = survey(packets, kMilliseconds, rulesFor(kMilliseconds, false)).survey;
    EXPECT_FALSE(found.exact);
    EXPECT_EQ(found.frames, 100 * 960); // the last packet ends at 2 s
    // Landmarks stop where the count does.
    ASSERT_FALSE(found.landmarks.empty());
    EXPECT_LT(found.landmarks.back().frame, 60 * 960);
}

TEST(PacketSurvey, TimedStreamsGetTheirLengthFromTheLastEndAndNoLandmarks)
{
    constexpr AVRational kSamples{1, kRate};
    std::vector<ScriptedPacket> packets;
    for (int index = 0; index < 100; ++index) {
        packets.push_back({1024 * index, 1024, 1024});
    }
    packets.front().skip = 1024;
    std::swap(packets[50], packets[51]); // out of order: the end is the latest any packet reaches
    const PacketSurvey found = survey(packets, kSamples, rulesFor(kSamples, true)).survey;
    EXPECT_TRUE(found.landmarks.empty());
    EXPECT_EQ(found.frames, 100 * 1024 - 1024);
}

TEST(PacketSurvey, AnIndexedLengthReadsOnlyTheFirstPacket)
{
    constexpr AVRational kSamples{1, kRate};
    const std::vector<ScriptedPacket> packets = {{2048, 1024, 1024, 2112}, {3072, 1024, 1024}, {4096, 1024, 1024}};
    struct Case {
        const char* what;
        PacketSource::IndexedLength indexed;
        std::int64_t frames;
    };
    const Case cases[] = {
        {"the index's duration", {10000, INT64_MAX}, 10000},
        {"no more than the whole packets the file holds", {10000, 2048 + 5000}, 5000 - 2112},
        {"no whole packet at all", {10000, std::nullopt}, -2112},
    };
    for (const Case& indexed : cases) {
        SCOPED_TRACE(indexed.what);
        SurveyRules rules = rulesFor(kSamples, true);
        rules.indexed = indexed.indexed;
        const Surveyed surveyed = survey(packets, kSamples, rules);
        EXPECT_EQ(surveyed.packetsRead, 1u);
        EXPECT_EQ(surveyed.survey.firstPts, 2048);
        EXPECT_EQ(surveyed.survey.skip, 2112);
        EXPECT_EQ(surveyed.survey.frames, indexed.frames);
    }
}

TEST(PacketSurvey, StopsAtAnAdtsFrameCutShortAndSaysWhenThereIsNothing)
{
    constexpr AVRational kSamples{1, kRate};
    std::vector<ScriptedPacket> packets;
    for (int index = 0; index < 10; ++index) {
        packets.push_back({1024 * index, 1024, 1024});
    }
    // An ADTS header that claims 512 bytes, of which 7 are there.
    packets[8].bytes = {0xff, 0xf1, 0x50, 0x80, 0x40, 0x1f, 0xfc};
    const Surveyed cut = survey(packets, kSamples, rulesFor(kSamples, true));
    EXPECT_EQ(cut.survey.frames, 8 * 1024);
    EXPECT_EQ(cut.packetsRead, 9u);

    const PacketSurvey none = survey({}, kSamples, rulesFor(kSamples, true)).survey;
    EXPECT_TRUE(none.empty);
    EXPECT_EQ(none.frames, 0);
}

TEST(PacketSurvey, ADecoderThatGivesAFramePerPacketIsCountedByItsPackets)
{
    // ASF's millisecond times cannot place WMA's frames; its decoder gives
    // one of a fixed size for each packet and one more when drained.
    constexpr AVRational kMilliseconds{1, 1000};
    std::vector<ScriptedPacket> packets = millisecondPackets(40);
    for (ScriptedPacket& packet : packets) {
        packet.frames = -1;
    }
    SurveyRules rules = rulesFor(kMilliseconds, false);
    rules.framesPerDecodedPacket = 2048;
    rules.decoderSkip = 4096; // the decoder's delay, over what the packets say
    packets.front().skip = 7;
    const PacketSurvey found = survey(packets, kMilliseconds, rules).survey;
    EXPECT_EQ(found.skip, 4096);
    EXPECT_EQ(found.frames, 41 * 2048 - 4096);
}

TEST(PacketSurvey, AVorbisFirstPacketCountsNoFrames)
{
    constexpr AVRational kMilliseconds{1, 1000};
    SurveyRules rules = rulesFor(kMilliseconds, false);
    rules.firstGivesNothing = true;
    const PacketSurvey found = survey(millisecondPackets(10), kMilliseconds, rules).survey;
    EXPECT_TRUE(found.exact);
    EXPECT_EQ(found.frames, 9 * 960);
}

TEST(PacketSurvey, PassesDamagedPacketsButNotAnEndlessRunOfThem)
{
    constexpr AVRational kSamples{1, kRate};
    struct Case {
        const char* what;
        int damaged; // packets from the 10th on
        std::int64_t frames;
    };
    const Case cases[] = {
        {"one", 1, 100 * 1024},
        {"as many in a row as are passed", kDamagedPacketsInARow, 100 * 1024},
        {"one more: the stream ends there", kDamagedPacketsInARow + 1, 10 * 1024},
    };
    for (const Case& run : cases) {
        SCOPED_TRACE(run.what);
        std::vector<ScriptedPacket> packets;
        for (int index = 0; index < 100 + run.damaged; ++index) {
            packets.push_back({1024 * index, 1024, 1024});
            packets.back().damaged = index >= 10 && index < 10 + run.damaged;
        }
        EXPECT_EQ(survey(packets, kSamples, rulesFor(kSamples, true)).survey.frames,
                  run.frames + (run.frames > 10 * 1024 ? run.damaged * 1024 : 0));
    }
}

TEST(PacketSurvey, StopsAtItsDeadlineAndOnceTheLengthIsTooLongToPlay)
{
    constexpr AVRational kSamples{1, kRate};
    std::vector<ScriptedPacket> packets;
    for (int index = 0; index < 1000; ++index) {
        packets.push_back({1024 * index, 1024, 1024});
    }
    SurveyRules rules = rulesFor(kSamples, true);
    int looks = 0;
    rules.timedOut = [&looks] { return ++looks > 50; };
    const Surveyed late = survey(packets, kSamples, rules);
    EXPECT_TRUE(late.survey.timedOut);
    EXPECT_EQ(late.packetsRead, 50u);

    rules = rulesFor(kSamples, true);
    rules.mostFrames = 100 * 1024;
    const Surveyed tooLong = survey(packets, kSamples, rules);
    EXPECT_FALSE(tooLong.survey.timedOut);
    EXPECT_EQ(tooLong.packetsRead, 101u);
    EXPECT_GT(tooLong.survey.frames, rules.mostFrames);
}

} // namespace
} // namespace hollisk::audio
