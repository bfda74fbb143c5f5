/*
 * Drives the help page: it builds links from the support contacts, opens them through the
 * container's link opener and copies the contacts to the clipboard. Every opening goes through
 * launch(), which first asks launchable() and turns any kind of failure into one error notice. The
 * actions called from the page run inside guardEntry, except close(). The contacts are set at
 * construction, so the page has texts to show before bind() is called.
 */
#include "presentation/screens/settings/help_support_screen_controller.h"

#include "core/config/app_version.h"
#include "core/config/config.h"
#include "core/constants/site_links.h"
#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/page_openers.h"
#include "presentation/providers/start_providers.h"
#include "presentation/widgets/common/toast_notification.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quenla {

namespace {
const Logger kHelpSupportScreenLog(QStringLiteral("HelpSupportScreen"));

// Opens the page for callers that know just the opener interface; show() does not wait for the
// page to close.
class HelpSupportScreenWindow final : public HelpSupportScreenOpener {
public:
    void show(QQuickItem* host) override { startDetached(showHelpSupportScreen(host), QStringLiteral("Help screen")); }
};
}  // namespace

std::shared_ptr<HelpSupportScreenOpener> makeHelpSupportScreenOpener() { return std::make_shared<HelpSupportScreenWindow>(); }

// The knowledge-base address is fixed here in the language of the moment. The page shows this text
// and copyWebsite() copies it, so both agree even after a change of language, while visitWebsite()
// builds a new link.
HelpSupportScreenController::HelpSupportScreenController(QObject* parent)
    : ShiftDialogController(parent),
      _phone(QString::fromUtf8(config::kSupportPhone)),
      _email(QString::fromUtf8(config::kSupportEmail)),
      _knowledgeBase(knowledgeBaseLink().toString()) {}

// `host` is held in a QPointer and turns null when the item is destroyed. The container is not
// owned and must outlive the controller.
void HelpSupportScreenController::bind(state::ProviderContainer& container, QQuickItem* host) {
    _container = &container;
    _host = host;
}

void HelpSupportScreenController::setContacts(const QString& phone, const QString& email) {
    _phone = phone;
    _email = email;
    emit changed();
}

QString HelpSupportScreenController::version() const { return AppVersion::version(); }

// Spaces become %20, not "+", which a mail program could show literally in a subject. For example
// "a b&c" gives "a%20b%26c", so the "&" cannot start another mail field.
QByteArray HelpSupportScreenController::encodeUriComponent(const QString& text) {
    // QByteArray::toPercentEncoding keeps the letters, digits and "-._~" of its own.
    return text.toUtf8().toPercentEncoding("!*'()");
}

// "+" stays, as it opens an international number; other characters such as spaces are encoded, so
// "+12 3" gives "tel:+12%203". The text is encoded already, hence fromEncoded() with strict
// parsing, which does not repair bad input but yields an invalid link that launchable() refuses.
QUrl HelpSupportScreenController::phoneLink(const QString& phone) {
    return QUrl::fromEncoded(QByteArray("tel:") + QUrl::toPercentEncoding(phone, "+"), QUrl::StrictMode);
}

// "@" stays readable in the address, while a "?" in it would become %3F and so could not begin the
// list of mail fields.
QUrl HelpSupportScreenController::mailLink(const QString& email, const QString& subject) {
    return QUrl::fromEncoded(QByteArray("mailto:") + QUrl::toPercentEncoding(email, "@") + "?subject=" +
                                 encodeUriComponent(subject),
                             QUrl::StrictMode);
}

QUrl HelpSupportScreenController::knowledgeBaseLink() { return QUrl(SiteLinks::knowledgeBase(translator().locale())); }

// An https link must match the configured site in host and port exactly; a subdomain does not
// pass. If the configured site is not https itself, no web link passes. QUrl gives schemes in
// lower case, so these comparisons need no folding.
bool HelpSupportScreenController::launchable(const QUrl& link) {
    if (!link.isValid()) return false;
    const QString scheme = link.scheme();
    if (scheme == u"tel" || scheme == u"mailto") return true;
    const QUrl site(QString::fromUtf8(config::kSiteUrl));
    return scheme == u"https" && site.scheme() == u"https" && link.host() == site.host() && link.port() == site.port();
}

// `opened` stays false when the link is refused, when the opener throws and when it reports
// failure; the user sees the same notice, and the log tells the first two apart.
void HelpSupportScreenController::launch(const QUrl& link, const QString& failureKey) {
    bool opened = false;
    if (!launchable(link)) {
        // Logs the scheme alone, which keeps the rest of a refused link out of the log.
        kHelpSupportScreenLog.warning(QStringLiteral("Not a support link, not opened: ") + link.scheme());
    } else {
        try {
            // Before bind() the application's container serves instead, so the links work on an
            // unbound controller too.
            state::ProviderContainer& container = _container ? *_container : appContainer();
            opened = container.read(linkOpenerProvider).openUrl(link);
        } catch (...) {
            kHelpSupportScreenLog.warning(QStringLiteral("Link not opened: ") + describeError(std::current_exception()));
        }
    }
    if (!opened) ToastNotification::error(translate(failureKey));
}

void HelpSupportScreenController::copy(const QString& text, const QString& messageKey) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    ToastNotification::success(translate(messageKey));
}

void HelpSupportScreenController::callUs() {
    guardEntry("Help.callUs", [&] { launch(phoneLink(_phone), QStringLiteral("help.cannotOpenPhone")); });
}

void HelpSupportScreenController::emailUs() {
    guardEntry("Help.emailUs", [&] {
        launch(mailLink(_email, translate(QStringLiteral("help.emailSubject"))), QStringLiteral("help.cannotOpenEmail"));
    });
}

void HelpSupportScreenController::visitWebsite() {
    // Built again: the language may have changed since the page was opened.
    guardEntry("Help.visitWebsite", [&] { launch(knowledgeBaseLink(), QStringLiteral("help.cannotOpenUrl")); });
}

void HelpSupportScreenController::copyPhone() {
    guardEntry("Help.copyPhone", [&] { copy(_phone, QStringLiteral("help.phoneCopied")); });
}

void HelpSupportScreenController::copyEmail() {
    guardEntry("Help.copyEmail", [&] { copy(_email, QStringLiteral("help.emailCopied")); });
}

void HelpSupportScreenController::copyWebsite() {
    guardEntry("Help.copyWebsite", [&] { copy(_knowledgeBase, QStringLiteral("help.urlCopied")); });
}

void HelpSupportScreenController::close() { finish(false); }

// Shows the page and binds its controller to the application's container. The task completes when
// showShiftDialog() does.
QCoro::Task<void> showHelpSupportScreen(QQuickItem* host) {
    const std::function<void(ShiftDialogController&)> prepare = [host](ShiftDialogController& c) {
        if (auto* controller = qobject_cast<HelpSupportScreenController*>(&c)) controller->bind(appContainer(), host);
    };
    co_await showShiftDialog(host, QStringLiteral("HelpSupportScreen.qml"), prepare);
}

}  // namespace quenla
