#pragma once

#include "core/utils/logger.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <mutex>

namespace quenla::test {

// Collects the log lines written while it lives, from any thread. What it gives is a snapshot
// taken under its lock.
class LogCapture {
public:
    LogCapture() {
        Logger::setSink([this](Logger::Level level, const QString& line) {
            const std::lock_guard<std::mutex> lock(_mutex);
            _lines << line;
            _levels << level;
        });
    }
    ~LogCapture() { Logger::setSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const {
        const std::lock_guard<std::mutex> lock(_mutex);
        return _lines;
    }
    QList<Logger::Level> levels() const {
        const std::lock_guard<std::mutex> lock(_mutex);
        return _levels;
    }
    bool contains(const QString& part) const {
        for (const QString& line : lines())
            if (line.contains(part)) return true;
        return false;
    }
    // Forgets what was caught so far.
    void clear() {
        const std::lock_guard<std::mutex> lock(_mutex);
        _lines.clear();
        _levels.clear();
    }
    // Forgets the lines `drop` picks, with their levels.
    void removeIf(const std::function<bool(const QString&)>& drop) {
        const std::lock_guard<std::mutex> lock(_mutex);
        for (qsizetype i = _lines.size() - 1; i >= 0; --i) {
            if (!drop(_lines.at(i))) continue;
            _lines.removeAt(i);
            _levels.removeAt(i);
        }
    }

private:
    mutable std::mutex _mutex;
    QStringList _lines;
    QList<Logger::Level> _levels;
};

}  // namespace quenla::test
