#pragma once

#include "data/models/receipt_data.h"
#include "data/models/receipt_template.h"
#include "escpos/generator.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace quenla {

// The working state of one receipt job: the generator of its paper profile, the bytes so far
// and the printer's settings, with the routines that append lines. Text never fails the job:
// what a path cannot print comes out as "?".
class ReceiptComposer {
public:
    explicit ReceiptComposer(const ReceiptConfig& config);

    escpos::Generator& generator() { return _generator; }
    QByteArray& bytes() { return _bytes; }
    const QByteArray& bytes() const { return _bytes; }
    int paperWidth() const { return _paperWidth; }
    // Width of text drawn as pictures: 240, 296 or 384 dots.
    int pictureWidth() const { return _pictureWidth; }

    // One line in the code table or as a picture (LocalePrintHelper).
    void addText(const QString& text, const escpos::Styles& styles = {});
    // The label at the left and the value at the right, on one line when it fits.
    void row(const QString& label, const QString& value, bool bold = false);
    // A two-column row (Latin-1 text as a generator row, else a picture or a CP866 line).
    void addLabelValueRow(const QString& label, const QString& value, bool boldLabel = false, bool boldValue = false);
    // Each line centred; blank lines as line feeds.
    void addCustomText(const QString& text);
    // The item lines; with withAddOnLines the add-ons are listed under their line.
    void printItemLines(const QList<ReceiptItem>& items, bool withAddOnLines);
    // A Latin-1 line straight through the generator; other characters print as "?".
    void addLatin1(const QString& text, const escpos::Styles& styles = {});

    // Two decimals after a point, no grouping.
    static QString money(double amount);

private:
    escpos::Generator _generator;
    QByteArray _bytes;
    int _paperWidth;
    int _pictureWidth;
    bool _useCyrillicImages;
};

// The whole job of one receipt: reset, code table, the layout, branding and the cut. A bill
// (`isBill`) takes the customer layout as an unpaid document.
// `language` is the till's language code ("uk", "ru", "en" or "ar"); labels come from the
// current translations. Throws only what the generator refuses outside the text paths.
[[nodiscard]] QCoro::Task<QByteArray> buildReceiptBytes(ReceiptData data, ReceiptConfig config, QString language,
                                                        ReceiptTemplate receiptTemplate);
QByteArray buildReceiptBytesNow(const ReceiptData& data, const ReceiptConfig& config, const QString& language,
                                const ReceiptTemplate& receiptTemplate);

// The printed name of a payment method; an unknown method as it came.
QString translatePaymentMethod(const QString& method);
// The client's name with white space runs as one blank; nothing when empty.
std::optional<QString> buildReceiptClientName(const ReceiptData& data);
// bonusPaid as money text when above 0.
std::optional<QString> buildReceiptBonusPaid(const ReceiptData& data);

}  // namespace quenla
