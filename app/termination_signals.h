#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace hollisk::app {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the GUI thread, so that
// the program can end cleanly, whatever it is doing, instead of being killed
// half-way or not at all.
//
// The signals are blocked, so that they stay pending rather than run a
// handler, and read from a signalfd that the message loop watches. Block()
// must come first in main(), before any thread starts: threads inherit the
// block, so none of them takes a signal on the program's behalf.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // Blocks the three signals in the calling thread.
    static void Block();
    // Lets them take their default action again: for the ways through
    // main() that never run the message loop.
    static void Unblock();

    // onSignal gets the signal's number; it runs from the message loop, a
    // nested one included. A signal that came before this was made, while
    // it was blocked, is delivered as soon as the loop runs.
    explicit TerminationSignals(std::function<void(int signalNumber)> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void readSignals();

    std::function<void(int)> onSignal_;
    int descriptor_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace hollisk::app
