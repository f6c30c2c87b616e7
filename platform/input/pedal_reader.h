#pragma once

#include "platform/input/input_event_decoder.h"
#include "platform/input/pedal_event.h"

#include <QObject>
#include <QString>

#include <array>
#include <memory>

class QSocketNotifier;

namespace hollisk::input {

// Reads one pedal's input events as they come, from the event loop of the
// thread it lives on, never waiting for them.
class PedalReader : public QObject {
    Q_OBJECT

public:
    // Opens `path`: an event device, which is grabbed so that its buttons
    // reach no other program, or a pipe or file that yields the same
    // records. A pipe is opened for writing too, so that it never reads as
    // ended: whatever writes to it may close it and open it again. Returns
    // nullptr with `errorNumber` set when the path cannot be opened.
    static std::unique_ptr<PedalReader> open(const QString& path, int& errorNumber);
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
    PedalReader(QString path, int descriptor);
    void readAvailable();
    void deliver(const PedalEvent& event);
    void loseDevice();

    QString path_;
    int descriptor_;
    QSocketNotifier* notifier_;
    InputEventDecoder decoder_;
    std::array<bool, 3> down_{};
};

} // namespace hollisk::input
