/*
 * Feeds argument lists to the command line parser and checks the request that comes back, without
 * starting the program. Each request has a kind, which decides the fields worth reading: Run
 * carries a file and start settings, Remote an action for a program already running, Draft a
 * model, language and format, and Fail a message in the same text field that holds the help. Most
 * tests go through one helper that puts a program path in front; the test of file bytes builds its
 * own argument vector, because it compares the parsed request with the raw arguments. The tests
 * share no state and can run in any order.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using hollisk::app::CommandLineRequest;
using hollisk::app::ParseCommandLine;
using hollisk::app::RemoteAction;

namespace {

// Takes the list by value, so that prepending changes only this copy and the callers can still
// print their arguments without the program path.
CommandLineRequest parse(QStringList arguments)
{
    // The parser gets the list as main would, with the program's own name first. Without this
    // entry the first real argument would stand in the name's place.
    arguments.prepend(QStringLiteral("/usr/bin/hollisk"));
    return ParseCommandLine(arguments);
}

} // namespace

// The speed is a factor on the command line and a whole percentage in the request, rounded to
// steps of 5: 0.77 is 77, two from 75 and three from 80, so it gives 75, while 0.78 gives 80. Both
// ends of the range, 0.5 and 1.5, are accepted.
TEST(CommandLine, SpeedStartsTheProgramAtTheNearestStep)
{
    struct Case {
        QStringList arguments;
        int percent;
        const char* file;
    };
    // Besides the rounding, these rows fix the spellings that must keep working: the value as a
    // separate argument or after "=", a single dash before the long name, a comma as the decimal
    // sign, blanks around the number, and the file before or after the option.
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
        // An assertion, not an expectation: the fields below mean nothing in a request of another
        // kind. It ends the whole test, so later rows are not tried, and prints the parser's
        // message as the reason.
        ASSERT_EQ(request.kind, CommandLineRequest::Kind::Run) << request.text.toStdString();
        EXPECT_EQ(request.speedPercent, std::optional<int>(c.percent));
        EXPECT_EQ(request.file, QString::fromUtf8(c.file));
    }
    // An absent option stays distinct from 100 percent: "--speed 1" gives 100, no option gives an
    // empty optional.
    EXPECT_EQ(parse({QStringLiteral("talk.wav")}).speedPercent, std::nullopt) << "no --speed, no change";
}

// The range is checked on the number as typed, before rounding: 1.51 would round to 150, which is
// allowed, yet it must fail.
TEST(CommandLine, ASpeedOutOfRangeOrNotANumberIsAUsageError)
{
    // "nan" needs its own row because it compares false with both bounds, so a test for too low or
    // too high alone would let it through. "0.75x" shows that the whole value must be a number,
    // not just its beginning. The last two rows have valid speeds and fail for other reasons: the
    // option given twice, and a start setting combined with a remote action.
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
    // The message must tell the user the accepted range, not only that the value is wrong.
    EXPECT_TRUE(parse({QStringLiteral("--speed"), QStringLiteral("2")}).text.contains(QStringLiteral("0.5 to 1.5")));
}

// A remote request holds exactly one action. A second action or a file beside it is an error, so
// neither is silently dropped.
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

// Ties two parts of the help together: the placeholder at the end of the usage line and the entry
// under "Arguments:" must both be FILE.
TEST(CommandLine, TheHelpListsTheFileByTheNameItsUsageLineGives)
{
    const QStringList lines = parse({QStringLiteral("--help")}).text.split(QLatin1Char('\n'));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.front().endsWith(QStringLiteral(" [options] [FILE]"))) << lines.front().toStdString();
    // The search wants a line equal to the heading and gives -1 when there is none. The two
    // assertions below keep the index within the list before the next line is read.
    const qsizetype arguments = lines.indexOf(QStringLiteral("Arguments:"));
    ASSERT_GE(arguments, 0);
    ASSERT_LT(arguments + 1, lines.size());
    // The blank after FILE belongs to the check; without it a longer name that begins with the
    // same letters would pass.
    EXPECT_TRUE(lines[arguments + 1].trimmed().startsWith(QStringLiteral("FILE ")))
        << lines[arguments + 1].toStdString();
}

// Times are turned into milliseconds: 37:12 is 37 × 60 + 12 = 2232 s, so 2232000, and 1:02:03.5 is
// 3600 + 120 + 3.5 = 3723.5 s, so 3723500.
TEST(CommandLine, GoToAndTimestampAreActionsForTheRunningProgram)
{
    struct Case {
        QStringList arguments;
        RemoteAction action;
        std::int64_t goToMs;
    };
    // A time in square brackets is accepted too. The first and last rows both expect 0 ms, so only
    // the action tells a jump to the beginning from a request that has no time.
    const Case cases[] = {
        {{QStringLiteral("--timestamp")}, RemoteAction::Timestamp, 0},
        {{QStringLiteral("--goto"), QStringLiteral("37:12")}, RemoteAction::GoTo, 2232000},
        {{QStringLiteral("--goto=1:02:03.5")}, RemoteAction::GoTo, 3723500},
        {{QStringLiteral("--goto"), QStringLiteral("[00:00:07]")}, RemoteAction::GoTo, 7000},
        {{QStringLiteral("-goto"), QStringLiteral("0")}, RemoteAction::GoTo, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const CommandLineRequest request = parse(c.arguments);
        ASSERT_EQ(request.kind, CommandLineRequest::Kind::Remote) << request.text.toStdString();
        EXPECT_EQ(request.remote, c.action);
        EXPECT_EQ(request.goToMs, c.goToMs);
    }

    // "1:60" is refused, not carried over to two minutes. The rows from the repeated option on
    // hold valid times and fail only for what stands beside them: a second --goto, another action,
    // a file or a start setting.
    const QStringList wrong[] = {
        {QStringLiteral("--goto"), QStringLiteral("soon")},
        {QStringLiteral("--goto"), QStringLiteral("1:60")},
        {QStringLiteral("--goto")},
        {QStringLiteral("--goto"), QStringLiteral("1"), QStringLiteral("--goto"), QStringLiteral("2")},
        {QStringLiteral("--goto"), QStringLiteral("1"), QStringLiteral("--play")},
        {QStringLiteral("--goto"), QStringLiteral("1"), QStringLiteral("--timestamp")},
        {QStringLiteral("--timestamp"), QStringLiteral("--toggle")},
        {QStringLiteral("--timestamp"), QStringLiteral("talk.wav")},
        {QStringLiteral("--goto"), QStringLiteral("1"), QStringLiteral("talk.wav")},
        {QStringLiteral("--goto"), QStringLiteral("1"), QStringLiteral("--speed"), QStringLiteral("0.8")},
    };
    for (const QStringList& arguments : wrong) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const CommandLineRequest request = parse(arguments);
        EXPECT_EQ(request.kind, CommandLineRequest::Kind::Fail);
        EXPECT_TRUE(request.text.startsWith(QStringLiteral("hollisk: "))) << request.text.toStdString();
    }
    // The refused value is quoted back, so the user sees which argument was not understood.
    EXPECT_TRUE(parse({QStringLiteral("--goto"), QStringLiteral("soon")}).text.contains(QStringLiteral("\"soon\"")));

    const QString help = parse({QStringLiteral("--help")}).text;
    for (const char* option : {"--goto <TIME>", "--timestamp"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option << " is missing from:\n" << help.toStdString();
}

TEST(CommandLine, NextPreviousAndPedalPaths)
{
    EXPECT_EQ(parse({QStringLiteral("--next")}).remote, RemoteAction::Next);
    EXPECT_EQ(parse({QStringLiteral("--previous")}).remote, RemoteAction::Previous);
    EXPECT_EQ(parse({QStringLiteral("--next"), QStringLiteral("--previous")}).kind, CommandLineRequest::Kind::Fail);

    // --pedal may be repeated, unlike --speed, --goto, --gain and --channel: each path is added in
    // the order given. The file between the two is still found, and a blank inside a path does not
    // split it.
    const CommandLineRequest run = parse({QStringLiteral("--pedal"), QStringLiteral("/dev/input/event7"),
                                          QStringLiteral("talk.wav"), QStringLiteral("--pedal=/tmp/pedal fifo")});
    EXPECT_EQ(run.kind, CommandLineRequest::Kind::Run);
    EXPECT_EQ(run.file, QStringLiteral("talk.wav"));
    EXPECT_EQ(run.pedalPaths, (QStringList{QStringLiteral("/dev/input/event7"), QStringLiteral("/tmp/pedal fifo")}));
    EXPECT_TRUE(parse({}).pedalPaths.isEmpty());

    // The first row lacks its path. The second fails because pedals belong to a program being
    // started and --next to one already running.
    const QStringList wrong[] = {
        {QStringLiteral("--pedal")},
        {QStringLiteral("--next"), QStringLiteral("--pedal"), QStringLiteral("/tmp/p")},
    };
    for (const QStringList& arguments : wrong) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(parse(arguments).kind, CommandLineRequest::Kind::Fail);
    }
    const QString help = parse({QStringLiteral("--help")}).text;
    for (const char* option : {"--pedal <PATH>", "--next", "--previous", "BTN_0"})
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
    // The rows put the file at different positions, since its bytes must come from the right entry
    // of argv. After "--" even "--speed" is a file name, and with no file the bytes are empty. The
    // last name is written as two literals because a hex escape takes in every hex digit that
    // follows, and the "c" of "ch" is one.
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
        // The text arguments are decoded from the same argv that is passed on below, so both have
        // the same entries in the same order. The program name is already among them, which is why
        // the helper is not used here.
        QStringList arguments;
        for (const char* argument : c.argv)
            arguments << QString::fromLocal8Bit(argument);
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const CommandLineRequest request = ParseCommandLine(arguments);
        ASSERT_EQ(request.kind, CommandLineRequest::Kind::Run) << request.text.toStdString();
        // The vector has no null pointer at its end, as main's argv would, so the count passed
        // here is the only bound.
        EXPECT_EQ(hollisk::app::FileArgument(request, static_cast<int>(c.argv.size()), c.argv.data()).Bytes(), c.file);
    }
}

TEST(CommandLine, DraftTakesAModelALanguageAndAFormat)
{
    const CommandLineRequest draft =
        parse({QStringLiteral("--draft"), QStringLiteral("--model"), QStringLiteral("tiny.en"),
               QStringLiteral("--language=en"), QStringLiteral("--format"), QStringLiteral("srt"),
               QStringLiteral("talk.wav")});
    EXPECT_EQ(draft.kind, CommandLineRequest::Kind::Draft);
    EXPECT_EQ(draft.file, QStringLiteral("talk.wav"));
    EXPECT_EQ(draft.draftModel, QStringLiteral("tiny.en"));
    EXPECT_EQ(draft.draftLanguage, QStringLiteral("en"));
    EXPECT_EQ(draft.draftFormat, QStringLiteral("srt"));
    // Without options the format is already filled in as "txt", whereas the model stays empty,
    // which marks that none was named.
    const CommandLineRequest plain = parse({QStringLiteral("--draft"), QStringLiteral("talk.wav")});
    EXPECT_EQ(plain.kind, CommandLineRequest::Kind::Draft);
    EXPECT_EQ(plain.draftFormat, QStringLiteral("txt"));
    EXPECT_TRUE(plain.draftModel.isEmpty());

    // Each a usage error, exit 2.
    const QStringList wrong[] = {
        {QStringLiteral("--draft")},
        {QStringLiteral("--draft"), QStringLiteral("--format=doc"), QStringLiteral("talk.wav")},
        {QStringLiteral("--model=tiny"), QStringLiteral("talk.wav")},
        {QStringLiteral("--format=srt"), QStringLiteral("talk.wav")},
        {QStringLiteral("--draft"), QStringLiteral("--speed=1"), QStringLiteral("talk.wav")},
        {QStringLiteral("--draft"), QStringLiteral("--play"), QStringLiteral("talk.wav")},
        {QStringLiteral("--draft"), QStringLiteral("a.wav"), QStringLiteral("b.wav")},
    };
    for (const QStringList& arguments : wrong)
        EXPECT_EQ(parse(arguments).kind, CommandLineRequest::Kind::Fail)
            << arguments.join(QLatin1Char(' ')).toStdString();
}

// Each aid keeps "not given" apart from a chosen value: "--gain 0" gives 0 and no option gives an
// empty optional, just as "both" differs from no channel. The filter is a plain flag, false unless
// asked for.
TEST(CommandLine, ListeningAidsStartTheProgramWithThem)
{
    using hollisk::audio::ChannelChoice;
    struct Case {
        QStringList arguments;
        std::optional<int> gainDb;
        bool clean;
        std::optional<ChannelChoice> channel;
    };
    // A gain between steps is rounded, 7 to 6, and 24 is still accepted. "Right" shows that a
    // channel's name may begin with a capital.
    const Case cases[] = {
        {{QStringLiteral("talk.wav")}, std::nullopt, false, std::nullopt},
        {{QStringLiteral("--gain"), QStringLiteral("6")}, 6, false, std::nullopt},
        {{QStringLiteral("--gain=7")}, 6, false, std::nullopt},
        {{QStringLiteral("--gain"), QStringLiteral("24"), QStringLiteral("talk.wav")}, 24, false, std::nullopt},
        {{QStringLiteral("--gain"), QStringLiteral("0")}, 0, false, std::nullopt},
        {{QStringLiteral("--clean"), QStringLiteral("talk.wav")}, std::nullopt, true, std::nullopt},
        {{QStringLiteral("--channel"), QStringLiteral("left")}, std::nullopt, false, ChannelChoice::Left},
        {{QStringLiteral("--channel=Right")}, std::nullopt, false, ChannelChoice::Right},
        {{QStringLiteral("--channel"), QStringLiteral("both"), QStringLiteral("--clean"), QStringLiteral("--gain"),
          QStringLiteral("12"), QStringLiteral("talk.wav")},
         12,
         true,
         ChannelChoice::Both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const CommandLineRequest request = parse(c.arguments);
        ASSERT_EQ(request.kind, CommandLineRequest::Kind::Run) << request.text.toStdString();
        EXPECT_EQ(request.gainDb, c.gainDb);
        EXPECT_EQ(request.speechFilter, c.clean);
        EXPECT_EQ(request.channel, c.channel);
    }
}

TEST(CommandLine, AWrongAidOrOneSentToTheRunningProgramIsAUsageError)
{
    // 25 is refused although 24 is so near: a gain beyond the range is not pulled back into it. An
    // empty channel is an error, not the same as leaving the option out. The last three rows join
    // a valid aid to a remote action, which cannot carry it.
    const QStringList wrong[] = {
        {QStringLiteral("--gain"), QStringLiteral("-3")},
        {QStringLiteral("--gain"), QStringLiteral("25")},
        {QStringLiteral("--gain"), QStringLiteral("loud")},
        {QStringLiteral("--gain"), QStringLiteral("nan")},
        {QStringLiteral("--gain"), QStringLiteral("3"), QStringLiteral("--gain"), QStringLiteral("6")},
        {QStringLiteral("--channel"), QStringLiteral("middle")},
        {QStringLiteral("--channel"), QStringLiteral("")},
        {QStringLiteral("--channel"), QStringLiteral("left"), QStringLiteral("--channel"), QStringLiteral("right")},
        {QStringLiteral("--toggle"), QStringLiteral("--gain"), QStringLiteral("6")},
        {QStringLiteral("--play"), QStringLiteral("--clean")},
        {QStringLiteral("--pause"), QStringLiteral("--channel"), QStringLiteral("left")},
    };
    for (const QStringList& arguments : wrong) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const CommandLineRequest request = parse(arguments);
        EXPECT_EQ(request.kind, CommandLineRequest::Kind::Fail);
        // These messages must point the user to --help.
        EXPECT_TRUE(request.text.contains(QStringLiteral("--help"))) << request.text.toStdString();
    }
}
