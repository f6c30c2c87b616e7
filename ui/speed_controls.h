#pragma once

#include "ui/playback_speed.h"
#include "ui/window_menu.h"

#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QMenu;

namespace hollisk::ui {

// How the speed is chosen in a window: its section of the window's menu
// (Slower, Faster, Normal Speed with their keys, then the common speeds as a
// checked list) and the keys Ctrl+Minus, Ctrl+Plus or Ctrl+Equal and Ctrl+0
// wherever the focus is in the window. A speed between the listed ones
// shows, checked, in its place among them.
class SpeedControls : public QObject {
    Q_OBJECT

public:
    // The speeds the menu lists, in hundredths.
    static constexpr int ListedPercents[] = {50, 60, 70, 75, 80, 90, 100, 125, 150};

    SpeedControls(WindowMenu& menu, PlaybackSpeed& speed, QChar decimalSeparator);

    // The window's menu, which these items open.
    QMenu* Menu() const { return section_.Menu(); }
    QAction* SlowerAction() const { return slower_; }
    QAction* FasterAction() const { return faster_; }
    QAction* NormalAction() const { return normal_; }
    // One per listed speed, in the list's order.
    const QList<QAction*>& SpeedActions() const { return listed_; }
    // The speed between the listed ones, shown only while it plays.
    QAction* UnlistedAction() const { return unlisted_; }

private:
    void showSpeed(int percent);

    MenuSection section_;
    PlaybackSpeed& speed_;
    const QChar decimalSeparator_;
    QAction* slower_;
    QAction* faster_;
    QAction* normal_;
    QList<QAction*> listed_;
    QAction* unlisted_;
};

} // namespace hollisk::ui
