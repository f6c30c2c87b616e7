/*
 * Generates recordings and raw files in a temporary folder that is emptied and removed when the
 * fixture goes. The methods that make files take a name within that folder and return the full
 * path to open.
 */
#include "tests/support/wav_fixture.h"

#include "tests/support/wav_writer.h"

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <vector>

namespace hollisk::testing {

WavFixture::WavFixture()
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a temporary folder");
}

WavFixture::~WavFixture()
{
    // By the names' bytes: QTemporaryDir removes through text, and leaves
    // behind the files some tests make whose names are not text.
    std::error_code ignored;
    // The overload with an error code reports a failed removal there rather than throwing out of
    // the destructor.
    std::filesystem::remove_all(QFile::encodeName(dir_.path()).toStdString(), ignored);
}

std::string WavFixture::Path(const std::string& name) const
{
    return dir_.filePath(QString::fromStdString(name)).toStdString();
}

std::string WavFixture::MakeWav(const std::string& name, std::int64_t lengthMs, int sampleRate)
{
    const std::string path = Path(name);
    RecordingWriter writer(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, sampleRate);
    // Multiplied before dividing, so that parts of a second count: 250 ms at 8000 Hz is 2000
    // frames. A fraction of a frame is dropped.
    const std::int64_t frames = lengthMs * sampleRate / 1000;
    std::vector<std::int16_t> block(4096);
    for (std::int64_t done = 0; done < frames;) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(frames - done, 4096));
        // Counted from the start of the recording, not of the block, so the ramp runs on across
        // blocks. After 32767 it starts again at 0.
        for (std::size_t i = 0; i < count; ++i)
            block[i] = static_cast<std::int16_t>((done + static_cast<std::int64_t>(i)) % 32768);
        writer.Write(std::span(block).first(count));
        done += static_cast<std::int64_t>(count);
    }
    return path;
}

std::string WavFixture::MakeFile(const std::string& name, const std::string& bytes)
{
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace hollisk::testing
