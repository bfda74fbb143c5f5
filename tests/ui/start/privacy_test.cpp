/*
 * Tests the first-run privacy steps: site addresses by locale, the permissions screen that moves
 * on by itself, and the policy screen that stores the acceptance and picks the next route. The
 * controller tests run over a StartRig, whose preferences, router and opened links are read back
 * afterwards. Both controllers take their first step from the event loop and not in the
 * constructor, so tests let the loop turn before they press anything or wait for the route to
 * change. Locale and toast are shared by the whole process, so the fixture resets both.
 */
#include "start_fixture.h"
#include "support/waits.h"

#include "core/config/config.h"
#include "core/constants/site_links.h"
#include "core/localization/localization.h"
#include "presentation/screens/privacy/permissions_controller.h"
#include "presentation/screens/privacy/privacy_policy_controller.h"
#include "presentation/widgets/common/toast_notification.h"
#include "core/constants/storage_keys.h"

#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// Expected addresses are built on the configured site, so these tests hold whichever site is set.
const QString kBase = QString::fromUtf8(config::kSiteUrl);

TEST(SiteLinks, LanguageOfTheLocale) {
    // The language is the part before "_" or "-", in any letter case, and it has to match as a
    // whole: "EN-us" gives en, while "english" does not. An unknown language, an empty locale or
    // one with nothing before the dash, as in "-en", falls back to uk.
    const QList<std::tuple<QString, QString>> cases = {
        {"en_US", "/en/privacy"}, {"EN-us", "/en/privacy"}, {"en", "/en/privacy"}, {"uk_UA", "/uk/privacy"},
        {"ru-RU", "/ru/privacy"}, {"ar", "/ar/privacy"},    {"de", "/uk/privacy"}, {"", "/uk/privacy"},
        {"-en", "/uk/privacy"},   {"english", "/uk/privacy"},
    };
    for (const auto& [locale, page] : cases) EXPECT_EQ(SiteLinks::privacy(locale), kBase + page) << locale.toStdString();
    EXPECT_EQ(SiteLinks::knowledgeBase("ar_SA"), kBase + "/ar/knowledge-base");
    EXPECT_EQ(SiteLinks::knowledgeBase("xx"), kBase + "/uk/knowledge-base");
}

TEST(PermissionsScreen, AlwaysMovesOnToThePrivacyPolicy) {
    // The stored answer makes no difference on this screen; passing over an accepted policy is
    // left to the policy screen, which AlreadyAcceptedMovesOnByItself covers.
    for (const bool accepted : {false, true}) {
        test::StartRig rig;
        rig.prefs.setBool(storage_keys::kPrivacyPolicyAccepted, accepted);
        rig.router().go("/permissions");
        PermissionsController controller(rig.container);
        EXPECT_EQ(rig.router().location(), "/permissions");  // not before the first frame
        EXPECT_TRUE(QTest::qWaitFor([&] { return rig.router().location() == "/privacy-policy"; }, test::kWaitBoundMs));
        EXPECT_EQ(rig.router().location(), "/privacy-policy");
        // The only key present is the one this test wrote, so the screen itself stores nothing.
        EXPECT_EQ(rig.prefs.keys(), QStringList{storage_keys::kPrivacyPolicyAccepted});
    }
}

class PrivacyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ToastNotification::dismiss();
        rig.router().go("/privacy-policy");
    }
    void TearDown() override {
        ToastNotification::dismiss();
        // TheFullPolicyOpensInTheLanguageInUse leaves another locale behind, which would carry
        // over into later tests that compare translated texts.
        switchLocale(kFallbackLocale);
    }
    // Keeps "never answered" (no value) apart from a stored false.
    std::optional<bool> accepted() const { return rig.prefs.getBool(storage_keys::kPrivacyPolicyAccepted); }

    test::StartRig rig;
};

TEST_F(PrivacyTest, AcceptStoresTheFlagAndGoesOnByTheInstitutionToken) {
    // A token stored as an empty string counts as no token, so the second row ends at login just
    // like the first, where nothing is saved at all.
    const QList<std::tuple<std::optional<QString>, QString>> cases = {
        {std::nullopt, "/login"}, {QString(), "/login"}, {QString("inst"), "/cash-register-selection"}};
    for (const auto& [token, target] : cases) {
        // Each row gets its own rig, since a token or an acceptance left by the row before would
        // change the outcome.
        test::StartRig fresh;
        if (token) fresh.storage.saveInstitutionToken(*token);
        fresh.router().go("/privacy-policy");
        PrivacyPolicyController controller(fresh.container);
        // The queued look at the flag runs with the next turn of the event loop and, the flag
        // unset, leaves nothing to wait for.
        QTest::qWait(0);
        EXPECT_EQ(fresh.router().location(), "/privacy-policy");  // not accepted yet: stays
        controller.accept();
        EXPECT_EQ(fresh.prefs.getBool(storage_keys::kPrivacyPolicyAccepted), true);
        EXPECT_EQ(fresh.router().location(), target);
        EXPECT_FALSE(controller.busy());
        // A second press finds the screen gone and goes nowhere.
        fresh.router().go("/permissions");
        controller.accept();
        EXPECT_EQ(fresh.router().location(), "/permissions");
    }
}

TEST_F(PrivacyTest, AlreadyAcceptedMovesOnByItself) {
    // With the flag already set, the queued look finds it and moves on without accept() being
    // called, by the same token rule as after a press.
    rig.prefs.setBool(storage_keys::kPrivacyPolicyAccepted, true);
    rig.storage.saveInstitutionToken("inst");
    PrivacyPolicyController controller(rig.container);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.router().location() == "/cash-register-selection"; }, test::kWaitBoundMs));
    EXPECT_EQ(rig.router().location(), "/cash-register-selection");
}

TEST_F(PrivacyTest, DeclineShowsTheNoticeStoresNothingAndStays) {
    PrivacyPolicyController controller(rig.container);
    QTest::qWait(0);  // its queued look at the unset flag first: nothing to wait for
    controller.declineConfirmed();
    EXPECT_EQ(ToastNotification::instance().message(), translate("privacyPolicy.mustAccept"));
    EXPECT_EQ(ToastNotification::instance().type(), ToastType::warning);
    // Declining does not write false: the question stays unanswered, and the user can still
    // accept.
    EXPECT_EQ(accepted(), std::nullopt);
    EXPECT_EQ(rig.router().location(), "/privacy-policy");
}

TEST_F(PrivacyTest, AFailedWriteLeavesTheScreenReadyForAnotherTry) {
    PrivacyPolicyController controller(rig.container);
    QTest::qWait(0);  // its queued look at the unset flag first: nothing to wait for
    // The acceptance has to be stored before the screen moves on. When the write fails, the route
    // stays and busy is released, because a controller left busy could not take the second press
    // below.
    rig.prefs.failWrites = true;
    controller.accept();
    EXPECT_FALSE(controller.busy());
    EXPECT_EQ(accepted(), std::nullopt);
    EXPECT_EQ(rig.router().location(), "/privacy-policy");

    rig.prefs.failWrites = false;
    controller.accept();
    EXPECT_EQ(accepted(), true);
    // This rig holds no institution token, so the way on is login.
    EXPECT_EQ(rig.router().location(), "/login");
}

TEST_F(PrivacyTest, TheFullPolicyOpensInTheLanguageInUse) {
    PrivacyPolicyController controller(rig.container);
    // One controller serves all four locales, so the language must be read at each press and not
    // kept from construction.
    for (const auto& [locale, language] : QList<std::pair<QString, QString>>{
             {"en_US", "en"}, {"uk_UA", "uk"}, {"ru_RU", "ru"}, {"ar_SA", "ar"}}) {
        switchLocale(locale);
        controller.openFullPolicy();
        // Calling last() on an empty list is not allowed, so the test stops here if nothing was
        // opened.
        ASSERT_FALSE(rig.links->opened.isEmpty());
        EXPECT_EQ(rig.links->opened.last(), QUrl(kBase + '/' + language + "/privacy"));
    }
    EXPECT_FALSE(ToastNotification::instance().shown());
}

TEST_F(PrivacyTest, ALinkThatCannotBeOpenedShowsTheErrorNotice) {
    // Makes the link opener report failure; the user then gets an error toast and stays on the
    // policy screen.
    rig.links->answer = false;
    PrivacyPolicyController controller(rig.container);
    controller.openFullPolicy();
    EXPECT_EQ(ToastNotification::instance().type(), ToastType::error);
    EXPECT_EQ(ToastNotification::instance().message(), translate("privacy.openFailed"));
    EXPECT_EQ(rig.router().location(), "/privacy-policy");
}

}  // namespace
}  // namespace quenla
