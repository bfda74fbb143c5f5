#pragma once

#include "data/models/pos_terminal_device.h"
#include "services/terminals/ssi_svyaz.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace quenla {

// The terminal's state as "GetStatus" reports it.
enum class SsiSostoyanie {
    ozhidanie,         // S00 idle
    zanyat,            // S01 busy
    zhdyotKartu,       // S02 waiting for the card
    zhdyotPin,         // S03 waiting for the PIN
    svyazSBankom,      // S04 talking to the bank
    pechat,            // S05 printing
    nuzhenZOtchet,     // S06 a Z report is required
    vynutKartu,        // S07 take the card out
    zhdyotVtorojShag,  // S08 waiting for the second step
    neizvestno,        // any other status
};

// The state of a status code: trimmed, any case; anything else is neizvestno.
SsiSostoyanie ssiSostoyanieIzKoda(const QJsonValue& status);
// "S00".."S08", empty for neizvestno.
QString ssiKod(SsiSostoyanie state);

// The result of a connection check.
struct SsiProverka {
    bool ok = false;
    std::optional<SsiSboj> vid;
    std::optional<QString> tekst;
    bool operator==(const SsiProverka&) const = default;
};

// The result of an X or Z report; amounts in currency units with two decimals.
struct SsiOtchet {
    bool ok = false;
    std::optional<QString> tekst;
    int totalSaleCount = 0;
    QString totalSaleAmount = QStringLiteral("0.00");
    int totalRefundCount = 0;
    QString totalRefundAmount = QStringLiteral("0.00");
    int totalVoidCount = 0;
    QString totalVoidAmount = QStringLiteral("0.00");
    bool isBatchEmpty = false;
    bool operator==(const SsiOtchet&) const = default;

    static SsiOtchet neudacha(const QString& tekst) {
        SsiOtchet otchet;
        otchet.tekst = tekst;
        return otchet;
    }
};

// The verdict on one result answer of the terminal for that operation and transaction.
PosTerminalPurchaseResponse ssiOtvetKassy(const QJsonObject& answer, const QString& operation,
                                          const QString& transactionUid);

// "quenla-<ticket or bez-cheka>-<ms since the epoch on the application clock>".
QString ssiUidTranzakcii(const std::optional<QString>& ticketNumber = std::nullopt);

// Every operation on one SSI terminal, over its link. A money operation is sent, then the
// terminal's state is polled until it is idle and its result is fetched by transaction UID; a
// lost link is recovered by the same wait and result, three times at most.
class SsiTerminal : public QObject {
    Q_OBJECT
public:
    static constexpr int kPervyjZaprosMs = 500;
    static constexpr int kMezhduZaprosamiMs = 300;
    static constexpr int kVsegoMs = 180000;
    static constexpr int kPeredVosstanovleniemMs = 2000;
    static constexpr int kPopytokVosstanovleniya = 3;

    static inline const QString kZOtchetNuzhen =
        QStringLiteral("SSI: терминал требует Z-отчёт (сверку) — сделайте его в настройках терминала");

    explicit SsiTerminal(std::unique_ptr<SsiSvyaz> link, QObject* parent = nullptr);
    ~SsiTerminal() override;

    [[nodiscard]] QCoro::Task<PosTerminalPurchaseResponse> oplata(QString transactionUid, double amount);
    [[nodiscard]] QCoro::Task<PosTerminalPurchaseResponse> vozvrat(QString authCode, QString rrn,
                                                                   QString transactionUid, double amount);
    [[nodiscard]] QCoro::Task<PosTerminalPurchaseResponse> otmena(QString invoiceNum, QString transactionUid);
    [[nodiscard]] QCoro::Task<SsiOtchet> otchet(bool z);
    // Fails with SsiNetSvyazi when the link fails.
    [[nodiscard]] QCoro::Task<std::optional<QString>> merchant();
    [[nodiscard]] QCoro::Task<SsiProverka> proverit();
    [[nodiscard]] QCoro::Task<bool> ping();
    [[nodiscard]] QCoro::Task<bool> prervat();
    // Closes the state stream, then the link.
    [[nodiscard]] QCoro::Task<void> zakryt();

    bool sostoyaniyaZakryty() const { return _zakryt; }

signals:
    // One value per state query of a running operation or report.
    void sostoyaniya(quenla::SsiSostoyanie state);

private:
    struct Ozhidanie;  // the outcome of a wait for the terminal
    QCoro::Task<QJsonObject> zapros(OrderedJson request, std::chrono::milliseconds srok);
    QCoro::Task<PosTerminalPurchaseResponse> merchantIliOtkaz(std::optional<QString>& merchantId);
    QCoro::Task<PosTerminalPurchaseResponse> denezhnaya(QString method, QString transactionUid, OrderedJson params);
    QCoro::Task<PosTerminalPurchaseResponse> provesti(QString method, QString transactionUid, OrderedJson params);
    // Empty text: the terminal is done; otherwise "srok" or the message.
    QCoro::Task<QString> dozhdatsya();
    QCoro::Task<PosTerminalPurchaseResponse> rezultat(QString method, QString transactionUid);
    QCoro::Task<PosTerminalPurchaseResponse> poUidPosleObryva(QString method, QString transactionUid);

    std::shared_ptr<SsiSvyaz> _link;
    std::optional<QString> _merchantId;
    bool _prervano = false;
    bool _zakryt = false;
};

}  // namespace quenla

Q_DECLARE_METATYPE(quenla::SsiSostoyanie)
