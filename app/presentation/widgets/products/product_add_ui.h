#pragma once

#include "presentation/widgets/products/choice_sheet.h"
#include "presentation/widgets/products/product_add_flow.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quenla {

class OpenShiftOpener;

// The title and the rows of the type dialog (message keys, icon, tone).
struct TicketTypeTexts {
    struct Row {
        QString title;
        QString description;
        QString icon;
        QString tone;
    };
    QString title = QStringLiteral("ticket.selectType");
    Row dineIn{QStringLiteral("ticketPanel.typeDineIn"), QStringLiteral("ticket.dineInDescription"), QStringLiteral("restaurant"),
               QStringLiteral("accent")};
    Row takeaway{QStringLiteral("ticketPanel.typeTakeaway"), QStringLiteral("ticket.takeawayDescription"),
                 QStringLiteral("shopping_bag"), QStringLiteral("warning")};
    Row delivery{QStringLiteral("ticketPanel.typeDelivery"), QStringLiteral("ticket.deliveryDescription"),
                 QStringLiteral("delivery_dining"), QStringLiteral("positive")};

    // The texts of a new ticket from the dashboard.
    static TicketTypeTexts newTicket();
};

// The type choice of a new ticket: the offered types as maps (type index, title, description,
// icon) and the chosen one.
class TicketTypeDialogController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList options READ options NOTIFY optionsChanged)
    Q_PROPERTY(QString titleKey READ titleKey NOTIFY optionsChanged)
public:
    using ChoiceSheetController::ChoiceSheetController;

    void setOffered(const QList<TicketType>& offered);
    void setTexts(TicketTypeTexts texts);
    QString titleKey() const { return _texts.title; }
    // The options follow the institution's flags while the dialog is open.
    void watchInstitution(state::StateNotifier<std::optional<SessionInstitution>>* institution);
    QVariantList options() const;
    std::optional<TicketType> chosen() const { return _chosen; }

    // The option at `index` of `options`.
    Q_INVOKABLE void choose(int index);

signals:
    void optionsChanged();

private:
    QList<TicketType> _offered;
    TicketTypeTexts _texts;
    std::optional<TicketType> _chosen;
    state::Subscription _institutionWatch;
};

// A notice dialog with a title and a text (message keys) and one "OK".
class BlockedDialogController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString titleKey MEMBER titleKey CONSTANT)
    Q_PROPERTY(QString textKey MEMBER textKey CONSTANT)
public:
    using ChoiceSheetController::ChoiceSheetController;
    QString titleKey = QStringLiteral("errors.actionBlocked");
    QString textKey = QStringLiteral("errors.zReportFiled");
};

// The dialogs over the window of `host`, notices through the toast; the type dialog follows
// `institution` when one is given.
std::shared_ptr<ProductAddUi> makeScreenProductAddUi(
    QQuickItem* host, state::StateNotifier<std::optional<SessionInstitution>>* institution = nullptr,
    OpenShiftOpener* openShift = nullptr);

// The type of a new ticket: the one type the institution allows at once, none when it allows
// none, else the choice of the type dialog over `host` (none when it is cancelled or dismissed),
// with `texts` for its title and rows.
[[nodiscard]] QCoro::Task<std::optional<TicketType>> chooseTicketType(
    QQuickItem* host, state::StateNotifier<std::optional<SessionInstitution>>* institution, TicketTypeTexts texts = {});

}  // namespace quenla
