/*
 * Turns the ticket enums into their wire texts and back, with toWire as the one place where the
 * texts are spelled. The readers hold no texts of their own: they run through a list of members,
 * write each with toWire and compare, so a changed text changes both directions at once. A member
 * has to be in its reader's list as well as in its switch, or it is written but not read back.
 */
#include "data/models/ticket_enums.h"

namespace quenla {

// There is no default branch, so a compiler that warns about unhandled members can point at a
// forgotten one; a value outside the enum falls through to the null string after the switch.
QString toWire(TicketPayType type) {
    switch (type) {
    case TicketPayType::CASH: return QStringLiteral("CASH");
    case TicketPayType::CARD: return QStringLiteral("CARD");
    case TicketPayType::MIXED: return QStringLiteral("MIXED");
    case TicketPayType::INSTITUTION_PAY: return QStringLiteral("INSTITUTION_PAY");
    }
    return {};
}

// Compares exactly, unlike the readers further down: "CARD" matches, "card" gives nullopt. A
// caller with text in mixed case has to raise it first, as payTypeRule in ticket_model.cpp does.
std::optional<TicketPayType> ticketPayTypeFromWire(const QString& wire) {
    for (auto type : {TicketPayType::CASH, TicketPayType::CARD, TicketPayType::MIXED,
                      TicketPayType::INSTITUTION_PAY}) {
        if (toWire(type) == wire) return type;
    }
    return std::nullopt;
}

QString toWire(TicketStatus status) {
    switch (status) {
    case TicketStatus::DRAFT: return QStringLiteral("DRAFT");
    case TicketStatus::OPEN: return QStringLiteral("OPEN");
    case TicketStatus::COMPLETED: return QStringLiteral("COMPLETED");
    case TicketStatus::PAID: return QStringLiteral("PAID");
    case TicketStatus::CANCELED: return QStringLiteral("CANCELED");
    case TicketStatus::PUSH_TICKET: return QStringLiteral("PUSH_TICKET");
    case TicketStatus::SENT_TO_KITCHEN: return QStringLiteral("SENT_TO_KITCHEN");
    case TicketStatus::IN_PROGRESS: return QStringLiteral("IN_PROGRESS");
    }
    return {};
}

QString toWire(TicketType type) {
    switch (type) {
    case TicketType::IN_THE_INSTITUTION: return QStringLiteral("in_the_institution");
    case TicketType::TAKEAWAY: return QStringLiteral("takeaway");
    case TicketType::DELIVERY: return QStringLiteral("delivery");
    case TicketType::QR_SERVICE: return QStringLiteral("qr_service");
    }
    return {};
}

QString toWire(TicketCompletedType type) {
    switch (type) {
    case TicketCompletedType::PAID: return QStringLiteral("PAID");
    case TicketCompletedType::INSTITUTION_PAID: return QStringLiteral("INSTITUTION_PAID");
    case TicketCompletedType::GUEST_LEFT: return QStringLiteral("GUEST_LEFT");
    case TicketCompletedType::STAFF_MISTAKE: return QStringLiteral("STAFF_MISTAKE");
    case TicketCompletedType::NO_SHOW: return QStringLiteral("NO_SHOW");
    case TicketCompletedType::GUEST_PAID: return QStringLiteral("GUEST_PAID");
    case TicketCompletedType::CANCELED: return QStringLiteral("CANCELED");
    }
    return {};
}

namespace {

// E picks the toWire overload and N comes from the array, so a longer list needs no change here.
// Case is the only freedom: "open" matches OPEN, while " open" with its leading space, or an empty
// text, gives nullopt.
template <class E, std::size_t N>
std::optional<E> matchIgnoringCase(const QString& wire, const E (&members)[N]) {
    for (E member : members) {
        if (toWire(member).compare(wire, Qt::CaseInsensitive) == 0) return member;
    }
    return std::nullopt;
}

}  // namespace

std::optional<TicketStatus> ticketStatusFromWire(const QString& wire) {
    static constexpr TicketStatus kAll[] = {TicketStatus::DRAFT,    TicketStatus::OPEN,        TicketStatus::COMPLETED,
                                            TicketStatus::PAID,     TicketStatus::CANCELED,    TicketStatus::PUSH_TICKET,
                                            TicketStatus::SENT_TO_KITCHEN, TicketStatus::IN_PROGRESS};
    return matchIgnoringCase(wire, kAll);
}

std::optional<TicketType> ticketTypeFromWire(const QString& wire) {
    static constexpr TicketType kAll[] = {TicketType::IN_THE_INSTITUTION, TicketType::TAKEAWAY, TicketType::DELIVERY,
                                          TicketType::QR_SERVICE};
    return matchIgnoringCase(wire, kAll);
}

std::optional<TicketCompletedType> ticketCompletedTypeFromWire(const QString& wire) {
    static constexpr TicketCompletedType kAll[] = {
        TicketCompletedType::PAID,          TicketCompletedType::INSTITUTION_PAID, TicketCompletedType::GUEST_LEFT,
        TicketCompletedType::STAFF_MISTAKE, TicketCompletedType::NO_SHOW,          TicketCompletedType::GUEST_PAID,
        TicketCompletedType::CANCELED};
    return matchIgnoringCase(wire, kAll);
}

// localOutranksServer builds on this, so a status added here also changes when a local copy
// outranks the server's.
bool isFinal(TicketStatus status) {
    return status == TicketStatus::COMPLETED || status == TicketStatus::PAID || status == TicketStatus::CANCELED;
}

}  // namespace quenla
