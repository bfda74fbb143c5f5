#pragma once

// The weight dialog: the cashier enters how much of a weighed or poured product goes on the
// ticket, on the keypad or the keyboard, in grams or kilograms (millilitres or litres). The
// products tab shows it with
//
//     co_await showWeightProductModal(host, product, onConfirm);
//
// and onConfirm gets (product, kilograms, kilograms) once, after the sheet has closed.

#include "data/models/product_model.h"
#include "presentation/widgets/products/choice_sheet.h"
#include "presentation/widgets/products/modifiers_modal_controller.h"

#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quenla {

using OnWeightConfirm = std::function<void(const ProductModel&, double amount, double sameAmount)>;

// The input filter of the amount field after the quantity filters: a text of two or more
// characters that starts with "0" but not with "0." loses its leading zeros, unless nothing
// would be left.
class NoLeadingZerosFormatter {
public:
    static QString formatEditUpdate(const QString& text);
};

class WeightProductModalController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString productName READ productName NOTIFY changed)
    Q_PROPERTY(QString imageUrl READ imageUrl NOTIFY changed)
    Q_PROPERTY(QString unitPriceText READ unitPriceText NOTIFY changed)
    // The amount field's text.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    // One map per unit: code, label.
    Q_PROPERTY(QVariantList units READ units NOTIFY changed)
    Q_PROPERTY(QString weightUnit READ weightUnit NOTIFY changed)
    Q_PROPERTY(QString weightUnitLabel READ weightUnitLabel NOTIFY changed)
    Q_PROPERTY(QStringList quickAmounts READ quickAmounts NOTIFY changed)
    Q_PROPERTY(bool hasAmount READ hasAmount NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(bool valid READ valid NOTIFY changed)
public:
    explicit WeightProductModalController(QObject* parent = nullptr);

    void setup(ProductModel product, OnWeightConfirm onConfirm);
    // Prices follow these promotions (read each time a price is drawn); none: catalogue prices.
    void watchPromotions(PromotionsHolder* promotions);

    QString productName() const { return _product.name; }
    QString imageUrl() const { return cachedImageUrl(_product.image); }
    QString unitPriceText() const;
    QString text() const { return _text; }
    // The field's text has changed; it is read as a number (a comma as a point), 0 when it is none.
    void setText(const QString& text);
    QVariantList units() const;
    QString weightUnit() const { return _weightUnit; }
    QString weightUnitLabel() const;
    QStringList quickAmounts() const;
    bool hasAmount() const { return _value > 0; }
    QString totalText() const;
    // At least one whole gram (or millilitre) is entered.
    bool valid() const { return grams() >= 1; }

    QString smallUnit() const { return _units.value(0); }
    double enteredValue() const { return _value; }
    // Kilograms or litres.
    double normalizedWeight() const;
    // Grams or millilitres.
    qint64 grams() const;
    double unitPrice() const { return unitPriceNow(_product, _promotions); }
    double total() const;

    // Applies the keyboard filters to a typed text: what the field keeps.
    Q_INVOKABLE static QString filterTyped(const QString& text);
    // A keypad key: "0" to "9" or ".".
    Q_INVOKABLE void appendDigit(const QString& key);
    Q_INVOKABLE void deleteDigit();
    Q_INVOKABLE void clear();
    Q_INVOKABLE void pickQuickAmount(const QString& amount);
    // Reads the entered number in another unit of the pair.
    Q_INVOKABLE void selectUnit(const QString& unit);
    Q_INVOKABLE void confirm();

signals:
    void changed();

private:
    ProductModel _product;
    OnWeightConfirm _onConfirm;
    QStringList _units{QStringLiteral("g"), QStringLiteral("kg")};
    QString _weightUnit = QStringLiteral("g");
    QString _text;
    double _value = 0;
    PromotionsHolder* _promotions = nullptr;
    state::Subscription _promotionsWatch;
};

// Shows the dialog over the window of `host`, with prices from `promotionsProvider` of
// appContainer(); completes when it has closed.
[[nodiscard]] QCoro::Task<void> showWeightProductModal(QQuickItem* host, ProductModel product, OnWeightConfirm onConfirm);

}  // namespace quenla
