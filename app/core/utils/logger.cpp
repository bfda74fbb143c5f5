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

void Logger::write(Level level, const QString& message) const {
    const QString line = _component + QStringLiteral(": ") + message;
    if (sink()) {
        sink()(level, line);
        return;
    }
#ifdef QUENLA_RELEASE
    Q_UNUSED(line);
    Q_UNUSED(level);
#else
    switch (level) {
    case Level::Debug: qDebug().noquote() << line; break;
    case Level::Info: qInfo().noquote() << line; break;
    case Level::Warning: qWarning().noquote() << line; break;
    case Level::Error: qCritical().noquote() << line; break;
    }
#endif
}

}  // namespace quenla
