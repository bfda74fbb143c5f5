#include "core/utils/logger.h"

#include "core/utils/outside_text.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

namespace quenla {

namespace {
Logger::Sink& sink() {
    static Logger::Sink instance;
    return instance;
}

// Lines come from worker threads too: the sink is never replaced while a line goes through it.
QMutex& sinkMutex() {
    static QMutex mutex;
    return mutex;
}

// Control characters (line breaks, terminal escapes, NUL) and the Unicode line and paragraph
// separators are written as escapes: a logged text cannot start a line of its own.
bool escaped(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

QString oneLine(const QString& text) {
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return escaped(c.unicode()); })) return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!escaped(c)) out += ch;
        else if (c == u'\n') out += QLatin1String("\\n");
        else if (c == u'\r') out += QLatin1String("\\r");
        else if (c == u'\t') out += QLatin1String("\\t");
        else if (c <= 0xFF) out += QLatin1String("\\x") + QString::number(c, 16).toUpper().rightJustified(2, u'0');
        else out += QLatin1String("\\u") + QString::number(c, 16).rightJustified(4, u'0');
    }
    return out;
}
}  // namespace

void Logger::setSink(Sink s) {
    QMutexLocker lock(&sinkMutex());
    sink().swap(s);
}

bool Logger::debugShown() {
#ifdef QUENLA_RELEASE
    QMutexLocker lock(&sinkMutex());
    return static_cast<bool>(sink());
#else
    return true;
#endif
}

void Logger::write(Level level, const QString& message) const {
    const QString line = oneLine(boundedText(_component + QStringLiteral(": ") + message, kLogLineChars));
    {
        QMutexLocker lock(&sinkMutex());
        if (sink()) {
            sink()(level, line);
            return;
        }
    }
    switch (level) {
    case Level::Debug:
#ifndef QUENLA_RELEASE
        qDebug().noquote() << line;  // release builds drop debug lines
#endif
        break;
    case Level::Info: qInfo().noquote() << line; break;
    case Level::Warning: qWarning().noquote() << line; break;
    case Level::Error: qCritical().noquote() << line; break;
    }
}

}  // namespace quenla
