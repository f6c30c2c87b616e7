// Writes the fuzzer's seed corpus into the folder given: every small file of
// the test suite's generated corpus, and the first bytes of the large ones;
// then a short recording in each container FFmpeg reads for the program,
// made by the ffmpeg tool where it is installed.

#include "recording_corpus.h"
#include "tests/support/ffmpeg_tool.h"
#include "tests/support/hand_made_recordings.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Half a second of a tone, with a few frames of picture where the
// container is one for video.
int writeFfmpegSeeds(const fs::path& out)
{
    const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=0.5"};
    const std::vector<std::string> picture = {"-f", "lavfi", "-i", "testsrc=size=32x32:rate=5:duration=0.5"};
    const struct {
        const char* name;
        bool video;
        std::vector<std::string> codecs;
    } seeds[] = {
        {"aac.m4a", false, {"-c:a", "aac", "-b:a", "16k"}},
        {"index-first.m4a", false, {"-c:a", "aac", "-b:a", "16k", "-movflags", "+faststart"}},
        {"alac.m4a", false, {"-c:a", "alac"}},
        {"meeting.mp4", true, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}},
        {"lecture.mov", true, {"-c:v", "mpeg4", "-c:a", "aac"}},
        {"browser.webm", true, {"-c:v", "libvpx", "-c:a", "libopus"}},
        {"vorbis.mka", false, {"-c:a", "libvorbis"}},
        {"dictation.wma", false, {"-c:a", "wmav2"}},
        {"broadcast.ac3", false, {"-ar", "48000", "-c:a", "ac3"}},
        {"stream.aac", false, {"-c:a", "aac", "-f", "adts"}},
        {"silent.mp4", true, {"-an", "-c:v", "mpeg4"}},
    };
    int count = 0;
    for (const auto& seed : seeds) {
        std::vector<std::string> arguments = seed.video ? picture : std::vector<std::string>{};
        arguments.insert(arguments.end(), tone.begin(), tone.end());
        arguments.insert(arguments.end(), seed.codecs.begin(), seed.codecs.end());
        arguments.push_back("-shortest");
        arguments.push_back((out / ("seed-ffmpeg-" + std::string(seed.name))).string());
        count += hollisk::testing::RunFfmpeg(arguments) ? 1 : 0;
    }
    // What no encoder here writes: AMR, and DSS in both its modes.
    const fs::path amr = out / "seed-hand-voice.amr";
    hollisk::testing::WriteAmrNb(amr.string(), 25);
    hollisk::testing::WriteDss((out / "seed-hand-standard.dss").string(), hollisk::testing::DssMode::StandardPlay, 8);
    hollisk::testing::WriteDss((out / "seed-hand-long.dss").string(), hollisk::testing::DssMode::LongPlay, 8);
    count += 3;
    count += hollisk::testing::RunFfmpeg({"-i", amr.string(), "-c", "copy", (out / "seed-ffmpeg-voice.3gp").string()})
        ? 1
        : 0;
    // The M4A's index laid out as our reader's damaged-file paths read it:
    // a chunk for every sample, and a time base at half the decoded rate.
    hollisk::testing::WriteDssOfOneByteFrames((out / "seed-hand-one-byte-frames.dss").string(), 4);
    ++count;
    const std::string m4a = (out / "seed-ffmpeg-aac.m4a").string();
    if (std::optional<hollisk::testing::Mp4Edit> chunks = hollisk::testing::Mp4Edit::Read(m4a)) {
        count += chunks->OneSamplePerChunk() && chunks->Write((out / "seed-edit-chunks.m4a").string()) ? 1 : 0;
    }
    if (std::optional<hollisk::testing::Mp4Edit> half = hollisk::testing::Mp4Edit::Read(m4a)) {
        count += half->HalveTimeScale() && half->Write((out / "seed-edit-half-rate.m4a").string()) ? 1 : 0;
    }
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    constexpr std::uintmax_t kMaxSeedBytes = 64 * 1024;
    const fs::path out = argv[1];
    const fs::path scratch = out / ".scratch";
    try {
        fs::create_directories(scratch);
        int count = 0;
        int made = 0;
        for (const hollisk::audio::corpus::Entry& entry : hollisk::audio::corpus::entries()) {
            if (entry.fileName.front() == '/') {
                continue;
            }
            const fs::path folder = scratch / std::to_string(made++);
            fs::create_directory(folder);
            const fs::path path = folder / "recording";
            entry.make(path.string());
            std::error_code error;
            if (!fs::is_regular_file(fs::symlink_status(path, error))) {
                continue;
            }
            std::ifstream in(path, std::ios::binary);
            std::string bytes(kMaxSeedBytes, '\0');
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            bytes.resize(static_cast<std::size_t>(in.gcount()));
            std::ofstream(out / ("seed-" + std::to_string(count++)), std::ios::binary) << bytes;
        }
        fs::remove_all(scratch);
        count += writeFfmpegSeeds(out);
        std::printf("%d seeds in %s\n", count, out.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
