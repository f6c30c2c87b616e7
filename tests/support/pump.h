#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace hollisk::testing {

// Handles events until the condition holds or the bound passes; true when it holds.
inline bool PumpUntil(const std::function<bool()>& condition, int boundMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > boundMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Runs an action at the next event dispatch, i.e. inside whatever pumping comes next.
template <typename Action> void Later(Action action)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(action), Qt::QueuedConnection);
}

} // namespace hollisk::testing
