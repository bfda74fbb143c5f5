// The table-selection sheet: what a floor offers, the grid's columns, the floor chips, the
// answers of pick, skip and dismiss, a failed load, and its looks.
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "domain/usecases/tables/table_use_cases.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/table_notifier.h"
#include "presentation/widgets/tables/table_selection_sheet.h"
#include "support/latch.h"
#include "support/long_lists.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"
#include "support/task_result.h"
#include "tables/plan_in_memory.h"

#include <QCoroSignal>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace quenla;
using namespace quenla::test;

namespace {

// The id is the element's place in the plan, while tableId goes into properties.id, the number the
// sheet answers with. Guests defaults to 4, and std::nullopt makes a table without seats. The
// label is read as UTF-8 and the type as Latin-1.
TableElement sheetElement(qint64 id, qint64 tableId, const char* label, const char* type,
                          TableStatus status = TableStatus::free, std::optional<qint64> guests = 4) {
    TableElement e;
    e.id = id;
    e.type = QString::fromLatin1(type);
    e.status = status;
    e.properties.id = tableId;
    e.properties.label = QString::fromUtf8(label);
    e.properties.numberOfGuests = guests;
    return e;
}

// One number serves as both the floor's id and its floor field. The sheet's chips and controller
// name a floor by this id as text, so floor 2 is "2" there.
FloorHierarchy sheetFloor(qint64 id, const char* name, QList<RoomModel> rooms) {
    FloorHierarchy floor;
    floor.id = id;
    floor.floor = id;
    floor.floorName = QString::fromUtf8(name);
    floor.rooms = std::move(rooms);
    return floor;
}

// Ground floor: a hall of free, taken and reserved tables and a room with a bar; Terrace:
// two free tables and a taken bar.
TableHierarchyResponse twoFloors() {
    TableHierarchyResponse plan;
    // Element ids (101 and up) differ from table ids (1 and up) throughout, so a mix-up of the two
    // shows in an answer. Table 5 carries markup in its label to prove it is shown as plain text,
    // and table 6 has an upper-case type and no seats.
    plan.floors = {
        sheetFloor(1, "Ground floor",
                   {RoomModel{1, QStringLiteral("Hall"),
                              {sheetElement(101, 1, "1", "square"), sheetElement(102, 2, "2", "round", TableStatus::free, 2),
                               sheetElement(103, 3, "3", "square", TableStatus::occupied),
                               sheetElement(104, 4, "4", "round", TableStatus::reserved),
                               sheetElement(105, 5, "Window <b>corner</b> by the long sofa", "square"),
                               sheetElement(106, 6, "6", "SQUARE", TableStatus::free, std::nullopt)}},
                    RoomModel{2, QStringLiteral("VIP"), {sheetElement(110, 10, "Bar", "bar", TableStatus::free, 6)}}}),
        sheetFloor(2, "Terrace",
                   {RoomModel{3, QStringLiteral("Terrace"),
                              {sheetElement(111, 11, "T1", "round"), sheetElement(112, 12, "T2", "square"),
                               sheetElement(115, 15, "Terrace bar", "bar", TableStatus::occupied)}}}),
    };
    return plan;
}

// Each row becomes a floor of one room with one element, so the sizes of the two lists can only be
// 0 or 1. The rows fix that the type is matched without regard to case, that a square or round
// table must be free, and that a bar is offered whether free, occupied or reserved. An unknown or
// empty type lands in neither list.
TEST(TableSelectionRules, WhatAFloorOffers) {
    struct Case {
        const char* type;
        TableStatus status;
        bool table;  // offered as a table
        bool bar;    // offered as a bar
    };
    const Case cases[] = {
        {"square", TableStatus::free, true, false},     {"round", TableStatus::free, true, false},
        {"SQUARE", TableStatus::free, true, false},     {"Round", TableStatus::free, true, false},
        {"square", TableStatus::occupied, false, false}, {"round", TableStatus::reserved, false, false},
        {"square", TableStatus::dirty, false, false},   {"bar", TableStatus::free, false, true},
        {"BAR", TableStatus::occupied, false, true},    {"bar", TableStatus::reserved, false, true},
        {"sofa", TableStatus::free, false, false},      {"", TableStatus::free, false, false},
    };
    for (const Case& c : cases) {
        // The row's type and the status as a number go into a failure's message, since the
        // expectations below read the same for every row.
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(int(c.status)));
        const FloorHierarchy floor =
            sheetFloor(1, "F", {RoomModel{1, QStringLiteral("R"), {sheetElement(101, 7, "7", c.type, c.status)}}});
        const OfferedElements offered = offeredElements(floor);
        EXPECT_EQ(offered.tables.size(), c.table ? 1 : 0);
        EXPECT_EQ(offered.bars.size(), c.bar ? 1 : 0);
    }
    // Rooms in order, elements in order.
    const OfferedElements ground = offeredElements(twoFloors().floors.at(0));
    // Tables 3 (occupied) and 4 (reserved) fall out, 6 stays in spite of its upper-case type, and
    // 10 from the second room goes to the bars: 1, 2, 5, 6 remain.
    QList<qint64> ids;
    for (const TableElement& e : ground.tables) ids << e.properties.id;
    EXPECT_EQ(ids, (QList<qint64>{1, 2, 5, 6}));
    // An assertion rather than an expectation, because at(0) on the next line must not run on an
    // empty list.
    ASSERT_EQ(ground.bars.size(), 1);
    EXPECT_EQ(ground.bars.at(0).properties.id, 10);
}

TEST(TableSelectionRules, ColumnsAndTheFloorShown) {
    // The widths sit on both sides of each step: 249 still gives 2 columns and 250 gives 3, so a
    // step's lower bound belongs to the wider layout. Width 0 still gives 2 columns, and from 600
    // on the count stays at 5.
    const std::pair<double, int> widths[] = {{0, 2}, {249, 2}, {250, 3}, {399, 3}, {400, 4}, {599, 4}, {600, 5}, {1200, 5}};
    for (const auto& [width, columns] : widths) EXPECT_EQ(tableGridColumns(width), columns) << width;

    const QList<FloorHierarchy> floors = twoFloors().floors;
    // The chosen floor arrives as text. An empty choice and an id that is not in the plan both
    // fall back to the first floor; only a plan without floors yields nothing, whatever id is
    // asked for.
    EXPECT_EQ(shownFloor(floors, QString())->id, 1) << "the first floor at the start";
    EXPECT_EQ(shownFloor(floors, QStringLiteral("2"))->id, 2);
    EXPECT_EQ(shownFloor(floors, QStringLiteral("9"))->id, 1) << "a floor gone: the first";
    EXPECT_FALSE(shownFloor({}, QStringLiteral("1")));
}

// Global because a Qt message handler is a plain function with no place for a pointer to the rig.
// The rig clears it at its start and expects it empty at its end, so two rigs must not live at the
// same time.
QStringList gSheetWarnings;
void collectSheetWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Debug and info lines are dropped; warnings and anything graver are kept and fail the test in
    // the rig's destructor, unless the test removes them first.
    if (type != QtDebugMsg && type != QtInfoMsg) gSheetWarnings << message;
}

// A window in the theme with the table holder of the process container over a scripted plan.
class SheetRig {
public:
    // The message handler goes in first, so that warnings from building the QML count too. The
    // container with the overridden holder is set as the app's container before any QML is
    // created. The plan itself is scripted later by each test, before it calls open.
    explicit SheetRig(QSize size = {360, 640}, bool dark = false) {
        gSheetWarnings.clear();
        _previous = qInstallMessageHandler(collectSheetWarnings);
        TableNotifier::Sources sources;
        sources.getTableHierarchy = &useCase;
        holder = std::make_shared<TableNotifier>(sources);
        container.overrideWith(tableNotifierProvider, holder);
        setAppContainer(&container);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.resize(size);
        mirrorLikeTheRootView(view);
        // A bare rectangle in the theme's background colour stands in for the app's root and is
        // the item the sheet is shown over. The dark flag picks theme mode 2, otherwise mode 1 is
        // set.
        QQmlComponent component(view.engine());
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n") +
                              (dark ? "Component.onCompleted: Theme.setMode(2) }\n" : "Component.onCompleted: Theme.setMode(1) }\n"),
                          QUrl(QStringLiteral("qrc:/table_sheet_host.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        // This sets only the visual parent. Ownership stays with the unique_ptr, which the
        // destructor resets while the view still exists.
        root->setParentItem(view.contentItem());
        root->setSize(size);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // The order matters: the open sheet is answered, the view comes to rest, and the root is
    // deleted while the handler still collects, so warnings from the teardown count. Only then
    // does the earlier handler return, and the app container is cleared before the member it
    // points to is destroyed.
    ~SheetRig() {
        // The task that waits for an open sheet writes its answer into this rig: the sheet is
        // closed and the answer waited for before the rig goes.
        if (!answered) {
            if (QObject* open = sheet()) QMetaObject::invokeMethod(open, "close");
            EXPECT_TRUE(waitAnswer());
        }
        EXPECT_TRUE(waitStill(view));
        root.reset();
        qInstallMessageHandler(_previous);
        setAppContainer(nullptr);
        EXPECT_TRUE(gSheetWarnings.isEmpty()) << gSheetWarnings.join(u'\n').toStdString();
    }

    // Opens the sheet; the answer lands in `answer` when it has closed.
    void open(bool allowSkip) {
        // Both are reset before the task starts. Otherwise waitAnswer would return at once on the
        // flag left from the round before, and a test would read the old answer.
        answered = false;
        answer.reset();
        startDetached(run(allowSkip), QStringLiteral("table sheet"));
        ASSERT_TRUE(QTest::qWaitFor([this] { return sheet() && sheet()->property("opened").toBool(); }, 20000));
        ASSERT_TRUE(waitStill(view));  // the sheet's entry and its cards
    }
    QCoro::Task<void> run(bool allowSkip) {
        // The object lives in the coroutine's frame, so it stays alive for as long as the sheet is
        // awaited.
        TableSelectionSheet tables;
        // The answer is stored before the flag is raised, because the flag is what waitAnswer
        // polls: once it is true, the answer can be read.
        answer = co_await tables.show(root.get(), allowSkip);
        answered = true;
    }
    // The wait keeps the event loop running, which the sheet needs to close and the task to
    // resume. False means that 20 seconds went by without an answer.
    bool waitAnswer() { return QTest::qWaitFor([this] { return answered; }, 20000); }

    // Looked up afresh on each call, as every open shows a sheet anew. The search follows QObject
    // parents, not visual ones, and gives null when no sheet is there.
    QObject* sheet() const {
        for (QObject* o : view.contentItem()->findChildren<QObject*>())
            if (o->objectName() == QLatin1String("tableSelectionSheet")) return o;
        return nullptr;
    }
    // Found by its type below the sheet; null without a sheet, so a test asserts it before use.
    TableSelectionSheetController* controller() const {
        QObject* s = sheet();
        return s ? s->findChild<TableSelectionSheetController*>() : nullptr;
    }
    // Null means that no such item is shown, which is how the tests check that something is
    // absent.
    QQuickItem* item(const QString& name) const { return findShown(view.contentItem(), name); }
    // A real click at the item's centre, sent through the window, so the item must be in sight and
    // at rest: the position is taken once, at the time of the call. A failed assertion leaves only
    // this helper, and the test itself goes on.
    void tap(const QString& name) {
        QQuickItem* target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        QTest::mouseClick(&view, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    // The screenshot is saved even when faults are found, since the expectation does not stop the
    // function.
    void inspect(const QString& name) {
        SCOPED_TRACE(name.toStdString());
        const QStringList faults = screenFaults(view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        saveScreenshot(view, name);
    }

    // The order of these members counts: the use case refers to the repository and the holder to
    // the use case, and members are destroyed in reverse, so each goes before what it uses.
    PlanInMemory repo;
    GetTableHierarchyUseCase useCase{repo};
    std::shared_ptr<TableNotifier> holder;
    state::ProviderContainer container;
    QQuickView view;
    std::unique_ptr<QQuickItem> root;
    // Three kinds of answer: a table id for a pick, 0 for going on without a table, and
    // std::nullopt for a sheet that was dismissed.
    std::optional<qint64> answer;
    bool answered = true;  // no sheet asked yet

private:
    QtMessageHandler _previous = nullptr;
};

// One rig opens the sheet five times, each time ended in another way. Every round waits for its
// answer before the next open, since all of them share the rig's answer and flag.
TEST(TableSelectionSheetView, AnswersTheTableZeroOrNothing) {
    SheetRig rig;
    rig.repo.plan = twoFloors();

    // A table: its table id, not its element id. The hint speaks of the ticket to be made.
    rig.open(true);
    EXPECT_EQ(rig.repo.loads, 1);
    EXPECT_EQ(rig.item(QStringLiteral("tableSelectionHint"))->property("text").toString(),
              QStringLiteral("Tap a free table or a bar for the new ticket"));
    rig.tap(QStringLiteral("tableSelectionTable_2"));
    ASSERT_TRUE(rig.waitAnswer());
    // The element behind this card has id 102; the answer 2 is its table id.
    EXPECT_EQ(rig.answer, 2);

    // A bar, taken or not; the plan loaded a moment ago is kept.
    rig.open(true);
    EXPECT_EQ(rig.repo.loads, 1) << "no second request within 30 s";
    rig.tap(QStringLiteral("tableSelectionBar_10"));
    ASSERT_TRUE(rig.waitAnswer());
    EXPECT_EQ(rig.answer, 10);

    // Skip answers 0 while tables are offered.
    rig.open(true);
    ASSERT_TRUE(rig.item(QStringLiteral("tableSelectionTable_1")));
    // With skipping allowed the sheet shows the skip button and no close button; the last round
    // below checks the reverse.
    EXPECT_FALSE(rig.item(QStringLiteral("tableSelectionClose")));
    rig.tap(QStringLiteral("tableSelectionSkip"));
    ASSERT_TRUE(rig.waitAnswer());
    EXPECT_EQ(rig.answer, 0);

    // A tap outside answers nothing.
    rig.open(true);
    // In the window of 360 by 640 this point lies near the top edge, above the sheet.
    QTest::mouseClick(&rig.view, Qt::LeftButton, {}, QPoint(180, 20));
    ASSERT_TRUE(rig.waitAnswer());
    // Nothing is not the same as 0: a caller can tell a dismissed sheet from a skipped table.
    EXPECT_EQ(rig.answer, std::nullopt);

    // Without skipping: an open ticket takes the table; the close button answers nothing.
    rig.open(false);
    EXPECT_FALSE(rig.item(QStringLiteral("tableSelectionSkip")));
    EXPECT_EQ(rig.item(QStringLiteral("tableSelectionHint"))->property("text").toString(),
              QStringLiteral("Tap a free table or a bar to move this ticket there"));
    rig.tap(QStringLiteral("tableSelectionClose"));
    ASSERT_TRUE(rig.waitAnswer());
    EXPECT_EQ(rig.answer, std::nullopt);
}

TEST(TableSelectionSheetView, FloorsChipsAndWhatIsShown) {
    SheetRig rig;
    rig.repo.plan = twoFloors();
    rig.open(true);
    TableSelectionSheetController* c = rig.controller();
    ASSERT_TRUE(c);
    EXPECT_TRUE(rig.item(QStringLiteral("tableSelectionFloor_1")));
    EXPECT_TRUE(rig.item(QStringLiteral("tableSelectionFloor_2")));
    EXPECT_EQ(c->floorId(), QStringLiteral("1"));
    // Taken, reserved and unknown tables are not offered; a card's label is the label as written.
    EXPECT_FALSE(rig.item(QStringLiteral("tableSelectionTable_3")));
    EXPECT_FALSE(rig.item(QStringLiteral("tableSelectionTable_4")));
    QQuickItem* corner = rig.item(QStringLiteral("tableSelectionTable_5"));
    ASSERT_TRUE(corner);
    EXPECT_EQ(findShown(corner, QStringLiteral("tableSelectionLabel"))->property("text").toString(),
              QStringLiteral("Window <b>corner</b> by the long sofa"));
    // At 360 px three columns of cards taller than 80: the guest line where the table has seats.
    QQuickItem* two = rig.item(QStringLiteral("tableSelectionTable_2"));
    ASSERT_TRUE(two);
    EXPECT_GE(two->height(), 80);
    ASSERT_TRUE(findShown(two, QStringLiteral("tableSelectionGuests")));
    // The expected text comes from the same translation key, with 2 both as the shown count and as
    // the number that picks the plural form.
    EXPECT_EQ(findShown(two, QStringLiteral("tableSelectionGuests"))->property("text").toString(),
              translate(QStringLiteral("common.guestsCount"), {{QStringLiteral("count"), QStringLiteral("2")}}, 2));
    EXPECT_FALSE(findShown(rig.item(QStringLiteral("tableSelectionTable_6")), QStringLiteral("tableSelectionGuests")))
        << "no seats, no guest line";
    // Three columns hold for a grid width from 250 up to, but not including, 400, so the sheet's
    // margins at 360 px do not change the count.
    EXPECT_EQ(rig.item(QStringLiteral("tableSelectionGrid"))->property("columns").toInt(), 3);

    // The second floor: its own tables; its taken bar is still offered.
    rig.tap(QStringLiteral("tableSelectionFloor_2"));
    (void)QTest::qWaitFor(
        [&] { return rig.item(QStringLiteral("tableSelectionTable_11")) && !rig.item(QStringLiteral("tableSelectionTable_1")); },
        kWaitBoundMs);
    // The result of the wait above is dropped on purpose: if it runs out, these expectations tell
    // which part of the switch did not happen.
    EXPECT_EQ(c->floorId(), QStringLiteral("2"));
    EXPECT_TRUE(rig.item(QStringLiteral("tableSelectionTable_11")));
    EXPECT_FALSE(rig.item(QStringLiteral("tableSelectionTable_1")));
    EXPECT_TRUE(rig.item(QStringLiteral("tableSelectionBar_15")));
    EXPECT_EQ(rig.holder->state().selectedFloorId, std::nullopt) << "the sheet's floor is its own";

    // A plan of one floor has no chips; a floor of bars only shows the bars and the empty state.
    QTest::mouseClick(&rig.view, Qt::LeftButton, {}, QPoint(180, 20));
    ASSERT_TRUE(rig.waitAnswer());
    TableHierarchyResponse barsOnly;
    barsOnly.floors = {sheetFloor(7, "Only", {RoomModel{1, QStringLiteral("R"), {sheetElement(120, 20, "Long bar", "bar")}}})};
    rig.repo.plan = barsOnly;
    // The forced load is needed because the holder still keeps the plan of two floors loaded a
    // moment ago; changing the repository alone would leave the next open with the old one.
    EXPECT_FALSE(test::runVoid(rig.holder->loadTableHierarchy(true)));
    // This sheet is left open at the end of the test; the rig's destructor closes it and waits for
    // its answer.
    rig.open(false);
    EXPECT_FALSE(rig.item(QStringLiteral("tableSelectionFloors")));
    EXPECT_TRUE(rig.item(QStringLiteral("tableSelectionBar_20")));
    EXPECT_TRUE(rig.item(QStringLiteral("tableSelectionEmpty")));
    EXPECT_FALSE(rig.item(QStringLiteral("tableSelectionContinue"))) << "no way on without skipping";
}

TEST(TableSelectionSheetView, AFailedLoadShowsItsTextAndRetries) {
    SheetRig rig;
    // Set before the sheet opens, as opening is what starts the load.
    rig.repo.failure = NetworkFailure(QStringLiteral("Network error: No connection"));
    rig.open(true);
    ASSERT_TRUE(rig.item(QStringLiteral("tableSelectionError")));
    EXPECT_EQ(rig.item(QStringLiteral("tableSelectionErrorText"))->property("text").toString(), *rig.holder->state().error);
    // The failed load logs exactly one warning. It is taken out by its beginning, so the rig's
    // final check for an empty list passes, while any other warning would still fail it.
    EXPECT_EQ(gSheetWarnings.size(), 1);
    gSheetWarnings.removeIf([](const QString& line) { return line.startsWith(QLatin1String("TableProvider: Failed to load")); });
    EXPECT_FALSE(rig.item(QStringLiteral("tableSelectionBars")));
    EXPECT_FALSE(rig.item(QStringLiteral("tableSelectionEmpty")));

    // The failure is cleared and a plan put in place before the tap, because the retry asks the
    // repository at once.
    rig.repo.failure.reset();
    rig.repo.plan = twoFloors();
    rig.tap(QStringLiteral("tableSelectionRetry"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item(QStringLiteral("tableSelectionTable_1")) != nullptr; }, 20000));
    // The failed request counts as the first load, so the retry is the second: a failure is not
    // kept the way a loaded plan is.
    EXPECT_EQ(rig.repo.loads, 2);
    EXPECT_TRUE(rig.item(QStringLiteral("tableSelectionBars")));
    // The grid places its new cards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item(QStringLiteral("tableSelectionTable_1")) != nullptr; }, kWaitBoundMs));
    // The tap aims at where the card is at that moment, so the cards must have stopped moving
    // first.
    ASSERT_TRUE(waitStill(rig.view));
    rig.tap(QStringLiteral("tableSelectionTable_1"));
    ASSERT_TRUE(rig.waitAnswer());
    EXPECT_EQ(rig.answer, 1);
}

// A floor of 2 000 free tables opens as one of a few does: only the lines of cards in sight are
// made, and the last table is reached by scrolling and taken with a tap.
TEST(TableSelectionSheetView, AFloorOfThousandsMakesOnlyTheCardsInSight) {
    // Ids run from 1000 to 2999, as the last index is 1999. Each label is T and the id, so the
    // last card is found as T2999 and answers 2999.
    constexpr int kTables = 2000;
    QList<TableElement> tables;
    // The temporary bytes of the label live until the end of the statement, and sheetElement
    // copies them into a QString before that.
    for (int i = 0; i < kTables; ++i)
        tables << sheetElement(1000 + i, 1000 + i, QStringLiteral("T%1").arg(1000 + i).toUtf8().constData(), "square");
    TableHierarchyResponse plan;
    plan.floors = {sheetFloor(1, "Ground floor", {RoomModel{1, QStringLiteral("Hall"), tables}})};
    for (const QSize size : {QSize(360, 640), QSize(1280, 720)}) {
        SCOPED_TRACE(size.width());
        SheetRig rig(size);
        rig.repo.plan = plan;
        rig.open(true);
        QQuickItem* grid = rig.item(QStringLiteral("tableSelectionGrid"));
        ASSERT_TRUE(grid);
        // At least one card must exist before the upper bound is checked, or an empty grid would
        // pass it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return madeUnder(grid, QStringLiteral("tableSelectionTable_")) > 0; }, kWaitBoundMs));
        EXPECT_LT(madeUnder(grid, QStringLiteral("tableSelectionTable_")), 100);
        EXPECT_TRUE(reachedAtTheEnd(grid, grid, QStringLiteral("T2999")));
        // Counted again at the end of the list: cards passed on the way must not pile up, so the
        // same bound of 100 out of 2000 holds after scrolling.
        EXPECT_LT(madeUnder(grid, QStringLiteral("tableSelectionTable_")), 100);
        rig.inspect(QStringLiteral("tables_selection_sheet_2000_end_%1").arg(size.width()));
        rig.tap(QStringLiteral("tableSelectionTable_2999"));
        ASSERT_TRUE(rig.waitAnswer());
        EXPECT_EQ(rig.answer, 2999);
    }
}

// Each look is taken in a narrow and a wide window, with a new rig for each picture. A rig is gone
// before the next one starts, so its warnings are checked for that look alone.
TEST(TableSelectionSheetView, Looks) {
    for (const Look& look : kLooks) {
        // The locale is switched before the rig is built, so the sheet's texts are in that
        // language from the start.
        switchLocale(QString::fromLatin1(look.locale));
        for (const QSize size : {QSize(360, 640), QSize(1280, 720)}) {
            SheetRig rig(size, look.dark);
            rig.repo.plan = twoFloors();
            rig.open(true);
            // Only the wide window adds to the name: a look named x gives an ending of x at 360 px
            // and x_1280 at 1280 px.
            rig.inspect(QStringLiteral("tables_selection_sheet_%1%2")
                            .arg(QString::fromLatin1(look.name), size.width() < 1280 ? QString() : QStringLiteral("_1280")));
        }
    }
    // The locale outlives the rigs, so it is put back for the part below and for tests that
    // compare English texts.
    switchLocale(kFallbackLocale);

    // No free table: the continue button.
    SheetRig rig;
    TableHierarchyResponse taken;
    // The only table is occupied and there is no bar, so nothing is offered.
    taken.floors = {sheetFloor(1, "Ground floor",
                               {RoomModel{1, QStringLiteral("Hall"), {sheetElement(101, 1, "1", "square", TableStatus::occupied)}}})};
    rig.repo.plan = taken;
    rig.open(true);
    ASSERT_TRUE(rig.item(QStringLiteral("tableSelectionContinue")));
    rig.inspect(QStringLiteral("tables_selection_sheet_empty_light"));
    rig.tap(QStringLiteral("tableSelectionContinue"));
    ASSERT_TRUE(rig.waitAnswer());
    // Continuing from an empty floor gives the same 0 as the skip button, so a caller need not
    // tell them apart.
    EXPECT_EQ(rig.answer, 0);
}

}  // namespace
