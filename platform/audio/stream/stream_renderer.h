#pragma once

#include "platform/audio/stream/edge_smoother.h"
#include "platform/audio/stream/play_stream.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace hollisk::audio {

// The audio callback's part of the streaming device: takes the plays' frames
// from the sample ring, smooths the joins between them and publishes how far
// the output got. Never blocks, locks or allocates.
//
// The callback owns it while an output is open; before one is opened no
// callback runs, and the GUI thread restarts it.
template <typename Sample> class StreamRenderer {
public:
    StreamRenderer(const StreamShape& shape, typename SpscRing<Sample>::Consumer samples,
                   SpscRing<QueuedPlay>::Consumer plays, const QueueMarks& queue, OutputMarks& marks,
                   QueueProgress progress, WakeSignal& wake);

    StreamRenderer(const StreamRenderer&) = delete;
    StreamRenderer& operator=(const StreamRenderer&) = delete;

    // Before an output is opened, while no callback runs: a new output starts
    // from silence, whatever the last one was sending when it went, and what
    // a stop dropped meanwhile is let go.
    void restart() noexcept;

    // Fills the output's buffer. False when the buffer is nothing but
    // silence only because the play next in line has no frames in the ring yet.
    bool render(std::span<std::byte> buffer) noexcept;

private:
    void moveToLayout() noexcept;
    const QueuedPlay* playAtPosition(std::int64_t cut) noexcept;
    void renderSilence(Sample* out, std::int64_t frames) noexcept;

    const StreamShape shape_;
    typename SpscRing<Sample>::Consumer samples_;
    SpscRing<QueuedPlay>::Consumer plays_;
    const QueueMarks& queue_;
    OutputMarks& marks_;
    const QueueProgress progress_;
    WakeSignal& wake_;

    EdgeSmoother<Sample> smoother_;
    std::optional<QueuedPlay> play_;
    std::uint64_t layout_ = 0;
    std::int64_t spliced_ = -1; // where the last play was cut short by a change of speed
    std::int64_t position_ = 0; // stream frame the output takes next
    bool continuous_ = false; // the last frame sent came just before position_ in the same play
    bool silent_ = true; // the last frames sent were silence
    std::uint64_t silenceRestartsSeen_ = 0; // the output's fades to silence taken
    bool fadeDecided_ = false;
    bool fading_ = false;
};

} // namespace hollisk::audio
