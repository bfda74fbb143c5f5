#pragma once

#include "presentation/screens/products/product_add_flow.h"
#include "presentation/widgets/products/choice_sheet.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quenla {

// The type choice of a new ticket: the offered types as maps (type index, title, description,
// icon) and the chosen one.
class TicketTypeDialogController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList options READ options NOTIFY optionsChanged)
public:
    using ChoiceSheetController::ChoiceSheetController;

    void setOffered(const QList<TicketType>& offered);
    QVariantList options() const;
    std::optional<TicketType> chosen() const { return _chosen; }

    // The option at `index` of `options`.
    Q_INVOKABLE void choose(int index);

signals:
    void optionsChanged();

private:
    QList<TicketType> _offered;
    std::optional<TicketType> _chosen;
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

// The dialogs over the window of `host`, notices through the toast.
std::shared_ptr<ProductAddUi> makeScreenProductAddUi(QQuickItem* host);

}  // namespace quenla
