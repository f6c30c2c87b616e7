// Test entry for the suites that need the application object: runs on Qt's
// offscreen platform unless a platform is chosen, and never makes a sound.
#include "platform/forms/application.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
    setenv("SDL_AUDIODRIVER", "dummy", /*overwrite=*/0);
    ::testing::InitGoogleTest(&argc, argv);
    hollisk::forms::TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
