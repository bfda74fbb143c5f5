/*
 * Checks navigation between paths with a redirect callback in between. The callback sees the
 * location asked for and returns another one to go to instead, or nullopt to stay. The tests
 * follow the outcome through the locations the callback was asked about, the locationChanged
 * signal and the router's getters.
 */
#include "router/router.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quenla::router {
namespace {

TEST(Router, PathOfDropsQueryAndFragment) {
    const QList<std::pair<QString, QString>> cases = {
        {"/kuhnya-privyazka?otvyazan=1", "/kuhnya-privyazka"}, {"/home", "/home"}, {"", "/"},
        {"/a#b", "/a"}, {"?x=1", "/"}};
    for (const auto& [location, path] : cases) EXPECT_EQ(pathOf(location), path) << location.toStdString();
}

TEST(Router, RedirectRunsOnEveryNavigationAndOnRefresh) {
    // Captured by reference below, so flipping it changes the callback's next answer without a new
    // router.
    bool allowed = false;
    QStringList asked;
    Router router({"/", "/open", "/closed"}, [&](const QString& location) -> std::optional<QString> {
        asked << location;
        if (pathOf(location) == "/closed" && !allowed) return QStringLiteral("/");
        return std::nullopt;
    });
    QSignalSpy changes(&router, &Router::locationChanged);
    router.start();
    EXPECT_EQ(router.location(), "/");
    router.go("/closed?x=1");
    EXPECT_EQ(router.location(), "/");  // redirected; the target is checked once more
    // mid(1) skips the one question asked before this go.
    EXPECT_EQ(asked.mid(1), (QStringList{"/closed?x=1", "/"}));
    allowed = true;
    router.go("/closed?x=1");
    EXPECT_EQ(router.path(), "/closed");
    EXPECT_EQ(router.query().queryItemValue("x"), "1");
    allowed = false;
    router.refresh();  // a refresh source changed: the current location is checked again
    EXPECT_EQ(router.location(), "/");
    EXPECT_EQ(changes.count(), 3);
}

TEST(Router, UnknownPathsAreMarkedAndRedirectLoopsEnd) {
    Router router({"/", "/a", "/b"}, [](const QString& location) -> std::optional<QString> {
        if (location == "/a") return QStringLiteral("/b");
        if (location == "/b") return QStringLiteral("/a");
        return std::nullopt;
    });
    router.go("/nowhere");
    // The path is not in the list given to the router. go still returns normally, and known is
    // what tells the caller.
    EXPECT_FALSE(router.known());
    router.go("/a");  // ping-pong: ends on one of them instead of hanging
    // Both /a and /b are in the list, so this holds whichever of them the router stops on.
    EXPECT_TRUE(router.known());
}

}  // namespace
}  // namespace quenla::router
