#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using hollisk::app::CommandLineRequest;
using hollisk::app::ParseCommandLine;
using hollisk::app::RemoteAction;

namespace {

CommandLineRequest parse(QStringList arguments)
{
    arguments.prepend(QStringLiteral("/usr/bin/hollisk"));
    return ParseCommandLine(arguments);
}

} // namespace

TEST(CommandLine, SpeedStartsTheProgramAtTheNearestStep)
{
    struct Case {
        QStringList arguments;
        int percent;
        const char* file;
    };
    const Case cases[] = {
        {{QStringLiteral("--speed"), QStringLiteral("0.75")}, 75, ""},
        {{QStringLiteral("--speed=0.77")}, 75, ""},
        {{QStringLiteral("--speed"), QStringLiteral("0.78"), QStringLiteral("talk.wav")}, 80, "talk.wav"},
        {{QStringLiteral("talk.wav"), QStringLiteral("--speed"), QStringLiteral("1.5")}, 150, "talk.wav"},
        {{QStringLiteral("--speed"), QStringLiteral("0.5")}, 50, ""},
        {{QStringLiteral("--speed"), QStringLiteral("1")}, 100, ""},
        {{QStringLiteral("--speed"), QStringLiteral("0,9")}, 90, ""},
        {{QStringLiteral("-speed"), QStringLiteral(" 1.25 ")}, 125, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const CommandLineRequest request = parse(c.arguments);
        ASSERT_EQ(request.kind, CommandLineRequest::Kind::Run) << request.text.toStdString();
        EXPECT_EQ(request.speedPercent, std::optional<int>(c.percent));
        EXPECT_EQ(request.file, QString::fromUtf8(c.file));
    }
    EXPECT_EQ(parse({QStringLiteral("talk.wav")}).speedPercent, std::nullopt) << "no --speed, no change";
}

TEST(CommandLine, ASpeedOutOfRangeOrNotANumberIsAUsageError)
{
    const QStringList wrong[] = {
        {QStringLiteral("--speed"), QStringLiteral("0.45")},
        {QStringLiteral("--speed"), QStringLiteral("1.51")},
        {QStringLiteral("--speed"), QStringLiteral("0")},
        {QStringLiteral("--speed"), QStringLiteral("-1")},
        {QStringLiteral("--speed"), QStringLiteral("fast")},
        {QStringLiteral("--speed"), QStringLiteral("0.75x")},
        {QStringLiteral("--speed"), QStringLiteral("nan")},
        {QStringLiteral("--speed"), QStringLiteral("inf")},
        {QStringLiteral("--speed=")},
        {QStringLiteral("--speed")},
        {QStringLiteral("--speed"), QStringLiteral("0.75"), QStringLiteral("--speed"), QStringLiteral("0.8")},
        {QStringLiteral("--slower"), QStringLiteral("--speed"), QStringLiteral("0.8")},
    };
    for (const QStringList& arguments : wrong) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const CommandLineRequest request = parse(arguments);
        EXPECT_EQ(request.kind, CommandLineRequest::Kind::Fail);
        EXPECT_TRUE(request.text.startsWith(QStringLiteral("hollisk: "))) << request.text.toStdString();
    }
    EXPECT_TRUE(parse({QStringLiteral("--speed"), QStringLiteral("2")}).text.contains(QStringLiteral("0.5 to 1.5")));
}

TEST(CommandLine, SlowerAndFasterAreActionsForTheRunningProgram)
{
    EXPECT_EQ(parse({QStringLiteral("--slower")}).remote, RemoteAction::Slower);
    EXPECT_EQ(parse({QStringLiteral("--faster")}).remote, RemoteAction::Faster);
    EXPECT_EQ(parse({QStringLiteral("--faster")}).kind, CommandLineRequest::Kind::Remote);
    EXPECT_EQ(parse({QStringLiteral("--slower"), QStringLiteral("--faster")}).kind, CommandLineRequest::Kind::Fail);
    EXPECT_EQ(parse({QStringLiteral("--slower"), QStringLiteral("--play")}).kind, CommandLineRequest::Kind::Fail);
    EXPECT_EQ(parse({QStringLiteral("--faster"), QStringLiteral("talk.wav")}).kind, CommandLineRequest::Kind::Fail);

    const QString help = parse({QStringLiteral("--help")}).text;
    for (const char* option : {"--speed <X>", "--slower", "--faster", "nearest"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option << " is missing from:\n" << help.toStdString();
}

// The file reaches the program as the argument's bytes, also where they are
// not text and the arguments as text have only replacement characters.
TEST(CommandLine, TheFileIsTheArgumentsOwnBytes)
{
    struct Case {
        std::vector<const char*> argv;
        QByteArray file;
    };
    const Case cases[] = {
        {{"hollisk", "\xff\xfe.wav"}, "\xff\xfe.wav"},
        {{"hollisk", "--speed", "0.75", "caf\xe9.wav"}, "caf\xe9.wav"},
        {{"hollisk", "\xff.wav", "--speed", "1"}, "\xff.wav"},
        {{"hollisk", "--", "--speed"}, "--speed"},
        {{"hollisk",
          "Gespr\xc3\xa4"
          "ch.wav"},
         "Gespr\xc3\xa4"
         "ch.wav"},
        {{"hollisk", "--speed", "1"}, ""},
    };
    for (const Case& c : cases) {
        QStringList arguments;
        for (const char* argument : c.argv)
            arguments << QString::fromLocal8Bit(argument);
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const CommandLineRequest request = ParseCommandLine(arguments);
        ASSERT_EQ(request.kind, CommandLineRequest::Kind::Run) << request.text.toStdString();
        EXPECT_EQ(hollisk::app::FileArgument(request, static_cast<int>(c.argv.size()), c.argv.data()).Bytes(), c.file);
    }
}
