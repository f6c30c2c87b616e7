// What the memory of where the user stopped costs with its store full (500
// recordings): reading the settings file at start-up, the window's part of
// the save at a run's end, and the write on the settings file's own thread.
// Then what a hostile settings file may cost before the window: the largest
// file read (SettingsFile::MaxBytes of places, cut down to 500 as it is
// read) and a far larger one, which is set aside unread.
// Prints key=value lines; asserts nothing. Works in a temporary folder.
//
// Usage: settings_bench [--rounds N]

#include "bench/process_stats.h"
#include "ui/place_store.h"
#include "ui/settings_file.h"

#include <QCoreApplication>
#include <QFile>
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

// Writes as many places as fit in SettingsFile::MaxBytes at `path`, as the
// program writes them; returns how many.
int writeLargestFile(const QString& path)
{
    QByteArray text("[Resume]\n");
    for (int n = 0;; ++n) {
        const ui::RecordingIdentity place = recording(n);
        const QByteArray group = "Places\\" + place.Key().toLatin1() + "\\";
        const QByteArray entry = group + "Modified=" + QByteArray::number(place.modifiedMs) + "\n" + group +
            "Path=" + place.canonicalPath.toUtf8() + "\n" + group + "Second=" + QByteArray::number(n) + "\n" + group +
            "Size=" + QByteArray::number(place.size) + "\n" + group + "Stopped=" + QByteArray::number(n) + "\n";
        if (text.size() + entry.size() > ui::SettingsFile::MaxBytes) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
                return -1;
            return n;
        }
        text += entry;
    }
}

// Start-up on the largest file read: read, cut down to the store's
// capacity, and the cut queued for writing, as the window does.
void measureLargestFile(const QString& path, int rounds)
{
    const int places = writeLargestFile(path);
    std::vector<std::int64_t> startNs, writeNs;
    for (int round = 0; round < rounds; ++round) {
        if (writeLargestFile(path) != places)
            return;
        const std::int64_t start = bench::MonotonicNs();
        ui::SettingsFile settings(path);
        const ui::PlaceStore store(settings);
        settings.Save();
        const std::int64_t called = bench::MonotonicNs();
        settings.WaitForWrites();
        startNs.push_back(called - start);
        writeNs.push_back(bench::MonotonicNs() - called);
    }
    std::printf("largest_file_bytes=%lld\n", static_cast<long long>(ui::SettingsFile::MaxBytes));
    std::printf("largest_file_places=%d\n", places);
    std::printf("largest_file_start_on_gui_thread_ms=%.2f\n", medianMs(startNs));
    std::printf("largest_file_cut_written_ms=%.2f\n", medianMs(writeNs));
}

// Start-up on a file of 269 MB (a million places would be), set aside
// unread; sparse, so that making it costs nothing.
void measureOversizedFile(const QString& path, int rounds)
{
    const qint64 bytes = 269LL << 20;
    std::vector<std::int64_t> startNs;
    for (int round = 0; round < rounds; ++round) {
        QFile::remove(path + QStringLiteral(".broken"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes))
            return;
        file.close();
        const std::int64_t start = bench::MonotonicNs();
        const ui::SettingsFile settings(path);
        startNs.push_back(bench::MonotonicNs() - start);
    }
    std::printf("oversized_file_bytes=%lld\n", static_cast<long long>(bytes));
    std::printf("oversized_file_set_aside_ms=%.2f\n", medianMs(startNs));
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
    measureLargestFile(folder.filePath(QStringLiteral("largest.conf")), rounds);
    // Each set-aside says so on standard error.
    std::fflush(stdout);
    measureOversizedFile(folder.filePath(QStringLiteral("oversized.conf")), rounds);
    return 0;
}
