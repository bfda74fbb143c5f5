#include "core/errors/crash_trail.h"
#include "core/errors/exceptions.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace quenla {
namespace {

QString frames(int count, bool blankBetween) {
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        lines << QStringLiteral("  #%1 frame").arg(i);
        if (blankBetween) lines << QStringLiteral("   ");
    }
    return lines.join(u'\n');
}

struct CrashCase {
    const char* name;
    QString text;
    std::optional<QString> stack;
    QString expectedFirstLine;
    int expectedStackLines;
};

TEST(CrashLogLine, FoldsCutsAndLimits) {
    const QString s300(300, u'a');
    const QList<CrashCase> cases = {
        {"white space folded", QStringLiteral("  line one\n\tline\r\ntwo  "), std::nullopt,
         QStringLiteral("QUENLA CRASH E: line one line two"), 0},
        {"300 characters stay whole", s300, std::nullopt, QStringLiteral("QUENLA CRASH E: ") + s300, 0},
        {"301 characters are cut", s300 + u'b', std::nullopt, QStringLiteral("QUENLA CRASH E: ") + s300 + QChar(0x2026), 0},
        {"12 of 20 frames, blanks not counted", QStringLiteral("x"), frames(20, true), QStringLiteral("QUENLA CRASH E: x"), 12},
        {"short stack whole", QStringLiteral("x"), frames(3, false), QStringLiteral("QUENLA CRASH E: x"), 3},
    };
    for (const CrashCase& c : cases) {
        const QStringList lines = crashLogLine(QStringLiteral("E"), c.text, c.stack).split(u'\n');
        EXPECT_EQ(lines.first(), c.expectedFirstLine) << c.name;
        EXPECT_EQ(lines.size() - 1, c.expectedStackLines) << c.name;
        if (c.expectedStackLines > 0) {
            EXPECT_EQ(lines.at(1), QStringLiteral("  #0 frame")) << c.name << " keeps leading blanks";
        }
    }
}

TEST(CrashLogLine, NamesTheErrorsOwnTypeBeforeItsTextForm) {
    EXPECT_EQ(crashLogLine(ServerException(QStringLiteral("Boom"), 500)),
              QStringLiteral("QUENLA CRASH ServerException: ServerException: Boom (Status: 500)"));
    EXPECT_EQ(crashLogLine(std::out_of_range("index 3")), QStringLiteral("QUENLA CRASH std::out_of_range: index 3"));
}

[[noreturn]] void throwUncaught() { throw ValidationException(QStringLiteral("left   uncaught")); }

TEST(CrashTrail, UncaughtExceptionWritesOneEntry) {
    EXPECT_DEATH(
        {
            installCrashHandlers();
            []() noexcept { throwUncaught(); }();
        },
        "QUENLA CRASH ValidationException: ValidationException: left uncaught");
}

}  // namespace
}  // namespace quenla
