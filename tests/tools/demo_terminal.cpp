// demo_terminal [--port P]: a card terminal of kind SSI on 127.0.0.1 (port 3000 by default) for
// trying the till by hand. It approves every payment and answers reports with a small batch.

#include "terminals/fake_ssi_terminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>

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
    // Results approve the payment that asks for them; the card is the well-known test card.
    terminal.setDefault([](const QJsonObject& request) {
        const QString method = request.value(QStringLiteral("method")).toString();
        if (method == QStringLiteral("GetResultByUid") || method == QStringLiteral("GetLastResult")) {
            QJsonObject result = quenla::test::approvalWithTestCard(QStringLiteral("Purchase"))
                                     .value(QStringLiteral("params"))
                                     .toObject();
            result.insert(QStringLiteral("transactionResult"), QStringLiteral("APPROVED"));
            result.insert(QStringLiteral("originalTrnName"), QStringLiteral("Purchase"));
            result.insert(QStringLiteral("transactionUid"),
                          request.value(QStringLiteral("params")).toObject().value(QStringLiteral("transactionUid")));
            return FakeSsiTerminal::answer(FakeSsiTerminal::reply(method, result));
        }
        return FakeSsiTerminal::answer(FakeSsiTerminal::reply(method));
    });
    QTextStream(stdout) << "demo_terminal: SSI terminal on 127.0.0.1:" << port << Qt::endl;
    return app.exec();
}
