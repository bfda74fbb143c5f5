/*
 * Keeps the state of the modifier dialog: which modifiers are chosen per group, how many of each,
 * and the quantity of a new line. setup must run first, as it fills the product, the lookup index
 * and the starting choice; toggle, changeCount and the quantity steps then alter that state and
 * emit changed, from which the view reads totals and validity again. confirm takes a snapshot of
 * the choice and passes it to the base class, which runs the callback after the close. The row
 * model holds no choice of its own but calls back into cardOf.
 */
#include "presentation/widgets/products/modifiers_modal_controller.h"

#include "core/utils/number_text.h"
#include "core/utils/ticket_utils.h"
#include "domain/promotions/promotion_rules.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/promotions_provider.h"
#include "services/currency/currency_service.h"

#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <climits>

namespace quenla {

QString cachedImageUrl(const std::optional<QString>& path) {
    const QString address = ImageAddress::build(path);
    if (address.isEmpty()) return {};
    // The whole address is percent-encoded, so a slash, "?" or "#" in it stays part of the image
    // id instead of being read as URL structure.
    return QStringLiteral("image://cached/") + QString::fromLatin1(QUrl::toPercentEncoding(address));
}

double unitPriceNow(const ProductModel& product, const PromotionsHolder* promotions) {
    // Without a promotions holder an empty list is passed. A product id that is not a number
    // becomes 0, while a category id is passed on as an optional.
    return ticketLinePrice(promotions ? promotions->state() : QList<Promotion>{}, integerOf(product.categoryId),
                           integerOf(product.id).value_or(0), product.price);
}

ModifiersModalController::ModifiersModalController(QObject* parent) : ChoiceSheetController(parent) {}

void ModifiersModalController::setup(ProductModel product, OnModifiersConfirm onConfirm, QSet<QString> initialIds,
                                     std::optional<TicketProductModel> line) {
    _product = std::move(product);
    _onConfirm = std::move(onConfirm);
    _line = std::move(line);
    _selected.clear();
    _counts.clear();
    _quantity = 1;
    _modifierIndex.clear();
    for (const ModifierGroupModel& g : productGroups()) {
        // The first group of a repeated id is the one indexed, which matches group(), where the
        // first match is returned as well.
        if (_modifierIndex.contains(g.id)) continue;
        QHash<QString, qsizetype>& index = _modifierIndex[g.id];
        for (qsizetype m = 0; m < g.modifiers.size(); ++m)
            if (!index.contains(g.modifiers.at(m).id)) index.insert(g.modifiers.at(m).id, m);
    }
    // Walks the groups rather than the set, so the starting choice follows the order of the
    // modifiers and ids the product does not have are dropped.
    for (const ModifierGroupModel& g : productGroups()) {
        QStringList ids;
        for (const ModifierModel& m : g.modifiers)
            if (initialIds.contains(m.id)) ids << m.id;
        _selected.insert(g.id, ids);
    }
    if (_line) {
        // A line may list one modifier several times: quantities 1 and 2 for the same id start as
        // a count of 3. The sum is 64-bit and is clamped to the int range afterwards.
        QHash<QString, qint64> sums;
        for (const TicketModifierModel& m : _line->modifiers) sums[QString::number(m.modifierId)] += m.quantity;
        for (auto it = sums.cbegin(); it != sums.cend(); ++it)
            _counts.insert(it.key(), int(std::clamp<qint64>(it.value(), INT_MIN, INT_MAX)));
    }
    // Each chosen modifier must start with a positive count; one missing from the line, or summing
    // to 0 or less, gets 1.
    for (const QStringList& ids : std::as_const(_selected))
        for (const QString& id : ids)
            if (_counts.value(id, 0) <= 0) _counts.insert(id, 1);
    // Comes after the choice and counts are filled, because the reset makes the view ask for
    // cards, and cardOf reads both.
    _rows.setGroups(productGroups());
    emit changed();
}

void ModifiersModalController::watchPromotions(PromotionsHolder* promotions) {
    _promotions = promotions;
    _promotionsWatch = promotions ? promotions->listen([this](const auto&, const auto&) {
        _rows.allChanged();
        emit changed();
    })
                                  : state::Subscription();
    _rows.allChanged();
    emit changed();
}

QString ModifiersModalController::imageUrl() const { return cachedImageUrl(_product.image); }

double ModifiersModalController::unitPrice() const { return unitPriceNow(_product, _promotions); }

QString ModifiersModalController::unitPriceText() const { return toCurrency(unitPrice()); }

// The pointer leads into _product, so it must not be kept across a call of setup.
const ModifierGroupModel* ModifiersModalController::group(const QString& groupId) const {
    if (!_product.modifierGroups) return nullptr;
    for (const ModifierGroupModel& g : *_product.modifierGroups)
        if (g.id == groupId) return &g;
    return nullptr;
}

const ModifierModel* ModifiersModalController::modifierIn(const ModifierGroupModel& group, const QString& modifierId) const {
    const auto inGroup = _modifierIndex.constFind(group.id);
    if (inGroup == _modifierIndex.constEnd()) return nullptr;
    const auto at = inGroup->constFind(modifierId);
    // The index was built from the first group with this id, while the caller may pass another
    // group or an altered copy. Checking the range and the id again keeps a stale position from
    // returning the wrong modifier.
    if (at == inGroup->constEnd() || *at >= group.modifiers.size() || group.modifiers.at(*at).id != modifierId) return nullptr;
    return &group.modifiers.at(*at);
}

QVariantMap ModifiersModalController::cardOf(const ModifierGroupModel& g, const ModifierModel& m) const {
    return QVariantMap{{QStringLiteral("id"), m.id},
                       {QStringLiteral("name"), m.name},
                       {QStringLiteral("imageUrl"), cachedImageUrl(m.image)},
                       {QStringLiteral("priceText"), m.price > 0 ? QStringLiteral("+") + toCurrency(m.price) : QString()},
                       {QStringLiteral("available"), m.isAvailable},
                       {QStringLiteral("selected"), _selected.value(g.id).contains(m.id)},
                       {QStringLiteral("count"), count(m.id)}};
}

// For a new line the modifiers are part of the unit: price 100, a modifier of 10 counted twice and
// quantity 3 give (100 + 20) * 3 = 360. For an edited line they are added to the line's own total,
// times its quantity: 200 + 20 * 2 = 240, or 220 for weight goods, where they count once.
double ModifiersModalController::total() const {
    double modifiers = 0;
    for (const ModifierGroupModel& g : productGroups())
        for (const QString& id : _selected.value(g.id))
            if (const ModifierModel* m = modifierIn(g, id)) modifiers += m->price * count(id);
    if (!_line) return (unitPrice() + modifiers) * _quantity;
    return _line->totalPrice() + (_line->isWeightGoods ? modifiers : modifiers * double(_line->quantity));
}

QString ModifiersModalController::totalText() const { return toCurrency(total()); }

bool ModifiersModalController::valid() const {
    for (const ModifierGroupModel& g : productGroups()) {
        const qsizetype chosen = _selected.value(g.id).size();
        if (g.isRequired && chosen == 0) return false;
        // The minimum holds for optional groups too: one chosen modifier under a minimum of 2
        // makes the dialog invalid even if the group is not required.
        if (g.minSelection && chosen < *g.minSelection) return false;
    }
    return true;
}

void ModifiersModalController::toggle(const QString& groupId, const QString& modifierId) {
    const ModifierGroupModel* g = group(groupId);
    const ModifierModel* m = g ? modifierIn(*g, modifierId) : nullptr;
    // Changes stop once confirmed, because the hand-over already carries a copy of the choice and
    // the dialog would show something else.
    if (!m || !m->isAvailable || isClosed() || confirmed()) return;
    QStringList& chosen = _selected[groupId];
    if (chosen.contains(modifierId)) {
        chosen.removeAll(modifierId);
        _counts.remove(modifierId);
    } else {
        // In a single-choice group the new pick replaces the old one, whose count goes too. In a
        // multiple-choice group at its maximum the pick is ignored, and the cashier has to
        // deselect one first.
        if (!g->allowMultiple) {
            for (const QString& id : std::as_const(chosen)) _counts.remove(id);
            chosen.clear();
        } else if (g->maxSelection && chosen.size() >= *g->maxSelection) {
            return;
        }
        chosen << modifierId;
        _counts.insert(modifierId, 1);
    }
    _rows.allChanged();
    emit changed();
}

void ModifiersModalController::changeCount(const QString& groupId, const QString& modifierId, int step) {
    const ModifierGroupModel* g = group(groupId);
    const ModifierModel* m = g ? modifierIn(*g, modifierId) : nullptr;
    if (!m || !m->isAvailable || !_selected.value(groupId).contains(modifierId) || isClosed() || confirmed()) return;
    // Added in 64 bits, so a count near INT_MAX cannot overflow before the check below.
    const qint64 next = qint64(count(modifierId)) + step;
    if (next <= 0) {
        // The modifier is known to be chosen here, so toggle deselects it, drops its count and
        // emits the change; a count of 1 with step -1 ends this way.
        toggle(groupId, modifierId);
        return;
    }
    if (next > INT_MAX) return;
    _counts.insert(modifierId, int(next));
    _rows.allChanged();
    emit changed();
}

void ModifiersModalController::increaseQuantity() {
    // The quantity of an edited line is not changed here; total() takes it from the line itself.
    if (_line || _quantity == INT_MAX) return;
    ++_quantity;
    emit changed();
}

void ModifiersModalController::decreaseQuantity() {
    if (_line || _quantity <= 1) return;
    --_quantity;
    emit changed();
}

// Ordered by group and, within a group, by the order of choosing. Names, prices and counts are
// copied, so the result does not depend on the controller afterwards.
QList<SelectedModifier> ModifiersModalController::choice() const {
    QList<SelectedModifier> out;
    for (const ModifierGroupModel& g : productGroups())
        for (const QString& id : _selected.value(g.id))
            if (const ModifierModel* m = modifierIn(g, id))
                out << SelectedModifier{m->id, m->name, g.id, g.name, m->price, m->image, m->brutto, count(id)};
    return out;
}

void ModifiersModalController::confirm() {
    if (!valid()) return;
    // An edited line keeps its own quantity: 1 is passed, as nothing was stepped.
    confirmWith([onConfirm = _onConfirm, product = _product, chosen = choice(), quantity = _quantity] {
        if (onConfirm) onConfirm(product, chosen, quantity);
    });
}

QCoro::Task<void> showModifiersModal(QQuickItem* host, ProductModel product, OnModifiersConfirm onConfirm,
                                     QSet<QString> initialSelectedModifierIds, std::optional<TicketProductModel> lineText) {
    // A named function: a temporary inside the awaited call is destroyed twice by g++ 12.
    const std::function<void(ChoiceSheetController&)> prepare = [&](ChoiceSheetController& c) {
        auto* controller = qobject_cast<ModifiersModalController*>(&c);
        if (!controller) return;
        controller->setup(product, onConfirm, initialSelectedModifierIds, lineText);
        controller->watchPromotions(&appContainer().read(promotionsProvider));
    };
    co_await showChoiceSheet(host, QStringLiteral("ModifiersModal.qml"), prepare);
}

}  // namespace quenla
