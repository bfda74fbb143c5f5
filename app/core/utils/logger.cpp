#include "core/utils/logger.h"

#include <QDebug>

namespace quenla {

namespace {
Logger::Sink& sink() {
    static Logger::Sink instance;
    return instance;
}
}  // namespace

void Logger::setSink(Sink s) { sink() = std::move(s); }

bool Logger::debugShown() {
#ifdef QUENLA_RELEASE
    return static_cast<bool>(sink());
#else
    return true;
#endif
}

void Logger::write(Level level, const QString& message) const {
    const QString line = _component + QStringLiteral(": ") + message;
    if (sink()) {
        sink()(level, line);
        return;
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
