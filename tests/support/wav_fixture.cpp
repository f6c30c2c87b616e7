#include "tests/support/wav_fixture.h"

#include <QFile>

#include <sndfile.h>

#include <filesystem>
#include <fstream>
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
    std::filesystem::remove_all(QFile::encodeName(dir_.path()).toStdString(), ignored);
}

std::string WavFixture::Path(const std::string& name) const
{
    return dir_.filePath(QString::fromStdString(name)).toStdString();
}

std::string WavFixture::MakeWav(const std::string& name, std::int64_t lengthMs, int sampleRate)
{
    const std::string path = Path(name);
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error(sf_strerror(nullptr));
    const std::int64_t frames = lengthMs * sampleRate / 1000;
    std::vector<short> block(4096);
    for (std::int64_t done = 0; done < frames;) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(frames - done, 4096));
        for (std::size_t i = 0; i < count; ++i)
            block[i] = static_cast<short>((done + static_cast<std::int64_t>(i)) % 32768);
        sf_writef_short(file, block.data(), static_cast<sf_count_t>(count));
        done += static_cast<std::int64_t>(count);
    }
    sf_close(file);
    return path;
}

std::string WavFixture::MakeFile(const std::string& name, const std::string& bytes)
{
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace hollisk::testing
