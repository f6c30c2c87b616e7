#include "app/command_line.h"
#include "app/desktop_identity.h"
#include "app/draft_command.h"
#include "app/foot_pedals.h"
#include "app/main_icon.xpm"
#include "app/program.h"
#include "app/remote_client.h"
#include "app/termination_signals.h"
#include "ui/main_window.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPixmap>

#include <cstdio>

namespace {

hollisk::app::CommandLineRequest readCommandLine(int argc, char** argv)
{
    // A core application only, so that no display is needed to read it.
    const QCoreApplication reader(argc, argv);
    return hollisk::app::ParseCommandLine(QCoreApplication::arguments());
}

} // namespace

int main(int argc, char** argv)
{
    using hollisk::app::CommandLineRequest;
    using hollisk::app::TerminationSignals;
    // First of all, before any thread starts, so that every thread inherits
    // the block and the signals reach the program only through its watcher.
    TerminationSignals::Block();
    const CommandLineRequest request = readCommandLine(argc, argv);
    if (request.kind != CommandLineRequest::Kind::Run)
        TerminationSignals::Unblock();
    switch (request.kind) {
    case CommandLineRequest::Kind::Print:
        std::fputs(request.text.toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLineRequest::Kind::Fail:
        std::fputs(request.text.toLocal8Bit().constData(), stderr);
        return hollisk::app::UsageErrorExitCode;
    case CommandLineRequest::Kind::Remote: {
        // The bus only: a remote action opens no window and needs no display.
        const QCoreApplication remote(argc, argv);
        return hollisk::app::SendRemoteAction(
            request.remote, QFileInfo(QCoreApplication::applicationFilePath()).fileName(), request.goToMs);
    }
    case CommandLineRequest::Kind::Draft:
        return hollisk::app::RunDraftCommand(request, hollisk::app::FileArgument(request, argc, argv));
    case CommandLineRequest::Kind::Run:
        break;
    }

    hollisk::forms::TApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QLatin1String(hollisk::app::ApplicationId));
    application.SetIcon(QIcon(QPixmap(main_icon_xpm)));
    // A termination signal ends the program at once, during a run too, with
    // the status a shell reports for a signal: 128 + its number.
    const TerminationSignals signals([&application](int signalNumber) { application.EndNow(128 + signalNumber); });
    return hollisk::app::RunProgram(
        application,
        [&application, &request] {
            hollisk::app::CreateWindows(application);
            if (request.speedPercent)
                hollisk::ui::Form1->Speed->SetPercent(*request.speedPercent);
            if (request.gainDb)
                hollisk::ui::Form1->Listening->SetGainDb(*request.gainDb);
            if (request.speechFilter)
                hollisk::ui::Form1->Listening->SetSpeechFilter(true);
            if (request.channel)
                hollisk::ui::Form1->Listening->SetChannel(*request.channel);
            new hollisk::app::FootPedals(*hollisk::ui::Form1->Pedals, *hollisk::ui::Form1->PedalItems,
                                         request.pedalPaths, /*findKnown=*/true);
        },
        hollisk::app::FileArgument(request, argc, argv));
}
