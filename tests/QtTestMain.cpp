#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// Widget tests run on the offscreen platform unless told otherwise, so that listing and
// running them needs no display.
int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
