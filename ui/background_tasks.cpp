/*
 * Gives each piece of work a thread and a shared flag that it raises at its end. Run first joins
 * the threads whose flag is up, and the destructor joins the rest. The task list has no lock, so
 * one thread must own it.
 */
#include "ui/background_tasks.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace hollisk::ui {

BackgroundTasks::~BackgroundTasks()
{
    for (Task& task : tasks_)
        task.thread.join();
}

void BackgroundTasks::Run(std::function<void()> work)
{
    reap();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work = std::move(work), done] {
        // An exception that leaves `work` ends the program, so the work must catch its own.
        work();
        done->store(true, std::memory_order_release);
    });
    tasks_.push_back({std::move(thread), std::move(done)});
}

void BackgroundTasks::Post(std::function<void()> result) const
{
    QMetaObject::invokeMethod(&receiver_, std::move(result), Qt::QueuedConnection);
}

void BackgroundTasks::reap()
{
    for (auto task = tasks_.begin(); task != tasks_.end();) {
        // The flag is the thread's last step, so this join hardly waits.
        if (task->done->load(std::memory_order_acquire)) {
            task->thread.join();
            task = tasks_.erase(task);
        } else {
            ++task;
        }
    }
}

void LowerThisThreadToIdle()
{
    // Threads started from here inherit both.
    const sched_param parameters{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &parameters);
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

} // namespace hollisk::ui
