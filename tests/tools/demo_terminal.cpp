// demo_terminal [--port P]: a card terminal of kind SSI on 127.0.0.1 (port 3000 by default) for
// trying the till by hand. It approves every payment, refund and void for the amount asked, and
// answers reports with a small batch. Its approvals name the test card, the card type, the bank and
// the terminal.

#include "terminals/fake_ssi_terminal.h"

#include <QCommandLineParser>
#include <QHash>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>

#include <memory>

using quenla::test::FakeSsiTerminal;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1."), QStringLiteral("port"),
                                        QStringLiteral("3000"));
    options.addOption(portOption);
    options.process(app);
    bool ok = false;
    const uint port = options.value(portOption).toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        QTextStream(stderr) << "demo_terminal: the port must be 1-65535\n";
        return 2;
    }

    FakeSsiTerminal terminal(static_cast<quint16>(port));
    if (terminal.port() != port) {
        QTextStream(stderr) << "demo_terminal: port " << port << " is taken\n";
        return 1;
    }
    terminal.alwaysOnMethod(QStringLiteral("GetMerchantList"),
                            FakeSsiTerminal::answer(FakeSsiTerminal::reply(
                                QStringLiteral("GetMerchantList"),
                                QJsonObject{{"merchantList", QJsonArray{QJsonObject{{"merchantId", "DEMO1"}}}}})));
    terminal.alwaysOnMethod(QStringLiteral("GetStatus"), FakeSsiTerminal::status(QStringLiteral("S00")));
    terminal.alwaysOnMethod(QStringLiteral("GetLastReport"),
                            FakeSsiTerminal::answer(FakeSsiTerminal::reply(
                                QStringLiteral("GetLastReport"),
                                QJsonObject{{"totalSaleCount", "2"}, {"totalSaleAmount", "25000"}, {"totalRefundCount", "0"},
                                            {"totalVoidCount", "0"}, {"isBatchEmpty", "false"}})));
    // Results approve the operation that asks for them (a purchase, a refund or a void) for its
    // amount; the card is the well-known test card.
    struct Asked {
        QString method;
        QJsonValue amount;
    };
    auto asked = std::make_shared<QHash<QString, Asked>>();
    auto lastUid = std::make_shared<QString>();
    terminal.setDefault([asked, lastUid](const QJsonObject& request) {
        const QString method = request.value(QStringLiteral("method")).toString();
        const QJsonObject params = request.value(QStringLiteral("params")).toObject();
        if (method == QStringLiteral("Purchase") || method == QStringLiteral("Refund") || method == QStringLiteral("Void")) {
            const QString uid = params.value(QStringLiteral("transactionUid")).toString();
            asked->insert(uid, Asked{method, params.value(QStringLiteral("transAmount"))});
            *lastUid = uid;
        }
        if (method == QStringLiteral("GetResultByUid") || method == QStringLiteral("GetLastResult")) {
            const QString uid = method == QStringLiteral("GetLastResult") ? *lastUid
                                                                          : params.value(QStringLiteral("transactionUid")).toString();
            const Asked operation = asked->value(uid, Asked{QStringLiteral("Purchase"), QJsonValue()});
            QJsonObject result = quenla::test::approvalWithTestCard(operation.method).value(QStringLiteral("params")).toObject();
            result.insert(QStringLiteral("transactionResult"), QStringLiteral("APPROVED"));
            result.insert(QStringLiteral("originalTrnName"), operation.method);
            result.insert(QStringLiteral("transactionUid"), uid);
            result.insert(QStringLiteral("authCode"), QStringLiteral("A12345"));
            // What a bank's slip names of the card and the terminal.
            result.insert(QStringLiteral("binName"), QStringLiteral("VISA"));
            result.insert(QStringLiteral("bankName"), QStringLiteral("Demo Bank"));
            result.insert(QStringLiteral("terminalId"), QStringLiteral("DEMO0001"));
            if (!operation.amount.isUndefined()) result.insert(QStringLiteral("transAmount"), operation.amount);
            return FakeSsiTerminal::answer(FakeSsiTerminal::reply(method, result));
        }
        return FakeSsiTerminal::answer(FakeSsiTerminal::reply(method));
    });
    QTextStream(stdout) << "demo_terminal: SSI terminal on 127.0.0.1:" << port << Qt::endl;
    return app.exec();
}
