#pragma once

#include <QTemporaryDir>

#include <cstdint>
#include <string>

namespace hollisk::testing {

// A folder of generated recordings, removed with the object.
class WavFixture {
public:
    WavFixture();
    ~WavFixture();

    // A 16-bit mono WAV of the given length whose samples count up from 0,
    // so every frame can be told from every other.
    std::string MakeWav(const std::string& name, std::int64_t lengthMs, int sampleRate = 8000);
    // A file with the given raw bytes.
    std::string MakeFile(const std::string& name, const std::string& bytes);
    std::string Path(const std::string& name) const;

private:
    QTemporaryDir dir_;
};

} // namespace hollisk::testing
