// Foot pedals' input events: decoded from tables of records cut into reads,
// bursts of them reduced to what is acted on, the known pedals' ids and
// nodes, and a reader on a pipe (as it comes, and flooded), on a file and on
// devices that are no pedal. The
// Philips pedals' HID reports: report descriptors read for their report IDs,
// tables of reports decoded, and a reader on a socket that keeps each report
// whole, as hidraw does.
#include "platform/input/hid_report_decoder.h"
#include "platform/input/hid_report_descriptor.h"
#include "platform/input/input_event_decoder.h"
#include "platform/input/known_pedals.h"
#include "platform/input/pedal_burst.h"
#include "platform/input/pedal_reader.h"
#include "tests/support/pump.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using hollisk::input::HidReportDecoder;
using hollisk::input::HidReportLayout;
using hollisk::input::InputEventDecoder;
using hollisk::input::Pedal;
using hollisk::input::PedalEvent;
using hollisk::input::PedalProtocol;
using hollisk::input::PedalReader;

namespace {

struct Record {
    unsigned short type;
    unsigned short code;
    int value;
};

std::vector<std::byte> bytesOf(const std::vector<Record>& records)
{
    std::vector<std::byte> bytes(records.size() * sizeof(input_event));
    for (std::size_t i = 0; i < records.size(); ++i) {
        input_event event{};
        event.time.tv_sec = 1700000000 + static_cast<long>(i);
        event.type = records[i].type;
        event.code = records[i].code;
        event.value = records[i].value;
        std::memcpy(bytes.data() + i * sizeof event, &event, sizeof event);
    }
    return bytes;
}

// What a VEC pedal sends for a press: the scan code, the key, a report end.
std::vector<Record> pressOf(unsigned short button, int value)
{
    return {{EV_MSC, MSC_SCAN, 0x90001 + (button - BTN_0)}, {EV_KEY, button, value}, {EV_SYN, SYN_REPORT, 0}};
}

std::vector<Record> joined(std::initializer_list<std::vector<Record>> parts)
{
    std::vector<Record> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct DecodeCase {
    const char* what;
    std::vector<Record> records;
    // The sizes of the reads the bytes come in; none: all in one. Bytes after
    // the last read never come.
    std::vector<std::size_t> reads;
    std::vector<PedalEvent> expected;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.what; }

} // namespace

namespace hollisk::input {
void PrintTo(const PedalEvent& event, std::ostream* out)
{
    static const char* const names[] = {"left", "middle", "right"};
    *out << names[static_cast<int>(event.pedal)] << (event.pressed ? " down" : " up");
}
} // namespace hollisk::input

namespace {

constexpr std::size_t Rec = sizeof(input_event);

// Each pedal in turn, left to right, pressed and released.
const std::vector<PedalEvent> EachPedalDownAndUp = {{Pedal::Left, true},   {Pedal::Left, false},
                                                    {Pedal::Middle, true}, {Pedal::Middle, false},
                                                    {Pedal::Right, true},  {Pedal::Right, false}};

const DecodeCase DecodeCases[] = {
    {"EachPedalPressedAndReleased",
     joined({pressOf(BTN_0, 1), pressOf(BTN_0, 0), pressOf(BTN_1, 1), pressOf(BTN_1, 0), pressOf(BTN_2, 1),
             pressOf(BTN_2, 0)}),
     {},
     EachPedalDownAndUp},
    {"SeveralDownAtOnceInOneReport",
     {{EV_KEY, BTN_0, 1}, {EV_KEY, BTN_2, 1}, {EV_SYN, SYN_REPORT, 0}, {EV_KEY, BTN_2, 0}, {EV_KEY, BTN_0, 0}},
     {},
     {{Pedal::Left, true}, {Pedal::Right, true}, {Pedal::Right, false}, {Pedal::Left, false}}},
    {"ARecordCutAcrossReads", pressOf(BTN_1, 1), {Rec + 5, 1, Rec - 6}, {{Pedal::Middle, true}}},
    {"ByteByByte",
     {{EV_KEY, BTN_2, 1}, {EV_KEY, BTN_2, 0}},
     std::vector<std::size_t>(2 * Rec, 1),
     {{Pedal::Right, true}, {Pedal::Right, false}}},
    {"AShortReadAtTheEndWaitsForTheRest",
     {{EV_KEY, BTN_0, 1}, {EV_KEY, BTN_0, 0}},
     {Rec + Rec / 2, 0},
     {{Pedal::Left, true}}},
    {"RepeatsOtherKeysAndOtherTypesAreSkipped",
     {{EV_KEY, BTN_1, 2},
      {EV_KEY, BTN_3, 1},
      {EV_KEY, KEY_A, 1},
      {EV_REL, BTN_0, 1},
      {EV_ABS, BTN_1, 0},
      {EV_KEY, BTN_1, 7},
      {EV_KEY, BTN_1, -1},
      {EV_KEY, BTN_1, 1}},
     {},
     {{Pedal::Middle, true}}},
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> { };

} // namespace

TEST_P(DecodeTable, GivesThePressesAndReleasesOfTheThreePedals)
{
    const DecodeCase& c = GetParam();
    const std::vector<std::byte> bytes = bytesOf(c.records);
    InputEventDecoder decoder;
    std::vector<PedalEvent> got;
    std::size_t at = 0;
    std::vector<std::size_t> reads = c.reads;
    if (reads.empty())
        reads.push_back(bytes.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const std::size_t size = std::min(reads[i], bytes.size() - at);
        for (const PedalEvent& event : decoder.feed(std::span(bytes).subspan(at, size)))
            got.push_back(event);
        at += size;
    }
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Records, DecodeTable, ::testing::ValuesIn(DecodeCases),
                         [](const auto& param) { return std::string(param.param.what); });

namespace {

constexpr PedalEvent LeftDown{Pedal::Left, true}, LeftUp{Pedal::Left, false};
constexpr PedalEvent MiddleDown{Pedal::Middle, true}, MiddleUp{Pedal::Middle, false};
constexpr PedalEvent RightDown{Pedal::Right, true}, RightUp{Pedal::Right, false};

// `times` taps of the middle pedal.
std::vector<PedalEvent> middleTaps(int times)
{
    std::vector<PedalEvent> events;
    for (int i = 0; i < times; ++i)
        events.insert(events.end(), {MiddleDown, MiddleUp});
    return events;
}

std::vector<PedalEvent> inTurn(std::initializer_list<std::vector<PedalEvent>> parts)
{
    std::vector<PedalEvent> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct BurstCase {
    const char* what;
    std::vector<PedalEvent> burst;
    std::vector<PedalEvent> actedOn;
};

void PrintTo(const BurstCase& c, std::ostream* out) { *out << c.what; }

const BurstCase BurstCases[] = {
    {"Nothing", {}, {}},
    {"OnePress", {MiddleDown}, {MiddleDown}},
    {"ATapReadWholeIsStillATap", {RightDown, RightUp}, {RightDown, RightUp}},
    {"AThousandTapsAreOne", middleTaps(1000), {MiddleDown, MiddleUp}},
    {"TapsEndingDownEndDown", inTurn({middleTaps(1000), {MiddleDown}}), {MiddleUp, MiddleDown}},
    // A program that translates another pedal may send presses only.
    {"PressesOnlyAreOnePress", {LeftDown, LeftDown, LeftDown}, {LeftDown}},
    {"ReleasesOnlyAreOneRelease", {MiddleUp, MiddleUp}, {MiddleUp}},
    {"EachPedalOnItsOwnInTheOrderTheyCame",
     inTurn({middleTaps(3), {LeftDown, RightDown, RightUp, MiddleDown, LeftUp, LeftDown, RightDown}}),
     {MiddleUp, RightUp, MiddleDown, LeftUp, LeftDown, RightDown}},
    {"HeldPedalsAroundAFlood",
     inTurn({{LeftDown}, middleTaps(500), {LeftUp}}),
     {LeftDown, MiddleDown, MiddleUp, LeftUp}},
};

class BurstTable : public ::testing::TestWithParam<BurstCase> { };

} // namespace

TEST_P(BurstTable, ActsOnAtMostEachPedalsLastChangeAndItsLastState)
{
    const BurstCase& c = GetParam();
    EXPECT_EQ(hollisk::input::lastOfEachPedal(c.burst), c.actedOn);
}

INSTANTIATE_TEST_SUITE_P(Bursts, BurstTable, ::testing::ValuesIn(BurstCases),
                         [](const auto& param) { return std::string(param.param.what); });

TEST(KnownPedals, AreFoundByTheirIdsAsSysfsWritesThem)
{
    struct Case {
        const char* vendor;
        const char* product;
        const char* name; // nullptr: not a known pedal
    };
    const Case cases[] = {
        {"05f3", "00ff", "VEC USB Footpedal"},
        {"05F3", "00FF", "VEC USB Footpedal"},
        {"0911", "1844", "Philips ACC2310/ACC2320 Foot Control"},
        {"0911", "091a", "Philips ACC2330 Foot Control"},
        {"0911", "091A", "Philips ACC2330 Foot Control"},
        {"0911", "1845", nullptr},
        {"05f3", "00fe", nullptr},
        {"05f4", "00ff", nullptr},
        {"", "00ff", nullptr},
        {"05f3", "", nullptr},
        {"05f3x", "00ff", nullptr},
        {"105f3", "00ff", nullptr},
        {"-5f3", "00ff", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + ":" + c.product);
        const auto found = hollisk::input::findKnownPedal(c.vendor, c.product);
        ASSERT_EQ(found.has_value(), c.name != nullptr);
        if (found) {
            EXPECT_EQ(found->name, c.name);
        }
    }
}

// A known pedal is read through one node: the VEC pedal's event node, the
// Philips pedals' hidraw node; never the other nodes of the same device.
TEST(KnownPedals, AreReadThroughTheNodeOfTheirProtocolOnly)
{
    struct Case {
        const char* subsystem;
        const char* name;
        const char* vendor;
        const char* product;
        const char* found; // nullptr: no known pedal is read here
    };
    const Case cases[] = {
        {"input", "event5", "05f3", "00ff", "VEC USB Footpedal"},
        {"hidraw", "hidraw2", "05f3", "00ff", nullptr},
        {"input", "input12", "05f3", "00ff", nullptr},
        {"input", "mouse0", "05f3", "00ff", nullptr},
        {"hidraw", "hidraw0", "0911", "1844", "Philips ACC2310/ACC2320 Foot Control"},
        {"hidraw", "hidraw11", "0911", "091a", "Philips ACC2330 Foot Control"},
        {"input", "event3", "0911", "1844", nullptr},
        {"usb", "hidraw0", "0911", "1844", nullptr},
        {"hidraw", "hidraw0", "0911", "0000", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subsystem) + "/" + c.name + " " + c.vendor + ":" + c.product);
        const auto found = hollisk::input::findKnownPedalNode(c.subsystem, c.name, c.vendor, c.product);
        ASSERT_EQ(found.has_value(), c.found != nullptr);
        if (found) {
            EXPECT_EQ(found->name, c.found);
        }
    }
}

namespace {

class PedalReaderTest : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return folder.filePath(QLatin1String(name)).toStdString(); }

    // Connects to `reader`, recording what it delivers.
    void Watch(PedalReader& reader)
    {
        QObject::connect(&reader, &PedalReader::pedalChanged, [this](Pedal pedal, bool pressed) {
            events.push_back({pedal, pressed});
        });
        QObject::connect(&reader, &PedalReader::lost, [this] { ++losses; });
    }

    static void Write(int descriptor, const std::vector<Record>& records)
    {
        const std::vector<std::byte> bytes = bytesOf(records);
        ASSERT_EQ(::write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    QTemporaryDir folder;
    std::vector<PedalEvent> events;
    int losses = 0;
};

} // namespace

TEST_F(PedalReaderTest, APipeIsReadAsItComesAndOutlivesItsWriter)
{
    const std::string path = Path("pedal");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    int error = 0;
    const auto reader = PedalReader::open(QString::fromStdString(path), PedalProtocol::InputEvents, error);
    ASSERT_NE(reader, nullptr) << std::strerror(error);
    Watch(*reader);
    for (int writer = 0; writer < 2; ++writer) {
        SCOPED_TRACE(writer);
        events.clear();
        const int out = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(out, 0);
        // Half a record, then the rest with a release.
        const std::vector<std::byte> bytes = bytesOf(joined({pressOf(BTN_1, 1), pressOf(BTN_1, 0)}));
        ASSERT_EQ(::write(out, bytes.data(), Rec / 2), static_cast<ssize_t>(Rec / 2));
        EXPECT_FALSE(hollisk::testing::PumpUntil([&] { return !events.empty(); }, 50)) << "half a record decoded";
        ASSERT_EQ(::write(out, bytes.data() + Rec / 2, bytes.size() - Rec / 2),
                  static_cast<ssize_t>(bytes.size() - Rec / 2));
        ::close(out);
        ASSERT_TRUE(hollisk::testing::PumpUntil([&] { return events.size() == 2; }));
        EXPECT_EQ(events, (std::vector<PedalEvent>{{Pedal::Middle, true}, {Pedal::Middle, false}}));
    }
    EXPECT_EQ(losses, 0);
    EXPECT_FALSE(reader->isLost());
}

TEST_F(PedalReaderTest, AtTheEndOfAFileThePedalsDownAreReleasedAndTheReaderIsLost)
{
    const std::string path = Path("recorded");
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    Write(out, joined({pressOf(BTN_0, 1), pressOf(BTN_1, 1), pressOf(BTN_0, 0)}));
    ::close(out);
    int error = 0;
    const auto reader = PedalReader::open(QString::fromStdString(path), PedalProtocol::InputEvents, error);
    ASSERT_NE(reader, nullptr) << std::strerror(error);
    Watch(*reader);
    ASSERT_TRUE(hollisk::testing::PumpUntil([&] { return losses == 1; }));
    // The middle pedal was still down: released before the reader is lost.
    EXPECT_EQ(events,
              (std::vector<PedalEvent>{
                  {Pedal::Left, true}, {Pedal::Middle, true}, {Pedal::Left, false}, {Pedal::Middle, false}}));
    EXPECT_TRUE(reader->isLost());
}

// A pipe fed without pause, as a runaway program would: each wake-up reads
// one buffer and goes back to the event loop, and acts on at most two events
// a pedal, so that nothing piles up behind it; each pedal ends as the flood
// left it.
TEST_F(PedalReaderTest, AFloodedPipeIsReadABufferAWakeUpAndEachPedalEndsAsItsLastRecordSays)
{
    const std::string path = Path("flooded");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    int error = 0;
    const auto reader = PedalReader::open(QString::fromStdString(path), PedalProtocol::InputEvents, error);
    ASSERT_NE(reader, nullptr) << std::strerror(error);
    Watch(*reader);
    const int out = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(out, 0);
    // Room for the whole flood, so that it is there before the first read.
    ASSERT_GE(::fcntl(out, F_SETPIPE_SZ, 1 << 20), 1 << 20) << std::strerror(errno);
    // The left pedal held through 4,000 taps of the middle one, which ends
    // down, and a tap of the right.
    std::vector<Record> flood = pressOf(BTN_0, 1);
    const std::vector<Record> tap = joined({pressOf(BTN_1, 1), pressOf(BTN_1, 0)});
    for (int n = 0; n < 4000; ++n)
        flood.insert(flood.end(), tap.begin(), tap.end());
    for (const std::vector<Record>& last : {pressOf(BTN_1, 1), pressOf(BTN_2, 1), pressOf(BTN_2, 0)})
        flood.insert(flood.end(), last.begin(), last.end());
    Write(out, flood);
    const auto waiting = [out] {
        int bytes = 0;
        EXPECT_EQ(::ioctl(out, FIONREAD, &bytes), 0);
        return static_cast<std::size_t>(bytes);
    };
    ASSERT_EQ(waiting(), flood.size() * Rec);

    std::size_t wakeUps = 0;
    for (int pass = 0; pass < 100000 && waiting() > 0; ++pass) {
        const std::size_t before = waiting();
        const std::size_t delivered = events.size();
        QCoreApplication::processEvents();
        ASSERT_LE(before - waiting(), PedalReader::ReadBytes) << "more than one read in a pass";
        ASSERT_LE(events.size() - delivered, 6u) << "more than two events a pedal in a pass";
        if (before != waiting())
            ++wakeUps;
    }
    ASSERT_EQ(waiting(), 0u);
    ::close(out);
    EXPECT_LE(events.size(), 2 * wakeUps + 3) << "of " << flood.size() << " records";
    const auto lastOf = [&](Pedal pedal) {
        const auto last = std::find_if(events.rbegin(), events.rend(),
                                       [pedal](const PedalEvent& event) { return event.pedal == pedal; });
        return last == events.rend() ? std::optional<bool>() : std::optional<bool>(last->pressed);
    };
    EXPECT_EQ(lastOf(Pedal::Left), std::optional<bool>(true));
    EXPECT_EQ(std::count(events.begin(), events.end(), LeftDown), 1) << "the held pedal is pressed once";
    EXPECT_EQ(lastOf(Pedal::Middle), std::optional<bool>(true));
    EXPECT_EQ(lastOf(Pedal::Right), std::optional<bool>(false));
    EXPECT_EQ(std::count(events.begin(), events.end(), RightDown), 1) << "the tap read whole is a tap";
    EXPECT_FALSE(reader->isLost());
}

// A device that is no event device gives no records, and some give bytes
// for ever: refused at once, so the window never spins on it.
TEST(PedalReader, ACharacterDeviceThatIsNoEventDeviceIsRefused)
{
    for (const char* device : {"/dev/zero", "/dev/null", "/dev/urandom"}) {
        SCOPED_TRACE(device);
        int error = 0;
        EXPECT_EQ(PedalReader::open(QLatin1String(device), PedalProtocol::InputEvents, error), nullptr);
        EXPECT_EQ(error, ENOTTY);
    }
}

TEST(PedalReader, APathThatCannotBeOpenedGivesItsError)
{
    int error = 0;
    EXPECT_EQ(PedalReader::open(QStringLiteral("/nonexistent/pedal"), PedalProtocol::InputEvents, error), nullptr);
    EXPECT_EQ(error, ENOENT);
}

namespace {

std::vector<std::byte> bytesOf(const std::vector<std::uint8_t>& values)
{
    std::vector<std::byte> bytes;
    for (const std::uint8_t value : values)
        bytes.push_back(std::byte{value});
    return bytes;
}

// A pedal's report descriptor as the vendor pages have it: one input byte,
// eight one-bit buttons; with a Report ID item before the input where
// `reportId` is not 0.
std::vector<std::uint8_t> pedalDescriptor(std::uint8_t reportId)
{
    // Usage Page (vendor 0xff00), Usage (1), Collection (Application).
    std::vector<std::uint8_t> items = {0x06, 0x00, 0xff, 0x09, 0x01, 0xa1, 0x01};
    if (reportId != 0)
        items.insert(items.end(), {0x85, reportId});
    // Logical Minimum (0) and Maximum (1), Report Size (1), Report Count (8),
    // Usage (2), Input (Data, Variable, Absolute), End Collection.
    items.insert(items.end(), {0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x09, 0x02, 0x81, 0x02, 0xc0});
    return items;
}

struct DescriptorCase {
    const char* what;
    std::vector<std::uint8_t> descriptor;
    bool numbered;
    std::vector<unsigned> inputReportIds;
};

void PrintTo(const DescriptorCase& c, std::ostream* out) { *out << c.what; }

const DescriptorCase DescriptorCases[] = {
    {"NoReportIdItem", pedalDescriptor(0), false, {}},
    {"AReportIdItem", pedalDescriptor(1), true, {1}},
    {"AnotherReportId", pedalDescriptor(0x42), true, {0x42}},
    {"Empty", {}, false, {}},
    // Report ID 1 for input, 3 for a feature, 4 for output.
    {"OnlyReportsWithInputAreInputReports",
     {0x85, 0x01, 0x81, 0x02, 0x85, 0x03, 0xb1, 0x02, 0x85, 0x04, 0x91, 0x02},
     true,
     {1}},
    // Report ID 1, Push, Report ID 5, a feature, Pop: the input is in 1.
    {"PopRestoresTheReportIdPushSaved", {0x85, 0x01, 0xa4, 0x85, 0x05, 0xb1, 0x02, 0xb4, 0x81, 0x02}, true, {1}},
    // A long item whose two data bytes would read as Report ID 9.
    {"ALongItemIsSkippedWhole", {0xfe, 0x02, 0x10, 0x85, 0x09, 0x81, 0x02}, false, {}},
    // Logical Maximum with four data bytes, the last of which is 0x85.
    {"FourBytesOfDataAreSkippedWhole", {0x27, 0x00, 0x00, 0x00, 0x85, 0x81, 0x02}, false, {}},
    {"AnItemCutShortIsNotRead", {0x81, 0x02, 0x85}, false, {}},
    // Report ID 256 (two data bytes) names no report a byte can carry.
    {"AReportIdOutOfRangeNamesNoReport", {0x86, 0x00, 0x01, 0x81, 0x02}, true, {}},
};

class DescriptorTable : public ::testing::TestWithParam<DescriptorCase> { };

} // namespace

TEST_P(DescriptorTable, SaysWhetherReportsBeginWithAnIdAndWhichCarryInput)
{
    const DescriptorCase& c = GetParam();
    const HidReportLayout layout = hollisk::input::hidReportLayoutOf(bytesOf(c.descriptor));
    EXPECT_EQ(layout.numbered, c.numbered);
    std::vector<unsigned> ids;
    for (unsigned id = 0; id < layout.inputReportIds.size(); ++id) {
        if (layout.inputReportIds.test(id))
            ids.push_back(id);
    }
    EXPECT_EQ(ids, c.inputReportIds);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, DescriptorTable, ::testing::ValuesIn(DescriptorCases),
                         [](const auto& param) { return std::string(param.param.what); });

namespace {

struct ReportCase {
    const char* what;
    // Whether the device's descriptor has Report ID 1 (pedalDescriptor(1)).
    bool numbered;
    std::vector<std::vector<std::uint8_t>> reports;
    std::vector<PedalEvent> expected;
};

void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.what; }

const ReportCase ReportCases[] = {
    // Bit 0 rewind, bit 1 play, bit 2 forward.
    {"EachPedalPressedAndReleased", false, {{0x01}, {0x00}, {0x02}, {0x00}, {0x04}, {0x00}}, EachPedalDownAndUp},
    {"AfterTheReportId", true, {{0x01, 0x02}, {0x01, 0x00}}, {{Pedal::Middle, true}, {Pedal::Middle, false}}},
    // Without report IDs a first byte of 1 is the rewind pedal, not an ID.
    {"WithoutReportIdsTheFirstByteIsThePedals", false, {{0x01, 0x02}}, {{Pedal::Left, true}}},
    {"SeveralDownAtOnce",
     false,
     {{0x05}, {0x07}, {0x02}, {0x00}},
     {{Pedal::Left, true},
      {Pedal::Right, true},
      {Pedal::Middle, true},
      {Pedal::Left, false},
      {Pedal::Right, false},
      {Pedal::Middle, false}}},
    {"AFootMovedInOneReportReleasesFirst",
     true,
     {{0x01, 0x01}, {0x01, 0x04}},
     {{Pedal::Left, true}, {Pedal::Left, false}, {Pedal::Right, true}}},
    {"TheSameStateAgainChangesNothing",
     true,
     {{0x01, 0x02}, {0x01, 0x02}, {0x01, 0x02, 0x00}},
     {{Pedal::Middle, true}}},
    // An ID alone, or nothing at all, says nothing of the pedals: the middle
    // one stays down until a whole report says it is up.
    {"ShortReadsAreSkipped",
     true,
     {{0x01, 0x02}, {0x01}, {}, {0x01, 0x00}},
     {{Pedal::Middle, true}, {Pedal::Middle, false}}},
    {"AnEmptyReadIsSkipped", false, {{}, {0x04}, {}}, {{Pedal::Right, true}}},
    {"UnknownReportIdsAreSkipped",
     true,
     {{0x02, 0x07}, {0x01, 0x01}, {0x00, 0x00}, {0xff, 0x00}, {0x01, 0x00}},
     {{Pedal::Left, true}, {Pedal::Left, false}}},
    // Bit 3 is the ACC2330's fourth pedal; the higher bits are nothing.
    {"TheFourthPedalAndOtherBitsAreIgnored",
     false,
     {{0x08}, {0xf8}, {0xfa}, {0x08}},
     {{Pedal::Middle, true}, {Pedal::Middle, false}}},
};

class ReportTable : public ::testing::TestWithParam<ReportCase> { };

HidReportLayout layoutOf(bool numbered)
{
    return hollisk::input::hidReportLayoutOf(bytesOf(pedalDescriptor(numbered ? 1 : 0)));
}

} // namespace

TEST_P(ReportTable, GivesThePressesAndReleasesOfTheThreePedals)
{
    const ReportCase& c = GetParam();
    HidReportDecoder decoder(layoutOf(c.numbered));
    std::vector<PedalEvent> got;
    for (const std::vector<std::uint8_t>& report : c.reports) {
        for (const PedalEvent& event : decoder.feed(bytesOf(report)))
            got.push_back(event);
    }
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Reports, ReportTable, ::testing::ValuesIn(ReportCases),
                         [](const auto& param) { return std::string(param.param.what); });

// A socket that keeps each message whole gives one report a read, as a
// hidraw node does.
TEST_F(PedalReaderTest, ReportsAreReadOneAReadAndTheEndReleasesThePedalsDown)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0) << std::strerror(errno);
    ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    const auto reader =
        PedalReader::reading(QStringLiteral("hidraw"), ends[0], std::make_unique<HidReportDecoder>(layoutOf(true)));
    Watch(*reader);
    // Middle down; an ID alone; an unknown report; right down too; middle up.
    const std::vector<std::vector<std::uint8_t>> reports = {
        {0x01, 0x02}, {0x01}, {0x09, 0x07}, {0x01, 0x06}, {0x01, 0x04}};
    for (const std::vector<std::uint8_t>& report : reports)
        ASSERT_EQ(::send(ends[1], report.data(), report.size(), 0), static_cast<ssize_t>(report.size()));
    ASSERT_TRUE(hollisk::testing::PumpUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(events, (std::vector<PedalEvent>{{Pedal::Middle, true}, {Pedal::Right, true}, {Pedal::Middle, false}}));
    EXPECT_EQ(losses, 0);
    ::close(ends[1]);
    ASSERT_TRUE(hollisk::testing::PumpUntil([&] { return losses == 1; }));
    EXPECT_EQ(events.back(), (PedalEvent{Pedal::Right, false}));
    EXPECT_EQ(events.size(), 4u);
    EXPECT_TRUE(reader->isLost());
}

TEST_F(PedalReaderTest, ANodeWithoutAReportDescriptorIsNotReadAsHidReports)
{
    const std::string path = Path("not-hidraw");
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    ASSERT_EQ(::write(out, "\x01\x02", 2), 2);
    ::close(out);
    int error = 0;
    EXPECT_EQ(PedalReader::open(QString::fromStdString(path), PedalProtocol::HidReports, error), nullptr);
    EXPECT_EQ(error, ENOTTY);
}
