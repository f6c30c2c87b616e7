#pragma once

#include "platform/input/pedal_decoder.h"
#include "platform/input/pedal_event.h"

#include <QObject>
#include <QString>

#include <linux/input.h>

#include <array>
#include <cstddef>
#include <memory>

class QSocketNotifier;

namespace hollisk::input {

// Reads one pedal's input events or HID reports as they come, from the
// event loop of the thread it lives on, never waiting for them. Each wake-up
// reads at most ReadBytes and acts on at most the last state of each pedal
// in them (see lastOfEachPedal), so a source that never stops costs the
// event loop a bounded share of its time and nothing piles up.
class PedalReader : public QObject {
    Q_OBJECT

public:
    // Many input events at once, or one HID report (hidraw gives one a read).
    static constexpr std::size_t ReadBytes = 64 * sizeof(input_event);

    // Opens `path`. For input events: an event device, which is grabbed so
    // that its buttons reach no other program, or a pipe or file that yields
    // the same records. A pipe is opened for writing too, so that it never
    // reads as ended: whatever writes to it may close it and open it again.
    // Any other character device is refused with ENOTTY.
    // For HID reports: a hidraw node, whose report descriptor says how its
    // reports are laid out. Returns nullptr with `errorNumber` set when the
    // path cannot be opened, or its descriptor cannot be read.
    static std::unique_ptr<PedalReader> open(const QString& path, PedalProtocol protocol, int& errorNumber);
    // Reads `descriptor`, already open and non-blocking, which it then owns,
    // through `decoder`: a read is what the decoder takes as one piece.
    static std::unique_ptr<PedalReader> reading(QString path, int descriptor, std::unique_ptr<PedalDecoder> decoder);
    ~PedalReader() override;

    const QString& path() const { return path_; }
    // Whether it has stopped reading: the device went away, the data ended
    // or a read failed.
    bool isLost() const { return descriptor_ < 0; }

Q_SIGNALS:
    void pedalChanged(hollisk::input::Pedal pedal, bool pressed);
    // It reads no more; the pedals that were down have been released first.
    void lost();

private:
    PedalReader(QString path, int descriptor, std::unique_ptr<PedalDecoder> decoder);
    void readAvailable();
    void deliver(const PedalEvent& event);
    void loseDevice();

    QString path_;
    int descriptor_;
    QSocketNotifier* notifier_;
    std::unique_ptr<PedalDecoder> decoder_;
    std::array<bool, 3> down_{};
};

} // namespace hollisk::input
