#include <QCoreApplication>

#include <gtest/gtest.h>

// The host's own tests need no application library: an event loop for QtBluetooth is enough.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
