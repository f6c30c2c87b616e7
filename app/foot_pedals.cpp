/*
 * Keeps the list of foot pedals being read and joins each reader to the window's pedal actions.
 * Paths named by the user and pedals found by discovery both go through open, which adds a reader
 * to the list; a reader that reports itself lost goes through drop. Each change to the list is
 * passed on to the menu.
 */
#include "app/foot_pedals.h"

#include "platform/input/pedal_discovery.h"
#include "ui/pedal_actions.h"
#include "ui/pedal_menu.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace hollisk::app {

FootPedals::FootPedals(ui::PedalActions& actions, ui::PedalMenu& menu, const QStringList& paths, bool findKnown)
    : QObject(&actions),
      actions_(actions),
      menu_(menu),
      executable_(QFileInfo(QCoreApplication::applicationFilePath()).fileName())
{
    // Named paths come before discovery, so a known pedal also named by the same path is already
    // being read when it is found, and open skips it.
    for (const QString& path : paths)
        open(path, path, input::PedalProtocol::InputEvents, false);
    if (findKnown) {
        auto* discovery = new input::PedalDiscovery(this);
        // Connected before start so that no pedal found during it is missed.
        connect(discovery, &input::PedalDiscovery::pedalFound, this,
                [this](const QString& node, const QString& name, input::PedalProtocol protocol) {
                    open(node, name, protocol, true);
                });
        discovery->start();
    }
    showInUse();
}

FootPedals::~FootPedals() = default;

QStringList FootPedals::InUse() const
{
    QStringList names;
    for (const Reading& pedal : pedals_)
        names << pedal.name;
    return names;
}

void FootPedals::open(const QString& path, const QString& name, input::PedalProtocol protocol, bool known)
{
    // udev may report a pedal that is already being read.
    if (std::any_of(pedals_.begin(), pedals_.end(), [&](const Reading& pedal) { return pedal.reader->path() == path; }))
        return;
    int error = 0;
    std::unique_ptr<input::PedalReader> reader = input::PedalReader::open(path, protocol, error);
    if (!reader) {
        // ENOTTY comes from a path that does not answer the input-event requests; its system text
        // would tell the user little.
        const QString why = error == ENOTTY && protocol == input::PedalProtocol::InputEvents
            ? QStringLiteral("it is a device that gives no input events")
            : QString::fromLocal8Bit(std::strerror(error));
        QString line = QStringLiteral("%1: cannot read the foot pedal %2: %3.")
                           .arg(executable_, known ? QStringLiteral("%1 at %2").arg(name, path) : path, why);
        if (error == EACCES && known) {
            line += QStringLiteral(" Install %1 into /lib/udev/rules.d (the package does), run \"sudo udevadm "
                                   "control --reload\" and plug the pedal in again.")
                        .arg(QLatin1String(PedalRulesFile));
        } else if (error == EACCES) {
            line += QStringLiteral(" Give your user read access to it.");
        }
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        return;
    }
    // Moving the unique_ptr does not move the reader, so this pointer stays valid as the identity
    // drop looks for.
    const input::PedalReader* opened = reader.get();
    connect(opened, &input::PedalReader::pedalChanged, &actions_, &ui::PedalActions::Press);
    // Queued because drop destroys the reader: run directly, it would delete the object in the
    // middle of its own signal.
    connect(
        opened, &input::PedalReader::lost, this, [this, opened] { drop(opened); }, Qt::QueuedConnection);
    pedals_.push_back({name, std::move(reader)});
    showInUse();
}

void FootPedals::drop(const input::PedalReader* reader)
{
    std::erase_if(pedals_, [reader](const Reading& pedal) { return pedal.reader.get() == reader; });
    showInUse();
}

void FootPedals::showInUse() { menu_.SetPedalsInUse(InUse()); }

} // namespace hollisk::app
