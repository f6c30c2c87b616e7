/*
 * Installs the audio service and the dialog and error handlers first, then builds the windows and
 * clicks Load, so that the load runs without a user. CloseWindows is the counterpart that ends the
 * windows' lives.
 */
#include "bench/loaded_window.h"

#include "ui/about_box.h"
#include "ui/main_window.h"

#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace hollisk::bench {

void ShowWindowsWithRecording(forms::TApplication& application, std::shared_ptr<audio::WaveAudioService> service,
                              const std::string& wavPath)
{
    forms::TMediaPlayer::SetAudioService(std::move(service));
    // The path is captured by copy because the executor stays installed after this function
    // returns.
    forms::TOpenDialog::SetExecutor([wavPath](forms::TOpenDialog& dialog) {
        dialog.FileName = QString::fromStdString(wavPath);
        return true;
    });
    application.SetMessageBoxHandler([](const QString& caption, const QString& text) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
        std::exit(1);
    });
    ui::Form1 = new ui::TForm1;
    ui::AboutBox = new ui::TAboutBox;
    ui::Form1->show();
    QTest::mouseClick(ui::Form1->Button1, Qt::LeftButton);
}

void CloseWindows()
{
    delete ui::AboutBox;
    delete ui::Form1;
    // Cleared so that the globals do not point at destroyed windows.
    ui::AboutBox = nullptr;
    ui::Form1 = nullptr;
}

} // namespace hollisk::bench
