// Drives the printer connection pool from the command line.
#include "data/models/pos_printer_device.h"
#include "presentation/providers/printer_provider.h"
#include "services/printing/pos_printer_service.h"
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

// Returns the exit code as well, so callers can end with return usage().
int usage() {
    QTextStream(stderr) << "usage: printer_cli send --network HOST:PORT FILE\n"
                           "       printer_cli send --serial PORT FILE\n"
                           "       printer_cli scan-network --local-ip IP --port P\n"
                           "       printer_cli test-page --network HOST:PORT [--width MM]\n";
    return 2;
}

// The arguments are taken by value, because a coroutine keeps its own copies across each co_await
// while a reference could outlive the caller's object. The exit code depends on the print alone: a
// failed connect is only reported.
QCoro::Task<int> sendFile(QString address, QByteArray bytes) {
    PrinterConnectionPool pool;
    PosPrinterDevice printer;
    // The pool is local and holds this one printer, so a fixed id is enough; the connection lookup
    // and the print below use the same one.
    printer.id = QStringLiteral("printer_cli");
    printer.name = address;
    printer.connectionType = PrinterConnectionType::network;
    printer.address = address;
    const bool connected = co_await pool.connect(printer);
    if (!connected) {
        // Both the entry and its error may be absent, so each is checked before it is read.
        const auto entry = pool.getConnection(printer.id);
        QTextStream(stderr) << "printer_cli: " << (entry && entry->lastError ? *entry->lastError : QStringLiteral("not connected"))
                            << " (the job is tried all the same)\n";
    }
    const bool printed = co_await pool.print(printer.id, bytes);
    QTextStream(printed ? stdout : stderr) << (printed ? "printed " : "not printed ") << bytes.size() << " bytes\n";
    co_return printed ? 0 : 1;
}

// scan-network: the subnet probe as the till runs it, from a given own address and port; prints
// the address of each printer found, in the order found.
QCoro::Task<int> scanNetwork(QString localIp, quint16 port) {
    PosPrinterService::Platform platform;
    platform.localIp = [localIp] { return std::optional<QString>(localIp); };
    platform.probePort = port;
    PosPrinterService service(platform);
    const QList<PosPrinterDevice> found = co_await service.scanPrinters(PrinterConnectionType::network);
    QTextStream out(stdout);
    for (const PosPrinterDevice& device : found) out << device.address.value_or(QString()).section(u':', 0, 0) << '\n';
    co_return 0;
}

// The options have fixed places, so they must come in the order of the usage text. The count is
// tested first, which keeps the later index reads in range.
int runScanNetwork(QCoreApplication& app, const QStringList& args) {
    bool portOk = false;
    const uint port = args.size() == 5 ? args[4].toUInt(&portOk) : 0;
    if (args.size() != 5 || args[1] != QLatin1String("--local-ip") || args[3] != QLatin1String("--port") || !portOk ||
        port == 0 || port > 65535)
        return usage();
    // Stays 1 unless the scan runs to its end and sets its own result.
    int code = 1;
    // Started from inside the event loop, because quit() called before exec() has no effect: a
    // task that finished at once would leave the program waiting for ever. The references are
    // valid because exec() holds this frame until then.
    QTimer::singleShot(0, &app, [&] {
        scanNetwork(args[2], quint16(port)).then([&](int result) {
            code = result;
            app.quit();
        });
    });
    app.exec();
    return code;
}

// send --serial: the file through the serial-port link, in the pieces a Bluetooth COM port gets.
QCoro::Task<int> sendFileToPort(QString port, QByteArray bytes) {
    WindowsSerialPortInstance instance(port, platformSerialPortLink());
    QString failure;
    bool opened = false;
    // The port can fail in two ways: an exception brings its own reason, a plain false leaves
    // failure empty and is reported as no answer.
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
    // The port is released whether or not the write succeeded, before the result is reported.
    instance.disconnect();
    QTextStream(written ? stdout : stderr) << (written ? "written " : "not written ") << bytes.size() << " bytes\n";
    co_return written ? 0 : 1;
}

// test-page: the printer state holder connects the printer and prints its test page. Nothing
// is stored: the holder's printer store lives in memory.
class NothingStored final : public PrinterLocalDataSource {
public:
    // Reads answer empty and writes finish at once, so the holder sees no saved printers and the
    // run leaves none behind.
    QCoro::Task<QList<PosPrinterDevice>> getSavedPrinters() override { co_return {}; }
    QCoro::Task<void> savePrinter(PosPrinterDevice) override { co_return; }
    QCoro::Task<void> removePrinter(QString) override { co_return; }
    QCoro::Task<void> clearAllPrinters() override { co_return; }
    QCoro::Task<void> saveConnectedPrinterIds(QList<QString>) override { co_return; }
    QCoro::Task<QSet<QString>> getConnectedPrinterIds() override { co_return {}; }
};

// The steps depend on each other: the printer joins the holder's list, is connected, and only then
// is the page requested, by id alone. A failed connect skips the print and goes straight to the
// error message.
QCoro::Task<int> printTestPage(QString address, qint64 widthMm) {
    PosPrinterService::Platform platform;
    PosPrinterService service(platform);
    // Locals are destroyed in reverse order, so the service and the store, made first, outlive the
    // holder that is given both.
    NothingStored store;
    PrinterNotifier holder(service, store);
    PosPrinterDevice printer;
    printer.id = QStringLiteral("printer_cli");
    printer.name = address;
    printer.connectionType = PrinterConnectionType::network;
    printer.address = address;
    printer.printerWidthMM = widthMm;
    holder.addPrinterToList(printer);
    QCoro::Task<bool> connecting = holder.connect(printer);
    bool printed = co_await std::move(connecting);
    if (printed) {
        QCoro::Task<bool> printing = holder.printTestPage(printer.id);
        printed = co_await std::move(printing);
    }
    // Copied out before dispose(), so the message does not rely on a holder that has been shut
    // down.
    const QString error = holder.state().error.value_or(QString());
    holder.dispose();
    if (printed) QTextStream(stdout) << "printed the test page\n";
    else QTextStream(stderr) << "printer_cli: test page not printed" << (error.isEmpty() ? QString() : ": " + error) << '\n';
    co_return printed ? 0 : 1;
}

// Takes either three arguments or five; --width and its value are read only when there are five.
// Without them the width is 80 mm, and a given one must lie between 1 and 1000.
int runTestPage(QCoreApplication& app, const QStringList& args) {
    if ((args.size() != 3 && args.size() != 5) || args[1] != QLatin1String("--network")) return usage();
    qint64 width = 80;
    if (args.size() == 5) {
        bool ok = false;
        width = args[4].toLongLong(&ok);
        if (args[3] != QLatin1String("--width") || !ok || width < 1 || width > 1000) return usage();
    }
    int code = 1;
    // Started from the event loop for the same reason as in runScanNetwork.
    QTimer::singleShot(0, &app, [&] {
        printTestPage(args[2], width).then([&](int result) {
            code = result;
            app.quit();
        });
    });
    app.exec();
    return code;
}

}  // namespace

// scan-network and test-page check their own argument counts, so they are picked out before the
// test for exactly four that send needs. An unreadable file returns 2, like wrong usage, while a
// job that fails to print returns 1.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args[0] == QLatin1String("scan-network")) return runScanNetwork(app, args);
    if (!args.isEmpty() && args[0] == QLatin1String("test-page")) return runTestPage(app, args);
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
    // Only the chosen side of the conditional is evaluated, so just one of the two coroutines is
    // created and started.
    QTimer::singleShot(0, &app, [&] {
        (serial ? sendFileToPort(args[2], bytes) : sendFile(args[2], bytes)).then([&](int result) {
            code = result;
            app.quit();
        });
    });
    app.exec();
    return code;
}
