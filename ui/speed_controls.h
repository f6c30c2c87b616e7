#pragma once

#include "ui/playback_speed.h"

#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QWidget;

namespace hollisk::ui {

// How the speed is chosen in a window and shown on it: a menu on a right
// click on the window's background (Slower, Faster, Normal Speed with their
// keys, then the common speeds as a checked list), the keys Ctrl+Minus,
// Ctrl+Plus or Ctrl+Equal and Ctrl+0 wherever the focus is in the window,
// and the speed in the caption whenever it is not the normal one. A speed
// between the listed ones shows, checked, in its place among them. The menu
// opens from the keyboard too, with the Menu key or Shift+F10 on the window's
// background or a button, its first item chosen, so a screen reader reads it
// at once.
class SpeedControls : public QObject {
    Q_OBJECT

public:
    // The speeds the menu lists, in hundredths.
    static constexpr int ListedPercents[] = {50, 60, 70, 75, 80, 90, 100, 125, 150};

    SpeedControls(QWidget& window, QWidget& background, PlaybackSpeed& speed, QString caption, QChar decimalSeparator);

    QMenu* Menu() const { return menu_; }
    QAction* SlowerAction() const { return slower_; }
    QAction* FasterAction() const { return faster_; }
    QAction* NormalAction() const { return normal_; }
    // One per listed speed, in the list's order.
    const QList<QAction*>& SpeedActions() const { return listed_; }
    // The speed between the listed ones, shown only while it plays.
    QAction* UnlistedAction() const { return unlisted_; }

    // The caption the speed is shown after.
    void SetCaption(const QString& caption);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSpeed(int percent);
    void openFromKeyboard(const QPoint& globalPosition);

    QWidget& window_;
    PlaybackSpeed& speed_;
    QString caption_;
    const QChar decimalSeparator_;
    QMenu* menu_;
    QAction* slower_;
    QAction* faster_;
    QAction* normal_;
    QList<QAction*> listed_;
    QAction* unlisted_;
};

} // namespace hollisk::ui
