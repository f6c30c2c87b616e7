#pragma once

#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>
#include <QVariantMap>

#include <vector>

namespace hollisk::ui {

// The program's settings file, hollisk/hollisk.conf in the user's
// configuration folder (~/.config unless XDG_CONFIG_HOME says otherwise), as
// QSettings writes it. Each part of the program keeps its keys in groups of
// its own; keys it does not know are kept as they are.
//
// Read once, when made, into memory. A file that is not one QSettings can
// read (not a file, unreadable, not text, not in its format) is set aside
// under another name, with one line on standard error, and the program goes
// on as if there were none.
//
// Changes are made in memory and written by Save(), on a thread of its own,
// so that the window never waits on the disk. QSettings writes the whole
// file aside and renames it over the old one, so a write cut off midway, a
// crash or a power cut leaves the last file written, never a broken one; it
// also merges with what another program wrote meanwhile. GUI thread only.
class SettingsFile {
public:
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
    struct Change {
        QString key;
        // Invalid for a removal.
        QVariant value;
    };

    void read();
    void setAside(const QString& why);
    void change(const QString& keyOrGroup, const QVariant& value);

    QString path_;
    QString setAsideAs_;
    // Nothing is written where a broken file could not be set aside.
    bool writable_ = true;
    QVariantMap values_;
    // Every change made since the file was read, the latest to each key.
    std::vector<Change> changes_;
    bool unsaved_ = false;
    QThreadPool writer_;
};

} // namespace hollisk::ui
