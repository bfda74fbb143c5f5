// printout_samples NAME [-o FILE] | --list: the bytes of a sample printout on standard output
// or in FILE.
#include "printout_samples.h"

#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <exception>

// Turns the arguments into one sample name and an optional output path, builds that sample in
// memory and writes it out. It exits with 0 when done, 2 for arguments it cannot use and 1 when
// building or writing fails.
int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin on construction; a
    // value already set in the environment wins.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication application(argc, argv);
    const QStringList args = application.arguments().mid(1);
    if (args == QStringList{QStringLiteral("--list")}) {
        for (const QString& name : quenla::tools::sampleNames()) std::printf("%s\n", qPrintable(name));
        return 0;
    }
    QString name;
    QString output;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // A trailing -o has no value and falls through to the last branch: "NAME -o" clears the
        // name, ends the loop and prints the usage.
        if (args[i] == QLatin1String("-o") && i + 1 < args.size()) output = args[++i];
        else if (name.isEmpty() && !args[i].startsWith(u'-')) name = args[i];
        else name.clear(), i = args.size();
    }
    if (name.isEmpty()) {
        std::fprintf(stderr, "usage: printout_samples NAME [-o FILE] | --list\n");
        return 2;
    }
    try {
        quenla::tools::useSampleSetting();
        // Built before the file is opened, because WriteOnly truncates: an unknown name throws
        // here and leaves an existing file as it was.
        const QByteArray bytes = quenla::tools::buildSample(name);
        QFile file(output);
        const bool opened = output.isEmpty() ? file.open(stdout, QIODevice::WriteOnly) : file.open(QIODevice::WriteOnly);
        if (!opened || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "printout_samples: cannot write %s\n", qPrintable(output.isEmpty() ? "stdout" : output));
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "printout_samples: %s\n", e.what());
        return 1;
    }
}
