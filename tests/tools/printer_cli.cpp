// Drives the printer connection pool from the command line.
#include "data/models/pos_printer_device.h"
#include "services/printing/printer_connection_pool.h"
#include "services/printing/serial_port_link.h"
#include "services/printing/windows_serial_port_instance.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

namespace {

using namespace quenla;

int usage() {
    QTextStream(stderr) << "usage: printer_cli send --network HOST:PORT FILE\n"
                           "       printer_cli send --serial PORT FILE\n";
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

// send --serial: the file through the serial-port link, in the pieces a Bluetooth COM port gets.
QCoro::Task<int> sendFileToPort(QString port, QByteArray bytes) {
    WindowsSerialPortInstance instance(port, platformSerialPortLink());
    QString failure;
    bool opened = false;
    try {
        opened = co_await instance.connect();
    } catch (const SerialPortError& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!opened) {
        QTextStream(stderr) << "printer_cli: cannot open " << port << ": "
                            << (failure.isEmpty() ? QStringLiteral("no answer") : failure) << '\n';
        co_return 1;
    }
    const bool written = co_await instance.write(bytes);
    instance.disconnect();
    QTextStream(written ? stdout : stderr) << (written ? "written " : "not written ") << bytes.size() << " bytes\n";
    co_return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 4 || args[0] != QLatin1String("send")) return usage();
    const bool serial = args[1] == QLatin1String("--serial");
    if (!serial && args[1] != QLatin1String("--network")) return usage();
    QFile file(args[3]);
    if (!file.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << "printer_cli: cannot read " << args[3] << '\n';
        return 2;
    }
    const QByteArray bytes = file.readAll();
    int code = 1;
    QTimer::singleShot(0, &app, [&] {
        (serial ? sendFileToPort(args[2], bytes) : sendFile(args[2], bytes)).then([&](int result) {
            code = result;
            app.quit();
        });
    });
    app.exec();
    return code;
}
