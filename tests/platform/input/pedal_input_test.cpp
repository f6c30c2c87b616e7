// Foot pedals' input events: decoded from tables of records cut into reads,
// the known pedals' ids, and a reader on a pipe and on a file.
#include "platform/input/input_event_decoder.h"
#include "platform/input/known_pedals.h"
#include "platform/input/pedal_reader.h"
#include "tests/support/pump.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using hollisk::input::InputEventDecoder;
using hollisk::input::Pedal;
using hollisk::input::PedalEvent;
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

const DecodeCase DecodeCases[] = {
    {"EachPedalPressedAndReleased",
     joined({pressOf(BTN_0, 1), pressOf(BTN_0, 0), pressOf(BTN_1, 1), pressOf(BTN_1, 0), pressOf(BTN_2, 1),
             pressOf(BTN_2, 0)}),
     {},
     {{Pedal::Left, true},
      {Pedal::Left, false},
      {Pedal::Middle, true},
      {Pedal::Middle, false},
      {Pedal::Right, true},
      {Pedal::Right, false}}},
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
    const auto reader = PedalReader::open(QString::fromStdString(path), error);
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
    const auto reader = PedalReader::open(QString::fromStdString(path), error);
    ASSERT_NE(reader, nullptr) << std::strerror(error);
    Watch(*reader);
    ASSERT_TRUE(hollisk::testing::PumpUntil([&] { return losses == 1; }));
    // The middle pedal was still down: released before the reader is lost.
    EXPECT_EQ(events,
              (std::vector<PedalEvent>{
                  {Pedal::Left, true}, {Pedal::Middle, true}, {Pedal::Left, false}, {Pedal::Middle, false}}));
    EXPECT_TRUE(reader->isLost());
}

TEST(PedalReader, APathThatCannotBeOpenedGivesItsError)
{
    int error = 0;
    EXPECT_EQ(PedalReader::open(QStringLiteral("/nonexistent/pedal"), error), nullptr);
    EXPECT_EQ(error, ENOENT);
}
