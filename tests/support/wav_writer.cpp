/*
 * Writes sound files through a libsndfile handle that is opened on construction and closed on
 * destruction. Each write appends whole frames and throws if fewer were taken than it passed on.
 */
#include "tests/support/wav_writer.h"

#include <stdexcept>

namespace hollisk::testing {

RecordingWriter::RecordingWriter(const std::string& path, int format, int channels, int sampleRate)
    : path_(path), channels_(channels)
{
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    // There is no handle to ask yet, so null fetches the error of the failed open. Throwing from
    // here also means the destructor does not run, so it has no null handle to close.
    if (file_ == nullptr)
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    // Only samples given as doubles are converted; out of range they clip
    // rather than wrap round.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

RecordingWriter::~RecordingWriter() { sf_close(file_); }

void RecordingWriter::Write(std::span<const std::int16_t> samples)
{
    // The span counts the samples of all channels together: six stereo samples are three frames.
    const auto frames = static_cast<sf_count_t>(samples.size()) / channels_;
    if (sf_writef_short(file_, samples.data(), frames) != frames)
        throw std::runtime_error("cannot write " + path_ + ": " + sf_strerror(file_));
}

void RecordingWriter::Write(std::span<const double> samples)
{
    const auto frames = static_cast<sf_count_t>(samples.size()) / channels_;
    if (sf_writef_double(file_, samples.data(), frames) != frames)
        throw std::runtime_error("cannot write " + path_ + ": " + sf_strerror(file_));
}

void WriteWav16(const std::string& path, int channels, int sampleRate, std::span<const std::int16_t> samples,
                WavContainer container)
{
    const int format = (container == WavContainer::Rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    // The temporary writer is destroyed at the end of this statement, so the file is closed before
    // the function returns, or as an exception leaves it.
    RecordingWriter(path, format, channels, sampleRate).Write(samples);
}

} // namespace hollisk::testing
