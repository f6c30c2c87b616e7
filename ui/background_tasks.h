#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

namespace hollisk::ui {

// Work off the GUI thread (a look at the disk or the network, a draft),
// each on a thread of its own, whose results come back to the GUI thread
// through `receiver`'s event queue. Waits for the work still going when it
// goes, so what it runs may use whatever outlives it; a result posted then
// is dropped with the receiver's queue.
class BackgroundTasks {
public:
    explicit BackgroundTasks(QObject& receiver) : receiver_(receiver) { }
    ~BackgroundTasks();
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;

    // Starts `work` on a thread of its own. GUI thread only.
    void Run(std::function<void()> work);
    // Runs `result` on the GUI thread once control comes back to its event
    // loop. Any thread.
    void Post(std::function<void()> result) const;

private:
    struct Task {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // Joins the tasks that have ended, which costs nothing.
    void reap();

    QObject& receiver_;
    std::list<Task> tasks_;
};

// Lowers the calling thread to idle priority (SCHED_IDLE, else nice 19), and
// so the threads it starts after: the player and the desktop come first.
void LowerThisThreadToIdle();

} // namespace hollisk::ui
