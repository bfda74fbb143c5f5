/*
 * Checks, against tables of inputs and expected texts, how a ticket number is made from the clock
 * and shortened, and how an image path is joined to a base address.
 */
#include "core/utils/ticket_utils.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace quenla {
namespace {

TEST(TicketUtils, UniqueNumberIsMillisecondsSinceEpoch) {
    // This clock becomes the application's clock while it lives, so the number is T followed by
    // exactly these milliseconds.
    test::FakeClock clock(QDateTime::fromMSecsSinceEpoch(1714557600123, Qt::UTC));
    EXPECT_EQ(TicketUtils::generateUniqueTicketNumber(), QStringLiteral("T1714557600123"));
}

TEST(TicketUtils, ShortNumber) {
    struct Case {
        QString number;
        QString expected;
    };
    // The cut to the last five digits needs a capital T and more than five digits: T123456 gives
    // 23456, T12345 stays whole. Spaces around a number don't stop the match, but a text that
    // fails it comes back with its spaces, as " 154 " does.
    const QList<Case> cases = {
        {"T1714557600123", "00123"},
        {"T123456", "23456"},
        {"T12345", "T12345"},
        {"154", "154"},
        {"  T1714557600123 ", "00123"},
        {" 154 ", " 154 "},
        {"t1714557600123", "t1714557600123"},
        {"T17145576001x", "T17145576001x"},
        {"", ""},
        // A ticket split off another: the other's short number and the split's own mark.
        {"S-T1797498992514-7188", "92514-7188"},
        {"S-T1797498992514-AB3F", "92514-AB3F"},
        {"S-154-7188", "S-154-7188"},
        {"S-T1797498992514", "S-T1797498992514"},
    };
    for (const Case& c : cases) EXPECT_EQ(TicketUtils::shortNumber(c.number), c.expected) << c.number.toStdString();
}

TEST(ImageAddress, BuildsImageAddresses) {
    struct Case {
        std::optional<QString> path;
        QString base;
        QString expected;
    };
    // In these rows the base goes before a relative path only; a leading slash or an http scheme
    // leaves the path as it is.
    const QList<Case> cases = {
        {std::nullopt, "https://cdn.example/", ""},
        {QString(), "https://cdn.example/", ""},
        {"/uploads/a.png", "https://cdn.example/", "/uploads/a.png"},
        {"https://img.example/a.png", "https://cdn.example/", "https://img.example/a.png"},
        {"http://img.example/a.png", "https://cdn.example/", "http://img.example/a.png"},
        {"//img.example/a.png", "https://cdn.example/", "//img.example/a.png"},
        {"uploads/a.png", "https://cdn.example/", "https://cdn.example/uploads/a.png"},
        {"uploads/a.png", "", "uploads/a.png"},
        {"ftp://x/a.png", "", "ftp://x/a.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(ImageAddress::build(c.path, c.base), c.expected) << c.expected.toStdString();
    EXPECT_EQ(ImageAddress::build(QStringLiteral("uploads/a.png")), QStringLiteral("uploads/a.png"));
}

}  // namespace
}  // namespace quenla
