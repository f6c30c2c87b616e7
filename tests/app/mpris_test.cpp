// The main window as a media player on the session bus, reached through
// real clients (playerctl, the remote command line, a D-Bus connection of
// the test's own) over a bus that the test itself runs.
#include "app/desktop_identity.h"
#include "app/place_adaptor.h"
#include "tests/app/mpris_fixture.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDialog>
#include <QXmlStreamReader>

#include <climits>
#include <limits>
#include <map>
#include <ostream>
#include <string>

using namespace hollisk;
using hollisk::testing::ClientResult;
using hollisk::testing::MprisTest;
using hollisk::testing::Playerctl;
using hollisk::testing::PumpUntil;
using hollisk::testing::RunClient;
using hollisk::testing::Scenario;

namespace {

const QString PlayerctlProgram = QStringLiteral("playerctl");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Runs a separate playerctl process for each reading and drops its exit code. A client that failed
// shows up as text other than the status word the caller compares with.
QString Status() { return RunClient(PlayerctlProgram, Playerctl({QStringLiteral("status")})).out.trimmed(); }

// Each member of an interface by "interface member" as "property TYPE ACCESS",
// "method(ARGS)" or "signal(ARGS)", read from the introspection data.
std::map<std::string, std::string> MembersOf(const QString& introspection)
{
    // Keyed by interface and member together, because the root interface and the player interface
    // sit in one document and a bare member name would not tell them apart.
    std::map<std::string, std::string> members;
    QXmlStreamReader xml(introspection);
    QString interface;
    // Points at the entry of the method or signal being read, and is null outside one. Entries of
    // a std::map stay where they are when others are inserted, so the pointer holds while args are
    // appended.
    std::string* open = nullptr;
    while (!xml.atEnd()) {
        xml.readNext();
        // A view into the reader's current token: it holds until the next readNext, which comes at
        // the top of the loop.
        const auto name = xml.name();
        const QXmlStreamAttributes attributes = xml.attributes();
        // Put together for every token, though just the property, method and signal branches use
        // it. The interface half is the name from the last interface start tag, so Seek inside the
        // player interface becomes "org.mpris.MediaPlayer2.Player Seek".
        const std::string member =
            (interface + QLatin1Char(' ') + attributes.value(QLatin1String("name")).toString()).toStdString();
        if (xml.isStartElement() && name == QLatin1String("interface")) {
            interface = attributes.value(QLatin1String("name")).toString();
        } else if (xml.isStartElement() && name == QLatin1String("property")) {
            // Complete at the start tag, since type and access are attributes: a boolean that can
            // be read gives "property b read".
            members[member] = "property " + attributes.value(QLatin1String("type")).toString().toStdString() + " " +
                attributes.value(QLatin1String("access")).toString().toStdString();
        } else if (xml.isStartElement() && (name == QLatin1String("method") || name == QLatin1String("signal"))) {
            // The entry is made here and stays open until the end tag, as the arguments follow as
            // child elements. Assigning instead of appending means that a name declared twice
            // keeps the later declaration.
            open = &members[member];
            *open = name.toString().toStdString() + "(";
        } else if (xml.isStartElement() && name == QLatin1String("arg") && open != nullptr) {
            // The text already ends in "(" at this point, so back() has a character to look at.
            // SetPosition grows from "method(" to "method(in o" and then to "method(in o, in x",
            // with the comma put in from the second argument on.
            if (open->back() != '(')
                *open += ", ";
            // An arg without a direction attribute adds its type alone, with no space in front of
            // it.
            const QString direction = attributes.value(QLatin1String("direction")).toString();
            *open += (direction.isEmpty() ? QString() : direction + QLatin1Char(' ')).toStdString() +
                attributes.value(QLatin1String("type")).toString().toStdString();
        } else if (xml.isEndElement() && (name == QLatin1String("method") || name == QLatin1String("signal"))) {
            *open += ")";
            // Back to null, so that an arg element outside a method or signal is passed over
            // rather than added to the last one.
            open = nullptr;
        }
    }
    // atEnd() also turns true on a parse error, so broken XML gives the members read up to there.
    // InterfaceCounts is the function that tells such input apart.
    return members;
}

// How often each interface is declared; empty when the XML does not parse.
std::map<std::string, int> InterfaceCounts(const QString& introspection)
{
    // Counts rather than collects names, because a map like the one in MembersOf would hide an
    // interface that is declared twice. operator[] starts a new name at 0.
    std::map<std::string, int> counts;
    QXmlStreamReader xml(introspection);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("interface"))
            ++counts[xml.attributes().value(QLatin1String("name")).toString().toStdString()];
    }
    // The loop ends on an error as it does at the end of the document, and hasError() tells the
    // two apart. An empty result matches no list of expected interfaces, so half-read XML cannot
    // pass.
    if (xml.hasError())
        return {};
    return counts;
}

// The D-Bus type a value came over the bus in: basic types arrive as
// themselves, the others still marshalled.
std::string TypeOnTheBus(const QVariant& value)
{
    // Nothing has been read out of the argument yet, so its current signature is that of the whole
    // value, such as a{sv} for a property map.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return value.value<QDBusArgument>().currentSignature().toStdString();
    // typeToSignature gives null for a type that QtDBus cannot send, and a std::string must not be
    // built from null. The word "none" equals no D-Bus signature, so the comparison fails with a
    // readable text.
    const char* signature = QDBusMetaType::typeToSignature(value.metaType());
    return signature == nullptr ? "none" : signature;
}

} // namespace

// Works from one Introspect answer in two ways: MembersOf gives the signature of each member, and
// InterfaceCounts gives how often each interface is declared, which the first map cannot show.
TEST_F(MprisTest, TheInterfacesCarryTheSignaturesOfMpris)
{
    const QDBusMessage reply =
        Call(QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // value(0) on an empty argument list gives an invalid QVariant, which turns into an empty
    // string and an empty map. The loop below then reports a missing member instead of reading out
    // of range.
    const std::map<std::string, std::string> members = MembersOf(reply.arguments().value(0).toString());
    // As MPRIS 2.2 declares them; a wrong type makes clients ignore the player.
    const std::pair<const char*, const char*> expected[] = {
        {"org.mpris.MediaPlayer2 Raise", "method()"},
        {"org.mpris.MediaPlayer2 Quit", "method()"},
        {"org.mpris.MediaPlayer2 CanQuit", "property b read"},
        {"org.mpris.MediaPlayer2 CanRaise", "property b read"},
        {"org.mpris.MediaPlayer2 HasTrackList", "property b read"},
        {"org.mpris.MediaPlayer2 Identity", "property s read"},
        {"org.mpris.MediaPlayer2 DesktopEntry", "property s read"},
        {"org.mpris.MediaPlayer2 SupportedUriSchemes", "property as read"},
        {"org.mpris.MediaPlayer2 SupportedMimeTypes", "property as read"},
        {"org.mpris.MediaPlayer2.Player Next", "method()"},
        {"org.mpris.MediaPlayer2.Player Previous", "method()"},
        {"org.mpris.MediaPlayer2.Player Pause", "method()"},
        {"org.mpris.MediaPlayer2.Player PlayPause", "method()"},
        {"org.mpris.MediaPlayer2.Player Stop", "method()"},
        {"org.mpris.MediaPlayer2.Player Play", "method()"},
        {"org.mpris.MediaPlayer2.Player Seek", "method(in x)"},
        {"org.mpris.MediaPlayer2.Player SetPosition", "method(in o, in x)"},
        {"org.mpris.MediaPlayer2.Player OpenUri", "method(in s)"},
        {"org.mpris.MediaPlayer2.Player Seeked", "signal(out x)"},
        {"org.mpris.MediaPlayer2.Player PlaybackStatus", "property s read"},
        {"org.mpris.MediaPlayer2.Player Rate", "property d readwrite"},
        {"org.mpris.MediaPlayer2.Player Metadata", "property a{sv} read"},
        {"org.mpris.MediaPlayer2.Player Volume", "property d read"},
        {"org.mpris.MediaPlayer2.Player Position", "property x read"},
        {"org.mpris.MediaPlayer2.Player MinimumRate", "property d read"},
        {"org.mpris.MediaPlayer2.Player MaximumRate", "property d read"},
        {"org.mpris.MediaPlayer2.Player CanGoNext", "property b read"},
        {"org.mpris.MediaPlayer2.Player CanGoPrevious", "property b read"},
        {"org.mpris.MediaPlayer2.Player CanPlay", "property b read"},
        {"org.mpris.MediaPlayer2.Player CanPause", "property b read"},
        {"org.mpris.MediaPlayer2.Player CanSeek", "property b read"},
        {"org.mpris.MediaPlayer2.Player CanControl", "property b read"},
    };
    // Goes one way, from the expected list to the introspection data: a further member in an
    // interface does not fail here.
    for (const auto& [member, signature] : expected) {
        const auto found = members.find(member);
        // Fatal, because the next line dereferences the iterator.
        ASSERT_NE(found, members.end()) << member << " is missing";
        EXPECT_EQ(found->second, signature) << member;
    }
    // Each interface once, the standard ones with the program's own.
    const std::map<std::string, int> once = {
        {"org.freedesktop.DBus.Introspectable", 1},
        {"org.freedesktop.DBus.Peer", 1},
        {"org.freedesktop.DBus.Properties", 1},
        {"org.hollisk.TranscriptionTool.Place", 1},
        {"org.mpris.MediaPlayer2", 1},
        {"org.mpris.MediaPlayer2.Player", 1},
    };
    // The whole maps are compared, so an interface that is missing, repeated or added shows up
    // here.
    EXPECT_EQ(InterfaceCounts(reply.arguments().value(0).toString()), once);
    // Set takes the interface, the property and the value, the last wrapped in a variant. at()
    // throws when the member is absent, and GoogleTest reports that as a failure of this test.
    EXPECT_EQ(members.at("org.freedesktop.DBus.Properties Set"), "method(in s, in s, in v)");
}

// Get and GetAll answer every property in the D-Bus type MPRIS gives it, the
// metadata's entries too; clients skip a player whose types are wrong.
TEST_F(MprisTest, EveryPropertyReadsInItsMprisType)
{
    // With no recording open Metadata is an empty map, and there would be no entries to check at
    // the end.
    LoadRecording("/recordings/Interview 3.wav", 61500);
    const std::map<std::string, std::map<std::string, std::string>> expected = {
        {app::mpris::RootInterface,
         {{"CanQuit", "b"},
          {"CanRaise", "b"},
          {"HasTrackList", "b"},
          {"Identity", "s"},
          {"DesktopEntry", "s"},
          {"SupportedUriSchemes", "as"},
          {"SupportedMimeTypes", "as"}}},
        {app::mpris::PlayerInterface,
         {{"PlaybackStatus", "s"},
          {"Rate", "d"},
          {"Metadata", "a{sv}"},
          {"Volume", "d"},
          {"Position", "x"},
          {"MinimumRate", "d"},
          {"MaximumRate", "d"},
          {"CanGoNext", "b"},
          {"CanGoPrevious", "b"},
          {"CanPlay", "b"},
          {"CanPause", "b"},
          {"CanSeek", "b"},
          {"CanControl", "b"}}},
        {app::PlaceInterface, {}},
    };
    // GetAll and Get are checked against the same table. The Place interface has an empty list:
    // GetAll has to answer it with an empty map, not with an error, and the inner loop then has
    // nothing to do.
    for (const auto& [interface, properties] : expected) {
        SCOPED_TRACE(interface);
        const QDBusMessage all =
            Call(PropertiesInterface, QStringLiteral("GetAll"), {QString::fromStdString(interface)});
        ASSERT_EQ(all.type(), QDBusMessage::ReplyMessage) << all.errorMessage().toStdString();
        EXPECT_EQ(TypeOnTheBus(all.arguments().value(0)), "a{sv}");
        const QVariantMap values = qdbus_cast<QVariantMap>(all.arguments().value(0));
        std::map<std::string, std::string> types;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            types[it.key().toStdString()] = TypeOnTheBus(it.value());
        // Equality of the whole maps catches a property too many as well as one that is missing or
        // has the wrong type.
        EXPECT_EQ(types, properties);
        for (const auto& [name, type] : properties) {
            const QDBusMessage one = Call(PropertiesInterface, QStringLiteral("Get"),
                                          {QString::fromStdString(interface), QString::fromStdString(name)});
            ASSERT_EQ(one.type(), QDBusMessage::ReplyMessage) << name << ": " << one.errorMessage().toStdString();
            // Get wraps its answer, so the argument itself is always a variant; the property's own
            // type shows once the QDBusVariant is opened on the next line.
            EXPECT_EQ(TypeOnTheBus(one.arguments().value(0)), "v") << name;
            const QVariant value = one.arguments().value(0).value<QDBusVariant>().variant();
            EXPECT_EQ(TypeOnTheBus(value), type) << name;
            // Metadata arrives still marshalled, and comparing two such QVariants would not
            // compare their entries. The others can be compared directly, Position included, as
            // nothing is playing between the two reads.
            if (type != "a{sv}") {
                EXPECT_EQ(value, values.value(QString::fromStdString(name))) << name << ": GetAll read another value";
            }
        }
    }
    // AllProperties unpacks the outer map alone. Metadata is a second a{sv} inside it and needs a
    // cast of its own before its entries can be looked at.
    const QVariantMap metadata =
        qdbus_cast<QVariantMap>(AllProperties(app::mpris::PlayerInterface).value(QStringLiteral("Metadata")));
    std::map<std::string, std::string> entries;
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
        entries[it.key().toStdString()] = TypeOnTheBus(it.value());
    const std::map<std::string, std::string> mpris = {
        {"mpris:trackid", "o"}, {"mpris:length", "x"}, {"xesam:title", "s"}, {"xesam:url", "s"}};
    // Both names and types have to match: the track id is an object path and not a plain string,
    // and the length is a 64-bit integer.
    EXPECT_EQ(entries, mpris);
}

// A Set with a value of another D-Bus type than the property's is the
// caller's mistake: it is refused with InvalidArgs and the speed stays, as
// it does for a read-only property or one that is not there, each answered
// with the error D-Bus names for it.
TEST_F(MprisTest, SetTakesOnlyAValueOfThePropertysType)
{
    LoadRecording("/recordings/Interview 3.wav", 61500);
    // A starting speed that none of the refused values stands for: the true and the two integers 1
    // would give 100 if they were converted, and "1.25" would give 125, so a value wrongly taken
    // moves the speed away from 80.
    form->Speed->SetPercent(80);
    const QString player = QLatin1String(app::mpris::PlayerInterface);
    const QString rate = QStringLiteral("Rate");
    const char* invalid = "org.freedesktop.DBus.Error.InvalidArgs";
    // The cases run in order on one window and the speed carries over, so percent is the state
    // after the case and not its own effect alone. It stays 80 until 1.25 is taken, is 125 until
    // 0.75 is taken, and then stays 75. Moving a case means working its percent out again.
    struct Case {
        const char* what;
        QString interface;
        QString property;
        QVariant value;
        const char* error; // nullptr: taken
        int percent; // the speed after it
    };
    const Case cases[] = {
        {"a string", player, rate, QStringLiteral("fast"), invalid, 80},
        {"a number in a string", player, rate, QStringLiteral("1.25"), invalid, 80},
        {"a boolean", player, rate, true, invalid, 80},
        {"an int32", player, rate, 1, invalid, 80},
        {"an int64", player, rate, qlonglong{1}, invalid, 80},
        {"a list of doubles", player, rate, QVariant::fromValue(QList<double>{1.25}), invalid, 80},
        {"a double", player, rate, 1.25, nullptr, 125},
        {"a double, no interface named", {}, rate, 0.75, nullptr, 75},
        {"a string, no interface named", {}, rate, QStringLiteral("fast"), invalid, 75},
        {"a read-only property", player, QStringLiteral("Volume"), 0.5, "org.freedesktop.DBus.Error.PropertyReadOnly",
         75},
        {"a read-only property, another type", QLatin1String(app::mpris::RootInterface), QStringLiteral("Identity"),
         1.5, "org.freedesktop.DBus.Error.PropertyReadOnly", 75},
        {"a property not there", player, QStringLiteral("Speed"), 1.25, "org.freedesktop.DBus.Error.UnknownProperty",
         75},
        {"QObject's own property", player, QStringLiteral("objectName"), QStringLiteral("x"),
         "org.freedesktop.DBus.Error.UnknownProperty", 75},
        {"an interface not there", QStringLiteral("org.example.Nothing"), rate, 1.25,
         "org.freedesktop.DBus.Error.UnknownInterface", 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // QDBusVariant makes the third argument a variant, as Set's signature asks. A bare
        // QVariant would go out as the type it holds.
        const QDBusMessage reply = Call(PropertiesInterface, QStringLiteral("Set"),
                                        {c.interface, c.property, QVariant::fromValue(QDBusVariant(c.value))});
        // Needed for the refused cases as much as for the taken ones: a change that a refused call
        // had queued all the same would have run by now and would show in the checks below.
        Settle();
        if (c.error == nullptr) {
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        } else {
            EXPECT_EQ(reply.errorName().toStdString(), c.error) << reply.errorMessage().toStdString();
            // The name tells a program what went wrong; a person reading the client's output needs
            // some text too.
            EXPECT_FALSE(reply.errorMessage().isEmpty());
        }
        EXPECT_EQ(form->Speed->Percent(), c.percent);
        // Reads the speed back through the bus as a fraction, so 125 percent has to come out as
        // 1.25. A refused Set must leave this reading alone as well as the control.
        EXPECT_DOUBLE_EQ(AllProperties(app::mpris::PlayerInterface).value(rate).toDouble(), c.percent / 100.0);
    }
    const QDBusMessage wrong = Call(PropertiesInterface, QStringLiteral("Set"),
                                    {player, rate, QVariant::fromValue(QDBusVariant(QStringLiteral("fast")))});
    // The text names the property in full and both types, the one wanted and the one sent, so that
    // the caller can find the mistake.
    EXPECT_EQ(wrong.errorMessage(),
              QStringLiteral("Property org.mpris.MediaPlayer2.Player.Rate takes a value of "
                             "D-Bus type d, not s"));
    // Reading what is not there is answered as Qt answers it.
    const QDBusMessage nothing =
        Call(PropertiesInterface, QStringLiteral("GetAll"), {QStringLiteral("org.example.Nothing")});
    EXPECT_EQ(nothing.errorName().toStdString(), "org.freedesktop.DBus.Error.UnknownInterface");
    const QDBusMessage unknown = Call(PropertiesInterface, QStringLiteral("Get"), {player, QStringLiteral("Speed")});
    EXPECT_EQ(unknown.errorName().toStdString(), "org.freedesktop.DBus.Error.UnknownProperty");
}

TEST_F(MprisTest, TheRootNamesTheProgramAndWhatItOpens)
{
    const QVariantMap root = AllProperties(app::mpris::RootInterface);
    EXPECT_EQ(root.value(QStringLiteral("Identity")).toString(), QStringLiteral("Hollisk Transcription Tool"));
    EXPECT_EQ(root.value(QStringLiteral("DesktopEntry")).toString(), QLatin1String(app::ApplicationId));
    EXPECT_EQ(root.value(QStringLiteral("SupportedUriSchemes")).toStringList(), QStringList{QStringLiteral("file")});
    // Not const, because removeDuplicates below works in place. It returns how many entries it
    // took out, so 0 means that no type was listed twice.
    QStringList types = root.value(QStringLiteral("SupportedMimeTypes")).toStringList();
    EXPECT_TRUE(types.contains(QStringLiteral("audio/x-wav"))) << types.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(types.removeDuplicates(), 0);
    EXPECT_TRUE(root.value(QStringLiteral("CanQuit")).toBool());
    EXPECT_TRUE(root.value(QStringLiteral("CanRaise")).toBool());
    EXPECT_FALSE(root.value(QStringLiteral("HasTrackList")).toBool());
}

// Walks one window through four loads in turn, each starting from what the one before left, and
// reads the result both with playerctl and from the properties directly.
TEST_F(MprisTest, MetadataAndWhatCanBeDoneFollowTheOpenRecording)
{
    const std::string recording = "/recordings/Interview 3.wav";
    // Just this path is known to the scripted sound service, which is why loading missing.wav
    // fails in the third step.
    audio->AddRecording(recording, 61500);
    // open tells whether a recording is open after the step, and newTrack whether its track id has
    // not been seen before. A cancelled dialog keeps the recording and its id, a failed load
    // closes it, and loading the same file again has to give a fresh id.
    struct Step {
        const char* what;
        std::optional<std::string> load; // nullopt: the dialog is cancelled
        bool open;
        bool newTrack;
    };
    const Step steps[] = {
        {"a recording loaded", recording, true, true},
        {"the dialog cancelled", std::nullopt, true, false},
        {"a Load that fails", std::string("/recordings/missing.wav"), false, false},
        {"the recording loaded again", recording, true, true},
    };
    // Four fields in one call, split at the bar below. None of the expected values holds a bar,
    // while the title has a space in it and could not be split there.
    const QStringList format = {QStringLiteral("metadata"), QStringLiteral("--format"),
                                QStringLiteral("{{mpris:trackid}}|{{xesam:title}}|{{xesam:url}}|{{mpris:length}}")};
    EXPECT_NE(RunClient(PlayerctlProgram, Playerctl(format)).exitCode, 0) << "metadata with no recording";
    QStringList tracks;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Load(step.load);
        const ClientResult got = RunClient(PlayerctlProgram, Playerctl(format));
        // playerctl quotes an object path as GLib prints it.
        const QStringList fields = got.out.trimmed().remove(QLatin1Char('\'')).split(QLatin1Char('|'));
        if (step.open) {
            // These two checks are fatal, since the lines after them index into fields.
            ASSERT_EQ(got.exitCode, 0) << got.err.toStdString();
            ASSERT_EQ(fields.size(), 4) << got.out.toStdString();
            EXPECT_TRUE(fields[0].startsWith(QLatin1Char('/'))) << fields[0].toStdString();
            EXPECT_EQ(fields[1], QStringLiteral("Interview 3.wav"));
            EXPECT_EQ(fields[2], QStringLiteral("file:///recordings/Interview%203.wav"));
            // MPRIS gives lengths in microseconds: 61500 ms times 1000.
            EXPECT_EQ(fields[3], QStringLiteral("61500000"));
            // Checked before the id is added, so that it is compared with earlier steps and not
            // with itself. With the dialog cancelled the id must be in the list already; after a
            // load it must not be.
            EXPECT_EQ(tracks.contains(fields[0]), !step.newTrack) << fields[0].toStdString();
            tracks.append(fields[0]);
        } else {
            EXPECT_NE(got.exitCode, 0) << got.out.toStdString();
            EXPECT_TRUE(got.out.trimmed().isEmpty()) << got.out.toStdString();
        }
        const QVariantMap player = AllProperties(app::mpris::PlayerInterface);
        for (const char* can : {"CanPlay", "CanPause", "CanSeek", "CanGoNext", "CanGoPrevious"})
            EXPECT_EQ(player.value(QLatin1String(can)).toBool(), step.open) << can;
        // Loading alone starts no run, so the status is the same whether or not a recording is
        // open.
        EXPECT_EQ(player.value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    }
}

// OpenUri takes local files, as a drop on the window does; anything else is
// refused in the answer and changes nothing.
TEST_F(MprisTest, OpenUriOpensALocalFileAndRefusesOtherSchemes)
{
    audio->AddRecording("/recordings/Interview 3.wav", 61500);
    const QString player = QLatin1String(app::mpris::PlayerInterface);

    // The refused URI has the same file name as the recording that exists, so taking the path and
    // overlooking the scheme would open it and show in the checks below.
    const QDBusMessage remote =
        Call(player, QStringLiteral("OpenUri"), {QStringLiteral("https://example.org/Interview%203.wav")});
    EXPECT_EQ(remote.type(), QDBusMessage::ErrorMessage);
    // The answer can come before the action has run. Waiting here gives a wrongly queued open the
    // chance to happen before the window is found unchanged.
    Settle();
    EXPECT_FALSE(form->MediaPlayer1->IsOpen());
    EXPECT_EQ(form->Label4->Caption(), QStringLiteral("File:"));

    const QDBusMessage local =
        Call(player, QStringLiteral("OpenUri"), {QStringLiteral("file:///recordings/Interview%203.wav")});
    EXPECT_EQ(local.type(), QDBusMessage::ReplyMessage);
    Settle();
    EXPECT_TRUE(form->MediaPlayer1->IsOpen());
    EXPECT_EQ(form->Label4->Caption(), QStringLiteral("Interview 3.wav"));
    // The dialog's file name follows too, with %20 decoded to the space in the real path.
    EXPECT_EQ(form->OpenDialog1->FileName, QStringLiteral("/recordings/Interview 3.wav"));
    EXPECT_EQ(AllProperties(app::mpris::PlayerInterface).value(QStringLiteral("CanPlay")).toBool(), true);
}

// OpenUri hands the system the bytes the URI stands for, text or not, and
// answers a URI that names no file on this machine (another host, a NUL,
// more than a path takes) with InvalidArgs, before any work on it and with
// nothing shown in the window.
TEST_F(MprisTest, OpenUriTakesTheNamesBytesAndRefusesWhatNamesNoFileHere)
{
    // A hex escape in C++ takes as many hex digits as follow it. The full stop ends the second
    // one; a name going on with a letter from a to f would be drawn into it.
    const std::string notText = "/recordings/\xff\xfe.wav";
    audio->AddRecording(notText, 3000);
    audio->AddRecording("/recordings/mono_8k.wav", 3000);
    // opens is a std::string because it holds raw bytes, which need not be valid text. says is
    // matched against the end of the error message, so the cases with very long names need not
    // spell the name out.
    struct Case {
        const char* what;
        QString uri;
        std::string opens; // empty: refused
        QString says;
    };
    const Case cases[] = {
        {"bytes that are not UTF-8", QStringLiteral("file:///recordings/%FF%FE.wav"), notText, {}},
        {"localhost is this machine",
         QStringLiteral("file://localhost/recordings/mono_8k.wav"),
         "/recordings/mono_8k.wav",
         {}},
        {"another machine",
         QStringLiteral("file://otherhost/recordings/mono_8k.wav"),
         {},
         QStringLiteral("Files on other machines are not opened, and this one is on otherhost.")},
        {"a NUL after another file's name",
         QStringLiteral("file:///recordings/mono_8k.wav%00.txt"),
         {},
         QStringLiteral("\"mono_8k.wav\uFFFD.txt\" is not a valid file name: it holds a NUL character.")},
        {"a name one byte longer than a path takes",
         QStringLiteral("file:///") + QString(PATH_MAX - 1, QLatin1Char('a')),
         {},
         QStringLiteral("is not a valid file name: it is 4096 bytes long, and this system takes at most 4095.")},
        {"a million characters",
         QStringLiteral("file:///") + QString(1'000'000, QLatin1Char('a')),
         {},
         QStringLiteral("The URI is 1000008 characters long: no file name here is that long.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has to see its own opens alone: the refused ones expect none at all, although
        // earlier cases have opened files.
        audio->log.opened.clear();
        const QDBusMessage reply = Call(QLatin1String(app::mpris::PlayerInterface), QStringLiteral("OpenUri"), {c.uri});
        Settle();
        // The text after << is evaluated just when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        if (c.opens.empty()) {
            EXPECT_EQ(reply.errorName().toStdString(), "org.freedesktop.DBus.Error.InvalidArgs");
            // The message can quote a name thousands of characters long, so its first 200 are
            // enough for the test's output.
            EXPECT_TRUE(reply.errorMessage().endsWith(c.says)) << reply.errorMessage().left(200).toStdString();
            EXPECT_TRUE(audio->log.opened.empty());
            continue;
        }
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // One open, with exactly these bytes. A detour through text would have replaced the two
        // bytes that are not UTF-8.
        EXPECT_EQ(audio->log.opened, std::vector<std::string>{c.opens});
    }
    // The open recording's URL carries its name's bytes; its title shows them as text.
    Call(QLatin1String(app::mpris::PlayerInterface), QStringLiteral("OpenUri"),
         {QStringLiteral("file:///recordings/%FF%FE.wav")});
    Settle();
    const QVariantMap metadata =
        qdbus_cast<QVariantMap>(AllProperties(app::mpris::PlayerInterface).value(QStringLiteral("Metadata")));
    // Percent-encoding keeps the two bytes, so a client can open the same file from this URL. The
    // title cannot hold them and shows one replacement character for each.
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:url")).toString(), QStringLiteral("file:///recordings/%FF%FE.wav"));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("\uFFFD\uFFFD.wav"));
}

// Play with nothing to play reports as the Play button does, whichever
// client calls it; the Cancel box is unticked all the same. playerctl itself
// does not call it while CanPlay is false.
TEST_F(MprisTest, PlayWithNoRecordingOpenReportsNoMciDeviceOpen)
{
    // called tells whether Play reaches the program. The remote command line sends it in any case
    // and exits with 0; playerctl looks at CanPlay first, gives up and exits with 1.
    struct Case {
        const char* what;
        QString program;
        QStringList arguments;
        bool afterFailedLoad;
        bool called;
    };
    const QString hollisk = QStringLiteral(HOLLISK_EXECUTABLE);
    const Case cases[] = {
        {"hollisk --play", hollisk, {QStringLiteral("--play")}, false, true},
        {"hollisk --toggle", hollisk, {QStringLiteral("--toggle")}, false, true},
        {"playerctl play", PlayerctlProgram, Playerctl({QStringLiteral("play")}), false, false},
        {"playerctl play-pause", PlayerctlProgram, Playerctl({QStringLiteral("play-pause")}), false, false},
        {"hollisk --play after a failed Load", hollisk, {QStringLiteral("--play")}, true, true},
        {"playerctl play after a failed Load", PlayerctlProgram, Playerctl({QStringLiteral("play")}), true, false},
    };
    audio->AddRecording("/recordings/a.wav", 10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A recording is opened and then closed again by the load that fails, so the window has
        // had one but has none now. The cases before the first of these run on a window that never
        // had any.
        if (c.afterFailedLoad) {
            Load(std::string("/recordings/a.wav"));
            Load(std::string("/recordings/missing.wav"));
        }
        // Whatever the loads above reported must not be counted as a report of Play.
        boxes.clear();
        // Ticked before each call, so that the box becoming unticked is proof that Play ran and
        // its staying ticked is proof that it did not.
        form->CheckBox1->setChecked(true);
        const ClientResult got = RunClient(c.program, c.arguments);
        EXPECT_EQ(got.exitCode, c.called ? 0 : 1) << got.err.toStdString();
        // The command line exits once its call is answered, which can be before the action has run
        // in the window.
        Settle();
        if (c.called) {
            EXPECT_EQ(boxes, std::vector<std::string>{Box("No MCI device open.")});
            EXPECT_FALSE(form->CheckBox1->isChecked());
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_TRUE(form->CheckBox1->isChecked());
        }
        EXPECT_TRUE(audio->log.plays.empty());
        EXPECT_EQ(Status(), QStringLiteral("Stopped"));
    }
}

// A run through the defaults but one count per segment, from 10 s on a 60 s
// recording: the first segment ends at once, the second (13 s) sounds until
// something stops it.
class MprisRunTest : public MprisTest {
protected:
    void SetUp() override
    {
        MprisTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone. Without this check
        // the set-up would go on with a service that may be null.
        if (HasFatalFailure())
            return;
        LoadRecording("/recordings/long.wav", 60000);
        TypeInto(form->SpinEdit2, QStringLiteral("1"));
        form->Button1->setFocus();
    }

    // Makes the second play from now on endless, with the selector at 10.
    void PrepareRun()
    {
        // Position 10 stands for 10 s, so the run's first segment is 10-16 s and its second is
        // 13-19 s.
        form->ScrollBar2->SetPosition(10);
        audio->SetBusyQueries(2);
        // The log keeps growing through a test, and some tests prepare several runs, so plays are
        // counted from here and not from 0.
        const std::size_t before = audio->log.plays.size();
        // The callback gets the number of the play, counted from 0. With an empty log, before is
        // 0: play 1 is the second one and turns endless, and secondPlay becomes 2, the size of the
        // log at that time. before is captured by value because it is gone when the callback runs.
        audio->OnPlay = [this, before](int play) {
            if (static_cast<std::size_t>(play) == before + 1)
                audio->SetBusyQueries(Endless);
        };
        secondPlay = before + 2;
    }

    // All three conditions are needed. The log keeps its size after a run has ended, and after
    // Stop the player goes on sounding with no run behind it.
    bool SecondSegmentSounds() const
    {
        return form->Running() && audio->log.plays.size() == secondPlay &&
            form->MediaPlayer1->Mode() == forms::mpPlaying;
    }

    // The size of audio->log.plays once the second play of the prepared run has been requested.
    // PrepareRun sets it anew for each run.
    std::size_t secondPlay = 0;
};

// One call made while the 13 s segment sounds, and the state expected after it. runGoesOn and
// stillSounding are apart because Stop ends the run but not the segment. A selector of 20 means
// that the call left it alone; Pause takes it back to 13. Seeks count from the segment and not
// from the selector: 5 s on gives 18, not 25, and 100 s back is held at 0. A position of 61 s lies
// past the 60 s recording and is ignored, and 25.9 s becomes 25.
struct DuringRunCase {
    const char* what;
    QStringList arguments;
    const char* status;
    bool runGoesOn;
    bool stillSounding;
    int selector;
    bool startMoved;
    std::int32_t segmentStartMs;
};

// The selector is put at 20 (from code, as Load would) while the 13 s
// segment sounds, so that where each call leaves it shows.
const DuringRunCase DuringRunCases[] = {
    {"PlayStartsNoSecondRun", {QStringLiteral("play")}, "Playing", true, true, 20, false, 13000},
    {"Pause", {QStringLiteral("pause")}, "Paused", false, false, 13, false, 13000},
    {"PlayPause", {QStringLiteral("play-pause")}, "Paused", false, false, 13, false, 13000},
    {"StopLetsTheSegmentPlayOn", {QStringLiteral("stop")}, "Stopped", false, true, 20, false, 13000},
    {"Position", {QStringLiteral("position"), QStringLiteral("25")}, "Playing", true, true, 25, true, 25000},
    {"PositionInsideASecond",
     {QStringLiteral("position"), QStringLiteral("25.9")},
     "Playing",
     true,
     true,
     25,
     true,
     25000},
    {"PositionBeyondTheEnd",
     {QStringLiteral("position"), QStringLiteral("61")},
     "Playing",
     true,
     true,
     20,
     false,
     13000},
    {"SeekOn", {QStringLiteral("position"), QStringLiteral("5+")}, "Playing", true, true, 18, true, 18000},
    {"SeekBeforeTheStart", {QStringLiteral("position"), QStringLiteral("100-")}, "Playing", true, true, 0, true, 0},
};

// GoogleTest finds this by argument type and uses it to print the parameter. Without it a failure
// would show the struct as raw bytes.
void PrintTo(const DuringRunCase& c, std::ostream* out) { *out << c.what; }

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one the fixture already has.
class MprisDuringRun : public MprisRunTest, public ::testing::WithParamInterface<DuringRunCase> { };

// Starts a run, puts the selector at 20, makes the call under test and asks for the status, all as
// steps of one scenario, because the run is still going while the clients work.
TEST_P(MprisDuringRun, ActsAsTheMatchingControl)
{
    const DuringRunCase& c = GetParam();
    PrepareRun();
    // The steps fill these in through pointers and references while the scenario runs, so they are
    // declared before it and read after it.
    ClientResult play;
    ClientResult action;
    ClientResult status;
    bool running = false;
    bool sounding = false;
    std::size_t plays = 0;
    Scenario scenario;
    scenario.Client(PlayerctlProgram, Playerctl({QStringLiteral("play")}), &play)
        .Then([this] { return SecondSegmentSounds(); }, [this] { form->ScrollBar2->SetPosition(20); })
        .Client(PlayerctlProgram, Playerctl(c.arguments), &action)
        .Client(PlayerctlProgram, Playerctl({QStringLiteral("status")}), &status)
        .Then([] { return true; },
              [&] {
                  // Taken in a step of its own ahead of EndRun, which ticks Cancel and stops the
                  // player. Read afterwards, running and sounding would be false in each case.
                  running = form->Running();
                  sounding = form->MediaPlayer1->Mode() == forms::mpPlaying;
                  plays = audio->log.plays.size();
              })
        .Then([] { return true; }, [this] { EndRun(); });
    // Fatal, because a stalled scenario leaves some of the values compared below unset.
    ASSERT_TRUE(scenario.Run(20000, [this] { EndRun(); })) << "stalled at step " << scenario.StalledStep();
    EXPECT_EQ(play.exitCode, 0) << play.err.toStdString();
    EXPECT_EQ(action.exitCode, 0) << action.err.toStdString();
    EXPECT_EQ(status.out.trimmed(), QLatin1String(c.status));
    EXPECT_EQ(running, c.runGoesOn);
    EXPECT_EQ(sounding, c.stillSounding);
    // Holds for Play and the position calls too: a run that is going is neither doubled nor
    // restarted by them within the steps.
    EXPECT_EQ(plays, secondPlay) << "a play was requested after the call";
    EXPECT_EQ(form->ScrollBar2->Position(), c.selector);
    EXPECT_EQ(form->startMoved(), c.startMoved);
    // A position call moves this along with the selector, to 25000 or 18000 say, while the
    // sounding segment is not cut off.
    EXPECT_EQ(form->segmentStartMs(), c.segmentStartMs);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(beeps, 0);
}

// GoogleTest builds the test's name from what this returns and takes letters, digits and
// underscores there, each name once. That is why these cases are named in one word, unlike the
// cases in the loops.
INSTANTIATE_TEST_SUITE_P(Calls, MprisDuringRun, ::testing::ValuesIn(DuringRunCases),
                         [](const auto& param) { return std::string(param.param.what); });

// Uses play-pause for all three calls, so the same command has to start, pause and resume by the
// state it finds.
TEST_F(MprisRunTest, PauseThenPlayRepeatsTheSegmentThatWasSoundingFromItsStart)
{
    PrepareRun();
    ClientResult paused;
    ClientResult resumed;
    // Noted once the run has ended. The resumed play is then recognised as exactly one more than
    // this.
    std::size_t playsAtPause = 0;
    Scenario scenario;
    scenario.Client(PlayerctlProgram, Playerctl({QStringLiteral("play-pause")}))
        .Then([this] { return SecondSegmentSounds(); })
        .Client(PlayerctlProgram, Playerctl({QStringLiteral("play-pause")}))
        .Then([this] { return !form->Running(); }, [&] { playsAtPause = audio->log.plays.size(); })
        .Client(PlayerctlProgram, Playerctl({QStringLiteral("status")}), &paused)
        // The next play sounds until stopped as well.
        .Then([] { return true; }, [this] { audio->SetBusyQueries(Endless); })
        .Client(PlayerctlProgram, Playerctl({QStringLiteral("play-pause")}))
        .Then([&] { return audio->log.plays.size() == playsAtPause + 1; })
        .Client(PlayerctlProgram, Playerctl({QStringLiteral("status")}), &resumed)
        .Then([] { return true; }, [this] { EndRun(); });
    ASSERT_TRUE(scenario.Run(20000, [this] { EndRun(); })) << "stalled at step " << scenario.StalledStep();
    EXPECT_EQ(paused.out.trimmed(), QStringLiteral("Paused"));
    EXPECT_EQ(resumed.out.trimmed(), QStringLiteral("Playing"));
    // Segments are 6 s long and start 3 s apart. The pause falls in the second, so the third play
    // is 13-19 s again; 16-22 s would mean that the run had gone on, and 10-16 s that it had
    // started over.
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {
        {10000, 16000}, {13000, 19000}, {13000, 19000}};
    EXPECT_EQ(PlayedRanges(), expected);
    // Going back to 13 s is the resume's own doing and must not count as somebody having moved the
    // start.
    EXPECT_FALSE(form->startMoved());
}

TEST_F(MprisRunTest, PausedLastsUntilTheNextPlayOrLoad)
{
    // act happens after the run has ended in a pause, and status is what has to be reported from
    // then on.
    struct Case {
        const char* what;
        std::function<void()> act;
        const char* status;
    };
    // A load that opens a file ends the pause even when it is the same file, while a cancelled one
    // leaves the recording as it was and the pause with it.
    const Case cases[] = {
        {"Stop changes nothing Play will do", [] { RunClient(PlayerctlProgram, Playerctl({QStringLiteral("stop")})); },
         "Paused"},
        {"a cancelled Load", [this] { Load(std::nullopt); }, "Paused"},
        {"a Load", [this] { Load(std::string("/recordings/long.wav")); }, "Stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the selector back to 10 and counts plays afresh, since the pause of the previous
        // case left the selector at its segment.
        PrepareRun();
        Scenario scenario;
        scenario.Client(PlayerctlProgram, Playerctl({QStringLiteral("play")}))
            .Then([this] { return SecondSegmentSounds(); })
            .Client(PlayerctlProgram, Playerctl({QStringLiteral("pause")}))
            .Then([this] { return !form->Running(); });
        ASSERT_TRUE(scenario.Run(20000, [this] { EndRun(); })) << "stalled at step " << scenario.StalledStep();
        // The state that act is to change or keep. If it were not reached, the check after act
        // would say nothing about act.
        ASSERT_EQ(Status(), QStringLiteral("Paused"));
        c.act();
        EXPECT_EQ(Status(), QLatin1String(c.status));
    }
}

// Seek takes whatever offset a client sends while a segment sounds: one
// past either end, however far, puts the start selector at that end, with
// no overflow on the way.
TEST_F(MprisRunTest, SeekFarPastEitherEndGoesToThatEnd)
{
    // Offsets are signed 64-bit microseconds, and the selector counts whole seconds, so the end of
    // the 60 s recording is 60.
    struct Case {
        const char* what;
        qlonglong offsetUs;
        int selector;
    };
    // The segment starts at 13000000 us. Added to 2^62 that still fits in 64 bits, but added to
    // the largest value it does not, so the pair covers a sum that is merely huge and one that
    // would overflow. The smallest value has no positive counterpart, so it cannot simply be
    // negated either.
    const Case cases[] = {
        {"the largest offset", std::numeric_limits<qlonglong>::max(), 60},
        {"2^62", qlonglong{1} << 62, 60},
        {"the smallest offset", std::numeric_limits<qlonglong>::min(), 0},
        {"-2^62", -(qlonglong{1} << 62), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrepareRun();
        QDBusMessage reply;
        Scenario scenario;
        scenario.Client(PlayerctlProgram, Playerctl({QStringLiteral("play")}))
            .Then([this] { return SecondSegmentSounds(); },
                  [&] {
                      // Sent from the test's own connection, so that the exact 64-bit number goes
                      // out as D-Bus type x. Call pumps events itself, so the window can answer
                      // while the run goes on.
                      reply = Call(QLatin1String(app::mpris::PlayerInterface), QStringLiteral("Seek"),
                                   {QVariant::fromValue(c.offsetUs)});
                  })
            .Then([&] { return form->ScrollBar2->Position() == c.selector; }, [this] { EndRun(); })
            .Then([this] { return !form->Running(); });
        ASSERT_TRUE(scenario.Run(20000, [this] { EndRun(); })) << "stalled at step " << scenario.StalledStep();
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_TRUE(form->startMoved());
        EXPECT_TRUE(boxes.empty()) << boxes.front();
    }
}

// Calls sent back to back, none waiting for the one before: both are
// answered while the run that the first one started goes on (the segment
// sounds until stopped), and the second acts inside it as a click would.
TEST_F(MprisRunTest, EveryCallIsAnsweredAtOnceAndTheyActInOrder)
{
    PrepareRun();
    // Makes the first play endless already. The callback from PrepareRun acts on a second play,
    // and this test expects none.
    audio->SetBusyQueries(Endless);
    // One connection for all the calls, because D-Bus keeps the order of messages from one sender
    // to one receiver.
    QDBusConnection client = Client();
    // Returns without waiting, unlike Call, which pumps until the answer is there and so could not
    // have two calls under way at once.
    const auto send = [&client](const char* method) {
        return client.asyncCall(QDBusMessage::createMethodCall(
            QLatin1String(app::mpris::ServiceName), QLatin1String(app::mpris::ObjectPath),
            QLatin1String(app::mpris::PlayerInterface), QLatin1String(method)));
    };
    // The elements of a braced list are evaluated from left to right, so the two calls go out one
    // after the other.
    std::vector<QDBusPendingCall> calls = {send("Play"), send("Play")};
    // The segment sounds until stopped: had the answers waited for the run
    // to end, they would never come.
    Scenario scenario;
    // Pause is sent once both answers are in and the run is going. The steps reach the calls by
    // index through a reference to the vector, so push_back may move its elements, and calls[2] is
    // first read in the step after it is added.
    scenario
        .Then([&] { return calls[0].isFinished() && calls[1].isFinished() && form->Running(); },
              [&] { calls.push_back(send("Pause")); })
        .Then([&] { return calls[2].isFinished() && !form->Running(); });
    ASSERT_TRUE(scenario.Run(20000, [this] { EndRun(); })) << "stalled at step " << scenario.StalledStep();
    for (QDBusPendingCall& call : calls)
        EXPECT_FALSE(call.isError()) << call.error().message().toStdString();
    // The first segment alone, 10-16 s. A second run would have added a play to the log.
    const std::vector<std::pair<std::int64_t, std::int64_t>> one = {{10000, 16000}};
    EXPECT_EQ(PlayedRanges(), one) << "a second run started";
    EXPECT_EQ(Status(), QStringLiteral("Paused"));
    EXPECT_NE(form->MediaPlayer1->Mode(), forms::mpPlaying);
}

// While a dialog or an error report holds the input a click on Play could
// not happen, so Play from outside does nothing either.
TEST_F(MprisRunTest, PlayDoesNothingWhileAModalWindowIsOpen)
{
    QDialog dialog(form);
    dialog.setModal(true);
    dialog.show();
    // Makes sure that the dialog really holds the input; otherwise a missing play below would
    // prove nothing about it.
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    const ClientResult got = RunClient(QStringLiteral(HOLLISK_EXECUTABLE), {QStringLiteral("--play")});
    // The call is still answered as a success: doing nothing is what a click would have come to,
    // and no error for the caller.
    EXPECT_EQ(got.exitCode, 0) << got.err.toStdString();
    Settle();
    // Settle has let a queued Play run by now, so an empty log means that it was turned down and
    // not that it is still waiting.
    EXPECT_TRUE(audio->log.plays.empty());
    dialog.hide();
    // The same command now starts a run, which shows that it was the dialog that held it back and
    // not something else in the window.
    PrepareRun();
    Scenario scenario;
    scenario.Client(QStringLiteral(HOLLISK_EXECUTABLE), {QStringLiteral("--play")})
        .Then([this] { return form->Running(); }, [this] { EndRun(); });
    EXPECT_TRUE(scenario.Run(20000, [this] { EndRun(); })) << "no run once the dialog had gone";
}

// Follows the signals of the service in order: two loads, a start, a pause, and a load that fails
// while paused. The index into recorder.changes is the place in that order.
TEST_F(MprisRunTest, ChangesAreAnnouncedAndThePositionNever)
{
    hollisk::testing::PlayerSignalRecorder recorder(Client());
    // Gives the whole set of property names in one announcement as sorted text, so a name too many
    // fails as clearly as one missing. at() throws on an announcement that never came.
    const auto keys = [&recorder](std::size_t i) {
        QStringList names = recorder.changes.at(i).keys();
        names.sort();
        return names.join(QLatin1Char(' ')).toStdString();
    };
    const auto status = [&recorder](std::size_t i) {
        return recorder.changes.at(i).value(QStringLiteral("PlaybackStatus")).toString().toStdString();
    };
    // In alphabetical order, as keys gives them. PlaybackStatus is not among them, because the
    // first two loads happen while the status is Stopped and leave it so.
    const std::string recording = "CanGoNext CanGoPrevious CanPause CanPlay CanSeek Metadata";
    // The fixture has loaded a recording; a failed Load closes it, a Load opens one.
    Load(std::string("/recordings/missing.wav"));
    Load(std::string("/recordings/long.wav"));
    // Signals arrive some time after the load that caused them. Two loads have to make two
    // announcements, each with all its changes together.
    ASSERT_TRUE(PumpUntil([&] { return recorder.changes.size() == 2; }));
    EXPECT_EQ(keys(0), recording);
    // An empty map, and not a missing key, is how clients learn that the old metadata no longer
    // holds.
    EXPECT_TRUE(qdbus_cast<QVariantMap>(recorder.changes[0].value(QStringLiteral("Metadata"))).isEmpty());
    EXPECT_EQ(keys(1), recording);
    EXPECT_EQ(qdbus_cast<QVariantMap>(recorder.changes[1].value(QStringLiteral("Metadata")))
                  .value(QStringLiteral("xesam:title"))
                  .toString(),
              QStringLiteral("long.wav"));

    PrepareRun();
    Scenario scenario;
    scenario.Client(PlayerctlProgram, Playerctl({QStringLiteral("play")}))
        .Then([this] { return SecondSegmentSounds(); })
        .Client(PlayerctlProgram, Playerctl({QStringLiteral("pause")}))
        .Then([&] { return recorder.changes.size() == 4; });
    ASSERT_TRUE(scenario.Run(20000, [this] { EndRun(); })) << "stalled at step " << scenario.StalledStep();
    // Starting and pausing leave the recording as it is, so the status is announced alone.
    EXPECT_EQ(keys(2), "PlaybackStatus");
    EXPECT_EQ(status(2), "Playing");
    EXPECT_EQ(keys(3), "PlaybackStatus");
    EXPECT_EQ(status(3), "Paused");
    // The plays jump back from 16 s to 13 s; the first jumps from nowhere.
    EXPECT_EQ(recorder.seeks, (std::vector<qlonglong>{10000000, 13000000}));

    Load(std::string("/recordings/missing.wav"));
    ASSERT_TRUE(PumpUntil([&] { return recorder.changes.size() == 5; }));
    // Closing the recording ends the pause as well, so both changes come in one announcement.
    // PlaybackStatus sorts after Metadata and can be put at the end.
    EXPECT_EQ(keys(4), recording + " PlaybackStatus");
    EXPECT_EQ(status(4), "Stopped");
    // Nothing more, and never the position.
    Settle();
    // The key lists above are compared whole, so Position in any of the five would have failed
    // there; the count rules out a sixth.
    EXPECT_EQ(recorder.changes.size(), 5u);
}

// Next and Previous go a segment forward and back, as the right and left
// pedals do: during a run from the segment sounding, its count afresh.
TEST_F(MprisRunTest, NextAndPreviousStepFromTheSegmentSounding)
{
    // Both clients are tried, since each has to reach the same action by its own way.
    const QString hollisk = QStringLiteral(HOLLISK_EXECUTABLE);
    // next is the range of the play that follows the call.
    struct Case {
        const char* what;
        QString program;
        QStringList arguments;
        std::pair<std::int64_t, std::int64_t> next;
    };
    // The call comes while 13-19 s sounds. One step of 3 s forward gives 16-22 s, and one back
    // gives 10-16 s.
    const Case cases[] = {
        {"playerctl next", PlayerctlProgram, Playerctl({QStringLiteral("next")}), {16000, 22000}},
        {"playerctl previous", PlayerctlProgram, Playerctl({QStringLiteral("previous")}), {10000, 16000}},
        {"hollisk --next", hollisk, {QStringLiteral("--next")}, {16000, 22000}},
        {"hollisk --previous", hollisk, {QStringLiteral("--previous")}, {10000, 16000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrepareRun();
        ClientResult step;
        Scenario scenario;
        scenario.Client(PlayerctlProgram, Playerctl({QStringLiteral("play")}))
            .Then([this] { return SecondSegmentSounds(); })
            .Client(c.program, c.arguments, &step)
            .Then([this] { return audio->log.plays.size() == secondPlay + 1; }, [this] { EndRun(); });
        ASSERT_TRUE(scenario.Run(20000, [this] { EndRun(); })) << "stalled at step " << scenario.StalledStep();
        EXPECT_EQ(step.exitCode, 0) << step.err.toStdString();
        // Fatal, because back() below has to be the play that the call caused.
        ASSERT_EQ(audio->log.plays.size(), secondPlay + 1);
        EXPECT_EQ(PlayedRanges().back(), c.next);
        // EndRun ticks Cancel and stops the player, but the run may finish a little later. The
        // next PrepareRun must not meet one that is still going.
        ASSERT_TRUE(PumpUntil([this] { return !form->Running(); }));
    }
    // With no run going, the start selector moves.
    form->ScrollBar2->SetPosition(10);
    EXPECT_EQ(RunClient(hollisk, {QStringLiteral("--next")}).exitCode, 0);
    Settle();
    // From 10 the selector goes one 3 s step on, and no play is needed for it.
    EXPECT_EQ(form->ScrollBar2->Position(), 13);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(MprisTest, CancelAndRaiseFromTheCommandLineActOnTheWindow)
{
    // Unticked first, so that the tick below can come from the call alone.
    form->CheckBox1->setChecked(false);
    ClientResult got = RunClient(QStringLiteral(HOLLISK_EXECUTABLE), {QStringLiteral("--cancel")});
    EXPECT_EQ(got.exitCode, 0) << got.err.toStdString();
    Settle();
    EXPECT_TRUE(form->CheckBox1->isChecked());

    // The window is minimised and another one is active, so the call has to do both: restore the
    // window and bring it to the front.
    form->showMinimized();
    ui::AboutBox->Show();
    ui::AboutBox->activateWindow();
    // Activation takes a while to arrive from the window system. If the other window were not
    // active by then, the check after the call could pass without the call doing anything.
    ASSERT_TRUE(PumpUntil([] { return QApplication::activeWindow() == ui::AboutBox; }));
    got = RunClient(QStringLiteral(HOLLISK_EXECUTABLE), {QStringLiteral("--raise")});
    EXPECT_EQ(got.exitCode, 0) << got.err.toStdString();
    EXPECT_TRUE(PumpUntil([this] { return QApplication::activeWindow() == form; })) << "not activated";
    EXPECT_FALSE(form->isMinimized());
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// One window per recording: a second program serves under a name of its own,
// as MPRIS names further instances, and the first keeps the common one.
TEST_F(MprisTest, ASecondProgramTakesANameOfItsOwn)
{
    ui::TForm1 second;
    // The service gets a connection with a name of its own, because connectToBus returns the
    // existing connection when a name is used again, and both windows would then share one.
    const app::mpris::MprisService* other = app::mpris::StartMprisService(
        second, *second.Speed, *second.Timestamps,
        QDBusConnection::connectToBus(hollisk::testing::TheBus().Address(), QStringLiteral("second program")));
    ASSERT_NE(other, nullptr);
    // Both windows live in the test's process, so the number is this process's own id: with 4321
    // the name ends in ".instance4321".
    EXPECT_EQ(other->BusName(),
              QStringLiteral("%1.instance%2")
                  .arg(QLatin1String(app::mpris::ServiceName))
                  .arg(QCoreApplication::applicationPid()));
    // The later service must not take the common name away from the first one.
    EXPECT_EQ(service->BusName(), QLatin1String(app::mpris::ServiceName));
    const QStringList players =
        RunClient(PlayerctlProgram, {QStringLiteral("--list-all")}).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The list has one name to a line and ends in a line break, which would count as a third,
    // empty entry if empty parts were kept.
    EXPECT_EQ(players.size(), 2) << players.join(QLatin1Char(' ')).toStdString();
}
