#pragma once

#include "ui/listening_setting.h"

#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QWidget;

namespace hollisk::ui {

class WindowMenu;

// How the listening aids are chosen in a window and shown on it: items in
// the window's menu (Louder, Quieter and No Gain with their keys, then
// Speech Filter, then Both Channels, Left Channel Only and Right Channel
// Only, the choices checked), the keys Ctrl+Up and Ctrl+Down wherever the
// focus is in the window, and each change said to a screen reader. The
// window shows a gain other than 0 in its title itself.
class ListeningControls : public QObject {
    Q_OBJECT

public:
    ListeningControls(WindowMenu& menu, ListeningSetting& setting);

    QAction* LouderAction() const { return louder_; }
    QAction* QuieterAction() const { return quieter_; }
    QAction* NoGainAction() const { return noGain_; }
    QAction* SpeechFilterAction() const { return speechFilter_; }
    // Both, Left only, Right only.
    const QList<QAction*>& ChannelActions() const { return channels_; }

private:
    void showAids();

    QWidget& window_;
    ListeningSetting& setting_;
    QAction* louder_;
    QAction* quieter_;
    QAction* noGain_;
    QAction* speechFilter_;
    QList<QAction*> channels_;
};

} // namespace hollisk::ui
