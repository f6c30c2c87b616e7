#include "app/main_icon.xpm"
#include "app/program.h"

#include <QPixmap>

int main(int argc, char** argv)
{
    hollisk::forms::TApplication application(argc, argv);
    application.SetIcon(QIcon(QPixmap(main_icon_xpm)));
    return hollisk::app::RunProgram(application, [&application] { hollisk::app::CreateWindows(application); });
}
