/*
 * Makes and alters small recordings for tests. An MP4 is read into a tree of boxes, edited through
 * the raw bytes each box holds, and written out again with the box sizes computed anew. Its sample
 * tables can be turned into file positions, which serve to rearrange the chunks or to damage one
 * sample in place. AMR and DSS files are built byte by byte around pseudo-random payloads from
 * fixed seeds, so the same arguments give the same file.
 */
#include "tests/support/hand_made_recordings.h"

#include "tests/support/ffmpeg_tool.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace hollisk::testing {
namespace {

// The boxes opened, and the bytes each holds before its children.
const std::map<std::string, std::size_t> kOpened = {
    {"moov", 0}, {"trak", 0}, {"mdia", 0}, {"minf", 0}, {"stbl", 0}, {"edts", 0}, {"stsd", 8}, {"mp4a", 28},
};

// Splits the range into boxes and calls itself for those in kOpened. True only where the boxes
// fill the range exactly, at every level; after false, `out` may hold the boxes read before the
// bad one.
bool parse(const std::vector<std::uint8_t>& bytes, std::size_t begin, std::size_t end, std::vector<Mp4Edit::Box>& out)
{
    while (begin + 8 <= end) {
        std::uint64_t size = Be32(bytes, begin);
        std::size_t header = 8;
        // A size of 1 means that the real size follows as 64 bits, which makes the header 16 bytes
        // long; 0 means that the box runs to the end of the range.
        if (size == 1) {
            if (begin + 16 > end) {
                return false;
            }
            size = std::uint64_t{Be32(bytes, begin + 8)} << 32 | Be32(bytes, begin + 12);
            header = 16;
        } else if (size == 0) {
            size = end - begin;
        }
        // A size below the header's would keep the loop from advancing. Comparing with what is
        // left, rather than adding to `begin`, cannot overflow.
        if (size < header || size > end - begin) {
            return false;
        }
        Mp4Edit::Box box;
        box.type.assign(bytes.begin() + static_cast<std::ptrdiff_t>(begin + 4),
                        bytes.begin() + static_cast<std::ptrdiff_t>(begin + 8));
        const std::size_t from = begin + header;
        const std::size_t to = begin + static_cast<std::size_t>(size);
        const auto opened = kOpened.find(box.type);
        // A box not opened keeps its whole contents as its head. An opened one keeps just the
        // bytes before its children, or fewer if it is too short for them.
        const std::size_t head = opened == kOpened.end() ? to - from : std::min(opened->second, to - from);
        box.head.assign(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                        bytes.begin() + static_cast<std::ptrdiff_t>(from + head));
        if (opened != kOpened.end() && !parse(bytes, from + head, to, box.children)) {
            return false;
        }
        out.push_back(std::move(box));
        begin = to;
    }
    return begin == end;
}

// Leaves room for the header and fills in the size once the children are written: a childless box
// with a 20-byte head gets 28. The 8-byte header is used whichever form was read, so a box must
// fit a 32-bit size.
void serialise(const Mp4Edit::Box& box, std::vector<std::uint8_t>& out)
{
    const std::size_t at = out.size();
    out.resize(at + 8);
    std::copy(box.type.begin(), box.type.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 4));
    out.insert(out.end(), box.head.begin(), box.head.end());
    for (const Mp4Edit::Box& child : box.children) {
        serialise(child, out);
    }
    SetBe32(out, at, static_cast<std::uint32_t>(out.size() - at));
}

// Follows the first box of each type and does not go back to try its siblings, so in a file of
// several tracks only the first "trak" is searched. `path` must not be empty.
Mp4Edit::Box* find(std::vector<Mp4Edit::Box>& boxes, const std::vector<std::string>& path, std::size_t depth)
{
    for (Mp4Edit::Box& box : boxes) {
        if (box.type == path[depth]) {
            return depth + 1 == path.size() ? &box : find(box.children, path, depth + 1);
        }
    }
    return nullptr;
}

const std::vector<std::string> kSampleTable = {"moov", "trak", "mdia", "minf", "stbl"};

std::vector<std::string> inSampleTable(const std::string& type)
{
    std::vector<std::string> path = kSampleTable;
    path.push_back(type);
    return path;
}

} // namespace

// Does not check the range: the caller makes sure that four bytes exist from `at` on.
std::uint32_t Be32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
        bytes[at + 3];
}

void SetBe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int byte = 0; byte < 4; ++byte) {
        bytes[at + static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(value >> (24 - 8 * byte));
    }
}

void SetBe16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

std::optional<Mp4Edit> Mp4Edit::Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Mp4Edit edit;
    // A file that cannot be opened reads as no bytes, which parse() accepts; the check for an
    // empty tree turns it away.
    if (!parse(bytes, 0, bytes.size(), edit.top_) || edit.top_.empty() || edit.top_.front().type != "ftyp") {
        return std::nullopt;
    }
    return edit;
}

bool Mp4Edit::Write(const std::string& path) const
{
    std::vector<std::uint8_t> bytes;
    for (const Box& box : top_) {
        serialise(box, bytes);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

// The pointer leads into the tree, so changes through it end up in the next Write(). For an opened
// box it covers only the bytes before the children.
std::vector<std::uint8_t>* Mp4Edit::Contents(const std::vector<std::string>& path)
{
    Box* box = path.empty() ? nullptr : find(top_, path, 0);
    return box != nullptr ? &box->head : nullptr;
}

// Works out where each sample lies from three tables: samples per chunk (stsc), sizes (stsz) and
// chunk offsets (stco). The result is empty where one of them is absent, as in a file with 64-bit
// chunk offsets (co64).
std::vector<Mp4Edit::Sample> Mp4Edit::Samples()
{
    const std::vector<std::uint8_t>* stsc = Contents(inSampleTable("stsc"));
    const std::vector<std::uint8_t>* stsz = Contents(inSampleTable("stsz"));
    const std::vector<std::uint8_t>* stco = Contents(inSampleTable("stco"));
    if (stsc == nullptr || stsz == nullptr || stco == nullptr) {
        return {};
    }
    // Nonzero when all samples have one size; the table then holds no sizes of its own.
    const std::uint32_t constant = Be32(*stsz, 4);
    const std::uint32_t count = Be32(*stsz, 8);
    const std::uint32_t chunks = Be32(*stco, 4);
    const std::uint32_t runs = Be32(*stsc, 4);
    std::vector<Sample> samples;
    for (std::uint32_t chunk = 0; chunk < chunks; ++chunk) {
        // The last run whose first chunk (from 1) is at or before this one.
        std::uint32_t perChunk = 0;
        for (std::uint32_t run = 0; run < runs; ++run) {
            // Runs starting at chunks 1 and 3 with 3 and 2 samples give chunks 1 and 2 three
            // samples each, and chunk 3 onwards two. `chunk` counts from 0, hence the + 1.
            if (Be32(*stsc, 8 + 12 * run) <= chunk + 1) {
                perChunk = Be32(*stsc, 8 + 12 * run + 4);
            }
        }
        std::uint64_t offset = Be32(*stco, 8 + 4 * chunk);
        // The count also ends the walk, so the size table is not read past its last entry.
        for (std::uint32_t index = 0; index < perChunk && samples.size() < count; ++index) {
            const std::uint32_t size =
                constant != 0 ? constant : Be32(*stsz, 12 + 4 * static_cast<std::size_t>(samples.size()));
            samples.push_back({offset, size});
            offset += size;
        }
    }
    return samples;
}

// Gives each sample a chunk of its own without moving the media data. The offsets count from the
// start of the file and are written as they were read, so they hold only while the media data
// stays where it was, as it does when it comes before the "moov" box.
bool Mp4Edit::OneSamplePerChunk()
{
    // Must come before the tables it is worked out from are overwritten.
    const std::vector<Sample> samples = Samples();
    std::vector<std::uint8_t>* stsc = Contents(inSampleTable("stsc"));
    std::vector<std::uint8_t>* stco = Contents(inSampleTable("stco"));
    if (samples.empty() || stsc == nullptr || stco == nullptr) {
        return false;
    }
    // Version and flags, a count of one run, and the run itself: from chunk 1 on, one sample a
    // chunk, with sample description 1.
    stsc->assign(20, 0);
    SetBe32(*stsc, 4, 1);
    SetBe32(*stsc, 8, 1);
    SetBe32(*stsc, 12, 1);
    SetBe32(*stsc, 16, 1);
    stco->assign(8 + 4 * samples.size(), 0);
    SetBe32(*stco, 4, static_cast<std::uint32_t>(samples.size()));
    for (std::size_t index = 0; index < samples.size(); ++index) {
        SetBe32(*stco, 8 + 4 * index, static_cast<std::uint32_t>(samples[index].offset));
    }
    return true;
}

// Each frame is a header byte and 31 bytes of payload, so 50 frames make a file of 6 + 50 * 32 =
// 1606 bytes.
void WriteAmrNb(const std::string& path, int frames)
{
    std::vector<char> bytes = {'#', '!', 'A', 'M', 'R', '\n'};
    std::uint32_t state = 12345;
    for (int frame = 0; frame < frames; ++frame) {
        bytes.push_back(0x3c); // mode 7, quality bit set
        for (int index = 0; index < 31; ++index) {
            state = state * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods.
            bytes.push_back(static_cast<char>(state >> 24));
        }
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// A DSS header: version 2 (two blocks), an author, a start and end time as
// yymmddhhmmss (read and checked), and the mode at 0x2a4.
std::vector<char> dssHeader(DssMode mode)
{
    std::vector<char> bytes(1024, 0);
    // Two literals, because a hexadecimal escape takes in every hex digit after it and would
    // swallow the "d".
    const std::string magic = "\x02"
                              "dss";
    std::copy(magic.begin(), magic.end(), bytes.begin());
    const std::string author = "tests";
    std::copy(author.begin(), author.end(), bytes.begin() + 0xc);
    const std::string start = "261219090000";
    const std::string end = "261219090500";
    std::copy(start.begin(), start.end(), bytes.begin() + 0x26);
    std::copy(end.begin(), end.end(), bytes.begin() + 0x32);
    bytes[0x2a4] = mode == DssMode::StandardPlay ? 0 : 2;
    return bytes;
}

} // namespace

void WriteDss(const std::string& path, DssMode mode, int blocks)
{
    std::vector<char> bytes = dssHeader(mode);

    // The frames run on through the blocks, whose first 6 bytes are each a
    // header: where the first frame starting in the block starts (in 16-bit
    // words, less one where that frame is byte-swapped), whether it is, and
    // how many frames start there. An SP frame is 41 bytes, laid out in the
    // stream as 42 and 40 bytes by turns (the second swapped); an LP
    // frame's first byte says its rate, 0 in its low bits a 24-byte frame.
    constexpr std::size_t kPayload = 506;
    const std::size_t payload = static_cast<std::size_t>(blocks) * kPayload;
    std::vector<char> frames;
    std::vector<std::size_t> starts;
    std::uint32_t state = 2024;
    // The last frame may run past the payload; the blocks below copy 506 bytes each, so the excess
    // is left out.
    while (frames.size() < payload) {
        const std::size_t size = mode == DssMode::LongPlay ? 24 : (starts.size() % 2 == 0 ? 42 : 40);
        starts.push_back(frames.size());
        for (std::size_t index = 0; index < size; ++index) {
            state = state * 1664525u + 1013904223u;
            frames.push_back(static_cast<char>(state >> 24));
        }
        if (mode == DssMode::LongPlay) {
            // Clears the two low bits of the random first byte, so that it states the 24-byte size
            // the frame really has.
            frames[starts.back()] = static_cast<char>(frames[starts.back()] & ~3);
        }
    }
    std::size_t frame = 0;
    for (std::size_t block = 0; block < static_cast<std::size_t>(blocks); ++block) {
        const std::size_t begin = block * kPayload;
        // Finds the first frame that starts in this block; a frame begun in the block before only
        // continues here. Frames are far shorter than a block's payload, so there is one to find.
        while (starts[frame] < begin) {
            ++frame;
        }
        std::size_t count = 0;
        while (frame + count < starts.size() && starts[frame + count] < begin + kPayload) {
            ++count;
        }
        const bool swapped = mode == DssMode::StandardPlay && frame % 2 == 1;
        // In StandardPlay, block 1 begins at 506 and its first frame is number 13, at 6 * 82 + 42
        // = 534. It is swapped and its offset is 6 + 534 - 506 = 34, so the header holds (34 - 2)
        // / 2 = 16.
        const std::size_t offset = 6 + starts[frame] - begin; // from the block's start
        const char header[6] = {static_cast<char>(swapped ? 0x80 : 0),
                                static_cast<char>((offset - (swapped ? 2 : 0)) / 2),
                                static_cast<char>(count),
                                0,
                                0,
                                0};
        bytes.insert(bytes.end(), std::begin(header), std::end(header));
        const auto from = frames.begin() + static_cast<std::ptrdiff_t>(begin);
        bytes.insert(bytes.end(), from, from + static_cast<std::ptrdiff_t>(kPayload));
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteDssOfOneByteFrames(const std::string& path, int blocks)
{
    std::vector<char> bytes = dssHeader(DssMode::LongPlay);
    // The first frame starts 3 words in, right after this header, which announces ten frames. The
    // 0x03 filling sets both low bits of each byte, so none states the 24-byte size.
    std::vector<char> block = {0x00, 0x03, 0x0a, 0x00, 0x00, 0x00};
    block.resize(512, 0x03);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    for (int index = 0; index < blocks; ++index) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

bool Mp4Edit::SetField(const std::vector<std::string>& path, std::size_t at, std::uint32_t value)
{
    std::vector<std::uint8_t>* box = Contents(path);
    // Checked before writing, so a false answer leaves the box as it was.
    if (box == nullptr || box->size() < at + 4) {
        return false;
    }
    SetBe32(*box, at, value);
    return true;
}

// Halves the media's time scale along with the values counted in it, so that real durations stay
// the same: 1024 units at 48000 a second last as long as 512 at 24000. Odd values lose their
// remainder.
bool Mp4Edit::HalveTimeScale()
{
    std::vector<std::uint8_t>* mdhd = Contents({"moov", "trak", "mdia", "mdhd"});
    std::vector<std::uint8_t>* entry = Contents(inSampleTable("stsd") + std::vector<std::string>{"mp4a"});
    std::vector<std::uint8_t>* stts = Contents(inSampleTable("stts"));
    std::vector<std::uint8_t>* elst = Contents({"moov", "trak", "edts", "elst"});
    // Version 1 of mdhd and elst has 64-bit times, which would put the fields at other offsets.
    // Everything is checked before the first change, so a refusal alters nothing.
    if (mdhd == nullptr || mdhd->size() < 20 || (*mdhd)[0] != 0 || entry == nullptr || entry->size() < 28 ||
        stts == nullptr || elst == nullptr || elst->size() < 20 || (*elst)[0] != 0) {
        return false;
    }
    SetBe32(*mdhd, 12, Be32(*mdhd, 12) / 2);
    SetBe32(*mdhd, 16, Be32(*mdhd, 16) / 2);
    // The rate is 16.16 fixed point: shifting by 16 gives the whole part and one more halves it,
    // 48000 to 24000. The fraction's two bytes are not written.
    SetBe16(*entry, 24, static_cast<std::uint16_t>(Be32(*entry, 24) >> 17)); // the rate's whole part, halved
    for (std::size_t run = 0; run < Be32(*stts, 4); ++run) {
        SetBe32(*stts, 12 + 8 * run, Be32(*stts, 12 + 8 * run) / 2);
    }
    // The first edit's media time, counted in the media's scale. The segment duration before it
    // uses the movie's scale and stays.
    SetBe32(*elst, 12, Be32(*elst, 12) / 2);
    return true;
}

bool OverwriteMp4Sample(const std::string& path, std::size_t index)
{
    std::optional<Mp4Edit> file = Mp4Edit::Read(path);
    const std::vector<Mp4Edit::Sample> samples = file ? file->Samples() : std::vector<Mp4Edit::Sample>{};
    if (samples.size() <= index) {
        return false;
    }
    // Opened for reading as well, because opening for output alone would empty the file. The
    // sample is overwritten at its own length, so the tables still fit.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(samples[index].offset));
    const std::vector<char> damage(samples[index].size, '\xff');
    out.write(damage.data(), static_cast<std::streamsize>(damage.size()));
    return out.good();
}

} // namespace hollisk::testing
