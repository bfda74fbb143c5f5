#pragma once

#include "data/models/receipt_template.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// One modifier under a runner line.
struct RunnerItemModifier {
    std::optional<QString> title;
    // 1 when absent.
    std::optional<qint64> quantity;

    bool operator==(const RunnerItemModifier&) const = default;
};

// One line of a kitchen runner: negative quantities are lines taken back.
struct RunnerItem {
    // "Unknown" when absent.
    std::optional<QString> title;
    // 1 when absent.
    std::optional<qint64> quantity;
    std::optional<QString> comment;
    QList<RunnerItemModifier> modifiers;
    // Set for weighed or poured goods: the quantity is grams (or millilitres) and prints with
    // its unit ("250 g") instead of a count ("+2").
    std::optional<QString> amountType;

    bool operator==(const RunnerItem&) const = default;
};

// The runner a workshop receives: the blocks of the kitchen template in their fixed order
// (header, ticket info, comment, items, count of units, footer), then the feed and the cut. No reset (the
// pool puts one in front of every job): the first line sets its styles. The 58 mm profile below 80 mm paper.
// `language` ("uk", "en", ...) picks the footer text. Every text goes through the script-aware
// output, so names never fail the job.
[[nodiscard]] QCoro::Task<QByteArray> generateKitchenRunner(QString language, qint64 paperWidthMm, QList<RunnerItem> items,
                                                            std::optional<QString> comment, ReceiptTemplate kitchenTemplate,
                                                            QString ticketNumber, QString workshopName);
QByteArray generateKitchenRunnerNow(const QString& language, qint64 paperWidthMm, const QList<RunnerItem>& items,
                                    const std::optional<QString>& comment, const ReceiptTemplate& kitchenTemplate,
                                    const QString& ticketNumber, const QString& workshopName);

// The Latin-1 test page of one printer: its name, address and connection kind, text samples and
// a QR code. The 80 mm profile above 58 mm paper; no reset (the pool adds it).
[[nodiscard]] QCoro::Task<QByteArray> buildTestPageBytes(QString connectionType, qint64 paperWidthMm,
                                                         std::optional<QString> address, QString printerName);
QByteArray buildTestPageBytesNow(const QString& connectionType, qint64 paperWidthMm,
                                 const std::optional<QString>& address, const QString& printerName);

}  // namespace quenla
