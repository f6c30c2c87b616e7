// Test entry for the suites that need the application object: runs on Qt's
// offscreen platform unless a platform is chosen, never makes a sound, and
// keeps its settings (and those of the programs it starts) in a folder of
// its own, never the user's.
#include "platform/forms/application.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
    setenv("SDL_AUDIODRIVER", "dummy", /*overwrite=*/0);
    const QTemporaryDir configuration;
    if (!configuration.isValid())
        return 1;
    setenv("XDG_CONFIG_HOME", configuration.path().toLocal8Bit().constData(), /*overwrite=*/1);
    ::testing::InitGoogleTest(&argc, argv);
    hollisk::forms::TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
