/*
 * Holds the samples of one decoded FFmpeg frame, interleaved, and hands them out converted to the
 * type the caller asks for. Keeping a frame replaces whatever was held before, and may put a run
 * of silence ahead of it that is counted but not stored. Positions are frame numbers on the
 * caller's timeline, so a range copied out must lie within what is held.
 */
#include "platform/audio/readers/kept_samples.h"

#include "platform/audio/readers/sample_conversion.h"

#include <algorithm>
#include <cstddef>

namespace hollisk::audio {
namespace {

// One sample of a decoded frame as the type the reader keeps.
template <typename Kept> Kept sampleAt(const AVFrame& frame, int channel, int index) noexcept
{
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const int channels = frame.ch_layout.nb_channels;
    const std::uint8_t* plane = frame.extended_data[planar ? channel : 0];
    // Planar data has a plane per channel; packed data has one plane with the channels side by
    // side, so in stereo, frame 3 of channel 1 is at 3 * 2 + 1 = 7.
    const auto at = static_cast<std::size_t>(planar ? index : index * channels + channel);
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        // Unsigned 8-bit audio rests at 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
        // 32512.
        return convertSample<Kept>(static_cast<std::int16_t>((plane[at] - 128) * 256));
    case AV_SAMPLE_FMT_S16:
        return convertSample<Kept>(reinterpret_cast<const std::int16_t*>(plane)[at]);
    case AV_SAMPLE_FMT_S32:
        return convertSample<Kept>(reinterpret_cast<const std::int32_t*>(plane)[at]);
    case AV_SAMPLE_FMT_S64:
        // The upper 32 bits are enough, as keptFormatOf keeps this format as Int32.
        return convertSample<Kept>(static_cast<std::int32_t>(reinterpret_cast<const std::int64_t*>(plane)[at] >> 32));
    case AV_SAMPLE_FMT_FLT:
        return convertSample<Kept>(reinterpret_cast<const float*>(plane)[at]);
    case AV_SAMPLE_FMT_DBL:
        return convertSample<Kept>(static_cast<float>(reinterpret_cast<const double*>(plane)[at]));
    default:
        return Kept{};
    }
}

template <typename Kept> void keepAs(const AVFrame& frame, std::int64_t frames, int channels, std::vector<Kept>& kept)
{
    kept.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    std::size_t out = 0;
    for (int index = 0; index < frames; ++index) {
        for (int channel = 0; channel < channels; ++channel) {
            kept[out++] = sampleAt<Kept>(frame, channel, index);
        }
    }
}

} // namespace

SampleFormat keptFormatOf(AVSampleFormat format)
{
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
        return SampleFormat::Int16;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S64:
        return SampleFormat::Int32;
    default:
        return SampleFormat::Float32;
    }
}

std::int64_t KeptSamples::frames() const noexcept
{
    std::size_t samples = 0;
    withKept(*this, [&samples](const auto& kept) { samples = kept.size(); });
    // The silence counts as frames too, though it takes no room in the vectors.
    return channels_ > 0 ? static_cast<std::int64_t>(samples / static_cast<std::size_t>(channels_)) + silentFrames_ : 0;
}

void KeptSamples::drop() noexcept
{
    int16_.clear();
    int32_.clear();
    float_.clear();
    first_ = -1;
    silentFrames_ = 0;
}

void KeptSamples::keep(const AVFrame& frame, std::int64_t at, std::int64_t frames) noexcept
{
    keepAfterSilence(frame, at, at, frames);
}

void KeptSamples::keepAfterSilence(const AVFrame& frame, std::int64_t silentFrom, std::int64_t at,
                                   std::int64_t frames) noexcept
{
    drop();
    try {
        withKept(*this, [&](auto& kept) { keepAs(frame, frames, channels_, kept); });
    } catch (...) {
        // A failed allocation must not leave a noexcept method, so nothing is held afterwards and
        // frames() gives 0.
        drop();
        return;
    }
    // With silentFrom 100 and at 130, frames 100 to 129 are silent and the first stored sample
    // belongs to frame 130.
    first_ = silentFrom;
    silentFrames_ = at - silentFrom;
}

template <typename Sample> void KeptSamples::copyOut(std::int64_t from, std::int64_t count, Sample* out) const noexcept
{
    const auto channels = static_cast<std::size_t>(channels_);
    // With first_ 100 and 30 silent frames, asking for 50 from 120 gives 10 of silence, then 40
    // from the start of the stored samples.
    const std::int64_t silent = std::clamp<std::int64_t>(first_ + silentFrames_ - from, 0, count);
    std::fill_n(out, static_cast<std::size_t>(silent) * channels, Sample{});
    from += silent;
    count -= silent;
    out += static_cast<std::size_t>(silent) * channels;
    const std::size_t start = static_cast<std::size_t>(from - first_ - silentFrames_) * channels;
    const std::size_t samples = static_cast<std::size_t>(count) * channels;
    withKept(*this, [&](const auto& kept) {
        for (std::size_t index = 0; index < samples; ++index) {
            out[index] = convertSample<Sample>(kept[start + index]);
        }
    });
}

// The template's body is visible only here, so each type that callers elsewhere use needs its
// instantiation.
template void KeptSamples::copyOut(std::int64_t, std::int64_t, std::int16_t*) const noexcept;
template void KeptSamples::copyOut(std::int64_t, std::int64_t, std::int32_t*) const noexcept;
template void KeptSamples::copyOut(std::int64_t, std::int64_t, float*) const noexcept;

} // namespace hollisk::audio
