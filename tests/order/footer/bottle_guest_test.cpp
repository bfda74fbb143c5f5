// The open-bottle dialog and the guest removal against the demo back office.
#include "footer_rig.h"

#include "presentation/widgets/ticket_panel/barcode_scanner_stub.h"
#include "presentation/widgets/ticket_panel/guest_removal.h"
#include "presentation/widgets/ticket_panel/open_bottle_dialog_controller.h"

#include <QJsonArray>
#include <QUuid>

using namespace quenla;
using namespace quenla::test;

namespace {

// Builds the value of the back office's `refuse` hook: one rule that answers the given status to a
// method and a path pattern. The `$` in the callers' patterns matters: `/exciseStamps$` leaves the
// check's path alone, because that one goes on with `/check`.
QJsonObject routes(const char* method, const char* path, int status) {
    return {{"routes", QJsonArray{QJsonObject{{"method", method}, {"path", path}, {"status", status}}}}};
}

// Gives the tests a ticket with two lines. The answers, scan titles and notices of the dialogs a
// test builds gather in the same lists, so a test with several dialogs clears what it compares
// again.
class Bottle : public StoreRig {
protected:
    void SetUp() override {
        StoreRig::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // looked for here before the store is used.
        if (HasFatalFailure()) return;
        ticket = created();
        // Product 101 with quantity 2 is the first line, which its title shows later as `P101
        // (2x)`.
        ASSERT_TRUE(add(101, 2, 45));
        ASSERT_TRUE(add(121, 1, 50));
        // The requests that built the ticket are dropped, so a test sees its own alone.
        clearRequests();
    }
    void TearDown() override {
        // An empty route list replaces a refusal the test may have set, before the base rig is
        // taken down.
        backoffice.hook("POST", QStringLiteral("refuse"), QJsonObject{{"routes", QJsonArray{}}});
        StoreRig::TearDown();
    }
    // A dialog over the ticket's lines; its scanner answers `scanned`.
    std::unique_ptr<OpenBottleDialogController> dialog(QList<TicketProductModel> lines) {
        auto d = std::make_unique<OpenBottleDialogController>();
        // The scan callback reads `scanned` when it runs, not when the dialog is built, so a test
        // can change the code between two scans. It holds `this`, so the dialog must not outlive
        // the fixture.
        d->setup(ticket.uuid, std::move(lines), store.get(), [this](QString title) -> QCoro::Task<std::optional<QString>> {
            scanTitles << title;
            std::optional<QString> code = scanned;
            co_return code;
        });
        // The dialog is also the connection's context, so the connection ends with it. An accepted
        // dialog adds 1; an empty list means that it has not finished.
        QObject::connect(d.get(), &ShiftDialogController::finished, d.get(), [this](int answer) { answers << answer; });
        return d;
    }
    // A run without a value counts as not opened. False alone does not tell a refusal from a task
    // that gave no result; the error text does.
    bool open(OpenBottleDialogController& d) { return run(d.processOpen()).value.value_or(false); }
    // Keeps the check and the recording, whose paths both hold `exciseStamps`, in the order they
    // were sent. Other requests of the store stay out, so whole lists can be compared.
    QStringList stampRequests() {
        QStringList seen;
        for (const QString& r : requests())
            if (r.contains(QStringLiteral("exciseStamps"))) seen << r;
        return seen;
    }

    // Taken before the two lines are added: the tests use its uuid and get the lines from
    // `linesOf()`.
    TicketModel ticket;
    // Empty stands for a scan that ended without a code.
    std::optional<QString> scanned;
    QStringList scanTitles;
    QList<int> answers;
    NoticeLog notices;
};

TEST_F(Bottle, TheLineIsAskedForBeforeTheStampAndNothingIsCalledUntilBothAreThere) {
    struct Row {
        const char* name;
        int line;  // -1: none chosen
        const char* stamp;
        const char* error;
    };
    // With nothing given the missing line is named first, and blanks count as no stamp.
    const Row rows[] = {
        {"neither", -1, "", "Choose the bottle first"},
        {"stamp only", -1, "EX-1", "Choose the bottle first"},
        {"line, blank stamp", 0, "   ", "Enter the excise stamp"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto d = dialog(linesOf());
        // With two lines to choose from, none is chosen beforehand.
        EXPECT_EQ(d->selectedIndex(), -1);
        if (row.line >= 0) d->selectLine(row.line);
        d->stampEdited(QString::fromLatin1(row.stamp));
        EXPECT_FALSE(open(*d));
        EXPECT_EQ(d->errorText(), QString::fromLatin1(row.error));
        EXPECT_FALSE(d->processing());
        EXPECT_TRUE(answers.isEmpty());
    }
    // The request log is not cleared between the rows, so this covers all three refusals.
    EXPECT_TRUE(stampRequests().isEmpty()) << stampRequests().join(u',').toStdString();

    // Typing or choosing a line clears the message.
    auto d = dialog(linesOf());
    EXPECT_FALSE(open(*d));
    d->stampEdited(QStringLiteral("E"));
    EXPECT_TRUE(d->errorText().isEmpty());
    // The stamp is now `E` but there is still no line, so the message comes back and choosing a
    // line has something to clear.
    EXPECT_FALSE(open(*d));
    d->selectLine(1);
    EXPECT_TRUE(d->errorText().isEmpty());
}

TEST_F(Bottle, ASingleLineIsChosenAndTitledWithItsQuantity) {
    auto d = dialog({linesOf().first()});
    // With one line there is nothing to choose, so the dialog starts on it.
    EXPECT_EQ(d->selectedIndex(), 0);
    EXPECT_EQ(d->lineTitles(), QStringList{QStringLiteral("P101 (2x)")});
}

TEST_F(Bottle, AnOpenedStampCannotOpenAnotherBottle) {
    auto first = dialog(linesOf());
    first->selectLine(0);
    // The blanks around the stamp must not make it a different one: the second dialog gives plain
    // `EX-100` and is still refused.
    first->stampEdited(QStringLiteral("  EX-100  "));
    EXPECT_TRUE(open(*first));
    EXPECT_EQ(answers, QList<int>{1});
    EXPECT_EQ(notices.seen, QStringList{QStringLiteral("success: Bottle opened")});
    // The order counts: the stamp is checked before anything is recorded on the ticket.
    EXPECT_EQ(stampRequests(), (QStringList{QStringLiteral("POST /tickets/%1/exciseStamps/check").arg(ticket.uuid),
                                            QStringLiteral("PATCH /tickets/%1/exciseStamps").arg(ticket.uuid)}));

    answers.clear();
    clearRequests();
    auto second = dialog(linesOf());
    // The other line is chosen, so the refusal rests on the stamp and not on the bottle.
    second->selectLine(1);
    second->stampEdited(QStringLiteral("EX-100"));
    EXPECT_FALSE(open(*second));
    EXPECT_EQ(second->errorText(), QStringLiteral("This stamp has already been used"));
    EXPECT_FALSE(second->processing());
    EXPECT_TRUE(answers.isEmpty());
    // The check alone went out. A used stamp stops the opening before the PATCH.
    EXPECT_EQ(stampRequests(), QStringList{QStringLiteral("POST /tickets/%1/exciseStamps/check").arg(ticket.uuid)});
}

TEST_F(Bottle, ACheckThatCannotBeMadeLetsTheOpeningGoOn) {
    // A 503 says nothing about the stamp, unlike an answer that it is used, so it must not keep
    // the cashier from opening the bottle.
    backoffice.hook("POST", QStringLiteral("refuse"), routes("POST", "/exciseStamps/check$", 503));
    auto d = dialog(linesOf());
    d->selectLine(0);
    d->stampEdited(QStringLiteral("EX-200"));
    EXPECT_TRUE(open(*d));
    EXPECT_EQ(answers, QList<int>{1});
    // Looks for the PATCH alone and leaves open how often the failing check was sent.
    EXPECT_TRUE(stampRequests().contains(QStringLiteral("PATCH /tickets/%1/exciseStamps").arg(ticket.uuid)))
        << stampRequests().join(u',').toStdString();
}

TEST_F(Bottle, ARefusedOpeningKeepsTheDialogAndTheStamp) {
    // The check still gets through, so the refusal met here is that of the recording itself.
    backoffice.hook("POST", QStringLiteral("refuse"), routes("PATCH", "/exciseStamps$", 400));
    auto d = dialog(linesOf());
    d->selectLine(0);
    d->stampEdited(QStringLiteral("EX-300"));
    EXPECT_FALSE(open(*d));
    EXPECT_EQ(d->errorText(), QStringLiteral("The bottle could not be opened"));
    // The stamp stays in the field, so a new try does not need it typed or scanned again.
    EXPECT_EQ(d->stamp(), QStringLiteral("EX-300"));
    EXPECT_FALSE(d->processing());
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_TRUE(notices.seen.isEmpty());
}

// An opening whose answer was lost is read back by the stamp's check, which tells a stamp used on
// any ticket: used now, the bottle may have been recorded here or the stamp on another ticket, and
// the dialog says so and stays; the cashier looks before trying again, and a second try is refused
// as a used stamp, never recorded twice.
TEST_F(Bottle, AnOpeningWhoseAnswerWasLostIsNeverTakenFromAnotherTicketsStamp) {
    // A ticket of another till, made there: this till's current ticket stays the one with the lines.
    const TicketModel another = *run(remote->createTicket(std::nullopt, QStringLiteral("77"), QStringLiteral("takeaway"),
                                                          QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                          QUuid::createUuid().toString(QUuid::WithoutBraces)))
                                     .value;
    // In the first row this ticket has no bottle recorded, in the other two it has. The dialog
    // cannot tell these cases apart, so all three expect the same message.
    const struct Row {
        const char* name;
        const char* when;   // how this opening's answer is lost
        bool otherTicket;   // another ticket opens a bottle under the stamp at that moment
    } rows[] = {
        {"lost before it was handled, another ticket's opening made at that moment", "before", true},
        {"answered 503 after it was made", "error", false},
        {"the connection closed after it was made", "after", false},
    };
    int n = 400;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Gives `EX-401`, `EX-402` and `EX-403`. A stamp shared by two rows would be refused as
        // used at the first try of the later row.
        const QString stamp = QStringLiteral("EX-%1").arg(++n);
        // The pattern is tied to this ticket's uuid at both ends, so neither the check nor the
        // other ticket's PATCH loses its answer.
        QJsonObject rule{{"method", "PATCH"}, {"path", "^/tickets/" + ticket.uuid + "/exciseStamps$"}, {"when", row.when}};
        // The other ticket takes the same stamp between this dialog's check and its read-back, so
        // the stamp reads as used although this bottle was not recorded.
        if (row.otherTicket)
            rule.insert("also", QJsonObject{{"method", "PATCH"},
                                            {"path", "/tickets/" + another.uuid + "/exciseStamps"},
                                            {"body", QJsonObject{{"exciseStamps", QJsonObject{{"uuid", "other"}, {"productUuid", "line"},
                                                                                             {"exciseStamp", stamp}}}}}});
        backoffice.hook("POST", QStringLiteral("lose"), rule);
        answers.clear();
        notices.seen.clear();
        clearRequests();
        auto d = dialog(linesOf());
        d->selectLine(0);
        d->stampEdited(stamp);
        // False is expected even where the bottle was recorded, since a used stamp does not prove
        // on which ticket.
        EXPECT_FALSE(open(*d)) << "said opened on a stamp nothing tells is this bottle's";
        EXPECT_EQ(d->errorText(), translate(QStringLiteral("ticketPanel.bottleMayBeRecorded")));
        EXPECT_TRUE(answers.isEmpty()) << "the dialog went away";
        EXPECT_TRUE(notices.seen.isEmpty()) << notices.seen.join(u',').toStdString();
        // Tried again after a look: the stamp is used, nothing more is recorded.
        EXPECT_FALSE(open(*d));
        EXPECT_EQ(d->errorText(), QStringLiteral("This stamp has already been used"));
        // The log holds both tries, so the one PATCH is the first try's and the second stopped at
        // the check.
        EXPECT_EQ(requests().count(QStringLiteral("PATCH /tickets/%1/exciseStamps").arg(ticket.uuid)), 1)
            << requests().join(u',').toStdString();
    }
}

TEST_F(Bottle, AScannedCodeFillsTheStampAndNoCodeLeavesIt) {
    auto d = dialog(linesOf());
    EXPECT_FALSE(open(*d));
    d->stampEdited(QStringLiteral("typed"));
    // The scan gives no code here, so the typed stamp has to stay.
    scanned = std::nullopt;
    EXPECT_FALSE(runVoid(d->processScan()));
    EXPECT_EQ(d->stamp(), QStringLiteral("typed"));
    // The scanning state has to end without a code too.
    EXPECT_FALSE(d->scanning());
    EXPECT_EQ(scanTitles, QStringList{QStringLiteral("Scan the excise stamp")});

    EXPECT_FALSE(open(*d));  // no line: an error to clear
    scanned = QStringLiteral("EX-400");
    EXPECT_FALSE(runVoid(d->processScan()));
    // The scanned code replaces the typed text and, like typing, clears the message.
    EXPECT_EQ(d->stamp(), QStringLiteral("EX-400"));
    EXPECT_TRUE(d->errorText().isEmpty());
}

TEST(BarcodeScannerStub, CompletesAtOnceWithNoCode) {
    auto got = run(openBarcodeScanner(nullptr, QStringLiteral("Scan")));
    // Two levels: the outer value says that the task completed, the inner one, checked next, that
    // it brought no code.
    ASSERT_TRUE(got.value);
    EXPECT_FALSE(*got.value);
}

TEST(BottleLines, LinesOfBottleProductsOverEveryGuestInOrder) {
    ProductModel wine;
    wine.id = QStringLiteral("7");
    wine.bottleCanBeOpened = true;
    // Copied from the wine, so it can be opened too; the tea keeps the default.
    ProductModel whisky = wine;
    whisky.id = QStringLiteral("9");
    ProductModel tea;
    tea.id = QStringLiteral("8");
    auto line = [](const char* uuid, qint64 productId) {
        TicketProductModel l;
        l.uuid = QString::fromLatin1(uuid);
        // The line holds its product as a number, the product its id as text, so the two have to
        // be matched across types: 7 with `7`.
        l.productId = productId;
        return l;
    };
    TicketModel t;
    // Line a (7) and line c (9) are kept. Line b (8) is tea, and line d (5) has no product in the
    // list, so both drop out.
    t.guests = {{QStringLiteral("g1"), {line("a", 7), line("b", 8)}}, {QStringLiteral("g2"), {line("c", 9), line("d", 5)}}};
    QStringList uuids;
    for (const TicketProductModel& l : bottleLines(t, {wine, tea, whisky})) uuids << l.uuid;
    EXPECT_EQ(uuids, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
}

// Gives the flow a ticket with two guests: the first has a line, the second is empty.
class GuestRemovalFlow : public StoreRig {
protected:
    void SetUp() override {
        StoreRig::SetUp();
        if (HasFatalFailure()) return;
        ticket = created();
        ASSERT_TRUE(add(101, 1, 45));
        // Added through the repository, so the back office has the guest before the store does.
        auto got = run(repo->addGuest(ticket.uuid));
        ASSERT_TRUE(got.value && *got.value);
        // The guest is appended to a copy of the current ticket and that copy is selected, which
        // brings the store level with the back office.
        TicketModel now = *st().currentTicket;
        now.guests.append(**got.value);
        ASSERT_FALSE(runVoid(store->selectTicket(now)));
        clearRequests();
    }
    TicketModel ticket;
    NoticeLog notices;
};

TEST_F(GuestRemovalFlow, OutcomesOfTheConfirmation) {
    struct Row {
        const char* name;
        int guest;  // 0 has a line, 1 is empty
        bool yes;
        bool removed;
        QStringList notices;
    };
    // The row that removes comes last: it takes away guest 1, whom the first row needs.
    const Row rows[] = {
        {"not confirmed", 1, false, false, {}},
        {"guest with lines", 0, true, false, {QStringLiteral("error: The guest could not be removed")}},
        {"empty guest", 1, true, true, {QStringLiteral("success: Guest removed")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        notices.clear();
        clearRequests();
        const TicketModel before = *st().currentTicket;
        const QString guest = before.guests.at(row.guest).uuid;
        // Counts the questions, as the flow must ask once whatever comes of it.
        int asked = 0;
        GuestRemoval removal(store.get(), [&]() -> QCoro::Task<bool> {
            ++asked;
            const bool yes = row.yes;
            co_return yes;
        });
        // A run without a value turns into the opposite of what the row expects, so it fails
        // instead of passing as `not removed`.
        EXPECT_EQ(run(removal.run(guest)).value.value_or(!row.removed), row.removed);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(notices.seen, row.notices);
        const bool asksServer = requests().contains(QStringLiteral("DELETE /tickets/%1/guests/%2").arg(ticket.uuid, guest));
        // A guest with lines is refused without a DELETE, so the request goes out for the empty
        // guest alone.
        EXPECT_EQ(asksServer, row.removed) << requests().join(u',').toStdString();
        if (row.removed) {
            // Two guests become one both in the store and in the back office.
            EXPECT_EQ(st().currentTicket->guests.size(), 1);
            EXPECT_EQ(there(ticket.uuid).guests.size(), 1);
        } else {
            EXPECT_EQ(st().currentTicket->guests, before.guests);
        }
    }
}

}  // namespace
