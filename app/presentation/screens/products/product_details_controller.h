#pragma once

#include "data/models/product_model.h"
#include "state/provider.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace quenla {

class AppTimer;

// What the details sheet of a product shows: its picture, name and catalogue price, the chips of
// its features, the ingredients of the back office's card, the modifiers, the tax, the
// description and the code. The ingredients come once per product for the process
// (`productDetailsProvider`); a failed request shows none and says nothing.
class ProductDetailsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString productId READ productId NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString price READ price NOTIFY changed)
    Q_PROPERTY(QString image READ image NOTIFY changed)
    Q_PROPERTY(QStringList chips READ chips NOTIFY changed)
    Q_PROPERTY(bool ingredientsLoading READ ingredientsLoading NOTIFY changed)
    Q_PROPERTY(bool ingredientsShown READ ingredientsShown NOTIFY changed)
    // One {name, amount} per line of the composition; amount is empty without a gross weight.
    Q_PROPERTY(QVariantList ingredientRows READ ingredientRows NOTIFY changed)
    Q_PROPERTY(QStringList modifiers READ modifiers NOTIFY changed)
    Q_PROPERTY(bool hasTax READ hasTax NOTIFY changed)
    Q_PROPERTY(QString taxText READ taxText NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString sku READ sku NOTIFY changed)
    // The code was copied in the last 2 s.
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
public:
    enum class Ingredients { loading, none, shown };
    Q_ENUM(Ingredients)

    explicit ProductDetailsController(QObject* parent = nullptr);
    ProductDetailsController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~ProductDetailsController() override;

    // The product of the catalogue with that id; its ingredients are asked for.
    Q_INVOKABLE void show(const QString& productId);
    // Puts the code on the clipboard.
    Q_INVOKABLE void copySku();

    // The chips of a product's features, in their order, as shown.
    static QStringList chipsOf(const ProductModel& product);
    // The modifier chips: each modifier of each group, "+ price" after a priced one.
    static QStringList modifiersOf(const ProductModel& product);
    // "<title> <percent>%", the title alone when it already ends with that rate.
    static QString taxLineOf(const ProductTaxModel& tax);

    QString productId() const { return _product ? _product->id : QString(); }
    QString name() const;
    QString price() const;
    QString image() const;
    QStringList chips() const;
    Ingredients ingredients() const { return _ingredients; }
    bool ingredientsLoading() const { return _ingredients == Ingredients::loading; }
    bool ingredientsShown() const { return _ingredients == Ingredients::shown; }
    QVariantList ingredientRows() const;
    QStringList modifiers() const;
    bool hasTax() const { return _product && _product->tax.has_value(); }
    QString taxText() const;
    QString description() const;
    QString sku() const;
    bool copied() const { return _copied; }

signals:
    void changed();
    void copiedChanged();

private:
    QCoro::Task<void> fetch(QString productId);

    state::ProviderContainer& _container;
    std::optional<ProductModel> _product;
    Ingredients _ingredients = Ingredients::none;
    QList<CompositionModel> _composition;
    bool _copied = false;
    std::unique_ptr<AppTimer> _copiedTimer;
};

}  // namespace quenla
