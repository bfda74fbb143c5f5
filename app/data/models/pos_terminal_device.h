#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quenla {

// The kind of card terminal, which decides its protocol.
enum class PosTerminalProvider { privatbank, abank, pumb, ssi };
enum class PosTerminalConnectionType { bluetooth, network, usb };
enum class PosTerminalStatus { disconnected, connecting, connected, error };

// The name used in JSON and logs ("ssi").
QString wireName(PosTerminalProvider value);
QString wireName(PosTerminalConnectionType value);
QString wireName(PosTerminalStatus value);
// The label of the settings dialog ("A-Bank").
QString label(PosTerminalProvider value);
// The value printed whole: "PosTerminalProvider.ssi".
QString toString(PosTerminalProvider value);
QString toString(PosTerminalConnectionType value);
QString toString(PosTerminalStatus value);

// One card terminal as the till knows it; `id` is its key everywhere.
struct PosTerminalDevice {
    QString id;
    QString name = QStringLiteral("Unknown Terminal");
    PosTerminalProvider provider = PosTerminalProvider::privatbank;
    PosTerminalConnectionType connectionType = PosTerminalConnectionType::network;
    PosTerminalStatus status = PosTerminalStatus::disconnected;
    std::optional<QString> host;
    std::optional<qint64> port;
    std::optional<QString> macAddress;
    std::optional<QString> terminalId;
    std::optional<QString> merchantId;
    std::optional<QDateTime> lastConnected;  // local time

    bool operator==(const PosTerminalDevice&) const = default;

    // Unknown enumeration names and unreadable times take their defaults; a mistyped
    // "id", "name", address text or "port" throws FormatException.
    static PosTerminalDevice fromJson(const QJsonObject& json);
    // All eleven keys; absent values as null, `lastConnected` with its UTC offset.
    QJsonObject toJson() const;
    // "host:port", the host alone, the MAC address of a Bluetooth terminal, or "Unknown".
    QString displayAddress() const;
    QString toString() const;
};
size_t qHash(const PosTerminalDevice& value, size_t seed = 0);

// One card purchase as the state holder hands it to the terminal service.
struct PosTerminalPurchaseRequest {
    QString amount;  // currency units, two decimals, a point
    std::optional<QString> ticketNumber;
    std::optional<QString> orderId;

    bool operator==(const PosTerminalPurchaseRequest&) const = default;
    QString toString() const;
};
size_t qHash(const PosTerminalPurchaseRequest& value, size_t seed = 0);

// The outcome of every money operation on every kind of terminal.
struct PosTerminalPurchaseResponse {
    // The marker of an outcome the till cannot tell: money may have been taken.
    static constexpr const char* kOutcomeUnknown = "posTerminalOutcomeUnknown";
    // The marker of a sale refused because the terminal still owes the verdict of an earlier one.
    static constexpr const char* kEarlierSaleUnresolved = "posTerminalEarlierSaleUnresolved";
    // The marker of an approval for an amount other than the one asked: no sale, but the card was
    // charged `amount` (currency units): money taken, to be refunded.
    static constexpr const char* kApprovedOtherAmount = "posTerminalApprovedOtherAmount";
    // The marker of a purchase the cashier cancelled before it went to the terminal: nothing
    // was sent, so nothing was charged.
    static constexpr const char* kCancelledBeforeSend = "posTerminalCancelledBeforeSend";
    // The marker of a purchase that did not go because the till could not write first that it
    // was going (a disk that refuses): nothing was sent, so nothing was charged.
    static constexpr const char* kNotNotedBeforeSend = "posTerminalNotNotedBeforeSend";

    bool success = false;
    std::optional<QString> errorMessage;
    std::optional<QString> responseCode;
    std::optional<QString> approvalCode;
    std::optional<QString> rrn;
    std::optional<QString> rrnExt;
    std::optional<QString> invoiceNumber;
    std::optional<QString> captureReference;
    std::optional<QString> trnStatus;
    std::optional<QString> amount;
    std::optional<QString> discount;
    std::optional<QString> pan;
    std::optional<QString> cardHolderName;
    std::optional<QString> cardExpiryDate;
    std::optional<QString> posEntryMode;
    std::optional<QString> paymentSystem;
    std::optional<QString> bankAcquirer;
    std::optional<QString> issuerName;
    std::optional<QString> receipt;
    std::optional<QString> terminalId;
    std::optional<QString> merchantId;
    std::optional<QString> date;
    std::optional<QString> time;
    std::optional<QString> posConditionCode;
    std::optional<QString> processingCode;
    std::optional<QString> signVerif;
    std::optional<QString> txnType;
    std::optional<QString> adv;
    std::optional<QString> adv2p;
    std::optional<QString> track1;
    std::optional<QString> hstFld63Sf89;

    bool operator==(const PosTerminalPurchaseResponse&) const = default;

    // A failure the service makes up itself: only the message.
    static PosTerminalPurchaseResponse failure(const QString& message);
    // The verdict on one JSON answer of a bank terminal; a "params" that is neither an object
    // nor null throws FormatException.
    static PosTerminalPurchaseResponse fromJson(const QJsonObject& json);

    // The present fields under their names (card data in clear: never log this).
    QJsonObject fieldsJson() const;
    // Back from `fieldsJson`: texts that are not text are left out; the number stays masked.
    static PosTerminalPurchaseResponse fromFieldsJson(const QJsonObject& fields);
    // The text form, with card data redacted.
    QString toString() const;
};
size_t qHash(const PosTerminalPurchaseResponse& value, size_t seed = 0);

// True exactly for a failure marked as an outcome the till cannot tell.
bool outcomeUnknown(const PosTerminalPurchaseResponse& response);
// True exactly for a sale refused while the terminal owes an earlier sale's verdict.
bool earlierSaleUnresolved(const PosTerminalPurchaseResponse& response);
// True exactly for an approval for another amount than the one asked (no sale; money taken).
bool approvedOtherAmount(const PosTerminalPurchaseResponse& response);

}  // namespace quenla
