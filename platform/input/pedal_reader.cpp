#include "platform/input/pedal_reader.h"

#include "platform/input/hid_report_decoder.h"
#include "platform/input/hid_report_descriptor.h"
#include "platform/input/input_event_decoder.h"
#include "platform/input/pedal_burst.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hollisk::input {

namespace {

// What a hidraw node's report descriptor says; none, with errno set, where
// it cannot be read (not a hidraw node, or the device went away).
std::optional<HidReportLayout> reportLayoutOf(int descriptor)
{
    int size = 0;
    if (::ioctl(descriptor, HIDIOCGRDESCSIZE, &size) < 0)
        return std::nullopt;
    // hidraw refuses a size of HID_MAX_DESCRIPTOR_SIZE itself.
    hidraw_report_descriptor report{};
    report.size = static_cast<__u32>(std::clamp(size, 0, HID_MAX_DESCRIPTOR_SIZE - 1));
    if (::ioctl(descriptor, HIDIOCGRDESC, &report) < 0)
        return std::nullopt;
    return hidReportLayoutOf(std::as_bytes(std::span(report.value, report.size)));
}

std::unique_ptr<PedalDecoder> openHidReports(const QByteArray& name, int& descriptor, int& errorNumber)
{
    descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        errorNumber = errno;
        return nullptr;
    }
    const std::optional<HidReportLayout> layout = reportLayoutOf(descriptor);
    if (!layout) {
        errorNumber = errno;
        ::close(descriptor);
        return nullptr;
    }
    return std::make_unique<HidReportDecoder>(*layout);
}

std::unique_ptr<PedalDecoder> openInputEvents(const QByteArray& name, int& descriptor, int& errorNumber)
{
    struct stat status { };
    if (::stat(name.constData(), &status) != 0) {
        errorNumber = errno;
        return nullptr;
    }
    const int access = S_ISFIFO(status.st_mode) ? O_RDWR : O_RDONLY;
    descriptor = ::open(name.constData(), access | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        errorNumber = errno;
        return nullptr;
    }
    if (S_ISCHR(status.st_mode)) {
        // A device that is no event device (/dev/zero, a terminal) gives no
        // records, and may give bytes for ever.
        int version = 0;
        if (::ioctl(descriptor, EVIOCGVERSION, &version) < 0) {
            errorNumber = ENOTTY;
            ::close(descriptor);
            descriptor = -1;
            return nullptr;
        }
        // Another program holding it already leaves it shared, which is no
        // reason not to read it.
        ::ioctl(descriptor, EVIOCGRAB, 1);
    }
    return std::make_unique<InputEventDecoder>();
}

} // namespace

std::unique_ptr<PedalReader> PedalReader::open(const QString& path, PedalProtocol protocol, int& errorNumber)
{
    const QByteArray name = path.toLocal8Bit();
    int descriptor = -1;
    std::unique_ptr<PedalDecoder> decoder = protocol == PedalProtocol::HidReports
        ? openHidReports(name, descriptor, errorNumber)
        : openInputEvents(name, descriptor, errorNumber);
    if (!decoder)
        return nullptr;
    return reading(path, descriptor, std::move(decoder));
}

std::unique_ptr<PedalReader> PedalReader::reading(QString path, int descriptor, std::unique_ptr<PedalDecoder> decoder)
{
    return std::unique_ptr<PedalReader>(new PedalReader(std::move(path), descriptor, std::move(decoder)));
}

PedalReader::PedalReader(QString path, int descriptor, std::unique_ptr<PedalDecoder> decoder)
    : path_(std::move(path)),
      descriptor_(descriptor),
      notifier_(new QSocketNotifier(descriptor, QSocketNotifier::Read, this)),
      decoder_(std::move(decoder))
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
    if (descriptor_ < 0)
        return;
    // One read a wake-up, then back to the event loop, which wakes the
    // reader again while there is more: a source that never runs dry (a
    // flooded pipe) leaves the window and the session bus their turns.
    std::array<std::byte, ReadBytes> buffer;
    ssize_t got = 0;
    do
        got = ::read(descriptor_, buffer.data(), buffer.size());
    while (got < 0 && errno == EINTR);
    if (got < 0 && errno == EAGAIN)
        return;
    if (got <= 0) {
        // Unplugged (ENODEV from an event device, EIO from hidraw), ended,
        // or failed: dropped quietly.
        loseDevice();
        return;
    }
    const std::vector<PedalEvent> burst = decoder_->feed(std::span(buffer.data(), static_cast<std::size_t>(got)));
    for (const PedalEvent& event : lastOfEachPedal(burst))
        deliver(event);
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
