#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

class QAction;

namespace hollisk::ui {

class TimeBox;
class Transport;
class WindowMenu;

// Go To Time: Ctrl+G, or its item in the window's menu, asks for a time and
// moves the start selector there, exactly as a drag of it there would, with
// a run going or not.
class GoToTime : public QObject {
    Q_OBJECT

public:
    GoToTime(Transport& transport, WindowMenu& menu);

    QAction* Action() const { return action_; }
    TimeBox* Box() const { return box_; }

    // Shows the box, filled with the clipboard's text when that reads as a time.
    void Open();
    // Moves the selector to the whole second at or before `ms`; a time past
    // its end goes to its end. One asked for while a recording opens goes
    // there once it is open.
    void GoTo(std::int64_t ms);

Q_SIGNALS:
    // What the box said of a text that is not a time.
    void Refused(const QString& reason);

private:
    Transport& transport_;
    QAction* action_;
    TimeBox* box_;
};

} // namespace hollisk::ui
