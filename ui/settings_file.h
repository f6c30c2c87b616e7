#pragma once

#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>
#include <QVariantMap>

namespace hollisk::ui {

// The program's settings file, hollisk/hollisk.conf in the user's
// configuration folder (~/.config unless XDG_CONFIG_HOME says otherwise), as
// QSettings writes it. Each part of the program keeps its keys in groups of
// its own; keys it does not know are kept as they are.
//
// Read once, when made, into memory. A file that is not one QSettings can
// read (not a file, unreadable, not text, not in its format), or one far
// larger than the program writes (more than MaxBytes), is set aside under
// another name, with one line on standard error, and the program goes on as
// if there were none.
//
// Changes are made in memory and written by Save(), on a thread of its own,
// so that the window never waits on the disk. QSettings writes the whole
// file aside and renames it over the old one, so a write cut off midway, a
// crash or a power cut leaves the last file written, never a broken one; it
// also merges with what another program wrote meanwhile. GUI thread only.
class SettingsFile {
public:
    // The largest file read. The program keeps its file small: 500 places,
    // the most it remembers, take 75 to 200 KB with paths of ordinary length
    // (about 370 bytes a place with a path of 60 characters), the rest a few
    // hundred bytes; 1 MiB leaves room for 500 paths of 1.7 KB each. A
    // larger file was not written by it, and would cost seconds and
    // gigabytes to read (a million places: 269 MB, 20 s).
    static constexpr qint64 MaxBytes = 1 << 20;

    // `path` empty means DefaultPath().
    explicit SettingsFile(QString path = {});
    // Waits for the writes still going.
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    static QString DefaultPath();
    QString Path() const { return path_; }
    // Where a broken file was set aside; empty when nothing was.
    QString SetAsideAs() const { return setAsideAs_; }

    QVariant Value(const QString& key, const QVariant& fallback = {}) const { return values_.value(key, fallback); }
    // The groups directly under `group`.
    QStringList ChildGroups(const QString& group) const;
    void SetValue(const QString& key, const QVariant& value);
    // Removes the key, or the group with every key under it.
    void Remove(const QString& keyOrGroup);

    // Writes the changes made so far; returns at once.
    void Save();
    // Returns once every Save so far has been written, or has failed.
    void WaitForWrites();

private:
    void read();
    void setAside(const QString& why);
    void change(const QString& keyOrGroup, const QVariant& value);

    QString path_;
    QString setAsideAs_;
    // Nothing is written where a broken file could not be set aside.
    bool writable_ = true;
    QVariantMap values_;
    // Every change made since the file was read, the latest to each key or
    // group: its value, invalid for a removal. A change replaces those
    // before it to the same key and under it, so the ones left, applied in
    // the order of their keys (a group before the keys under it), do what
    // they did in the order they were made.
    QVariantMap changes_;
    bool unsaved_ = false;
    QThreadPool writer_;
};

} // namespace hollisk::ui
