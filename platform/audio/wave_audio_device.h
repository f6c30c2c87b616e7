#pragma once

#include "platform/audio/aids/listening_aids.h"
#include "platform/audio/readers/recording_info.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace hollisk::audio {

// One open recording that can play ranges of itself through the sound output.
//
// Every member is called on the GUI thread only. The device owns whatever
// threads it needs (a reader feeding the audio callback); none of them ever
// calls back into the GUI except through the play-ended handler.
class WaveAudioDevice {
public:
    virtual ~WaveAudioDevice() = default;

    // Length of the recording in whole milliseconds (frames * 1000 / rate, rounded down).
    virtual std::int64_t lengthMs() const = 0;

    // What the user is to be told of the recording though it opened (that it
    // is cut short and how much of it plays); empty for most.
    virtual std::string notice() const { return {}; }

    // True while a requested play still has more than the device's look-ahead
    // left to sound. It turns false a little before the last frame reaches
    // the output, so that a play requested at once follows with no gap.
    virtual bool isPlaying() const = 0;

    // The recording's position of the frame now reaching the output, in ms,
    // whatever the speed.
    // 0 after opening; after a play it stays at that play's end point.
    virtual std::int64_t positionMs() const = 0;

    // Plays the range [fromMs, toMs) right after whatever is still queued,
    // joined without a gap. The caller guarantees 0 <= fromMs <= toMs <= lengthMs().
    // Opens the sound output on first use; throws AudioError when there is none.
    virtual void play(std::int64_t fromMs, std::int64_t toMs) = 0;

    // Silences the output at once and forgets every queued play.
    virtual void stop() = 0;

    // Closes the sound output once everything queued has sounded, so that an
    // idle player keeps no stream open and the sound server can rest; the
    // next play opens it again. Does nothing while anything is still queued.
    virtual void releaseOutput() = 0;

    // The speed to play at from now on, in hundredths (100: as recorded),
    // pitch kept. Plays keep their stretch of the recording and last
    // 100 / percent times as long; what is queued and still to sound goes on
    // at the new speed from the frame now reaching the output.
    virtual void setSpeed(int percent) = 0;

    // The listening aids from now on: what is queued and still to sound
    // takes them from a little ahead of the output, as with a change of
    // speed, and keeps its place in the recording. A device that cannot
    // apply them plays the recording as it is.
    virtual void setListeningAids(const ListeningAids& aids) { static_cast<void>(aids); }

    // Called from a thread of the device (never the audio callback itself)
    // each time isPlaying() turns false. Set before the first play.
    virtual void setPlayEndedHandler(std::function<void()> handler) = 0;
};

// Opens recordings. The system service reads them with libsndfile, or with
// FFmpeg what libsndfile does not read, and plays them through the system's
// sound output: the desktop's sound server over PulseAudio's protocol, or
// SDL where none answers. Tests replace it with a scripted one.
class WaveAudioService {
public:
    virtual ~WaveAudioService() = default;

    // Opens the file without reading its samples.
    // Throws AudioError when the file is missing, unreadable, not a
    // recording the program reads, or outside the bounds the program plays.
    virtual std::unique_ptr<WaveAudioDevice> open(const std::string& path) = 0;

    // True when open() may run on a thread other than the GUI thread, so a
    // slow one need not freeze the window; the device it returns is then
    // used on the GUI thread.
    virtual bool OpensOnAnyThread() const { return false; }
};

std::unique_ptr<WaveAudioService> makeSystemAudioService();

} // namespace hollisk::audio
