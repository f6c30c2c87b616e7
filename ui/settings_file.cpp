/*
 * Loads an INI file into a map, serves values from that map, and writes changes back on a worker
 * thread. The constructor runs read, which fills values_ only when the file passes its checks and
 * otherwise hands it to setAside. SetValue and Remove alter values_ and log the same change in
 * changes_; Save gives a copy of that log to writer_. The task works on its own copies, so the
 * maps need no lock.
 */
#include "ui/settings_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cstdio>
#include <set>
#include <utility>

namespace hollisk::ui {

namespace {

QString executableName() { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }

void sayOnStandardError(const QString& executable, const QString& text)
{
    // Both texts go into one arg call, so a "%2" within the first is not replaced in its turn.
    std::fputs(QStringLiteral("%1: %2\n").arg(executable, text).toLocal8Bit().constData(), stderr);
}

// Why the file's bytes are not a settings file of text; empty when they are.
QString notText(const QByteArray& bytes)
{
    // A zero byte is valid UTF-8, so the decoder below would let it pass.
    if (bytes.contains('\0'))
        return QStringLiteral("holds binary data");
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Decoding happens in the conversion to QString, so hasError can be asked only after it.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QStringLiteral("is not UTF-8 text");
    return {};
}

} // namespace

SettingsFile::SettingsFile(QString path) : path_(path.isEmpty() ? DefaultPath() : std::move(path))
{
    // One write at a time, in the order they were asked for.
    writer_.setMaxThreadCount(1);
    read();
}

// Waits for queued writes but queues none: changes made since the last Save are not written.
SettingsFile::~SettingsFile() { WaitForWrites(); }

QString SettingsFile::DefaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/hollisk/hollisk.conf");
}

void SettingsFile::read()
{
    const QFileInfo info(path_);
    // exists() follows links and is false for a dangling one; the second test sends such a link on
    // to be set aside rather than taken for no file.
    if (!info.exists() && !info.isSymLink())
        return;
    if (!info.isFile())
        return setAside(QStringLiteral("is not a file"));
    const QString tooLarge = QStringLiteral("is over %1 bytes long, far more than this program writes").arg(MaxBytes);
    if (info.size() > MaxBytes)
        return setAside(tooLarge);
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return setAside(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    // It may have grown since it was looked at.
    const QByteArray bytes = file.read(MaxBytes + 1);
    // One byte more than the limit was asked for, so a file of exactly MaxBytes passes and a
    // longer one shows itself without being read whole.
    if (bytes.size() > MaxBytes)
        return setAside(tooLarge);
    const QString text = notText(bytes);
    if (!text.isEmpty())
        return setAside(text);
    file.close();

    QSettings settings(path_, QSettings::IniFormat);
    // Every section is parsed here, so that a fault anywhere shows in the status.
    const QStringList keys = settings.allKeys();
    if (settings.status() != QSettings::NoError)
        return setAside(QStringLiteral("is not in the format of a settings file"));
    // Copied only after the last check, so a file that is set aside leaves values_ empty.
    for (const QString& key : keys)
        values_.insert(key, settings.value(key));
}

void SettingsFile::setAside(const QString& why)
{
    QString aside = path_ + QStringLiteral(".broken");
    // Dangling links count as taken names too. With ".broken" and ".broken-2" present, the file
    // becomes ".broken-3".
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = path_ + QStringLiteral(".broken-%1").arg(n);
    if (!QFile::rename(path_, aside)) {
        // Save returns early from now on, so the file stays untouched; changes still work in
        // memory.
        writable_ = false;
        sayOnStandardError(executableName(),
                           QStringLiteral("the settings file \"%1\" %2 and cannot be set aside; the program starts "
                                          "with its usual settings and saves none.")
                               .arg(path_, why));
        return;
    }
    setAsideAs_ = aside;
    sayOnStandardError(executableName(),
                       QStringLiteral("the settings file \"%1\" %2; it is set aside as \"%3\", and the program "
                                      "starts with its usual settings.")
                           .arg(path_, why, aside));
}

QStringList SettingsFile::ChildGroups(const QString& group) const
{
    const QString prefix = group + QLatin1Char('/');
    std::set<QString> children;
    // The map is sorted, so keys with the prefix lie side by side from lowerBound on. The prefix
    // ends in a slash, which keeps out a sibling such as "Resume/PlacesOld".
    for (auto it = values_.lowerBound(prefix); it != values_.cend() && it.key().startsWith(prefix); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'), prefix.size());
        // "Resume/Places/ab/Path" gives "ab"; a key directly in the group has no further slash,
        // gives -1 and is no child group. The set drops repeats.
        if (slash > 0)
            children.insert(it.key().sliced(prefix.size(), slash - prefix.size()));
    }
    return QStringList(children.begin(), children.end());
}

void SettingsFile::SetValue(const QString& key, const QVariant& value)
{
    const auto known = values_.constFind(key);
    // An equal value is not logged, so it does not by itself cause a write.
    if (known != values_.cend() && *known == value)
        return;
    values_.insert(key, value);
    change(key, value);
}

void SettingsFile::Remove(const QString& keyOrGroup)
{
    values_.remove(keyOrGroup);
    const QString prefix = keyOrGroup + QLatin1Char('/');
    for (auto it = values_.lowerBound(prefix); it != values_.end() && it.key().startsWith(prefix);)
        it = values_.erase(it);
    // Logged even when values_ held nothing here, so the removal also reaches keys that another
    // program has put in the file since it was read.
    change(keyOrGroup, QVariant());
}

void SettingsFile::change(const QString& keyOrGroup, const QVariant& value)
{
    // A change replaces every earlier one to the same key or under it.
    const QString prefix = keyOrGroup + QLatin1Char('/');
    for (auto it = changes_.lowerBound(prefix); it != changes_.end() && it.key().startsWith(prefix);)
        it = changes_.erase(it);
    // Setting "A/x", removing "A", then setting "A/y" leaves two entries: the removal of "A",
    // applied first, and the value of "A/y".
    changes_.insert(keyOrGroup, value);
    unsaved_ = true;
}

void SettingsFile::Save()
{
    if (!unsaved_ || !writable_)
        return;
    // Cleared when the write is queued, not when it succeeds; after a failure the next write comes
    // with the next change.
    unsaved_ = false;
    // Every change made so far, not only the new ones: applied again they
    // change nothing, and a write that failed is made good by the next.
    writer_.start([path = path_, changes = changes_, executable = executableName()] {
        QSettings settings(path, QSettings::IniFormat);
        for (auto change = changes.cbegin(); change != changes.cend(); ++change) {
            if (change.value().isValid())
                settings.setValue(change.key(), change.value());
            else
                settings.remove(change.key());
        }
        // Forces the write now, so that status() below tells its outcome.
        settings.sync();
        // A failed write leaves the file as it was.
        if (settings.status() != QSettings::NoError)
            sayOnStandardError(executable,
                               QStringLiteral("cannot save the settings in \"%1\": it or its folder cannot be "
                                              "written.")
                                   .arg(path));
    });
}

void SettingsFile::WaitForWrites() { writer_.waitForDone(); }

} // namespace hollisk::ui
