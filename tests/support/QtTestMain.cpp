// Main of the widget tests: one QApplication for the whole program (the
// platform comes from QT_QPA_PLATFORM, offscreen unless the test runs under
// Xvfb), then every test.

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
