// A raw-TCP printer on a loopback address; each connection that sent bytes becomes a job file
// and its escpos_dump text beside it.
#include "escpos_dump.h"
#include "support/fake_printer.h"

#include <QFile>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTextStream>

#include <cstdio>

// The options are checked before the printer listens: 2 means a bad option, 1 a port that could
// not be taken. After that it serves until the process ends.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A raw-TCP printer that saves every job as DIR/job-N.bin and its text as DIR/job-N.txt"));
    parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Loopback address (127.0.0.x)."),
                                  QStringLiteral("H"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port; 0 takes a free one up to 10000."),
                                  QStringLiteral("P"), QStringLiteral("0"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Folder for the job files."), QStringLiteral("DIR"));
    parser.addOptions({host, port, out});
    parser.process(app);

    QTextStream err(stderr);
    // An address that does not parse is null and is refused below; the protocol test also refuses
    // ::1, which is loopback but not IPv4.
    const QHostAddress address(parser.value(host));
    // Only loopback: the fake printer is a test peer.
    if (address.isNull() || !address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol) {
        err << "fake_printer: --host must be a 127.0.0.x address\n";
        return 2;
    }
    bool portOk = false;
    // The range is checked on the wider type, since 65536 cast to quint16 would become 0 and pass
    // for a free port.
    const uint portNumber = parser.value(port).toUInt(&portOk);
    if (!portOk || portNumber > 65535) {
        err << "fake_printer: --port must be a number from 0 to 65535\n";
        return 2;
    }
    if (!parser.isSet(out)) {
        err << "fake_printer: --out DIR is required\n";
        return 2;
    }
    quenla::test::FakePrinter printer;
    // The folder and the handler are set before listen, so they are in place for the first
    // connection.
    printer.setOutputFolder(parser.value(out));
    QObject::connect(&printer, &quenla::test::FakePrinter::jobSaved, [](const QString& path, const QByteArray& bytes) {
        // Swaps the last four characters, so the path must end in an extension of three letters:
        // job-1.bin gives job-1.txt.
        QString textPath = path;
        textPath.replace(textPath.size() - 4, 4, QStringLiteral(".txt"));
        // Written whole, then renamed, so that a reader never finds half a text.
        QFile text(textPath + QStringLiteral(".part"));
        if (text.open(QIODevice::WriteOnly) && text.write(quenla::tools::dumpJob(bytes).toUtf8()) >= 0) {
            text.close();
            // QFile::rename does not overwrite, so an older text has to go first.
            QFile::remove(textPath);
            text.rename(textPath);
        }
    });
    if (!printer.listen(address, quint16(portNumber))) {
        err << "fake_printer: cannot listen on " << address.toString() << ':' << portNumber << '\n';
        return 1;
    }
    // Printed only once the port is open, and Qt::endl flushes it, so a script may wait for this
    // line before it connects.
    QTextStream(stdout) << "listening on " << printer.address() << Qt::endl;
    return app.exec();
}
