#pragma once

// The sheet in which the amount of a weight line on the open ticket is changed or the line
// deleted. The amount is typed in grams or kilograms; save hands over whole grams, and only
// when at least one whole gram is entered. Both actions run after the sheet has closed.

#include "data/models/ticket_model.h"
#include "presentation/widgets/products/choice_sheet.h"

#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quenla {

class WeightEditSheetController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString unitPriceText READ unitPriceText NOTIFY changed)
    // The amount field's text.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    // "g" or "kg", shown as they stand.
    Q_PROPERTY(QString unit READ unit NOTIFY changed)
    Q_PROPERTY(QStringList quickAmounts READ quickAmounts NOTIFY changed)
    Q_PROPERTY(bool hasAmount READ hasAmount NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(bool valid READ valid NOTIFY changed)
public:
    using OnSave = std::function<void(qint64 grams)>;
    using OnDelete = std::function<void()>;

    explicit WeightEditSheetController(QObject* parent = nullptr);

    // Below 1000 g the amount opens in grams, else in kilograms with three decimals.
    void setup(TicketProductModel line, OnSave onSave, OnDelete onDelete);

    QString title() const { return _line.title; }
    QString unitPriceText() const;
    QString text() const { return _text; }
    // A comma counts as a point; a text that is not a number reads as 0.
    void setText(const QString& text);
    QString unit() const { return _unit; }
    QStringList quickAmounts() const;
    bool hasAmount() const { return _weight > 0; }
    qint64 weightInGrams() const;
    double totalPrice() const;
    QString totalText() const;
    // At least one whole gram: a smaller amount would remove the line.
    bool valid() const { return weightInGrams() >= 1; }

    // The field's input filter: leading zeros go.
    Q_INVOKABLE static QString filterTyped(const QString& text);
    // Rewrites the amount in the other unit.
    Q_INVOKABLE void selectUnit(const QString& unit);
    Q_INVOKABLE void pickQuickAmount(const QString& amount);
    Q_INVOKABLE void save();
    Q_INVOKABLE void remove();

signals:
    void changed();

private:
    TicketProductModel _line;
    OnSave _onSave;
    OnDelete _onDelete;
    QString _unit = QStringLiteral("g");
    QString _text;
    double _weight = 0;
};

// Shows the sheet over the window of `host`; completes when it has closed.
[[nodiscard]] QCoro::Task<void> showWeightEditSheet(QQuickItem* host, TicketProductModel line,
                                                    WeightEditSheetController::OnSave onSave,
                                                    WeightEditSheetController::OnDelete onDelete);

}  // namespace quenla
