#include "presentation/providers/notices.h"

#include "core/localization/localization.h"

#include <QRegularExpression>

#include <algorithm>

namespace quenla {

NoticeBoard& NoticeBoard::instance() {
    static NoticeBoard* board = new NoticeBoard;  // lives for the process
    return *board;
}

void NoticeBoard::publish(const QString& message, NoticeKind kind) { emit instance().published(message, kind); }

const QStringList& moneyNoticeKeys() {
    static const QStringList keys = {
        // cash operations
        QStringLiteral("transactions.outcomeUnknown"),
        QStringLiteral("transactions.likeUnsettled"),
        // refunds, and card money to return by hand
        QStringLiteral("ticketPanel.refundReturnOnTerminal"),
        QStringLiteral("ticketPanel.refundOutcomeUnknown"),
        QStringLiteral("ticketPanel.refundAnsweredUnknown"),
        QStringLiteral("ticketPanel.refundOnTerminalRefused"),
        QStringLiteral("ticketPanel.refundOnTerminalUnknown"),
        // money taken for a ticket and not settled
        QStringLiteral("ticketPanel.cardAlreadyCharged"),
        QStringLiteral("ticketPanel.cardChargedTicketNotClosed"),
        QStringLiteral("ticketPanel.paidTicketGone"),
        QStringLiteral("ticketPanel.closedElsewhereTaken"),
        QStringLiteral("ticketPanel.moneyTaken.title"),
        QStringLiteral("ticketPanel.moneyTaken.wayOut"),
        QStringLiteral("ticketPanel.takenByCard"),
        QStringLiteral("ticketPanel.takenByCertificate"),
        QStringLiteral("ticketPanel.cardMayBeCharged"),
        QStringLiteral("ticketPanel.moneyTaken.cardMayBe"),
        QStringLiteral("ticketPanel.moneyTaken.wayOutMayBe"),
        QStringLiteral("ticketPanel.cardTakenAsCharged"),
        // card payments and operations left without their outcome
        QStringLiteral("posTerminal.outcomeUnknownNotice"),
        QStringLiteral("posTerminal.manualOutcomeUnknown"),
        QStringLiteral("posTerminal.approvedOtherAmount"),
        QStringLiteral("posTerminal.approvedOtherOperation"),
        QStringLiteral("posTerminal.earlierSaleApproved"),
        QStringLiteral("posTerminal.earlierSaleUnresolved"),
        // certificate holds, points and tips that may have been taken
        QStringLiteral("certificate.outcomeUnknown"),
        QStringLiteral("certificate.answeredUnknown"),
        QStringLiteral("loyalty.redeemOutcomeUnknown"),
        QStringLiteral("tips.outcomeUnknown"),
        QStringLiteral("tips.answeredUnknown"),
        QStringLiteral("tips.alikeThere"),
        // kept sales the back office will not take, and the drawer of a shift met mid-way
        QStringLiteral("sync.cannotGo.notTaken"),
        QStringLiteral("shift.closeSalesCannotGoFirst"),
        QStringLiteral("shift.openHereOrElsewhere"),
        QStringLiteral("shift.closedHereOrElsewhere"),
    };
    return keys;
}

namespace {
// A text with its placeholders as wildcards: "Return {amount} on the terminal" matches the
// notice whatever amount it names.
QRegularExpression textPattern(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("\\{[A-Za-z0-9_]+\\}"));
    QStringList pieces;
    for (const QString& piece : text.split(placeholder)) pieces << QRegularExpression::escape(piece);
    return QRegularExpression(pieces.join(QStringLiteral(".*")), QRegularExpression::DotMatchesEverythingOption);
}

// The patterns of the keys' texts in the current language, made again when it changes.
const QList<QRegularExpression>& moneyPatterns() {
    static QString madeFor;
    static QList<QRegularExpression> patterns;
    const QString locale = translator().locale();
    if (!patterns.isEmpty() && madeFor == locale) return patterns;
    patterns.clear();
    for (const QString& key : moneyNoticeKeys())
        if (const QString text = translate(key); text != key) patterns << textPattern(text);
    madeFor = locale;
    return patterns;
}
}  // namespace

bool asksAboutMoney(const QString& message) {
    const QList<QRegularExpression>& patterns = moneyPatterns();
    return std::any_of(patterns.begin(), patterns.end(),
                       [&message](const QRegularExpression& p) { return p.match(message).hasMatch(); });
}

}  // namespace quenla
