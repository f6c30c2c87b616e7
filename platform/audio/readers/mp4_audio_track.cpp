#include "platform/audio/readers/mp4_audio_track.h"

#include "platform/audio/readers/mp4_boxes.h"
#include "platform/audio/readers/mp4_sample_table.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
}

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace hollisk::audio {
namespace {

// Bounds on what a header may make this read or keep; a file beyond them
// is left to FFmpeg's demuxer.
constexpr int kMostBoxesInOne = 4096;
constexpr std::int64_t kLargestSmallBox = 64 << 10; // headers, descriptions, edit lists
constexpr std::uint32_t kMostTimeRuns = 1 << 16;
constexpr std::uint32_t kMostChunkRuns = 1 << 18;
constexpr std::uint32_t kLargestPacket = 1 << 24;

// The boxes of `type` directly in `parent`, from `skip` bytes into it.
std::vector<Box> childrenOf(int fd, const Box& parent, std::uint32_t type, std::int64_t skip = 0)
{
    std::vector<Box> found;
    Boxes boxes(fd, parent.begin + skip, parent.end, kMostBoxesInOne);
    while (const std::optional<Box> box = boxes.next()) {
        if (box->type == type) {
            found.push_back(*box);
        }
    }
    return found;
}

std::optional<Box> onlyChild(int fd, const Box& parent, std::uint32_t type, std::int64_t skip = 0)
{
    const std::vector<Box> found = childrenOf(fd, parent, type, skip);
    if (found.size() != 1) {
        return std::nullopt;
    }
    return found.front();
}

std::optional<std::vector<std::uint8_t>> contents(int fd, const Box& box, std::int64_t largest = kLargestSmallBox)
{
    if (box.size() > largest) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(box.size()));
    if (::pread(fd, bytes.data(), bytes.size(), box.begin) != static_cast<ssize_t>(bytes.size())) {
        return std::nullopt;
    }
    return bytes;
}

// An MPEG-4 descriptor's tag and contents, from a descriptor list.
struct Descriptor {
    int tag = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

std::optional<Descriptor> readDescriptor(const std::uint8_t*& at, const std::uint8_t* end)
{
    if (at >= end) {
        return std::nullopt;
    }
    Descriptor descriptor;
    descriptor.tag = *at++;
    std::size_t length = 0;
    for (int byte = 0; byte < 4; ++byte) {
        if (at >= end) {
            return std::nullopt;
        }
        const std::uint8_t part = *at++;
        length = length << 7 | (part & 0x7f);
        if ((part & 0x80) == 0) {
            break;
        }
    }
    if (length > static_cast<std::size_t>(end - at)) {
        return std::nullopt;
    }
    descriptor.data = at;
    descriptor.size = length;
    at += length;
    return descriptor;
}

// The AAC decoder's configuration from an `esds` box's contents; nothing
// where its stream is not AAC.
std::optional<std::vector<std::uint8_t>> aacConfig(const std::vector<std::uint8_t>& esds)
{
    if (esds.size() < 4) {
        return std::nullopt;
    }
    const std::uint8_t* at = esds.data() + 4; // version and flags
    const std::optional<Descriptor> stream = readDescriptor(at, esds.data() + esds.size());
    if (!stream || stream->tag != 0x03 || stream->size < 3) {
        return std::nullopt;
    }
    // The stream's number and flags, then what the flags say follows.
    const std::uint8_t flags = stream->data[2];
    std::size_t skipped = 3;
    if ((flags & 0x80) != 0) {
        skipped += 2; // the stream it depends on
    }
    if ((flags & 0x40) != 0) {
        if (skipped >= stream->size) {
            return std::nullopt;
        }
        skipped += 1 + std::size_t{stream->data[skipped]}; // a URL
    }
    if ((flags & 0x20) != 0) {
        skipped += 2; // a clock stream
    }
    if (skipped >= stream->size) {
        return std::nullopt;
    }
    const std::uint8_t* inner = stream->data + skipped;
    const std::optional<Descriptor> config = readDescriptor(inner, stream->data + stream->size);
    if (!config || config->tag != 0x04 || config->size < 13) {
        return std::nullopt;
    }
    // MPEG-4 audio, or one of MPEG-2's three AAC profiles.
    const std::uint8_t objectType = config->data[0];
    if (objectType != 0x40 && objectType != 0x66 && objectType != 0x67 && objectType != 0x68) {
        return std::nullopt;
    }
    const std::uint8_t* specific = config->data + 13;
    const std::optional<Descriptor> decoderSpecific = readDescriptor(specific, config->data + config->size);
    if (!decoderSpecific || decoderSpecific->tag != 0x05 || decoderSpecific->size == 0 ||
        decoderSpecific->size > 1024) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(decoderSpecific->data, decoderSpecific->data + decoderSpecific->size);
}

// The channels an AAC configuration (an AudioSpecificConfig) names: its
// object type, its rate's index (or the rate itself) and the channel
// configuration; nothing where a program configuration element names them.
std::optional<int> aacConfigChannels(const std::vector<std::uint8_t>& config)
{
    std::uint64_t bits = 0;
    for (std::size_t index = 0; index < 8; ++index) {
        bits = bits << 8 | (index < config.size() ? config[index] : 0);
    }
    int at = 0;
    const auto take = [&bits, &at](int count) {
        const auto value = static_cast<unsigned>((bits >> (64 - at - count)) & ((1u << count) - 1));
        at += count;
        return value;
    };
    if (take(5) == 31) {
        take(6); // an object type past 30
    }
    if (take(4) == 15) {
        take(24); // the rate itself
    }
    constexpr int kChannels[] = {0, 1, 2, 3, 4, 5, 6, 8};
    const unsigned configuration = take(4);
    if (configuration == 0 || configuration >= std::size(kChannels) ||
        static_cast<std::size_t>(at + 7) / 8 > config.size()) {
        return std::nullopt;
    }
    return kChannels[configuration];
}

// The decoder's parameters from the track's one sample description; nothing
// for an encoding this reader leaves to FFmpeg's demuxer.
CodecParameters describedCodec(int fd, const Box& stsd, std::uint32_t timeScale)
{
    const std::optional<std::vector<std::uint8_t>> head =
        stsd.size() >= 8 ? contents(fd, Box{0, stsd.begin, stsd.begin + 8}) : std::nullopt;
    if (!head || be32(head->data() + 4) != 1) {
        return nullptr;
    }
    const std::optional<Box> entry = Boxes(fd, stsd.begin + 8, stsd.end, kMostBoxesInOne).next();
    if (!entry) {
        return nullptr;
    }
    const std::optional<std::vector<std::uint8_t>> bytes = contents(fd, *entry);
    if (!bytes || bytes->size() < 28) {
        return nullptr;
    }
    // A sound sample entry: 8 bytes of reference, then a version (1 adds
    // QuickTime's 16 bytes of packet sizes), channels, sample size, and the
    // rate as a 16.16 number.
    const std::uint8_t* sound = bytes->data();
    const std::uint32_t version = be16(sound + 8);
    const int channels = static_cast<int>(be16(sound + 16));
    const int rate = static_cast<int>(be16(sound + 24));
    if (version > 1 || channels == 0 || rate == 0 || static_cast<std::uint32_t>(rate) != timeScale) {
        return nullptr;
    }
    const std::int64_t childrenFrom = version == 0 ? 28 : 44;
    switch (entry->type) {
    case fourCc("mp4a"): {
        std::optional<Box> esds = onlyChild(fd, *entry, fourCc("esds"), childrenFrom);
        if (!esds) {
            // QuickTime keeps it in a `wave` box.
            if (const std::optional<Box> wave = onlyChild(fd, *entry, fourCc("wave"), childrenFrom)) {
                esds = onlyChild(fd, *wave, fourCc("esds"));
            }
        }
        const std::optional<std::vector<std::uint8_t>> esdsBytes = esds ? contents(fd, *esds) : std::nullopt;
        const std::optional<std::vector<std::uint8_t>> config = esdsBytes ? aacConfig(*esdsBytes) : std::nullopt;
        if (!config) {
            return nullptr;
        }
        // The sample entry's count is only a template for AAC: the decoder
        // takes its channels from the configuration.
        return AudioCodecParameters(AV_CODEC_ID_AAC, rate, aacConfigChannels(*config).value_or(channels), *config);
    }
    case fourCc("alac"): {
        // The decoder takes the whole `alac` box, header included.
        const std::optional<Box> config = onlyChild(fd, *entry, fourCc("alac"), childrenFrom);
        if (!config || config->size() != 28) {
            return nullptr;
        }
        const std::optional<std::vector<std::uint8_t>> whole = contents(fd, Box{0, config->begin - 8, config->end});
        return whole ? AudioCodecParameters(AV_CODEC_ID_ALAC, rate, channels, *whole) : nullptr;
    }
    case fourCc("samr"):
        return AudioCodecParameters(AV_CODEC_ID_AMR_NB, 8000, 1);
    case fourCc("sawb"):
        return AudioCodecParameters(AV_CODEC_ID_AMR_WB, 16000, 1);
    default:
        return nullptr;
    }
}

// A full box's version, from its first byte.
std::optional<int> versionOf(const std::vector<std::uint8_t>& bytes)
{
    return bytes.empty() ? std::nullopt : std::optional<int>(bytes[0]);
}

// The time scale and duration of a media or movie header.
struct Timing {
    std::uint32_t scale = 0;
    std::uint64_t duration = 0;
};

std::optional<Timing> headerTiming(int fd, const Box& header)
{
    const std::optional<std::vector<std::uint8_t>> bytes = contents(fd, header);
    const std::optional<int> version = bytes ? versionOf(*bytes) : std::nullopt;
    if (!version || *version > 1 || bytes->size() < (*version == 0 ? 20u : 32u)) {
        return std::nullopt;
    }
    const std::uint8_t* data = bytes->data();
    Timing timing;
    timing.scale = be32(data + (*version == 0 ? 12 : 20));
    timing.duration = *version == 0 ? be32(data + 16) : be64(data + 24);
    if (timing.scale == 0) {
        return std::nullopt;
    }
    return timing;
}

// The one edit of an edit list: how long the track plays, in the movie's
// time scale, from where in its own.
struct Edit {
    std::uint64_t duration = 0;
    std::int64_t mediaTime = 0;
};

// Nothing where the list is damaged or holds more than one edit.
std::optional<std::optional<Edit>> editOf(int fd, const Box& trak)
{
    const std::vector<Box> edts = childrenOf(fd, trak, fourCc("edts"));
    if (edts.empty()) {
        return std::optional<Edit>{};
    }
    const std::optional<Box> elst = edts.size() == 1 ? onlyChild(fd, edts.front(), fourCc("elst")) : std::nullopt;
    const std::optional<std::vector<std::uint8_t>> bytes = elst ? contents(fd, *elst) : std::nullopt;
    const std::optional<int> version = bytes ? versionOf(*bytes) : std::nullopt;
    if (!version || *version > 1 || bytes->size() < 8) {
        return std::nullopt;
    }
    const std::uint32_t count = be32(bytes->data() + 4);
    if (count == 0) {
        return std::optional<Edit>{};
    }
    const std::size_t entryBytes = *version == 0 ? 12 : 20;
    if (count != 1 || bytes->size() < 8 + entryBytes) {
        return std::nullopt;
    }
    const std::uint8_t* entry = bytes->data() + 8;
    Edit edit;
    edit.duration = *version == 0 ? be32(entry) : be64(entry);
    edit.mediaTime =
        *version == 0 ? static_cast<std::int32_t>(be32(entry + 4)) : static_cast<std::int64_t>(be64(entry + 4));
    const std::uint32_t rate = be32(entry + (*version == 0 ? 8 : 16));
    if (edit.mediaTime < 0 || rate != 0x10000) {
        return std::nullopt; // an empty edit, or a change of speed
    }
    return std::optional<Edit>{edit};
}

// The entries of a table box (version and flags, a count, the entries), of
// `width` bytes each; nothing where the count is above `most` or more than
// the box holds.
std::optional<std::vector<std::uint8_t>> tableEntries(int fd, const Box& box, std::int64_t width, std::uint32_t most)
{
    const std::optional<std::vector<std::uint8_t>> head =
        contents(fd, Box{0, box.begin, std::min(box.end, box.begin + 8)});
    if (!head || head->size() < 8) {
        return std::nullopt;
    }
    const std::uint32_t count = be32(head->data() + 4);
    if (count > most || count * width > box.size() - 8) {
        return std::nullopt;
    }
    return contents(fd, Box{0, box.begin + 8, box.begin + 8 + count * width}, most * width);
}

std::optional<std::vector<Mp4SampleTable::TimeRun>> timeRuns(int fd, const Box& stts)
{
    const std::optional<std::vector<std::uint8_t>> bytes = tableEntries(fd, stts, 8, kMostTimeRuns);
    if (!bytes) {
        return std::nullopt;
    }
    std::vector<Mp4SampleTable::TimeRun> runs;
    for (std::size_t at = 0; at < bytes->size(); at += 8) {
        runs.push_back({be32(bytes->data() + at), be32(bytes->data() + at + 4)});
    }
    return runs;
}

std::optional<std::vector<Mp4SampleTable::ChunkRun>> chunkRuns(int fd, const Box& stsc)
{
    const std::optional<std::vector<std::uint8_t>> bytes = tableEntries(fd, stsc, 12, kMostChunkRuns);
    if (!bytes) {
        return std::nullopt;
    }
    std::vector<Mp4SampleTable::ChunkRun> runs;
    for (std::size_t at = 0; at < bytes->size(); at += 12) {
        const std::uint8_t* entry = bytes->data() + at;
        if (be32(entry + 8) != 1) {
            return std::nullopt; // another sample description
        }
        runs.push_back({be32(entry), be32(entry + 4)});
    }
    return runs;
}

// A column of `width`-byte entries after a table box's version, flags and
// count (and, for sizes, the constant size before the count).
std::optional<FileColumn> column(int fd, const Box& box, std::int64_t countAt, int width)
{
    const std::optional<std::vector<std::uint8_t>> head =
        contents(fd, Box{0, box.begin, std::min(box.end, box.begin + countAt + 4)});
    if (!head || static_cast<std::int64_t>(head->size()) < countAt + 4) {
        return std::nullopt;
    }
    const std::uint32_t count = be32(head->data() + countAt);
    const std::int64_t first = box.begin + countAt + 4;
    if (static_cast<std::int64_t>(count) * width > box.end - first) {
        return std::nullopt;
    }
    return FileColumn(fd, first, count, width);
}

// The audio track's packets, found through its sample table.
class Mp4AudioTrack final : public PacketSource {
public:
    Mp4AudioTrack(CodecParameters parameters, std::uint32_t timeScale, Mp4SampleTable table, std::int64_t priming,
                  std::int64_t duration, std::optional<std::int64_t> wholeEnd, int fd, std::int64_t fileSize)
        : parameters_(std::move(parameters)),
          timeScale_(timeScale),
          table_(std::move(table)),
          priming_(priming),
          duration_(duration),
          wholeEnd_(wholeEnd),
          fd_(fd),
          fileSize_(fileSize)
    {
        moveTo(0);
    }

    const AVCodecParameters& parameters() const noexcept override { return *parameters_; }
    AVRational timeBase() const noexcept override { return AVRational{1, static_cast<int>(timeScale_)}; }

    int read(AVPacket& packet) noexcept override
    {
        if (!placed_) {
            return AVERROR(EIO);
        }
        if (next_ >= table_.samples()) {
            return AVERROR_EOF;
        }
        const std::optional<std::uint32_t> size = table_.sizeOf(next_);
        if (!size) {
            return AVERROR(EIO);
        }
        if (*size == 0 || *size > kLargestPacket) {
            // A damaged size: the sample is skipped, and the decoder sees
            // the gap its timestamps leave.
            passSample(*size);
            return AVERROR_INVALIDDATA;
        }
        if (offset_ > static_cast<std::uint64_t>(fileSize_) ||
            *size > static_cast<std::uint64_t>(fileSize_) - offset_) {
            return AVERROR_EOF; // the file is cut short here
        }
        const int made = av_new_packet(&packet, static_cast<int>(*size));
        if (made < 0) {
            return made;
        }
        if (::pread(fd_, packet.data, *size, static_cast<off_t>(offset_)) != static_cast<ssize_t>(*size)) {
            av_packet_unref(&packet);
            return AVERROR(EIO);
        }
        packet.pts = table_.startOf(next_);
        packet.dts = packet.pts;
        packet.duration = table_.durationOf(next_);
        packet.flags |= AV_PKT_FLAG_KEY;
        packet.pos = static_cast<std::int64_t>(offset_);
        if (next_ == 0 && priming_ > 0) {
            // What FFmpeg's demuxer says of an edit that skips the priming.
            std::uint8_t* skip = av_packet_new_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, 10);
            if (skip == nullptr) {
                av_packet_unref(&packet);
                return AVERROR(ENOMEM);
            }
            std::memset(skip, 0, 10);
            const auto samples = static_cast<std::uint32_t>(priming_);
            for (int byte = 0; byte < 4; ++byte) {
                skip[byte] = static_cast<std::uint8_t>(samples >> (8 * byte));
            }
        }
        passSample(*size);
        return 0;
    }

    bool seekBefore(std::int64_t pts) noexcept override { return moveTo(table_.sampleAt(pts)); }
    bool rewind(std::int64_t) noexcept override { return moveTo(0); }

    std::optional<IndexedLength> indexedLength() const noexcept override
    {
        return IndexedLength{duration_, wholeEnd_, table_.wholeSamples() < table_.samples()};
    }

private:
    // Past the next sample, of `size` bytes, to the one after it.
    void passSample(std::uint32_t size) noexcept
    {
        offset_ += size;
        ++next_;
        if (next_ == chunk_.endSample && next_ < table_.samples()) {
            chunk_ = table_.chunk(chunk_.index + 1);
            const std::optional<std::uint64_t> offset = table_.chunkOffset(chunk_.index);
            placed_ = offset.has_value();
            offset_ = offset.value_or(0);
        }
    }

    bool moveTo(std::uint64_t sample) noexcept
    {
        next_ = sample;
        chunk_ = table_.chunkOf(sample);
        const std::optional<std::uint64_t> offset = table_.offsetOf(sample);
        placed_ = offset.has_value();
        offset_ = offset.value_or(0);
        return placed_;
    }

    CodecParameters parameters_;
    std::uint32_t timeScale_;
    Mp4SampleTable table_;
    std::int64_t priming_;
    std::int64_t duration_;
    std::optional<std::int64_t> wholeEnd_;
    int fd_;
    std::int64_t fileSize_;

    std::uint64_t next_ = 0; // the sample the next read returns
    Mp4SampleTable::Chunk chunk_{};
    std::uint64_t offset_ = 0; // where it starts in the file
    bool placed_ = false; // its place could be read
};

std::optional<Box> pathOf(int fd, Box box, std::initializer_list<std::uint32_t> path)
{
    for (const std::uint32_t type : path) {
        const std::optional<Box> child = onlyChild(fd, box, type);
        if (!child) {
            return std::nullopt;
        }
        box = *child;
    }
    return box;
}

bool isSound(int fd, const Box& trak)
{
    const std::optional<Box> hdlr = pathOf(fd, trak, {fourCc("mdia"), fourCc("hdlr")});
    const std::optional<std::vector<std::uint8_t>> bytes = hdlr ? contents(fd, *hdlr) : std::nullopt;
    return bytes && bytes->size() >= 12 && be32(bytes->data() + 8) == fourCc("soun");
}

// The movie's timing and its one sound track: nothing where the file has no
// index, or fragments, or several sound tracks for FFmpeg to choose among.
std::optional<std::pair<Timing, Box>> onlySoundTrack(int fd, std::int64_t fileSize)
{
    std::optional<Box> moov;
    Boxes top(fd, 0, fileSize, kMostBoxesInOne);
    while (const std::optional<Box> box = top.next()) {
        if (box->type == fourCc("moof") || (box->type == fourCc("moov") && moov)) {
            return std::nullopt;
        }
        if (box->type == fourCc("moov")) {
            moov = box;
        }
    }
    if (!moov || !childrenOf(fd, *moov, fourCc("mvex")).empty()) {
        return std::nullopt;
    }
    const std::optional<Box> mvhd = onlyChild(fd, *moov, fourCc("mvhd"));
    const std::optional<Timing> movie = mvhd ? headerTiming(fd, *mvhd) : std::nullopt;
    if (!movie) {
        return std::nullopt;
    }
    std::optional<Box> trak;
    for (const Box& candidate : childrenOf(fd, *moov, fourCc("trak"))) {
        if (isSound(fd, candidate)) {
            if (trak) {
                return std::nullopt;
            }
            trak = candidate;
        }
    }
    if (!trak) {
        return std::nullopt;
    }
    return std::pair{*movie, *trak};
}

// The sample table, surveyed; nothing where it is laid out in a way left
// to FFmpeg (composition offsets, sync samples, compact sizes), or its
// parts do not agree.
std::optional<Mp4SampleTable> sampleTable(int fd, const Box& stbl, std::int64_t fileSize,
                                          std::chrono::steady_clock::time_point deadline)
{
    for (const std::uint32_t other : {fourCc("ctts"), fourCc("stss"), fourCc("stz2"), fourCc("stsh")}) {
        if (!childrenOf(fd, stbl, other).empty()) {
            return std::nullopt;
        }
    }
    const std::optional<Box> stts = onlyChild(fd, stbl, fourCc("stts"));
    const std::optional<Box> stsc = onlyChild(fd, stbl, fourCc("stsc"));
    const std::optional<Box> stsz = onlyChild(fd, stbl, fourCc("stsz"));
    const std::optional<Box> stco = onlyChild(fd, stbl, fourCc("stco"));
    const std::optional<Box> co64 = onlyChild(fd, stbl, fourCc("co64"));
    if (!stts || !stsc || !stsz || stco.has_value() == co64.has_value()) {
        return std::nullopt;
    }
    const std::optional<std::vector<Mp4SampleTable::TimeRun>> times = timeRuns(fd, *stts);
    const std::optional<std::vector<Mp4SampleTable::ChunkRun>> chunks = chunkRuns(fd, *stsc);
    // The sizes: one for every sample, or a count and no entries where
    // every sample has the one size.
    const std::optional<std::vector<std::uint8_t>> sizeHead =
        contents(fd, Box{0, stsz->begin, std::min(stsz->end, stsz->begin + 12)});
    if (!times || !chunks || !sizeHead || sizeHead->size() < 12) {
        return std::nullopt;
    }
    const std::uint32_t constantSize = be32(sizeHead->data() + 4);
    const std::optional<FileColumn> sizes =
        constantSize != 0 ? FileColumn(fd, stsz->end, be32(sizeHead->data() + 8), 4) : column(fd, *stsz, 8, 4);
    std::optional<FileColumn> offsets = stco ? column(fd, *stco, 4, 4) : column(fd, *co64, 4, 8);
    if (!sizes || !offsets) {
        return std::nullopt;
    }
    std::optional<Mp4SampleTable> table =
        Mp4SampleTable::make(*times, *chunks, constantSize, *sizes, std::move(*offsets));
    if (!table || !table->survey(static_cast<std::uint64_t>(fileSize), deadline)) {
        return std::nullopt;
    }
    return table;
}

} // namespace

std::unique_ptr<PacketSource> openMp4AudioTrack(int fd, std::int64_t fileSize,
                                                std::chrono::steady_clock::time_point deadline)
{
    const std::optional<std::pair<Timing, Box>> found = onlySoundTrack(fd, fileSize);
    if (!found) {
        return nullptr;
    }
    const auto& [movie, trak] = *found;
    const std::optional<Box> mdhd = pathOf(fd, trak, {fourCc("mdia"), fourCc("mdhd")});
    const std::optional<Timing> media = mdhd ? headerTiming(fd, *mdhd) : std::nullopt;
    const std::optional<std::optional<Edit>> edit = editOf(fd, trak);
    const std::optional<Box> stbl = pathOf(fd, trak, {fourCc("mdia"), fourCc("minf"), fourCc("stbl")});
    const std::optional<Box> stsd = stbl ? onlyChild(fd, *stbl, fourCc("stsd")) : std::nullopt;
    if (!media || media->scale > static_cast<std::uint32_t>(INT32_MAX) || !edit || !stsd) {
        return nullptr;
    }
    CodecParameters parameters = describedCodec(fd, *stsd, media->scale);
    std::optional<Mp4SampleTable> table = parameters ? sampleTable(fd, *stbl, fileSize, deadline) : std::nullopt;
    if (!table) {
        return nullptr;
    }

    // The length: the edit's where there is one, else the track's; the
    // priming the edit skips.
    std::int64_t priming = 0;
    std::int64_t duration = static_cast<std::int64_t>(std::min<std::uint64_t>(media->duration, INT64_MAX));
    if (*edit && (*edit)->duration > 0) {
        if ((*edit)->duration > static_cast<std::uint64_t>(INT64_MAX)) {
            return nullptr;
        }
        priming = (*edit)->mediaTime;
        duration = av_rescale(static_cast<std::int64_t>((*edit)->duration), media->scale, movie.scale);
    }
    if (priming >= table->startOf(table->samples()) || priming > INT32_MAX || duration <= 0) {
        return nullptr;
    }
    const std::optional<std::int64_t> wholeEnd =
        table->wholeSamples() > 0 ? std::optional(table->startOf(table->wholeSamples())) : std::nullopt;
    return std::make_unique<Mp4AudioTrack>(std::move(parameters), media->scale, std::move(*table), priming, duration,
                                           wholeEnd, fd, fileSize);
}

} // namespace hollisk::audio
