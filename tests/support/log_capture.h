#pragma once

#include "core/utils/logger.h"

#include <QStringList>

namespace quenla::test {

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture() {
        Logger::setSink([this](Logger::Level level, const QString& line) {
            lines << line;
            levels << level;
        });
    }
    ~LogCapture() { Logger::setSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool contains(const QString& part) const {
        for (const QString& line : lines)
            if (line.contains(part)) return true;
        return false;
    }

    QStringList lines;
    QList<Logger::Level> levels;
};

}  // namespace quenla::test
