/*
 * Keeps the second at which each recording was last stopped, as five settings keys in one group
 * per recording. The resolved path, size and modification time form the identity, whose hash names
 * the group that PlaceOf reads and Remember writes. The constructor and Remember both finish in
 * keepTheLatest, which bounds the number of groups. Changes go to the shared SettingsFile's memory
 * and reach the disk only through its Save, which is not called here.
 */
#include "ui/place_store.h"

#include "ui/settings_file.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace hollisk::ui {

namespace {

const QString Places = QStringLiteral("Resume/Places");

QString placeKey(const QString& recordingKey, const char* name)
{
    return Places + QLatin1Char('/') + recordingKey + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

QString RecordingIdentity::Key() const
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(canonicalPath.toUtf8());
    // The zero byte parts the fields, so that path "a1" with size 23 and path "a" with size 123 do
    // not hash the same bytes.
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(QByteArray::number(size));
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(QByteArray::number(modifiedMs));
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<RecordingIdentity> IdentifyRecording(const forms::SystemFileName& path)
{
    // Looked up by the system's bytes, so that a name that is not text is
    // one recording like any other.
    if (path.IsEmpty() || path.Fault())
        return std::nullopt;
    char canonical[PATH_MAX];
    struct stat status { };
    // Symbolic links are resolved first, so a recording has one identity whichever link leads to
    // it.
    if (::realpath(path.Bytes().constData(), canonical) == nullptr || ::stat(canonical, &status) != 0 ||
        !S_ISREG(status.st_mode))
        return std::nullopt;
    // The settings file holds text: a name that is not UTF-8 is kept
    // percent-encoded, so that two such names stay apart.
    const QByteArray bytes(canonical);
    QString text = QString::fromUtf8(bytes);
    // Bytes that are not UTF-8 decode to replacement characters, which encode back to other bytes;
    // the round trip finds them.
    if (text.toUtf8() != bytes)
        text = QString::fromLatin1(bytes.toPercentEncoding("/"));
    const std::int64_t modifiedMs = std::int64_t{status.st_mtim.tv_sec} * 1000 + status.st_mtim.tv_nsec / 1000000;
    return RecordingIdentity{text, std::int64_t{status.st_size}, modifiedMs};
}

PlaceStore::PlaceStore(SettingsFile& file) : file_(file) { keepTheLatest({}); }

std::optional<int> PlaceStore::PlaceOf(const RecordingIdentity& recording) const
{
    const QString key = recording.Key();
    // The key stands for the identity; the stored identity must agree, so
    // that a hand-edited entry cannot stand for another recording.
    if (file_.Value(placeKey(key, "Path")).toString() != recording.canonicalPath ||
        file_.Value(placeKey(key, "Size")).toLongLong() != recording.size ||
        file_.Value(placeKey(key, "Modified")).toLongLong() != recording.modifiedMs)
        return std::nullopt;
    bool ok = false;
    const int second = file_.Value(placeKey(key, "Second")).toInt(&ok);
    // A missing or non-numeric entry clears `ok`, so it is not taken for second 0.
    if (!ok || second < 0)
        return std::nullopt;
    return second;
}

void PlaceStore::Remember(const RecordingIdentity& recording, int second, std::int64_t stoppedAtMs)
{
    const QString key = recording.Key();
    file_.SetValue(placeKey(key, "Path"), recording.canonicalPath);
    file_.SetValue(placeKey(key, "Size"), QVariant::fromValue<qlonglong>(recording.size));
    file_.SetValue(placeKey(key, "Modified"), QVariant::fromValue<qlonglong>(recording.modifiedMs));
    file_.SetValue(placeKey(key, "Second"), second);
    file_.SetValue(placeKey(key, "Stopped"), QVariant::fromValue<qlonglong>(stoppedAtMs));
    keepTheLatest(key);
}

void PlaceStore::keepTheLatest(const QString& kept)
{
    const QStringList keys = file_.ChildGroups(Places);
    if (keys.size() <= Capacity)
        return;
    std::vector<std::pair<qlonglong, QString>> byAge;
    byAge.reserve(static_cast<std::size_t>(keys.size()));
    for (const QString& other : keys) {
        if (other != kept)
            byAge.emplace_back(file_.Value(placeKey(other, "Stopped")).toLongLong(), other);
    }
    // Oldest first; equal times fall back to the key, and a missing "Stopped" reads as 0, so it
    // goes first.
    std::sort(byAge.begin(), byAge.end());
    // `kept` is not in byAge but takes a place: with 501 groups, byAge holds 500, room is 499, and
    // only index 0 is removed.
    const std::size_t room = kept.isEmpty() ? std::size_t{Capacity} : std::size_t{Capacity} - 1;
    // Adding room to i avoids an unsigned subtraction that would wrap when byAge is the smaller.
    for (std::size_t i = 0; i + room < byAge.size(); ++i)
        file_.Remove(Places + QLatin1Char('/') + byAge[i].second);
}

void PlaceStore::ForgetAll() { file_.Remove(Places); }

int PlaceStore::Count() const { return static_cast<int>(file_.ChildGroups(Places).size()); }

} // namespace hollisk::ui
