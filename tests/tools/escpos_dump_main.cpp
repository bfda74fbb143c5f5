// escpos_dump [FILE] [--png OUT] [--dots N]: a job (the file, or standard input) as text, and
// optionally drawn into a PNG for review.
#include "escpos_dump.h"

#include <QFile>
#include <QGuiApplication>

#include <cstdio>

// Returns 2 for wrong arguments and 1 when the job cannot be read or the PNG cannot be written.
int main(int argc, char** argv) {
    // Must come before QGuiApplication, which loads the platform plugin as it is constructed; a
    // platform chosen by the user is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication application(argc, argv);
    QString input;
    QString png;
    int dots = 576;
    const QStringList args = application.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        // An option without its value fails this test and falls through to the usage message.
        if (args[i] == QLatin1String("--png") && i + 1 < args.size()) png = args[++i];
        else if (args[i] == QLatin1String("--dots") && i + 1 < args.size()) dots = args[++i].toInt();
        else if (args[i].startsWith(QLatin1String("--")) || !input.isEmpty()) {
            std::fprintf(stderr, "usage: escpos_dump [FILE] [--png OUT] [--dots N]\n");
            return 2;
        } else input = args[i];
    }
    QFile file(input);
    const bool opened = input.isEmpty() ? file.open(stdin, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly);
    if (!opened) {
        std::fprintf(stderr, "escpos_dump: cannot read %s\n", qPrintable(input));
        return 1;
    }
    const QByteArray job = file.readAll();
    std::fputs(quenla::tools::dumpJob(job).toUtf8().constData(), stdout);
    // The text is already out by now, so it remains even if the PNG fails. A --dots that is no
    // number became 0 and gives 576 here.
    if (!png.isEmpty() && !quenla::tools::drawJob(job, dots > 0 ? dots : 576).save(png, "PNG")) {
        std::fprintf(stderr, "escpos_dump: cannot write %s\n", qPrintable(png));
        return 1;
    }
    return 0;
}
