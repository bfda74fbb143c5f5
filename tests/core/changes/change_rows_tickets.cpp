// The rows of tickets: their creation, guests, lines, modifiers, fields, closing and kitchen.
#include "core/changes/change_roads_support.h"

namespace quenla::test::changes {

namespace {

// The tail is appended as it stands, so it must bring its own leading slash: ticketsPath("T",
// "/guests") gives "/tickets/T/guests". With no tail the path names the ticket itself.
QString ticketsPath(const QString& ticket, const QString& tail = {}) { return QStringLiteral("/tickets/") + ticket + tail; }
// UTC with milliseconds and a closing Z, the same form as the fixed times written out in split,
// for example "2026-01-01T10:00:00.000Z".
QString nowText() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

// A line of product `product` as another till adds it.
QJsonObject lineBody(qint64 product, const QString& title, double price) {
    // Each call draws a fresh uuid, so the line stays distinct from the till's own line even when
    // product, title and price are equal. QJsonValue() is a JSON null: weight, tax and letterId
    // are sent as null instead of being left out.
    return {{"uuid", uuid()},        {"productId", product}, {"title", title},      {"price", price},
            {"quantity", 1},         {"weight", QJsonValue()}, {"discountPercent", 0}, {"tax", QJsonValue()},
            {"letterId", QJsonValue()}, {"modifiers", QJsonArray()}, {"exciseStamps", QJsonArray()}};
}

// Needs no ticket beforehand, since the act itself makes one. It sets no settle, unlike the
// attempts that leave a replay to syncPendingTickets.
Attempt ticketCreation(Rig& rig, Fault fault) {
    // The lambdas run after this function has returned, so they copy the link's address and the
    // table number. The rig is captured by reference and must outlive the Attempt; the other
    // builders here follow the same pattern.
    Link* link = &rig.link(fault);
    // Drawn from 100 to 100099 and shared by the act, the count and the other till, so that the
    // count can pick out this attempt's tickets among the open ones.
    const qint64 table = 100 + QRandomGenerator::global()->bounded(100000);
    Attempt a;
    a.act = [link, table] { return saidOf(run(link->repo.createTicket(QStringLiteral("in_the_institution"), QStringLiteral("41"), table))); };
    // Counts by table, not by uuid, because the repository's call takes no uuid to look for. The
    // other till's open ticket at this table would therefore count as well, making 2 with the
    // till's own. A list that could not be read counts as 0.
    a.made = [&rig, table] {
        const auto open = run(rig.patient->remote.getTickets(QStringLiteral("OPEN")));
        int n = 0;
        for (const TicketModel& t : open.value.value_or(QList<TicketModel>{}))
            if (t.tableId == table) ++n;
        return n;
    };
    // Another till opens a ticket at the same table.
    a.alike = OtherTill{"POST", "/tickets",
                        QJsonObject{{"type", "in_the_institution"}, {"tableId", table}, {"uuid", uuid()}, {"number", "77"},
                                    {"guestUuid", uuid()}, {"createdAt", nowText()}}};
    return a;
}

// The ticket is put in the local cache before the act, since the till adds a guest to a ticket it
// already holds. The other till's guest has its own uuid, so it is a second guest and no repeat of
// the first.
Attempt guestAdded(Rig& rig, Fault fault) {
    const TicketModel ticket = heldTicket(rig);
    rig.local.saveTicket(ticket);
    Link* link = &rig.link(fault);
    Attempt a;
    a.act = [link, ticket] { return saidOf(run(link->repo.addGuest(ticket.uuid))); };
    // The one taken off is the guest the ticket starts with: two guests read back mean one was
    // added. The count goes by number alone, so a guest from the other till raises it too.
    a.made = [&rig, ticket] { return static_cast<int>(readThere(rig, ticket.uuid).guests.size()) - 1; };
    a.settle = [link] { run(link->repo.syncPendingTickets()); };
    // Another till adds a guest of its own.
    a.alike = OtherTill{"POST", ticketsPath(ticket.uuid, "/guests"), QJsonObject{{"uuid", uuid()}}};
    return a;
}

// Adds a tea to the first guest of a ticket that is cached locally first. The other till's tea is
// equal in product, title and price and differs by its uuid, so the two must end as two lines.
Attempt lineAdded(Rig& rig, Fault fault) {
    const TicketModel ticket = heldTicket(rig);
    rig.local.saveTicket(ticket);
    Link* link = &rig.link(fault);
    // value(0) yields a default guest when the list is empty, where first() would be invalid.
    const QString guest = ticket.guests.value(0).uuid;
    Attempt a;
    a.act = [link, ticket, guest] {
        return saidOf(run(link->repo.addProductToGuest(ticket.uuid, guest, 40, QStringLiteral("Tea"), 30, 1, std::nullopt,
                                                       std::nullopt, false, QStringLiteral("piece"))));
    };
    // Counts whatever lines the first guest has, without looking at the product, so it relies on
    // that guest starting with none. With the tea of both tills in place it gives 2.
    a.made = [&rig, ticket] {
        const TicketModel there = readThere(rig, ticket.uuid);
        return there.guests.isEmpty() ? 0 : static_cast<int>(there.guests.first().products.size());
    };
    a.settle = [link] { run(link->repo.syncPendingTickets()); };
    // Another till adds the same product to the same guest.
    a.alike = OtherTill{"POST", ticketsPath(ticket.uuid, "/guests/" + guest + "/products"), lineBody(40, QStringLiteral("Tea"), 30)};
    return a;
}

// ---- a ticket with something in it ----

// A ticket the back office holds with two guests, a tea with a lemon on the first, cached here
// as the till shows it. The back office keeps repeats of adds as they come: a blind repeat
// doubles what it adds.
struct Served {
    // The ticket as read back after the whole setup, the same copy that goes into the local cache.
    TicketModel ticket;
    // Holds both lines, the coffee and the tea.
    QString first;
    // Starts with no lines: guestRemoved takes this guest away and lineMoved uses it as the
    // target.
    QString second;
    QString line;
    // The uuid of the lemon's own row on the tea, not the catalogue number 5 that the lemon is
    // added with.
    QString modifier;
    // A guest with nothing, a coffee on the first guest and a sugar in the tea: what another
    // till's change like this till's touches.
    QString third;
    QString otherLine;
    QString otherModifier;

    // Both uuids go into one arg call, which fills the places in a single pass, so a percent sign
    // in the first value is not taken for a place. With tail "/quantity" the path ends in
    // "/products/<which>/quantity".
    QString linePath(const QString& guest, const QString& which, const QString& tail = {}) const {
        return ticketsPath(ticket.uuid, QStringLiteral("/guests/%1/products/%2").arg(guest, which) + tail);
    }
};

// Builds the ticket in the order its parts depend on each other: guests, then lines on the first
// guest, then modifiers on the tea. Everything goes through rig.patient, and the callers ask for
// the link with the fault only after this returns. The uuids are drawn here, so the attempts can
// address each part without searching for it.
Served served(Rig& rig) {
    rig.backoffice.hook("POST", "repeats", QJsonObject{{"keep", true}});
    Served s;
    const TicketModel made = heldTicket(rig);
    s.first = made.guests.value(0).uuid;
    s.second = uuid();
    s.line = uuid();
    s.modifier = uuid();
    s.third = uuid();
    s.otherLine = uuid();
    s.otherModifier = uuid();
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns Served. A failed step is reported and the setup goes on.
    EXPECT_TRUE(run(rig.patient->remote.addGuest(made.uuid, s.second)).value);
    EXPECT_TRUE(run(rig.patient->remote.addGuest(made.uuid, s.third)).value);
    EXPECT_TRUE(run(rig.patient->remote.addProductToGuest(QStringLiteral("piece"), std::nullopt, s.first, false, 35, 41, 1,
                                                          made.uuid, QStringLiteral("Coffee"), 1, s.otherLine))
                    .value);
    EXPECT_TRUE(run(rig.patient->remote.addProductToGuest(QStringLiteral("piece"), std::nullopt, s.first, false, 30, 40, 1,
                                                          made.uuid, QStringLiteral("Tea"), 1, s.line))
                    .value);
    // Lemon is modifier 5 at price 4 and sugar is modifier 6 at price 1, one of each. Both rows
    // get their uuids here, which the attempts on modifiers need to name exactly one of them.
    EXPECT_TRUE(run(rig.patient->remote.addModifiers(s.first, {ModifierPayload{5, QStringLiteral("Lemon"), 4, 1, s.modifier},
                                                                ModifierPayload{6, QStringLiteral("Sugar"), 1, 1, s.otherModifier}},
                                                     s.line, made.uuid))
                    .value);
    // Read only after the last add, so that the cached ticket holds the guests, lines and
    // modifiers made above. Saving the ticket from heldTicket would leave them out.
    s.ticket = readThere(rig, made.uuid);
    rig.local.saveTicket(s.ticket);
    return s;
}

// Finds a line only under the guest named, so a line that has moved to another guest gives nullopt
// here. It returns a copy, which lets callers pass a ticket that was read just for this call.
std::optional<TicketProductModel> lineThere(const TicketModel& there, const QString& guest, const QString& line) {
    for (const TicketGuestModel& g : there.guests)
        if (g.uuid == guest)
            for (const TicketProductModel& p : g.products)
                if (p.uuid == line) return p;
    return std::nullopt;
}

// The replay, for what the till kept for it.
std::function<void()> replayOf(Link* link) {
    // The returned function holds only the link's address, so the link must still exist when the
    // replay runs.
    return [link] { run(link->repo.syncPendingTickets()); };
}

// Removes the second guest, who has no lines, while the other till removes the third. The two
// changes have the same shape and must not be taken for one another.
Attempt guestRemoved(Rig& rig, Fault fault) {
    const Served s = served(rig);
    Link* link = &rig.link(fault);
    Attempt a;
    a.act = [link, s] { return saidOf(run(link->repo.deleteGuest(s.second, s.ticket.uuid))); };
    // This and the other checks for a removal turn absence into a count: 1 when the guest is gone,
    // 0 while it is there. A ticket with no guests at all gives 1 too, as none_of holds for an
    // empty list.
    a.made = [&rig, s] {
        const TicketModel there = readThere(rig, s.ticket.uuid);
        return std::ranges::none_of(there.guests, [&](const TicketGuestModel& g) { return g.uuid == s.second; }) ? 1 : 0;
    };
    a.settle = replayOf(link);
    // Another till removes another guest of the ticket.
    a.alike = OtherTill{"DELETE", ticketsPath(s.ticket.uuid, "/guests/" + s.third), QJsonValue()};
    return a;
}

// The tea goes from 1 to 3. The quantity is sent as the value to reach and not as a step, so a
// repeat leaves 3, and the check can say only reached or not, never twice.
Attempt lineQuantity(Rig& rig, Fault fault) {
    const Served s = served(rig);
    Link* link = &rig.link(fault);
    Attempt a;
    a.act = [link, s] { return saidOf(run(link->repo.changeProductQuantity(s.first, s.line, 3, s.ticket.uuid))); };
    a.made = [&rig, s] { return lineThere(readThere(rig, s.ticket.uuid), s.first, s.line).value_or(TicketProductModel{}).quantity == 3 ? 1 : 0; };
    a.settle = replayOf(link);
    // Another till sets the coffee to the same quantity.
    a.alike = OtherTill{"PATCH", s.linePath(s.first, s.otherLine, "/quantity"), QJsonObject{{"quantity", 3}}};
    return a;
}

// Removes the tea with the modifiers on it. The coffee stays on the same guest, which gives the
// other till a removal that differs only in the line's uuid.
Attempt lineRemoved(Rig& rig, Fault fault) {
    const Served s = served(rig);
    Link* link = &rig.link(fault);
    Attempt a;
    a.act = [link, s] { return saidOf(run(link->repo.deleteProduct(s.first, s.line, s.ticket.uuid))); };
    a.made = [&rig, s] { return lineThere(readThere(rig, s.ticket.uuid), s.first, s.line) ? 0 : 1; };
    a.settle = replayOf(link);
    // Another till removes the coffee.
    a.alike = OtherTill{"DELETE", s.linePath(s.first, s.otherLine), QJsonValue()};
    return a;
}

// Moves the tea from the first guest to the second. No settle is set, so nothing here replays the
// move later.
Attempt lineMoved(Rig& rig, Fault fault) {
    const Served s = served(rig);
    Link* link = &rig.link(fault);
    Attempt a;
    a.act = [link, s] { return saidOf(run(link->repo.moveProductToGuest(s.line, s.first, s.second, s.ticket.uuid))); };
    a.made = [&rig, s] {
        const TicketModel there = readThere(rig, s.ticket.uuid);
        // Both halves are needed. A tea still on the first guest gives 0 even if the second has it
        // as well, and a tea found on neither gives 0 too; only gone from one and present on the
        // other gives 1.
        if (lineThere(there, s.first, s.line)) return 0;
        return lineThere(there, s.second, s.line) ? 1 : 0;
    };
    // Another till moves the coffee to the same guest.
    a.alike = OtherTill{"PATCH", s.linePath(s.first, s.otherLine, "/move-to-guest"), QJsonObject{{"guestUuid", s.second}}};
    return a;
}

// The honey is handed over with no uuid of its own, unlike the lemon and sugar of the setup, so
// the test cannot know its row in advance.
Attempt modifiersAdded(Rig& rig, Fault fault) {
    const Served s = served(rig);
    Link* link = &rig.link(fault);
    Attempt a;
    a.act = [link, s] {
        return saidOf(run(link->repo.addModifiers(s.ticket.uuid, s.first, s.line, {ModifierPayload{9, QStringLiteral("Honey"), 6, 1, std::nullopt}})));
    };
    // Counts by modifier number 9, which leaves out the lemon (5) and the sugar (6). Honey from
    // both tills on the tea gives 2, and a line that is not found is replaced by a default one.
    a.made = [&rig, s] {
        const TicketProductModel line = lineThere(readThere(rig, s.ticket.uuid), s.first, s.line).value_or(TicketProductModel{});
        return static_cast<int>(std::ranges::count_if(line.modifiers, [](const TicketModifierModel& m) { return m.modifierId == 9; }));
    };
    a.settle = replayOf(link);
    // Another till puts the same modifier on the same line.
    a.alike = OtherTill{"POST", s.linePath(s.first, s.line, "/modifiers/bulk"),
                        QJsonObject{{"modifiers", QJsonArray{QJsonObject{{"uuid", uuid()}, {"modifierId", 9}, {"title", "Honey"},
                                                                          {"price", 6}, {"quantity", 1}}}}}};
    return a;
}

// Removes the lemon by its row's uuid and leaves the sugar beside it, so the other till's removal
// touches the same line but another row.
Attempt modifierRemoved(Rig& rig, Fault fault) {
    const Served s = served(rig);
    Link* link = &rig.link(fault);
    Attempt a;
    a.act = [link, s] { return saidOf(run(link->repo.removeModifier(s.ticket.uuid, s.first, s.line, s.modifier))); };
    a.made = [&rig, s] {
        const TicketProductModel line = lineThere(readThere(rig, s.ticket.uuid), s.first, s.line).value_or(TicketProductModel{});
        return std::ranges::none_of(line.modifiers, [&](const TicketModifierModel& m) { return m.uuid == s.modifier; }) ? 1 : 0;
    };
    a.settle = replayOf(link);
    // Another till removes the sugar.
    a.alike = OtherTill{"DELETE", s.linePath(s.first, s.line, "/modifiers/" + s.otherModifier), QJsonValue()};
    return a;
}

// Raises the lemon from 1 to 2. The check asks for uuid and quantity together, since the sugar may
// also stand at 2 once the other till has set it.
Attempt modifierQuantity(Rig& rig, Fault fault) {
    const Served s = served(rig);
    Link* link = &rig.link(fault);
    Attempt a;
    a.act = [link, s] { return saidOf(run(link->repo.changeModifierQuantity(s.ticket.uuid, s.first, s.line, s.modifier, 2))); };
    a.made = [&rig, s] {
        const TicketProductModel line = lineThere(readThere(rig, s.ticket.uuid), s.first, s.line).value_or(TicketProductModel{});
        return std::ranges::any_of(line.modifiers, [&](const TicketModifierModel& m) { return m.uuid == s.modifier && m.quantity == 2; }) ? 1 : 0;
    };
    a.settle = replayOf(link);
    // Another till sets the sugar to the same quantity.
    a.alike = OtherTill{"PATCH", s.linePath(s.first, s.line, "/modifiers/" + s.otherModifier + "/quantity"), QJsonObject{{"quantity", 2}}};
    return a;
}

Attempt fieldChanged(Rig& rig, Fault fault) {
    const Served s = served(rig);
    Link* link = &rig.link(fault);
    // Part of a fresh uuid makes the text new for each attempt, so a comment left by anything else
    // cannot match. If the other till's comment is written later, the check goes back to 0.
    const QString comment = QStringLiteral("by the window ") + uuid().left(8);
    Attempt a;
    a.act = [link, s, comment] { return saidOf(run(link->repo.changeComment(s.ticket.uuid, comment))); };
    a.made = [&rig, s, comment] { return readThere(rig, s.ticket.uuid).comment == comment ? 1 : 0; };
    a.settle = replayOf(link);
    // Another till writes a comment of its own.
    a.alike = OtherTill{"PATCH", ticketsPath(s.ticket.uuid, "/fields"), QJsonObject{{"comment", "from the other till"}}};
    return a;
}

// Looks at the tableId of this ticket alone, so the other ticket at the same table does not show
// in the result.
Attempt tableChanged(Rig& rig, Fault fault) {
    const Served s = served(rig);
    Link* link = &rig.link(fault);
    const qint64 table = 100 + QRandomGenerator::global()->bounded(100000);
    Attempt a;
    a.act = [link, s, table] { return saidOf(run(link->repo.changeTable(s.ticket.uuid, table))); };
    a.made = [&rig, s, table] { return readThere(rig, s.ticket.uuid).tableId == table ? 1 : 0; };
    a.settle = replayOf(link);
    // Another till moves another ticket to the same table.
    a.alike = OtherTill{"PATCH", ticketsPath(heldTicket(rig).uuid, "/table"), QJsonObject{{"tableId", table}}};
    return a;
}

// Pays in cash here and by card at the other till, both on the same ticket.
Attempt completion(Rig& rig, Fault fault) {
    const Served s = served(rig);
    Link* link = &rig.link(fault);
    Attempt a;
    a.act = [link, s] {
        return saidOf(run(link->repo.completeTicket(s.ticket.uuid, QStringLiteral("takeaway"), QStringLiteral("cash"), false, std::nullopt,
                                                    0, std::nullopt, false, false)));
    };
    // Looks at the status and not at the way of paying, so a ticket completed by the other till's
    // card gives 1 as well. The result alone does not tell whose completion it was.
    a.made = [&rig, s] { return readThere(rig, s.ticket.uuid).status == TicketStatus::COMPLETED ? 1 : 0; };
    a.settle = replayOf(link);
    // Another till takes the ticket's money by card and completes it.
    a.alike = OtherTill{"PATCH", ticketsPath(s.ticket.uuid, "/complete"),
                        QJsonObject{{"type", "takeaway"}, {"payType", "card"}, {"isFiscal", false}, {"discountPercent", 0},
                                    {"closeAt", nowText()}, {"shouldBeFiscalByQueue", false}, {"printTicket", false}}};
    return a;
}

// The repository's deleteTicket does not remove the ticket: it stays readable with status
// CANCELED, and the change goes out on the complete-without-pay path listed in ticketRows.
Attempt cancel(Rig& rig, Fault fault) {
    const Served s = served(rig);
    Link* link = &rig.link(fault);
    Attempt a;
    a.act = [link, s] { return saidOf(run(link->repo.deleteTicket(s.ticket.uuid, QStringLiteral("left"), QStringLiteral("guest_left")))); };
    // The other till's cancellation leads to the same status, so it gives 1 too; the comments
    // "left" and "left at the other till" are not compared.
    a.made = [&rig, s] { return readThere(rig, s.ticket.uuid).status == TicketStatus::CANCELED ? 1 : 0; };
    a.settle = replayOf(link);
    // Another till cancels the ticket.
    a.alike = OtherTill{"PATCH", ticketsPath(s.ticket.uuid, "/complete-without-pay"),
                        QJsonObject{{"completedType", "guest_left"}, {"comment", "left at the other till"}, {"closeAt", nowText()}}};
    return a;
}

Attempt refund(Rig& rig, Fault fault) {
    const Served s = served(rig);
    EXPECT_TRUE(run(rig.patient->remote.completeTicket(std::nullopt, false, QStringLiteral("cash"), std::nullopt, false, 0, false,
                                                       QStringLiteral("takeaway"), s.ticket.uuid))
                    .value);
    // Replaces the open copy that served saved, so that the till starts the refund from a
    // completed ticket.
    rig.local.saveTicket(readThere(rig, s.ticket.uuid));
    Link* link = &rig.link(fault);
    Attempt a;
    a.act = [link, s] {
        // A new refund line each time, as the refund dialog draws them.
        const QList<RefundProductPayload> lines{RefundProductPayload{uuid(), s.line, 1, 34, false}};
        return saidOf(run(link->repo.refundTicket(s.ticket.uuid, QStringLiteral("return"), std::nullopt, lines, std::nullopt)));
    };
    // Counts the refunds and not their lines. One from each till gives 2, whichever product each
    // of them returns.
    a.made = [&rig, s] { return static_cast<int>(readThere(rig, s.ticket.uuid).refunds.size()); };
    // Another till refunds the coffee.
    a.alike = OtherTill{"PATCH", ticketsPath(s.ticket.uuid, "/refund"),
                        QJsonObject{{"uuid", uuid()}, {"reasonType", "return"}, {"comment", "the other till"},
                                    {"products", QJsonArray{RefundProductPayload{uuid(), s.otherLine, 1, 35, false}.toJson()}},
                                    {"actionAt", nowText()}}};
    return a;
}

// Uuids, number and times are drawn once, outside the act, so running the act again sends an
// identical payload. In refund the lines are drawn inside the act and differ each time.
Attempt split(Rig& rig, Fault fault) {
    const Served s = served(rig);
    Link* link = &rig.link(fault);
    // The tea goes to a new ticket of its own; the first guest stays with nothing.
    const QString number = QStringLiteral("S") + uuid().left(6);
    SplitTicketPayload payload;
    payload.splitedCurTicket.uuid = s.ticket.uuid;
    payload.splitedCurTicket.guests = {SplitGuestData{s.first, std::nullopt, {}}, SplitGuestData{s.second, std::nullopt, {}}};
    SplitNewTicketData created;
    created.uuid = uuid();
    created.number = number;
    created.createdAt = QStringLiteral("2026-01-01T10:00:00.000Z");
    // The new ticket's guest and line get fresh uuids, and s.line names the tea they come from,
    // with quantity 1, which is all there is of it.
    created.guests = {SplitGuestData{uuid(), std::nullopt, {SplitProductData{uuid(), s.line, 1, {}, {}}}}};
    payload.splitedTickets = {created};
    Attempt a;
    a.act = [link, s, payload] { return saidOf(run(link->repo.splitTicket(payload, s.ticket.uuid))); };
    // Another till splits the coffee off to a ticket of its own.
    SplitTicketPayload theirs = payload;
    // The other till keeps the copied part about the current ticket and replaces only the list of
    // new tickets. Its number begins with O and not S, so its ticket cannot be counted as this
    // till's.
    SplitNewTicketData off;
    off.uuid = uuid();
    off.number = QStringLiteral("O") + uuid().left(6);
    off.createdAt = QStringLiteral("2026-01-01T10:00:00.000Z");
    off.guests = {SplitGuestData{uuid(), std::nullopt, {SplitProductData{uuid(), s.otherLine, 1, {}, {}}}}};
    theirs.splitedTickets = {off};
    a.alike = OtherTill{"PATCH", ticketsPath(s.ticket.uuid, "/split"), theirs.toJson()};
    // Counts by number over getTickets with no status given, where ticketCreation asks for the
    // open ones. A split carried out twice under the same number would show as 2.
    a.made = [&rig, number] {
        int n = 0;
        for (const TicketModel& t : run(rig.patient->remote.getTickets()).value.value_or(QList<TicketModel>{}))
            if (t.number == number) ++n;
        return n;
    };
    return a;
}

// Sends the tea with its lemon, named by the uuids from served and by the numbers 40 and 5 they
// were added with.
Attempt kitchenSend(Rig& rig, Fault fault) {
    const Served s = served(rig);
    Link* link = &rig.link(fault);
    const QList<RunnerProductPayload> lines{RunnerProductPayload{s.line, 40, 1, 1, {RunnerModifierPayload{s.modifier, 5, 1}}}};
    Attempt a;
    a.act = [link, s, lines] { return saidOf(run(link->repo.sendToRunners(s.ticket.uuid, std::nullopt, lines))); };
    // Counts the sends of the whole ticket, not the products in them, so the other till's coffee
    // makes 2. A read that fails counts as 0.
    a.made = [&rig, s] { return static_cast<int>(run(rig.patient->remote.getSentToRunners(s.ticket.uuid)).value.value_or(QList<QJsonObject>{}).size()); };
    a.settle = replayOf(link);
    // Another till sends the coffee to the kitchen.
    a.alike = OtherTill{"POST", ticketsPath(s.ticket.uuid, "/runners"),
                        QJsonObject{{"uuid", uuid()}, {"status", "NEW"}, {"creatorType", "STAFF"},
                                    {"products", QJsonArray{RunnerProductPayload{s.otherLine, 41, 1, 1, {}}.toJson()}}}};
    return a;
}

// The stamp is new for each attempt, so one opened earlier cannot answer for it. The other till
// uses the same stamp on another ticket, made while the Attempt is built, with a product uuid that
// belongs to no line here.
Attempt bottleOpened(Rig& rig, Fault fault) {
    const Served s = served(rig);
    Link* link = &rig.link(fault);
    const QString stamp = QStringLiteral("AA") + uuid().left(10);
    Attempt a;
    a.act = [link, s, stamp] { return saidOf(run(link->repo.openBottle(stamp, s.line, s.ticket.uuid))); };
    // Asks the back office about the stamp in the name of this ticket and gets a yes or no, so a
    // second opening cannot show as 2. No answer counts as 0.
    a.made = [&rig, s, stamp] { return run(rig.patient->remote.checkExciseStamp(stamp, s.ticket.uuid)).value.value_or(false) ? 1 : 0; };
    // Another ticket opens a bottle under the same stamp.
    a.alike = OtherTill{"PATCH", ticketsPath(heldTicket(rig).uuid, "/exciseStamps"),
                        QJsonObject{{"exciseStamps", QJsonObject{{"uuid", uuid()}, {"productUuid", uuid()}, {"exciseStamp", stamp}}}}};
    return a;
}

}  // namespace

// Ties each kind of request to the attempt that provokes it; the builders are only named here and
// run later with a rig and a fault. The expressions are anchored at both ends and [^/]+ spans one
// segment, so "/tickets/a/guests" does not also match "/tickets/a/guests/b". Only creation has
// false as its fourth value, and it is the one path without a ticket's uuid. Completion, split and
// kitchenSend give no last value and take the member's default.
QList<ChangeRow> ticketRows() {
    return {
        {"POST", "/tickets", "^/tickets$", false, ticketCreation, true},
        {"POST", "/tickets/<uuid>/guests", "^/tickets/[^/]+/guests$", true, guestAdded, true},
        {"DELETE", "/tickets/<uuid>/guests/<guest>", "^/tickets/[^/]+/guests/[^/]+$", true, guestRemoved, true},
        {"POST", "/tickets/<uuid>/guests/<guest>/products", "^/tickets/[^/]+/guests/[^/]+/products$", true, lineAdded, true},
        {"PATCH", "/tickets/<uuid>/guests/<guest>/products/<line>/quantity", "^/tickets/[^/]+/guests/[^/]+/products/[^/]+/quantity$", true, lineQuantity, true},
        {"DELETE", "/tickets/<uuid>/guests/<guest>/products/<line>", "^/tickets/[^/]+/guests/[^/]+/products/[^/]+$", true, lineRemoved, true},
        {"PATCH", "/tickets/<uuid>/guests/<guest>/products/<line>/move-to-guest", "^/tickets/[^/]+/guests/[^/]+/products/[^/]+/move-to-guest$", true, lineMoved, true},
        {"POST", "/tickets/<uuid>/guests/<guest>/products/<line>/modifiers/bulk", "^/tickets/[^/]+/guests/[^/]+/products/[^/]+/modifiers/bulk$", true, modifiersAdded, true},
        {"DELETE", "/tickets/<uuid>/guests/<guest>/products/<line>/modifiers/<modifier>", "^/tickets/[^/]+/guests/[^/]+/products/[^/]+/modifiers/[^/]+$", true, modifierRemoved, true},
        {"PATCH", "/tickets/<uuid>/guests/<guest>/products/<line>/modifiers/<modifier>/quantity", "^/tickets/[^/]+/guests/[^/]+/products/[^/]+/modifiers/[^/]+/quantity$", true,
         modifierQuantity, true},
        {"PATCH", "/tickets/<uuid>/fields", "^/tickets/[^/]+/fields$", true, fieldChanged, true},
        {"PATCH", "/tickets/<uuid>/table", "^/tickets/[^/]+/table$", true, tableChanged, true},
        {"PATCH", "/tickets/<uuid>/complete", "^/tickets/[^/]+/complete$", true, completion},
        {"PATCH", "/tickets/<uuid>/complete-without-pay", "^/tickets/[^/]+/complete-without-pay$", true, cancel, true},
        {"PATCH", "/tickets/<uuid>/refund", "^/tickets/[^/]+/refund$", true, refund, true},
        {"PATCH", "/tickets/<uuid>/split", "^/tickets/[^/]+/split$", true, split},
        {"POST", "/tickets/<uuid>/runners", "^/tickets/[^/]+/runners$", true, kitchenSend},
        {"PATCH", "/tickets/<uuid>/exciseStamps", "^/tickets/[^/]+/exciseStamps$", true, bottleOpened, true},
    };
}

}  // namespace quenla::test::changes
