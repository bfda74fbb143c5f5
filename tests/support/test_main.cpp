#include "core/localization/localization.h"
#include "support/backoffice_process.h"
#include "support/screenshot.h"

#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// One application object for every test binary; tests run offscreen in Europe/Kyiv.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Folders of the till (app data, boxes) go to Qt's test locations, never the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication application(argc, argv);
    quenla::loadTranslations();
    quenla::switchLocale(quenla::kFallbackLocale);
    // A request of a route the back office does not have fails the test that made it.
    quenla::test::BackofficeProcess::reportUnlisted = [](const QString& said) { ADD_FAILURE() << said.toStdString(); };
    const int result = RUN_ALL_TESTS();
    quenla::test::waitForPictures();
    return result;
}
