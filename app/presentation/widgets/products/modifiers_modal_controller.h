#pragma once

// The modifier dialog: the cashier picks the modifiers of one product line and, for a new line,
// its quantity. The products tab and the order step show it with
//
//     co_await showModifiersModal(host, product, onConfirm);                  // a new line
//     co_await showModifiersModal(host, product, onConfirm, ids, line);       // editing a line
//
// and onConfirm gets (product, chosen modifiers, quantity) once, after the sheet has closed.

#include "data/models/promotion.h"
#include "data/models/product_model.h"
#include "data/models/ticket_model.h"
#include "presentation/widgets/products/choice_sheet.h"
#include "presentation/widgets/products/modifier_rows_model.h"
#include "presentation/widgets/products/selected_modifier.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QQuickItem;

namespace quenla {

using OnModifiersConfirm = std::function<void(const ProductModel&, const QList<SelectedModifier>&, int quantity)>;
using PromotionsHolder = state::StateNotifier<QList<Promotion>>;

// The price a new line of `product` gets now: its catalogue price with a running percent
// promotion taken off.
double unitPriceNow(const ProductModel& product, const PromotionsHolder* promotions);

class ModifiersModalController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString productName READ productName NOTIFY changed)
    Q_PROPERTY(QString imageUrl READ imageUrl NOTIFY changed)
    Q_PROPERTY(QString unitPriceText READ unitPriceText NOTIFY changed)
    // The groups' headings and their modifiers' cards (id, name, imageUrl, priceText (empty when
    // free), available, selected, count), three to a line.
    Q_PROPERTY(ModifierRowsModel* rows READ rows CONSTANT)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(int quantity READ quantity NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(bool valid READ valid NOTIFY changed)
public:
    explicit ModifiersModalController(QObject* parent = nullptr);

    // A new line when `line` is none; `initialIds` are the modifier ids chosen at the start.
    void setup(ProductModel product, OnModifiersConfirm onConfirm, QSet<QString> initialIds = {},
               std::optional<TicketProductModel> line = std::nullopt);
    // Prices follow these promotions (read each time a price is drawn); none: catalogue prices.
    void watchPromotions(PromotionsHolder* promotions);

    QString productName() const { return _product.name; }
    QString imageUrl() const;
    QString unitPriceText() const;
    ModifierRowsModel* rows() { return &_rows; }
    // A modifier's card as drawn now.
    QVariantMap cardOf(const ModifierGroupModel& group, const ModifierModel& modifier) const;
    bool editing() const { return _line.has_value(); }
    int quantity() const { return _quantity; }
    QString totalText() const;
    bool valid() const;

    double unitPrice() const;
    double total() const;
    // The chosen ids of a group in the order they were chosen.
    QStringList selectedIn(const QString& groupId) const { return _selected.value(groupId); }
    // A modifier's count; 1 when it has none.
    int count(const QString& modifierId) const { return _counts.value(modifierId, 1); }
    // What a confirmation hands over.
    QList<SelectedModifier> choice() const;

    Q_INVOKABLE void toggle(const QString& groupId, const QString& modifierId);
    // Counts a chosen modifier up or down by `step`; down to 0 deselects it.
    Q_INVOKABLE void changeCount(const QString& groupId, const QString& modifierId, int step);
    Q_INVOKABLE void increaseQuantity();
    Q_INVOKABLE void decreaseQuantity();
    Q_INVOKABLE void confirm();

signals:
    void changed();

private:
    const ModifierGroupModel* group(const QString& groupId) const;
    const ModifierModel* modifierIn(const ModifierGroupModel& group, const QString& modifierId) const;
    QList<ModifierGroupModel> productGroups() const { return _product.modifierGroups.value_or(QList<ModifierGroupModel>{}); }

    ProductModel _product;
    OnModifiersConfirm _onConfirm;
    std::optional<TicketProductModel> _line;
    QHash<QString, QStringList> _selected;
    QHash<QString, int> _counts;
    int _quantity = 1;
    PromotionsHolder* _promotions = nullptr;
    state::Subscription _promotionsWatch;
    // Where each modifier stands in its group, by group id and modifier id (the first of a
    // repeated id).
    QHash<QString, QHash<QString, qsizetype>> _modifierIndex;
    ModifierRowsModel _rows{[this](const ModifierGroupModel& g, const ModifierModel& m) { return cardOf(g, m); }};
};

// Shows the dialog over the window of `host`, with prices from `promotionsProvider` of
// appContainer(); completes when it has closed.
[[nodiscard]] QCoro::Task<void> showModifiersModal(QQuickItem* host, ProductModel product, OnModifiersConfirm onConfirm,
                                                   QSet<QString> initialSelectedModifierIds = {},
                                                   std::optional<TicketProductModel> lineText = std::nullopt);

}  // namespace quenla
