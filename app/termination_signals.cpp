/*
 * Carries three termination signals from a signalfd through a Qt socket notifier to the onSignal
 * callback. One helper builds the set for the mask calls and the descriptor, so what is blocked is
 * also what is read. A signal waits for the descriptor only while it is blocked, so Block() has to
 * come before the constructor.
 */
#include "app/termination_signals.h"

#include "platform/forms/handler_boundary.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace hollisk::app {
namespace {

sigset_t terminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, signalNumber);
    return set;
}

} // namespace

void TerminationSignals::Block()
{
    const sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void TerminationSignals::Unblock()
{
    const sigset_t set = terminationSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    const sigset_t set = terminationSignals();
    descriptor_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (descriptor_ < 0) {
        // Without the watcher a blocked signal would never be seen: let it
        // end the program the default way, uncleanly but at once.
        std::fprintf(stderr, "hollisk: cannot watch for termination signals: %s\n", std::strerror(errno));
        Unblock();
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, forms::Guarded([this] { readSignals(); }));
}

TerminationSignals::~TerminationSignals()
{
    // The notifier goes first, so that the event loop never watches a descriptor number that is
    // already closed.
    notifier_.reset();
    if (descriptor_ >= 0)
        close(descriptor_);
}

void TerminationSignals::readSignals()
{
    signalfd_siginfo info{};
    // Drains the descriptor, which is non-blocking, so the read fails and ends the loop once
    // nothing is pending. A signal sent twice before it is read arrives once.
    while (read(descriptor_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (onSignal_)
            onSignal_(static_cast<int>(info.ssi_signo));
    }
}

} // namespace hollisk::app
