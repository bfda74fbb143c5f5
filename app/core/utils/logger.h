#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace quenla {

// One line per event: "Component: message", cut to kLogLineChars (what it quotes from outside is
// never longer). Release builds write nothing.
class Logger {
public:
    static constexpr qsizetype kLogLineChars = 8000;

    enum class Level { Debug, Info, Warning, Error };
    using Sink = std::function<void(Level, const QString& line)>;

    explicit Logger(QString component) : _component(std::move(component)) {}

    void debug(const QString& message) const { write(Level::Debug, message); }
    void info(const QString& message) const { write(Level::Info, message); }
    void warning(const QString& message) const { write(Level::Warning, message); }
    void error(const QString& message) const { write(Level::Error, message); }

    const QString& component() const { return _component; }
    // Whether debug lines go anywhere: lines costly to build are built only then.
    static bool debugShown();

    // Tests capture lines here; an empty sink restores the console.
    static void setSink(Sink sink);

private:
    void write(Level level, const QString& message) const;

    QString _component;
};

// How a log line writes a flag, and a text that may be absent.
inline QString logFlag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
inline QString logText(const std::optional<QString>& text) { return text.value_or(QStringLiteral("null")); }

}  // namespace quenla
