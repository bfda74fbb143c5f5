#include "core/localization/localization.h"
#include "presentation/widgets/common/toast_notification.h"
#include "support/backoffice_process.h"
#include "support/screenshot.h"

#include <QGuiApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A program shared by several ctest entries runs, in each, the cases of that entry's files:
// QUENLA_TEST_FILES names them (paths under the checkout, separated by commas; a case's file is
// where its TEST is written). A filter given on the command line or in GTEST_FILTER wins.
// False when the entry's files hold no case of this program.
bool keepCasesOfEntryFiles() {
    const char* listed = std::getenv("QUENLA_TEST_FILES");
    if (!listed || !*listed || GTEST_FLAG_GET(filter) != "*") return true;
    std::vector<std::string> files;
    for (std::string_view rest = listed; !rest.empty();) {
        const size_t comma = rest.find(',');
        files.emplace_back(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    const auto ownFile = [&](std::string_view file) {
        for (const std::string& own : files) {
            if (file == own) return true;
            if (file.size() > own.size() && file.ends_with(own) && file[file.size() - own.size() - 1] == '/') return true;
        }
        return false;
    };
    std::string filter;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& info = *suite.GetTestInfo(t);
            if (!ownFile(info.file())) continue;
            if (!filter.empty()) filter += ':';
            filter += std::string(suite.name()) + '.' + info.name();
        }
    }
    if (filter.empty()) {
        std::fprintf(stderr, "No case of this program is written in QUENLA_TEST_FILES=%s\n", listed);
        return false;
    }
    GTEST_FLAG_SET(filter, filter);
    return true;
}

// Each case starts with no notice on screen: one that stays until dismissed would outlive its case.
class NoNoticeLeftOver final : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { quenla::ToastNotification::dismissAll(); }
};

}  // namespace

// One application object for every test binary; tests run offscreen in Europe/Kyiv.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!keepCasesOfEntryFiles()) return 1;
    // Folders of the till (app data, boxes, settings) go to Qt's test locations, never the
    // user's own, and each test process has its own: tests run side by side, and what one saves
    // (a theme, a register) must not reach another's start. Caches stay where they were.
    const QByteArray userHome = qgetenv("HOME");
    if (qEnvironmentVariableIsEmpty("XDG_CACHE_HOME") && !userHome.isEmpty()) qputenv("XDG_CACHE_HOME", userHome + "/.cache");
    QTemporaryDir testHome;
    if (!testHome.isValid()) return 1;
    qputenv("HOME", QFile::encodeName(testHome.path()));
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication application(argc, argv);
    quenla::loadTranslations();
    quenla::switchLocale(quenla::kFallbackLocale);
    // A request of a route the back office does not have fails the test that made it.
    quenla::test::BackofficeProcess::reportUnlisted = [](const QString& said) { ADD_FAILURE() << said.toStdString(); };
    testing::UnitTest::GetInstance()->listeners().Append(new NoNoticeLeftOver);
    const int result = RUN_ALL_TESTS();
    quenla::test::waitForPictures();
    return result;
}
