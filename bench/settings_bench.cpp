// What the memory of where the user stopped costs with its store full (500
// recordings): reading the settings file at start-up, the window's part of
// the save at a run's end, and the write on the settings file's own thread.
// Prints key=value lines; asserts nothing. Works in a temporary folder.
//
// Usage: settings_bench [--rounds N]

#include "bench/process_stats.h"
#include "ui/place_store.h"
#include "ui/settings_file.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace hollisk;

namespace {

ui::RecordingIdentity recording(int n)
{
    return {QStringLiteral("/home/someone/Recordings/Interview %1 with a long name.wav").arg(n), 123456789 + n,
            1700000000000 + n};
}

double medianMs(std::vector<std::int64_t> ns)
{
    std::sort(ns.begin(), ns.end());
    return static_cast<double>(ns[ns.size() / 2]) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const QCoreApplication application(argc, argv);
    int rounds = 20;
    if (argc == 3 && std::string(argv[1]) == "--rounds")
        rounds = std::max(1, std::stoi(argv[2]));
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("hollisk.conf"));
    {
        ui::SettingsFile settings(path);
        ui::PlaceStore store(settings);
        for (int n = 0; n < ui::PlaceStore::Capacity; ++n)
            store.Remember(recording(n), n, n);
        settings.Save();
    }

    std::vector<std::int64_t> readNs, saveCallNs, writeNs;
    for (int round = 0; round < rounds; ++round) {
        const std::int64_t start = bench::MonotonicNs();
        ui::SettingsFile settings(path);
        const std::int64_t read = bench::MonotonicNs();
        ui::PlaceStore store(settings);
        // A run's end: one recording more, the oldest goes.
        store.Remember(recording(ui::PlaceStore::Capacity + round), 42, 1000000 + round);
        settings.Save();
        const std::int64_t called = bench::MonotonicNs();
        settings.WaitForWrites();
        const std::int64_t written = bench::MonotonicNs();
        readNs.push_back(read - start);
        saveCallNs.push_back(called - read);
        writeNs.push_back(written - called);
    }
    std::printf("places=%d\n", ui::PlaceStore::Capacity);
    std::printf("file_bytes=%lld\n", static_cast<long long>(QFileInfo(path).size()));
    std::printf("rounds=%d\n", rounds);
    std::printf("read_at_start_ms=%.2f\n", medianMs(readNs));
    std::printf("run_end_on_gui_thread_ms=%.2f\n", medianMs(saveCallNs));
    std::printf("write_on_settings_thread_ms=%.2f\n", medianMs(writeNs));
    return 0;
}
