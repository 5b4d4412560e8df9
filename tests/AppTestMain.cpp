#include "app/Application.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The window's tests run on the offscreen platform unless told otherwise, under the
// application object the program itself uses.
int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    marlune::TApplication application(argc, argv);
    application.SetTitle("Marlune");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
