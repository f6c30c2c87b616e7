#pragma once

#include <QDBusAbstractAdaptor>
#include <QString>

namespace hollisk::ui {
class TimestampControls;
class Transport;
} // namespace hollisk::ui

namespace hollisk::app {

// The program's own interface beside the media player's, on the same object
// and bus name: what MPRIS has no word for. Going to a time past the end
// (MPRIS ignores such a position), and a timestamp as the window's menu
// formats it, which a script or a desktop shortcut can paste.
inline constexpr char PlaceInterface[] = "org.hollisk.TranscriptionTool.Place";

class PlaceAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.hollisk.TranscriptionTool.Place")

public:
    PlaceAdaptor(QObject* exported, ui::Transport& transport, ui::TimestampControls& timestamps);

public Q_SLOTS:
    // Moves the start selector to that time, as Go To Time does.
    void GoTo(qlonglong Milliseconds);
    // The timestamp Copy Timestamp would copy now.
    QString Timestamp();

private:
    ui::Transport& transport_;
    ui::TimestampControls& timestamps_;
};

} // namespace hollisk::app
