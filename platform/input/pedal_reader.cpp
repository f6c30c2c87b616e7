#include "platform/input/pedal_reader.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hollisk::input {

std::unique_ptr<PedalReader> PedalReader::open(const QString& path, int& errorNumber)
{
    const QByteArray name = path.toLocal8Bit();
    struct stat status { };
    if (::stat(name.constData(), &status) != 0) {
        errorNumber = errno;
        return nullptr;
    }
    const int access = S_ISFIFO(status.st_mode) ? O_RDWR : O_RDONLY;
    const int descriptor = ::open(name.constData(), access | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        errorNumber = errno;
        return nullptr;
    }
    // Only an event device can be grabbed; another program holding it
    // already leaves it shared, which is no reason not to read it.
    if (S_ISCHR(status.st_mode))
        ::ioctl(descriptor, EVIOCGRAB, 1);
    return std::unique_ptr<PedalReader>(new PedalReader(path, descriptor));
}

PedalReader::PedalReader(QString path, int descriptor)
    : path_(std::move(path)),
      descriptor_(descriptor),
      notifier_(new QSocketNotifier(descriptor, QSocketNotifier::Read, this))
{
    connect(notifier_, &QSocketNotifier::activated, this, &PedalReader::readAvailable);
}

PedalReader::~PedalReader()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

void PedalReader::readAvailable()
{
    std::array<std::byte, 64 * sizeof(input_event)> buffer;
    while (descriptor_ >= 0) {
        const ssize_t got = ::read(descriptor_, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return;
        if (got <= 0) {
            // Unplugged (ENODEV), ended, or failed: dropped quietly.
            loseDevice();
            return;
        }
        for (const PedalEvent& event : decoder_.feed(std::span(buffer.data(), static_cast<std::size_t>(got))))
            deliver(event);
    }
}

void PedalReader::deliver(const PedalEvent& event)
{
    down_[static_cast<std::size_t>(event.pedal)] = event.pressed;
    Q_EMIT pedalChanged(event.pedal, event.pressed);
}

void PedalReader::loseDevice()
{
    notifier_->setEnabled(false);
    ::close(descriptor_);
    descriptor_ = -1;
    // A pedal pulled out while held must not leave a hold playing.
    for (const Pedal pedal : {Pedal::Left, Pedal::Middle, Pedal::Right}) {
        if (down_[static_cast<std::size_t>(pedal)])
            deliver({pedal, false});
    }
    Q_EMIT lost();
}

} // namespace hollisk::input
