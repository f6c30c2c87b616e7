// What `cmake --install` puts under a prefix: every file the desktop needs,
// nothing else, and files that agree with the program they describe.
#include "app/desktop_identity.h"
#include "app/foot_pedals.h"
#include "platform/audio/recording_formats.h"
#include "platform/input/known_pedals.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace {

// The tests read the installed tree under one prefix and compare it with the constants and tables
// the program itself is built from, so a format, pedal or version changed on one side alone fails.
// Small helpers build paths relative to the prefix, and readAll loads the files that the desktop
// entry, metainfo and udev rule parsers take apart. Lists are mostly compared as whole sets, which
// catches both missing and surplus entries. No test relies on another's result.
const QString Prefix = QStringLiteral(HOLLISK_INSTALL_PREFIX);
const QString Id = QLatin1String(hollisk::app::ApplicationId);
// Used both for the list of expected files and for the check of the images, so a size added here
// must be installed and drawn at that size.
constexpr int IconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QString installed(const QString& relative) { return Prefix + QLatin1Char('/') + relative; }
QString desktopEntryPath() { return QStringLiteral("share/applications/%1.desktop").arg(Id); }
QString metainfoPath() { return QStringLiteral("share/metainfo/%1.metainfo.xml").arg(Id); }
// One arg() call fills both places of %1: size 48 gives the folder 48x48.
QString iconPath(int size) { return QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(Id); }

// A file that cannot be opened reads as empty, so callers find it missing by what they then fail
// to find in it.
QByteArray readAll(const QString& relative)
{
    QFile file(installed(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A type shared by several formats is held once. The length is passed along because a string_view
// need not end in a null.
std::set<QString> programMimeTypes()
{
    std::set<QString> types;
    for (const auto& format : hollisk::audio::recordingFormats()) {
        for (std::string_view type : format.mimeTypes)
            types.insert(QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size())));
    }
    return types;
}

// The keys of the [Desktop Entry] group.
std::map<QString, QString> desktopEntry()
{
    std::map<QString, QString> keys;
    bool inGroup = false;
    for (const QByteArray& rawLine : readAll(desktopEntryPath()).split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header switches this off again, so that a key of a later group
            // cannot replace one of the main group.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        // Only the first equals sign divides the line, so a value may contain more of them. A line
        // without one gives -1 and one that starts with it gives 0; both are passed over. If a key
        // is repeated, its last value stays.
        const auto equals = line.indexOf(QLatin1Char('='));
        if (inGroup && equals > 0)
            keys[line.left(equals)] = line.mid(equals + 1);
    }
    return keys;
}

// Desktop entry lists may end in a semicolon; skipping empty parts makes "a;b;" two items, not
// three.
std::set<QString> listOf(const QString& value)
{
    std::set<QString> items;
    for (const QString& item : value.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        items.insert(item);
    return items;
}

// The text of every element with this name in the metainfo.
QStringList metainfoTexts(const QString& element)
{
    QStringList texts;
    QXmlStreamReader xml(readAll(metainfoPath()));
    while (!xml.atEnd()) {
        // readElementText moves the reader on to the element's end tag. Text inside nested markup
        // is included, where the default would raise an error.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == element)
            texts.append(xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed());
    }
    // atEnd() is also true after a parse error, so the loop alone would pass off a broken document
    // as a short one. An empty document, which is what a missing file gives, is an error here too.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return texts;
}

TEST(InstallTree, HoldsExactlyTheProgramAndItsDesktopFiles)
{
    // Paths are relative to the prefix, as the walk below reports them. A file newly installed on
    // purpose has to be added here.
    std::set<QString> expected{
        QStringLiteral("bin/hollisk"),
        desktopEntryPath(),
        metainfoPath(),
        QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(Id),
        QStringLiteral("share/man/man1/hollisk.1.gz"),
        QStringLiteral("share/doc/hollisk/copyright"),
        QStringLiteral("share/doc/hollisk/changelog.gz"),
        QStringLiteral("lib/udev/rules.d/%1").arg(QLatin1String(hollisk::app::PedalRulesFile)),
    };
    for (int size : IconSizes)
        expected.insert(iconPath(size));

    std::set<QString> found;
    // Hidden and System bring in dot files and broken links as well, so that these count as
    // surplus. Folders are not listed themselves.
    QDirIterator files(Prefix, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext())
        found.insert(QDir(Prefix).relativeFilePath(files.next()));
    // No test or benchmark program, no library, no header: only these.
    EXPECT_EQ(found, expected);
    // The set shows only that the file is there, not that it may be run.
    EXPECT_TRUE(QFileInfo(installed(QStringLiteral("bin/hollisk"))).isExecutable());
}

TEST(InstallTree, IconsAreImagesOfTheirThemeSize)
{
    for (int size : IconSizes) {
        SCOPED_TRACE(size);
        QImageReader reader(installed(iconPath(size)));
        EXPECT_EQ(reader.format(), QByteArray("png"));
        const QImage icon = reader.read();
        // A null image has no pixels to look at, so the rest is skipped for this size while the
        // other sizes are still checked.
        if (icon.isNull()) {
            ADD_FAILURE() << reader.errorString().toStdString();
            continue;
        }
        EXPECT_EQ(icon.size(), QSize(size, size));
        // Drawn on a clear ground, with the drawing in it.
        EXPECT_TRUE(icon.hasAlphaChannel());
        // The corner pixel stands for the ground: alpha 0 is fully transparent.
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
        bool drawn = false;
        // Both loops stop at the first fully opaque pixel, alpha 255. A blank icon of size 16 is
        // searched through all 256 pixels and leaves drawn false.
        for (int y = 0; y < size && !drawn; ++y) {
            for (int x = 0; x < size && !drawn; ++x)
                drawn = qAlpha(icon.pixel(x, y)) == 255;
        }
        EXPECT_TRUE(drawn);
    }
    // The scalable icon has no size to compare, so only its opening tag is looked for.
    EXPECT_TRUE(readAll(QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(Id)).contains("<svg"));
}

TEST(InstallTree, DesktopEntryStartsTheProgramOnAFileOfEveryFormatItOpens)
{
    const auto entry = desktopEntry();
    // Checked first because at() throws for a key that is absent, which would say less about an
    // entry that could not be read at all.
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(entry.at(QStringLiteral("Name")), QLatin1String(hollisk::app::ProductName));
    EXPECT_EQ(entry.at(QStringLiteral("Exec")), QStringLiteral("hollisk %f"));
    EXPECT_EQ(entry.at(QStringLiteral("Icon")), Id);
    EXPECT_TRUE(listOf(entry.at(QStringLiteral("Categories"))).contains(QStringLiteral("Player")));
    // Equal sets work both ways: a format the program gains must be added to the entry, and one it
    // loses must be taken out.
    EXPECT_EQ(listOf(entry.at(QStringLiteral("MimeType"))), programMimeTypes());
}

TEST(InstallTree, MetainfoNamesTheEntryAndEveryFormatItOpens)
{
    // Comparing whole lists also requires that each of these elements occurs exactly once in the
    // document.
    EXPECT_EQ(metainfoTexts(QStringLiteral("id")), QStringList{Id});
    EXPECT_EQ(metainfoTexts(QStringLiteral("launchable")), QStringList{Id + QStringLiteral(".desktop")});
    EXPECT_EQ(metainfoTexts(QStringLiteral("binary")), QStringList{QStringLiteral("hollisk")});
    const QStringList types = metainfoTexts(QStringLiteral("mediatype"));
    const std::set<QString> typeSet(types.begin(), types.end());
    EXPECT_EQ(typeSet, programMimeTypes());
    // The set drops repeats, so the count tells them: 12 elements with 11 different types fail
    // here.
    EXPECT_EQ(static_cast<std::size_t>(types.size()), typeSet.size()) << "a MIME type is listed twice";
}

// A software centre shows the picture the metainfo names: the one in docs/,
// at the size the metainfo gives.
TEST(InstallTree, MetainfoScreenshotIsThePictureInDocs)
{
    QXmlStreamReader xml(readAll(metainfoPath()));
    QString url;
    QSize size;
    while (!xml.atEnd() && url.isEmpty()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("image")) {
            // The attributes belong to the start tag and must be read before readElementText moves
            // past it. A missing width or height becomes 0 and fails the size comparison below.
            size = QSize(xml.attributes().value(QLatin1String("width")).toInt(),
                         xml.attributes().value(QLatin1String("height")).toInt());
            url = xml.readElementText();
        }
    }
    // Without an image the address is still empty, and the test ends here before a file name is
    // taken from it.
    ASSERT_TRUE(url.startsWith(QStringLiteral("https://"))) << url.toStdString();
    EXPECT_FALSE(metainfoTexts(QStringLiteral("caption")).value(0).isEmpty());

    // Only the part after the last slash is used, so an address ending in /docs/window.png leads
    // to window.png in the source tree and nothing is fetched.
    QImageReader reader(QStringLiteral(HOLLISK_SOURCE_DIR "/docs/") + url.section(QLatin1Char('/'), -1));
    EXPECT_EQ(reader.format(), QByteArray("png")) << reader.fileName().toStdString();
    EXPECT_EQ(reader.size(), size) << "scripts/screenshot made a picture of another size than the metainfo gives";
}

// The first <release> is the newest, and the changelog's first line names
// the newest entry: both must be the version the program is built as.
TEST(InstallTree, MetainfoAndChangelogNameTheProgramsVersion)
{
    const QString version = QLatin1String(hollisk::PackageVersion);
    QXmlStreamReader xml(readAll(metainfoPath()));
    QString newestRelease;
    // Goes by the order in the document and stops at the first release that has a version.
    while (!xml.atEnd() && newestRelease.isEmpty()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("release"))
            newestRelease = xml.attributes().value(QLatin1String("version")).toString();
    }
    EXPECT_EQ(newestRelease, version);

    QProcess gzip;
    // With -dc the text goes to standard output and the installed file stays as it is.
    gzip.start(QStringLiteral("gzip"),
               {QStringLiteral("-dc"), installed(QStringLiteral("share/doc/hollisk/changelog.gz"))});
    ASSERT_TRUE(gzip.waitForFinished(30000)) << gzip.errorString().toStdString();
    const QString firstLine = QString::fromUtf8(gzip.readAllStandardOutput().split('\n').value(0));
    // The closing bracket is part of the comparison, so version 1.2 does not match an entry for
    // 1.2.3.
    EXPECT_TRUE(firstLine.startsWith(QStringLiteral("hollisk (%1)").arg(version))) << firstLine.toStdString();
}

TEST(InstallTree, InstalledProgramRunsFromThePrefix)
{
    QProcess program;
    program.start(installed(QStringLiteral("bin/hollisk")), {QStringLiteral("--version")});
    // False both when the program cannot be started and when it is still running after 30 seconds.
    ASSERT_TRUE(program.waitForFinished(30000)) << program.errorString().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // The whole output is compared, so an extra line or a missing line end fails too.
    EXPECT_EQ(
        QString::fromLocal8Bit(program.readAllStandardOutput()),
        QStringLiteral("%1 %2\n").arg(QLatin1String(hollisk::app::ProductName), QLatin1String(hollisk::VersionText)));
}

} // namespace

// The foot pedals' udev rules: each line well formed, each rule giving the
// seat's user one known pedal's nodes of the kind it is read through (event
// nodes, or hidraw nodes), and every known pedal named.
TEST(InstallTree, ThePedalRulesGiveTheSeatExactlyTheKnownPedals)
{
    const QString path = QStringLiteral("lib/udev/rules.d/%1").arg(QLatin1String(hollisk::app::PedalRulesFile));
    const QByteArray text = readAll(path);
    ASSERT_FALSE(text.isEmpty()) << path.toStdString();
    // KEY, KEY{attribute}, an operator and a quoted value, comma-separated.
    const QRegularExpression pair(QStringLiteral(R"re(^([A-Z_]+)(?:\{([^{}"]+)\})?(==|!=|\+=|-=|:=|=)"([^"]*)"$)re"));
    // Subsystem, kernel name, vendor and product.
    using Nodes = std::tuple<QString, QString, QString, QString>;
    std::set<Nodes> named;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        SCOPED_TRACE(line.toStdString());
        std::map<QString, QString> matches;
        QStringList assignments;
        // Splits at a comma followed by a space. Items joined by a comma alone stay in one piece,
        // which the pattern then refuses.
        for (const QString& item : line.split(QStringLiteral(", "))) {
            const QRegularExpressionMatch match = pair.match(item);
            ASSERT_TRUE(match.hasMatch()) << item.toStdString();
            // The attribute is joined to its key without the braces: ATTRS{idVendor} becomes
            // ATTRSidVendor, the name looked up below.
            const QString key = match.captured(1) + match.captured(2);
            // Only == counts as a match. Every other operator, != included, goes to the
            // assignments and fails the comparison with the single tag expected there.
            if (match.captured(3) == QLatin1String("=="))
                matches[key] = match.captured(4);
            else
                assignments << item;
        }
        // The uaccess tag is what makes systemd's login manager give the user at the seat access
        // to the node. A rule that also set a mode or a group would fail.
        EXPECT_EQ(assignments, QStringList{QStringLiteral("TAG+=\"uaccess\"")});
        // Looking up an absent key adds it with an empty value, so this has to come before the
        // count. A rule lacking only its vendor still counts 4, but its empty field matches no
        // known pedal; a rule with one key too many counts 5.
        named.emplace(matches[QStringLiteral("SUBSYSTEM")], matches[QStringLiteral("KERNEL")],
                      matches[QStringLiteral("ATTRSidVendor")], matches[QStringLiteral("ATTRSidProduct")]);
        EXPECT_EQ(matches.size(), 4u);
    }
    std::set<Nodes> known;
    for (const hollisk::input::KnownPedal& pedal : hollisk::input::knownPedals()) {
        const bool hidraw = pedal.protocol == hollisk::input::PedalProtocol::HidReports;
        // The kernel shows these ids as four lower-case hexadecimal digits, and udev compares them
        // as text. The padding matters: 2748 is abc in hexadecimal and must be written 0abc.
        known.emplace(hidraw ? QStringLiteral("hidraw") : QStringLiteral("input"),
                      hidraw ? QStringLiteral("hidraw*") : QStringLiteral("event*"),
                      QStringLiteral("%1").arg(pedal.vendor, 4, 16, QLatin1Char('0')),
                      QStringLiteral("%1").arg(pedal.product, 4, 16, QLatin1Char('0')));
    }
    // Fails for a known pedal without a rule as well as for a rule whose pedal is not in the
    // table.
    EXPECT_EQ(named, known);
}

// udev's own check, where this system's udevadm has one (systemd 253 on).
TEST(InstallTree, UdevVerifiesThePedalRules)
{
    QProcess probe;
    probe.start(QStringLiteral("udevadm"), {QStringLiteral("verify"), QStringLiteral("--help")});
    // Asking for help tells whether the subcommand exists. A udevadm that is missing, hangs or
    // crashes leads to a skip as well, not to a failure.
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "this udevadm has no verify";
    QProcess verify;
    verify.start(QStringLiteral("udevadm"),
                 {QStringLiteral("verify"),
                  installed(QStringLiteral("lib/udev/rules.d/%1").arg(QLatin1String(hollisk::app::PedalRulesFile)))});
    ASSERT_TRUE(verify.waitForFinished(10000));
    EXPECT_EQ(verify.exitCode(), 0) << verify.readAllStandardOutput().toStdString()
                                    << verify.readAllStandardError().toStdString();
}
