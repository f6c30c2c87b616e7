// Loads one recording through the real window, as the Load button does, and
// prints as key=value lines how long the window took to be set up for it
// once the open dialog was confirmed, and how far the peak resident size
// grew meanwhile.
//
// Usage: load_probe --wav PATH

#include "bench/process_stats.h"
#include "platform/forms/application.h"
#include "ui/about_box.h"
#include "ui/main_window.h"

#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace hollisk;

int main(int argc, char** argv)
{
    if (argc != 3 || std::string(argv[1]) != "--wav") {
        std::fprintf(stderr, "usage: load_probe --wav PATH\n");
        return 2;
    }
    const std::string wav = argv[2];
    forms::TApplication application(argc, argv);
    application.SetMessageBoxHandler([](const QString& caption, const QString& text) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
        std::exit(1);
    });
    std::int64_t confirmedNs = 0;
    forms::TOpenDialog::SetExecutor([&](forms::TOpenDialog& dialog) {
        dialog.FileName = QString::fromStdString(wav);
        confirmedNs = bench::MonotonicNs();
        return true;
    });
    ui::Form1 = new ui::TForm1;
    ui::AboutBox = new ui::TAboutBox;
    ui::Form1->show();
    if (!QTest::qWaitForWindowExposed(ui::Form1)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    application.ProcessMessages();

    // From here on VmHWM is the peak of what loading the recording needs.
    const bool peakReset = bench::ResetPeakResidentSize();
    const std::int64_t residentBefore = bench::StatusKb(0, "VmRSS").value_or(0);
    ui::Form1->Button1Click(ui::Form1->Button1);
    const std::int64_t returnedNs = bench::MonotonicNs();
    // The window then redraws for the recording; that belongs to the load too.
    application.ProcessMessages();
    const std::int64_t peakAfter = bench::StatusKb(0, "VmHWM").value_or(0);
    const std::int64_t residentAfter = bench::StatusKb(0, "VmRSS").value_or(0);

    std::printf("length_ms=%d\n", ui::Form1->MediaPlayer1->Length());
    std::printf("slider_max_s=%d\n", ui::Form1->ScrollBar2->Max());
    std::printf("load_ms=%.4f\n", static_cast<double>(returnedNs - confirmedNs) / 1e6);
    if (peakReset)
        std::printf("peak_growth_kb=%lld\n", static_cast<long long>(peakAfter - residentBefore));
    std::printf("resident_growth_kb=%lld\n", static_cast<long long>(residentAfter - residentBefore));
    delete ui::AboutBox;
    delete ui::Form1;
    return 0;
}
