// Drives the printer connection pool from the command line.
#include "data/models/pos_printer_device.h"
#include "services/printing/printer_connection_pool.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

namespace {

using namespace quenla;

int usage() {
    QTextStream(stderr) << "usage: printer_cli send --network HOST:PORT FILE\n";
    return 2;
}

QCoro::Task<int> sendFile(QString address, QByteArray bytes) {
    PrinterConnectionPool pool;
    PosPrinterDevice printer;
    printer.id = QStringLiteral("printer_cli");
    printer.name = address;
    printer.connectionType = PrinterConnectionType::network;
    printer.address = address;
    const bool connected = co_await pool.connect(printer);
    if (!connected) {
        const auto entry = pool.getConnection(printer.id);
        QTextStream(stderr) << "printer_cli: " << (entry && entry->lastError ? *entry->lastError : QStringLiteral("not connected"))
                            << " (the job is tried all the same)\n";
    }
    const bool printed = co_await pool.print(printer.id, bytes);
    QTextStream(printed ? stdout : stderr) << (printed ? "printed " : "not printed ") << bytes.size() << " bytes\n";
    co_return printed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 4 || args[0] != QLatin1String("send") || args[1] != QLatin1String("--network")) return usage();
    QFile file(args[3]);
    if (!file.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << "printer_cli: cannot read " << args[3] << '\n';
        return 2;
    }
    const QByteArray bytes = file.readAll();
    int code = 1;
    QTimer::singleShot(0, &app, [&] {
        sendFile(args[2], bytes).then([&](int result) {
            code = result;
            app.quit();
        });
    });
    app.exec();
    return code;
}
