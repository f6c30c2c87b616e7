#pragma once

#include "platform/input/pedal_reader.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace hollisk::ui {
class PedalActions;
class PedalMenu;
} // namespace hollisk::ui

namespace hollisk::app {

// The name of the rules file that gives the logged-in user the known pedals.
inline constexpr char PedalRulesFile[] = "70-hollisk-foot-pedals.rules";

// The foot pedals in use, read into the window's pedal actions and named in its menu: the
// known ones, found when the program starts and whenever one is plugged in,
// and any named to it. One that is gone, or fails to read, is dropped
// quietly; a known one is picked up again when it comes back. One that
// cannot be opened gets a line on standard error that says how to fix it.
class FootPedals : public QObject {
    Q_OBJECT

public:
    // Reads the pedals at `paths`, then, where `findKnown`, the known ones;
    // goes with the pedal actions.
    FootPedals(ui::PedalActions& actions, ui::PedalMenu& menu, const QStringList& paths, bool findKnown);
    ~FootPedals() override;

    // Names of the pedals being read, as the menu shows them.
    QStringList InUse() const;

private:
    struct Reading {
        QString name;
        std::unique_ptr<input::PedalReader> reader;
    };

    void open(const QString& path, const QString& name, input::PedalProtocol protocol, bool known);
    void drop(const input::PedalReader* reader);
    void showInUse();

    ui::PedalActions& actions_;
    ui::PedalMenu& menu_;
    QString executable_;
    std::vector<Reading> pedals_;
};

} // namespace hollisk::app
