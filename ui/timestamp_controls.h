#pragma once

#include "ui/time_text.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QAction;

namespace hollisk::ui {

class SettingsFile;
class TimeBox;
class WindowMenu;

// Timestamps for the transcript: Ctrl+T, or Copy Timestamp in the window's
// menu, copies the position as a timestamp to the clipboard; the menu also
// chooses its format and an offset added to it (the time of day a recording
// began, a tape's start). Both are kept in the settings file, under
// "Timestamps".
class TimestampControls : public QObject {
    Q_OBJECT

public:
    // `positionMs` gives the recording's time the timestamp is of.
    TimestampControls(WindowMenu& menu, std::shared_ptr<SettingsFile> settings,
                      std::function<std::int64_t()> positionMs);

    // The timestamp of the position now, offset added, in the chosen format.
    QString Stamp() const;
    // Puts Stamp() on the clipboard.
    void Copy();

    TimestampFormat Format() const { return format_; }
    void SetFormat(TimestampFormat format);
    std::int64_t OffsetMs() const { return offsetMs_; }
    void SetOffsetMs(std::int64_t ms);

    QAction* CopyAction() const { return copy_; }
    // One per format, in the order of AllTimestampFormats.
    const QList<QAction*>& FormatActions() const { return formats_; }
    QAction* OffsetAction() const { return offset_; }
    TimeBox* OffsetBox() const { return offsetBox_; }

Q_SIGNALS:
    // `stamp` went to the clipboard.
    void Copied(const QString& stamp);

private:
    void showChoices();

    std::shared_ptr<SettingsFile> settings_;
    std::function<std::int64_t()> positionMs_;
    TimestampFormat format_ = TimestampFormat::Bracketed;
    std::int64_t offsetMs_ = 0;
    TimeBox* offsetBox_;
    QAction* copy_ = nullptr;
    QList<QAction*> formats_;
    QAction* offset_ = nullptr;
};

} // namespace hollisk::ui
