#pragma once

// The sales report dialog: the sales of a range of days for the till's cash register (today:
// the current shift only), with printing. `co_await showSalesReport(host);`

#include "data/models/sales_report.h"
#include "presentation/widgets/common/shift_dialog_base.h"

#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quenla {

class SalesReportController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
public:
    // What the body shows; only one at a time.
    enum class View { loading, error, empty, content };
    Q_ENUM(View)
private:
    Q_PROPERTY(View view READ view NOTIFY changed)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY changed)
    Q_PROPERTY(bool isPrinting READ isPrinting NOTIFY changed)
    // The heading of the figures: the range of days, or the shift they are narrowed to.
    Q_PROPERTY(QString rangeText READ rangeText NOTIFY changed)
    // Days as "yyyy-MM-dd": the range, and the days it may cover (a year back up to today).
    Q_PROPERTY(QString startDay READ startDay NOTIFY changed)
    Q_PROPERTY(QString endDay READ endDay NOTIFY changed)
    Q_PROPERTY(QString earliestDay READ earliestDay NOTIFY changed)
    Q_PROPERTY(QString latestDay READ latestDay NOTIFY changed)
    Q_PROPERTY(QString totalSales READ totalSales NOTIFY changed)
    Q_PROPERTY(QString ticketsCount READ ticketsCount NOTIFY changed)
    // Rows of {key, value, highlighted}.
    Q_PROPERTY(QVariantList discountRows READ discountRows NOTIFY changed)
    // Rows of {key, value, icon, tone}; tone is "positive", "info", "purple", "warning" or "muted".
    Q_PROPERTY(QVariantList paymentRows READ paymentRows NOTIFY changed)
    Q_PROPERTY(QVariantList cashRows READ cashRows NOTIFY changed)
    // One map per shift row: title, day, opened, closed, open, sum, tickets.
    Q_PROPERTY(QVariantList shiftCards READ shiftCards NOTIFY changed)

public:
    explicit SalesReportController(QObject* parent = nullptr);
    ~SalesReportController() override;

    void bind(state::ProviderContainer& container);

    View view() const;
    bool hasReport() const { return _report.has_value(); }
    bool isPrinting() const { return _isPrinting; }
    bool isLoading() const { return _isLoading; }
    QString rangeText() const;
    // The shift the figures are narrowed to (a range of today with a shift open); none for days.
    std::optional<qint64> narrowedTo() const { return _narrowedTo; }
    QDate startDate() const { return _startDate.date(); }
    QDate endDate() const { return _endDate.date(); }
    QDate earliestDate() const;
    QDate latestDate() const;
    QString startDay() const { return startDate().toString(Qt::ISODate); }
    QString endDay() const { return endDate().toString(Qt::ISODate); }
    QString earliestDay() const { return earliestDate().toString(Qt::ISODate); }
    QString latestDay() const { return latestDate().toString(Qt::ISODate); }
    QString totalSales() const;
    QString ticketsCount() const;
    QVariantList discountRows() const;
    QVariantList paymentRows() const;
    QVariantList cashRows() const;
    QVariantList shiftCards() const;
    const std::optional<SalesReport>& report() const { return _report; }
    const std::optional<QString>& error() const { return _error; }

    // Loads the current range again.
    Q_INVOKABLE void load();
    // A picked range (in either order), kept within a year back up to today, then loaded.
    void selectRange(const QDate& first, const QDate& last);
    // The same with days as "yyyy-MM-dd" (the picker's form).
    Q_INVOKABLE void selectDays(const QString& first, const QString& last);
    Q_INVOKABLE void print();
    Q_INVOKABLE void close();

signals:
    void changed();
    // A load or a print has ended (for tests).
    void loadEnded();
    void printEnded();

private:
    QCoro::Task<void> loadReport();
    QCoro::Task<void> printReport();

    // What a report covers: the days asked for and the shift it was narrowed to.
    struct Period {
        QDateTime from;
        QDateTime to;
        std::optional<qint64> shiftId;
    };

    state::ProviderContainer* _container = nullptr;
    QDateTime _startDate;
    QDateTime _endDate;
    // The narrowing of the latest load, which the heading names.
    std::optional<qint64> _narrowedTo;
    std::optional<SalesReport> _report;
    // What `_report` covers: a print takes it, whatever range loads meanwhile.
    Period _reportPeriod;
    bool _isLoading = false;
    bool _isPrinting = false;
    std::optional<QString> _error;
    int _loadCounter = 0;
};

// Shows the sales report dialog over the window of `host` until it is closed.
QCoro::Task<void> showSalesReport(QQuickItem* host);

}  // namespace quenla
