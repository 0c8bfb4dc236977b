#include <QApplication>

#include <gtest/gtest.h>

// Tests that touch Qt objects need an application and an event loop; the offscreen
// platform is set by the test environment.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
