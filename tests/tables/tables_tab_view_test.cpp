// The tables tab and its element view on screen over a table holder that answers from memory:
// the header's three widths, the loading, error and empty views, floor and room choices, the
// zoom buttons, and the element's hover, tap, pulse, and the carry of a ticket by long press.
#include "core/constants/storage_keys.h"
#include "core/localization/localization.h"
#include "domain/usecases/tables/table_use_cases.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/start_providers.h"
#include "presentation/providers/table_notifier.h"
#include "presentation/screens/tables/tables_grid.h"
#include "presentation/screens/tables/tables_tab_controller.h"
#include "presentation/screens/tables/tables_zoom.h"
#include "prefs/preferences_store.h"
#include "securestore/secure_store.h"
#include "services/storage/storage_service.h"
#include "support/fake_clock.h"
#include "support/latch.h"
#include "support/log_capture.h"
#include "support/long_lists.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"

#include <QCoroSignal>
#include <QFont>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quenla;
using namespace quenla::test;

namespace {

// A Qt message handler is a plain function and can't carry state, so its messages land in this
// global. TablesRig empties it before installing the handler and expects it to be empty at the
// end, which is why two rigs must not be alive at once.
QStringList gTablesTabWarnings;
// Keeps warnings and worse and drops debug and info messages. It passes nothing on to the handler
// it replaced, so a warning shows up in the rig's closing check rather than in the output at once.
void collectTablesTabWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) gTablesTabWarnings << message;
}

// Answers the holder's load with `answer`, held while `gate` is shut.
class MemoryTables final : public TableRepository {
public:
    // The load is counted before the wait, so a test can see that one has begun while the gate is
    // still shut. The answer is read after the wait, so a value put into `answer` in the meantime
    // is the one returned.
    QCoro::Task<Result<TableHierarchyResponse>> getTableHierarchy() override {
        ++loads;
        Latch* held = gate;
        // The flag is looked at first because a signal that has already fired does not come again:
        // waiting on an open gate would leave the load hanging.
        if (held && !held->isOpen) co_await qCoro(held, &Latch::opened);
        // A copy goes out and `answer` stays whole, so the next load from the same rig gets the
        // same reply.
        Result<TableHierarchyResponse> copy = answer;
        co_return copy;
    }
    // This and the following calls succeed with nothing in them and leave `loads` alone, so the
    // count stands for hierarchy loads only.
    QCoro::Task<Result<QList<FloorModel>>> getFloors() override { co_return QList<FloorModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTables() override { co_return QList<TableModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTablesByFloor(QString) override { co_return QList<TableModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTablesByStatus(QString) override { co_return QList<TableModel>(); }
    QCoro::Task<Result<void>> syncTables() override { co_return Result<void>(); }

    // The rig fills this in before it creates the tab, and a test may replace it later to change
    // what the next load brings.
    Result<TableHierarchyResponse> answer;
    Latch* gate = nullptr;
    int loads = 0;
};

// Builds one element of the plan. A bar is 200 by 60 and every other type 100 by 100, so positions
// 160 apart leave a gap of 60 between neighbouring tables.
TableElement at(qint64 id, const char* type, const char* label, double x, double y, TableStatus status = TableStatus::free) {
    TableElement e;
    e.id = id;
    e.type = QString::fromLatin1(type);
    // An element and its table have different ids: element 103 stands for table 3. Views, taps and
    // drags in these tests go by 103, while the holder's ticket calls take 3.
    e.properties.id = id - 100;
    e.properties.label = QString::fromUtf8(label);
    const bool bar = e.type == QLatin1String("bar");
    e.properties.width = bar ? 200 : 100;
    e.properties.height = bar ? 60 : 100;
    e.properties.radius = 8;
    e.properties.x = x;
    e.properties.y = y;
    e.status = status;
    return e;
}

// Ground floor: the hall with every state, a bar and a turned table; the VIP lounge. The roof
// has no rooms.
TableHierarchyResponse groundFloor() {
    // Occupied, with a ticket id and no other register named. The drag tests rely on this
    // combination as the one whose ticket can be carried.
    TableElement own = at(103, "square", "3", 340, 20, TableStatus::occupied);
    own.currentTicketId = QStringLiteral("t-3");
    own.currentTicketNumber = QStringLiteral("T1702000123456");
    // Taken by register 7: it has a ticket number but no ticket id. It gets the lock in the list,
    // the smaller hover scale and the explanation on a tap.
    TableElement elsewhere = at(104, "round", "4", 500, 20, TableStatus::occupied);
    elsewhere.currentTicketNumber = QStringLiteral("B-12");
    elsewhere.occupiedByCashRegisterId = 7;
    elsewhere.occupiedByCashRegisterName = QStringLiteral("Bar till");
    TableElement pending = at(105, "square", "5", 20, 180, TableStatus::reserved);
    pending.bookingStatus = QStringLiteral("PENDING");
    TableElement confirmed = at(106, "round", "6", 180, 180, TableStatus::reserved);
    confirmed.bookingStatus = QStringLiteral("CONFIRMED");
    // The status is left at its default, free, so this table counts among the free ones. Its
    // quarter turn makes the drawing and fit checks deal with a rotated element.
    TableElement turned = at(108, "square", "Window", 500, 180);
    turned.properties.angle = 90;
    TableElement barOwn = at(110, "bar", "Bar", 20, 500, TableStatus::occupied);
    barOwn.currentTicketId = QStringLiteral("t-10");
    barOwn.currentTicketNumber = QStringLiteral("T1702000199999");
    // Occupied but without any ticket, which separates the two rules: it pulses because it is
    // occupied, yet nothing can be carried from it.
    TableElement noTicket = at(111, "square", "11", 500, 340, TableStatus::occupied);

    // The order matters as well as the content. Table 11 must stay last, at index 10, because the
    // far table test moves it by that index, and the ids must run from 101 to 111 without a gap
    // for the fit test's loop.
    RoomModel hall{1, QStringLiteral("Hall"),
                   {at(101, "square", "1", 20, 20), at(102, "round", "2", 180, 20), own, elsewhere, pending, confirmed,
                    at(107, "square", "7", 340, 180, TableStatus::dirty), turned, at(109, "bar", "Terrace bar", 20, 340),
                    barOwn, noTicket}};
    RoomModel lounge{2, QStringLiteral("VIP lounge"), {at(121, "square", "VIP 1", 20, 20)}};
    TableHierarchyResponse response;
    // The second floor has an empty room list on purpose, so that choosing it leaves the room
    // picker with nothing to point at.
    response.floors = {FloorHierarchy{1, 1, QStringLiteral("Ground floor"), {hall, lounge}},
                       FloorHierarchy{2, 2, QStringLiteral("Roof"), {}}};
    return response;
}

// The till's stores in memory, for the preferences a tab keeps from one opening to the next.
struct MemoryStores {
    securestore::MemorySecureStore secure;
    prefs::MemoryPreferencesStore prefs;
    // Declared after the two stores it is built on: members are constructed in this order and
    // destroyed in reverse, so the service goes before what it refers to.
    StorageService storage{secure, prefs};
};

// The tab in a window of the theme's background, over a container of its own.
struct TablesRig {
    // With a gate the constructor returns while the load is still held, otherwise it waits until
    // the load has ended in some view. Passing `kept` lets several rigs in turn share the same
    // preferences; without it the rig starts with empty ones.
    explicit TablesRig(QSize size = {360, 640}, bool dark = false, Result<TableHierarchyResponse> answer = groundFloor(),
                       Latch* gate = nullptr, std::shared_ptr<MemoryStores> kept = nullptr)
        : stores(kept ? std::move(kept) : std::make_shared<MemoryStores>()) {
        // The reply and the gate are in place before the tab is created, since a load can start
        // from that moment on.
        repo.answer = std::move(answer);
        repo.gate = gate;
        holder = std::make_shared<TableNotifier>(TableNotifier::Sources{&getTables, nullptr, nullptr, nullptr, &getHierarchy, nullptr});
        container.overrideWith(tableNotifierProvider, holder);
        // The shared pointer points at the service inside `stores` but shares ownership of the
        // whole struct, so the stores live for as long as the container holds the service.
        container.overrideWith(storageServiceProvider, std::shared_ptr<StorageService>(stores, &stores->storage));
        // The container is set with both overrides already in it and before any QML is created, so
        // the tab starts on the test's holder and storage.
        setAppContainer(&container);
        gTablesTabWarnings.clear();
        // Installed before the component is loaded, so that warnings raised while the QML is
        // compiled and created are caught too.
        _previous = qInstallMessageHandler(collectTablesTabWarnings);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.resize(size);
        mirrorLikeTheRootView(view);
        QQmlComponent component(view.engine());
        // The mode is set for both looks, 2 for dark and 1 for light, so that a picture does not
        // depend on the theme's default.
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n") +
                              (dark ? "Component.onCompleted: Theme.setMode(2)\n" : "Component.onCompleted: Theme.setMode(1)\n") +
                              "TablesTab { anchors.fill: parent } }\n",
                          QUrl(QStringLiteral("qrc:/tables_host.qml")));
        // The created object belongs to the caller. When creation fails, or the result is not an
        // item, the cast gives null and the next check prints the component's errors.
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        // Fatal assertions can't be used in a constructor, so it returns early instead. `tab` then
        // stays null, and the tests stop at their own check of it.
        if (!root) return;
        // This sets the visual parent only. Ownership stays with `root`, which is why the
        // destructor can delete the item before the view goes.
        root->setParentItem(view.contentItem());
        root->setSize(size);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        tab = root->findChild<TablesTabController*>();
        EXPECT_TRUE(tab);
        // A shut gate would make this wait run to its full limit, so a gated test waits for its
        // views itself. A finished load may end in the plan, error or empty view; leaving the
        // loading view is enough here.
        if (!gate) {
            EXPECT_TRUE(QTest::qWaitFor([this] { return repo.loads > 0 && tab->view() != TablesTabController::View::Loading; }, 20000));
        }
        EXPECT_TRUE(waitStill(view));
    }
    // The order matters. The screen comes to rest and the tab is destroyed while the handler and
    // the container are still in place, so warnings from the teardown are caught as well. Only
    // then are both taken away and the collected messages judged.
    ~TablesRig() {
        EXPECT_TRUE(waitStill(view));
        root.reset();
        qInstallMessageHandler(_previous);
        setAppContainer(nullptr);
        EXPECT_TRUE(gTablesTabWarnings.isEmpty()) << gTablesTabWarnings.join(u'\n').toStdString();
    }

    // Looks for an item that is on screen. The tests therefore read a null result as "not shown",
    // for example when the list view has put the zoom buttons away.
    QQuickItem* item(const QString& name) const { return findShown(view.contentItem(), name); }
    QQuickItem* element(qint64 id) const { return item(QStringLiteral("tableElement_%1").arg(id)); }
    // Gives the middle in window coordinates, with the canvas's zoom, scroll and the element's
    // turn taken in by the mapping. The size comes from `look`, the size the element is drawn at.
    // A missing element fails the test and gives the point (0, 0).
    QPointF middleOf(qint64 id) const {
        QQuickItem* e = element(id);
        EXPECT_TRUE(e) << id;
        if (!e) return {};
        const QVariantMap look = e->property("look").toMap();
        return e->mapToScene(QPointF(look.value("width").toDouble() / 2, look.value("height").toDouble() / 2));
    }
    // Checks the window once at rest and keeps its picture.
    void inspect(const QString& name) {
        SCOPED_TRACE(name.toStdString());
        // Faults and picture are taken after movement has ended, since an animation caught halfway
        // would give a different result from run to run.
        EXPECT_TRUE(waitStill(view));
        const QStringList faults = screenFaults(view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        saveScreenshot(view, name);
    }
    const TableState& now() const { return holder->state(); }
    // The canvas instead of the list a phone's width opens on.
    void showCanvas() {
        // The switch toggles, so pressing it while the canvas is already up would lead to the
        // list. The early return lets a test call this at any width.
        if (!tab->listView()) return;
        // Invoking the signal by name runs its handlers as a press would, without needing the
        // button's place on screen. The tests use this wherever the pointer itself is not the
        // subject.
        QMetaObject::invokeMethod(item("tablesViewSwitch"), "clicked");
        // Both conditions are needed: the controller's flag can change before the canvas item has
        // been made.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !tab->listView() && item("tablesCanvas"); }, kWaitBoundMs));
        EXPECT_TRUE(waitStill(view));
    }

    std::shared_ptr<MemoryStores> stores;
    LogCapture log;
    // The order of these members carries their lifetimes: the use cases refer to `repo`, and the
    // holder is given the addresses of the use cases, so each is declared after what it depends
    // on.
    MemoryTables repo;
    GetTablesUseCase getTables{repo};
    GetTableHierarchyUseCase getHierarchy{repo};
    std::shared_ptr<TableNotifier> holder;
    state::ProviderContainer container;
    QQuickView view;
    // Declared after `view`, so that even without the explicit reset in the destructor the item
    // would be destroyed before the window that shows it.
    std::unique_ptr<QQuickItem> root;
    TablesTabController* tab = nullptr;

private:
    QtMessageHandler _previous = nullptr;
};

// The language of the texts and of the mirroring, for the rigs made after it.
struct Language {
    explicit Language(const char* locale) { EXPECT_TRUE(switchLocale(QString::fromLatin1(locale))); }
    // Goes back to the fallback language, so a test that ran in Arabic leaves nothing behind for
    // the next one.
    ~Language() { switchLocale(kFallbackLocale); }
};

// ---- screens ----

TEST(TablesTabView, LooksAtEveryWidthAndInEveryLook) {
    const struct {
        const char* name;
        QSize size;
        bool dark;
        const char* locale;
    } shots[] = {
        {"tables_tab_light", {360, 640}, false, "en_US"},
        {"tables_tab_dark", {360, 640}, true, "en_US"},
        {"tables_tab_arabic", {360, 640}, false, "ar_SA"},
        {"tables_tab_wide_light", {1280, 720}, false, "en_US"},
        {"tables_elements_light", {1280, 720}, false, "en_US"},
        {"tables_elements_dark", {1280, 720}, true, "en_US"},
    };
    for (const auto& s : shots) {
        SCOPED_TRACE(s.name);
        // Declared before the rig, so the rig is built in this language and is destroyed before
        // the language changes back.
        const Language language(s.locale);
        TablesRig rig(s.size, s.dark);
        ASSERT_TRUE(rig.tab);
        ASSERT_EQ(rig.tab->view(), TablesTabController::View::Plan);
        // The elements shots share size and looks with the tab shots and differ in this
        // preparation, so the name decides whether it runs.
        if (QLatin1String(s.name).startsWith(QLatin1String("tables_elements"))) {
            // The selected one, and the full scale to see each element as drawn.
            rig.tab->setOnTap({});
            // The tap handler has just been emptied, so the tap leaves table 1 selected for the
            // picture and calls no handler.
            rig.tab->tap(QStringLiteral("101"));
            rig.tab->setScale(1.0);
            rig.tab->setViewportSize(1, 1);
        }
        rig.inspect(QString::fromLatin1(s.name));
    }
}

TEST(TablesTabView, LoadingErrorAndEmptyViews) {
    {
        // Declared before the rig so that it outlives it: the held load refers to the latch until
        // it is let through.
        Latch gate;
        TablesRig rig({360, 640}, false, groundFloor(), &gate);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.tab->view() == TablesTabController::View::Loading; }, 20000));
        EXPECT_TRUE(rig.item("tablesLoading"));
        EXPECT_FALSE(rig.item("tablesZoom"));
        rig.inspect(QStringLiteral("tables_tab_loading_light"));
        // Besides showing the change from loading to plan, this lets the held load finish before
        // the rig and its repository are destroyed.
        gate.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.tab->view() == TablesTabController::View::Plan; }, 20000));
    }
    {
        TablesRig rig({360, 640}, false, std::unexpected(NetworkFailure(QStringLiteral("No connection to the server"))));
        ASSERT_EQ(rig.tab->view(), TablesTabController::View::Error);
        EXPECT_TRUE(rig.item("tablesError"));
        // Compared with the controller's own text, so the check holds whatever wording the failure
        // is turned into.
        EXPECT_EQ(rig.item("tablesErrorText")->property("text").toString(), rig.tab->errorText());
        rig.inspect(QStringLiteral("tables_tab_error_light"));
        // The retry forces a load past the 30 s reuse.
        rig.repo.answer = groundFloor();
        // Read just before the press, so the comparison below covers the retry alone. Exactly one
        // more load is expected, which also shows a press that loads twice.
        const int before = rig.repo.loads;
        QMetaObject::invokeMethod(rig.item("tablesRetry"), "clicked");
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.tab->view() == TablesTabController::View::Plan; }, 20000));
        EXPECT_EQ(rig.repo.loads, before + 1);
    }
    {
        // A successful reply without floors must lead to the empty view, not to the error view.
        TablesRig rig({360, 640}, false, TableHierarchyResponse());
        ASSERT_EQ(rig.tab->view(), TablesTabController::View::Empty);
        EXPECT_TRUE(rig.item("tablesEmpty"));
        rig.inspect(QStringLiteral("tables_tab_empty_light"));
        // Its button does not force: an empty plan is loaded again at once all the same.
        const int before = rig.repo.loads;
        QMetaObject::invokeMethod(rig.item("tablesEmptyRefresh"), "clicked");
        // The reply is still the empty plan, so the view would look the same after the reload. The
        // count is what shows that the button did something.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.repo.loads == before + 1; }, 20000));
    }
}

// On a 360 px phone the pickers keep the row to themselves: the view switch and the refresh
// sit in the counters' row, no control lies over another and the floor's name is whole.
TEST(TablesTabView, AtPhoneWidthThePickersAndTheButtonsKeepApart) {
    // Arabic mirrors the row, so an overlap could appear in one direction and not in the other.
    for (const char* locale : {"en_US", "ar_SA"}) {
        SCOPED_TRACE(locale);
        const Language language(locale);
        TablesRig rig({360, 640});
        ASSERT_TRUE(rig.tab);
        // The zoom and fit buttons in the list below are on screen only with the canvas, and this
        // width opens on the list.
        rig.showCanvas();
        // The controls sit under different parents, so their rectangles can be compared only once
        // they are in window coordinates.
        const auto rectOf = [](QQuickItem* at) { return at->mapRectToScene(QRectF(0, 0, at->width(), at->height())); };
        QList<QQuickItem*> controls;
        for (const char* name : {"tablesFloorPicker", "tablesRoomPicker", "tablesViewSwitch", "tablesRefresh", "tablesZoomOut",
                                 "tablesZoomIn", "tablesFit"}) {
            QQuickItem* control = rig.item(QString::fromLatin1(name));
            ASSERT_TRUE(control) << name;
            controls << control;
        }
        // The inner loop starts after the outer index, so each pair is compared once and no
        // control with itself: seven controls give 21 pairs.
        for (qsizetype i = 0; i < controls.size(); ++i)
            for (qsizetype j = i + 1; j < controls.size(); ++j) {
                // More than one pixel must be shared in both directions to count as an overlap.
                // Controls that meet along an edge, say 40 by 0.5 shared, pass; 40 by 2 does not.
                const QRectF shared = rectOf(controls[i]).intersected(rectOf(controls[j]));
                EXPECT_FALSE(shared.width() > 1 && shared.height() > 1)
                    << controls[i]->objectName().toStdString() << " over " << controls[j]->objectName().toStdString();
            }
        QList<QQuickItem*> shown;
        // The floor's name comes from the plan, so it is the same text in both languages. The
        // visible check leaves out texts the picker holds but does not show at the moment.
        for (QQuickItem* text : rig.item("tablesFloorPicker")->findChildren<QQuickItem*>())
            if (text->isVisible() && text->inherits("QQuickText") && text->property("text").toString() == "Ground floor") shown << text;
        // Exactly one match is required, so that the truncation read next belongs to the text the
        // user sees.
        ASSERT_EQ(shown.size(), 1);
        EXPECT_FALSE(shown.first()->property("truncated").toBool());
        // The list keeps its buttons apart as well.
        QMetaObject::invokeMethod(rig.item("tablesViewSwitch"), "clicked");
        (void)QTest::qWaitFor([&] { return rig.tab->listView() && rig.item("tablesRefresh"); }, kWaitBoundMs);
        ASSERT_TRUE(waitStill(rig.view));
        ASSERT_TRUE(rig.tab->listView());
        ASSERT_TRUE(rig.item("tablesRefresh"));
        EXPECT_FALSE(rectOf(rig.item("tablesRefresh")).intersects(rectOf(rig.item("tablesRoomPicker"))));
        EXPECT_FALSE(rectOf(rig.item("tablesViewSwitch")).intersects(rectOf(rig.item("tablesRoomPicker"))));
        rig.inspect(QStringLiteral("tables_tab_360_list_") + QString::fromLatin1(locale));
    }
}

TEST(TablesTabView, TheHeaderHasThreeWidths) {
    // The widths lie on both sides of each change: dots give way to tinted counters at 400, where
    // the percentage also appears, and the labels join at 600.
    const struct {
        int width;
        bool dots;
        bool labels;
        bool percent;
    } widths[] = {{399, true, false, false}, {400, false, false, true}, {599, false, false, true}, {600, false, true, true}};
    // Opened wide enough to start on the canvas. The percentage belongs to the canvas, and the
    // expectations at 400 and 599 rely on the tab staying there when it is narrowed.
    TablesRig rig({640, 640});
    ASSERT_TRUE(rig.tab);
    for (const auto& w : widths) {
        SCOPED_TRACE(w.width);
        rig.view.resize(w.width, 640);
        // The view does not resize this item along with itself, as it was parented by hand, so
        // both widths are set.
        rig.root->setWidth(w.width);
        ASSERT_TRUE(waitStill(rig.view));
        QQuickItem* free = rig.item("tablesCount_free");
        ASSERT_TRUE(free);
        EXPECT_EQ(rig.item("tablesCountLabel") != nullptr, w.labels);
        EXPECT_EQ(rig.item("tablesPercent") != nullptr, w.percent)
            << rig.item("tablesTab")->property("canvasShown").toBool() << int(rig.tab->view()) << rig.tab->listView();
        // A dot: no tinted box; its label is a tool tip.
        EXPECT_EQ(free->property("radius").toDouble() == 0, w.dots);
        EXPECT_EQ(free->property("labelText").toString(), w.dots ? QStringLiteral("Free") : QStringLiteral("free"));
        if (w.labels) {
            EXPECT_EQ(rig.item("tablesCountLabel")->property("text").toString(), QStringLiteral("free"));
        }
    }
    // 3 free tables in the hall: 1, 2 and the turned one; 3 taken; 2 booked.
    EXPECT_EQ(rig.tab->freeCount(), 3);
    // Bars are left out of the counts. Taken are tables 3, 4 and 11 but not the occupied bar; the
    // terrace bar is not among the free ones, and the dirty table is in none of the three.
    EXPECT_EQ(rig.tab->occupiedCount(), 3);
    EXPECT_EQ(rig.tab->reservedCount(), 2);
}

TEST(TablesTabView, FloorAndRoomChoices) {
    TablesRig rig({1280, 720});
    ASSERT_TRUE(rig.tab);
    EXPECT_EQ(rig.tab->floorIndex(), 0);
    EXPECT_EQ(rig.tab->roomIndex(), 0);
    EXPECT_EQ(rig.tab->rooms().size(), 2);

    // The controller takes ids as text. This is the lounge's id, not its position in the list.
    rig.tab->chooseRoom(QStringLiteral("2"));
    EXPECT_TRUE(rig.tab->roomVip());
    EXPECT_EQ(rig.tab->elements()->rowCount(), 1);
    EXPECT_TRUE(rig.element(121));
    rig.inspect(QStringLiteral("tables_tab_vip_light"));

    // A floor without rooms: the room stays selected as it was; its picker shows the hint.
    rig.tab->chooseFloor(QStringLiteral("2"));
    EXPECT_EQ(rig.now().selectedFloorId, QStringLiteral("2"));
    EXPECT_EQ(rig.now().selectedRoomId, QStringLiteral("2"));
    // The kept room 2 belongs to the ground floor and the roof has no such room, so the index is
    // -1 while the selected id stays.
    EXPECT_EQ(rig.tab->roomIndex(), -1);
    EXPECT_EQ(rig.item("tablesRoomPicker")->property("displayText").toString(), translate("tables.selectRoom"));
    // A choice without a value changes nothing.
    rig.tab->chooseFloor(QString());
    EXPECT_EQ(rig.now().selectedFloorId, QStringLiteral("2"));

    // Back to the first floor: its first room.
    rig.tab->chooseFloor(QStringLiteral("1"));
    // The return starts at the hall even though the lounge was the room selected before, so the
    // earlier choice is not brought back.
    EXPECT_EQ(rig.now().selectedRoomId, QStringLiteral("1"));
    EXPECT_EQ(rig.tab->elements()->rowCount(), 11);

    // A floor that went away shows the first.
    rig.holder->selectFloorById(QStringLiteral("99"));
    // The id is set on the holder directly, as the tab's picker has no such floor to offer. The
    // index falls back to 0 rather than to -1.
    EXPECT_EQ(rig.tab->floorIndex(), 0);
}

TEST(TablesTabView, ZoomButtonsAndTheFit) {
    TablesRig rig({1280, 720});
    ASSERT_TRUE(rig.tab);
    // The first layout fitted the room.
    const double fitted = rig.tab->scale();
    // The fit that ran on opening keeps within 0.2 and 1.5, whatever the room and window sizes
    // would ask for.
    EXPECT_GE(fitted, 0.2);
    EXPECT_LE(fitted, 1.5);
    // Starting from exactly 1 makes the percentages below predictable; the fitted scale depends on
    // the layout.
    rig.tab->setScale(1.0);
    EXPECT_EQ(rig.item("tablesPercent")->property("text").toString(), QStringLiteral("100%"));
    QMetaObject::invokeMethod(rig.item("tablesZoomOut"), "clicked");
    // One step out divides by 1.2: 1 / 1.2 = 0.833, shown as 83%.
    EXPECT_EQ(rig.item("tablesPercent")->property("text").toString(), QStringLiteral("83%"));
    QMetaObject::invokeMethod(rig.item("tablesZoomIn"), "clicked");
    QMetaObject::invokeMethod(rig.item("tablesZoomIn"), "clicked");
    // Two steps in from 0.833 give 1 and then 1.2. Getting to 120% shows that the steps work on
    // the exact scale: from a rounded 0.83 the result would be 1.195.
    EXPECT_EQ(rig.item("tablesPercent")->property("text").toString(), QStringLiteral("120%"));
    QMetaObject::invokeMethod(rig.item("tablesFit"), "clicked");
    QQuickItem* area = rig.item("tablesCanvas");
    // The expected scale is worked out from the canvas item's size as laid out, so this also shows
    // that the button fits to the area really on screen.
    const std::optional<tables_zoom::Fit> fit =
        tables_zoom::fitted(QSizeF(area->width(), area->height()), rig.tab->canvasSize());
    ASSERT_TRUE(fit);
    EXPECT_DOUBLE_EQ(rig.tab->scale(), fit->scale);

    // The list view hides the zoom.
    QMetaObject::invokeMethod(rig.item("tablesViewSwitch"), "clicked");
    EXPECT_TRUE(rig.tab->listView());
    EXPECT_FALSE(rig.item("tablesZoom"));
    EXPECT_FALSE(rig.item("tablesCanvas"));
}

// The fit shows the whole room, on a phone too; where it has the room, at a readable size.
TEST(TablesTabView, TheFitShowsEveryElementInsideTheCanvasAfterADragAndAZoom) {
    // The drags go both ways past the origin, and the phone's case asks for no readable size
    // because eleven elements across 360 px make the labels too small.
    const struct {
        const char* name;
        QSize size;
        QPointF dragged;  // where a drag left the canvas's view
        bool readable;    // the labels at 11 px or more on screen
    } cases[] = {
        {"tables_fit_after_drag_1280", {1280, 720}, {-300, -200}, true},
        {"tables_fit_after_drag_360", {360, 640}, {-120, -90}, false},
        {"tables_fit_after_drag_far_1280", {1280, 720}, {400, 300}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TablesRig rig(c.size);
        ASSERT_TRUE(rig.tab);
        rig.showCanvas();
        QQuickItem* area = rig.item("tablesCanvas");
        ASSERT_TRUE(area);
        // Zooming and moving first gives the fit something to undo. Straight after opening the
        // room is fitted already, and the check would pass without the button doing anything.
        QMetaObject::invokeMethod(rig.item("tablesZoomIn"), "clicked");
        // Setting the content position puts the canvas where a drag would have left it, without
        // depending on how a drag is recognised.
        area->setProperty("contentX", c.dragged.x());
        area->setProperty("contentY", c.dragged.y());
        QMetaObject::invokeMethod(rig.item("tablesFit"), "clicked");
        ASSERT_TRUE(waitStill(rig.view));
        // The visible part of the canvas in window coordinates, which the elements' rectangles are
        // held against below.
        const QRectF shown(area->mapToScene(QPointF(0, 0)), QSizeF(area->width(), area->height()));
        for (qint64 id = 101; id <= 111; ++id) {
            QQuickItem* e = rig.element(id);
            ASSERT_TRUE(e) << id;
            const QVariantMap look = e->property("look").toMap();
            // The mapped rectangle is the upright box around what is drawn, so for the turned
            // table it covers the table after its turn.
            const QRectF drawn = e->mapRectToScene(QRectF(0, 0, look.value("width").toDouble(), look.value("height").toDouble()));
            EXPECT_TRUE(shown.contains(drawn)) << id << " at " << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x"
                                               << drawn.height();
            // The label's letters as drawn on screen.
            EXPECT_FALSE(e->property("labelText").toString().isEmpty()) << id;
            const QRectF drawnElement = e->mapRectToScene(QRectF(0, 0, e->width(), e->height()));
            if (c.readable) {
                // Height on screen divided by the item's own height gives the zoom in effect. A
                // label of 14 at a zoom of 0.8 comes out at 11.2 px and passes; at 0.75 it is 10.5
                // and fails.
                EXPECT_GE(e->property("labelSize").toDouble() * drawnElement.height() / e->height(), 11.0) << id;
            }
        }
        // The header's pickers, counters and buttons lie apart and whole.
        EXPECT_EQ((overlapFaults(*rig.view.contentItem()) + cutFaults(*rig.view.contentItem())).join(u'\n').toStdString(), "");
        rig.inspect(QString::fromLatin1(c.name));
    }
}

// A zoom chosen on screen is kept in the preferences and the tab opens with it again; the fit
// forgets it.
TEST(TablesTabView, TheZoomLastChosenIsKeptAndTheFitForgetsIt) {
    // Shared by the rigs below, which otherwise have a view, holder and container of their own.
    // Whatever survives from one opening to the next must have come through these stores.
    auto stores = std::make_shared<MemoryStores>();
    const auto kept = [&] { return stores->storage.readString(storage_keys::kTablesZoom); };
    double fitted = 0;
    {
        TablesRig rig({1280, 720}, false, groundFloor(), nullptr, stores);
        ASSERT_TRUE(rig.tab);
        fitted = rig.tab->scale();
        // Fitting on opening writes nothing: a zoom is kept once the user has chosen one.
        EXPECT_EQ(kept(), std::nullopt);
        QMetaObject::invokeMethod(rig.item("tablesZoomIn"), "clicked");
        QMetaObject::invokeMethod(rig.item("tablesZoomIn"), "clicked");
        // Each press multiplies by 1.2, so two presses give 1.44 times the fitted scale.
        EXPECT_NEAR(rig.tab->scale(), fitted * 1.2 * 1.2, 1e-9);
    }
    ASSERT_TRUE(kept());
    // The order is part of the test. The first opening must find the kept zoom and then presses
    // the fit; the second must therefore open fitted, with nothing pressed.
    const struct {
        const char* name;
        const char* button;  // pressed once opened, before the next opening
        double expected;
    } openings[] = {
        {"tables_zoom_kept", "tablesFit", fitted * 1.2 * 1.2},
        {"tables_zoom_fitted_again", "", fitted},
    };
    for (const auto& o : openings) {
        SCOPED_TRACE(o.name);
        TablesRig rig({1280, 720}, false, groundFloor(), nullptr, stores);
        ASSERT_TRUE(rig.tab);
        // The tolerance is wider than the one above because this scale has been through the text
        // kept in the preferences.
        EXPECT_NEAR(rig.tab->scale(), o.expected, 1e-3);
        EXPECT_EQ(rig.item("tablesPercent")->property("text").toString(), tables_zoom::percentText(o.expected));
        rig.inspect(QString::fromLatin1(o.name));
        if (*o.button) QMetaObject::invokeMethod(rig.item(QString::fromLatin1(o.button)), "clicked");
    }
    // The question is whether the stored value still gives a scale, not whether the key is gone,
    // so either way of forgetting passes.
    EXPECT_EQ(tables_zoom::keptScale(kept()), std::nullopt);
}

// ---- the element view ----

TEST(TableElementView, HoverScalesAndATapSelectsAndIsHandedOn) {
    TablesRig rig({1280, 720});
    ASSERT_TRUE(rig.tab);
    // A known scale makes the elements large enough to aim at and keeps them apart.
    rig.tab->setScale(1.0);
    ASSERT_TRUE(waitStill(rig.view));
    const struct {
        qint64 id;
        // The scale expected under the pointer. Table 4, taken by another register, grows less
        // than the others.
        double hovered;
    } cases[] = {{101, 1.05}, {104, 1.03}, {105, 1.05}, {107, 1.05}, {103, 1.05}};
    // Table 3 comes last on purpose: the pointer is still over it when the move hint is checked
    // after the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        QTest::mouseMove(&rig.view, rig.middleOf(c.id).toPoint());
        QQuickItem* element = rig.element(c.id);
        ASSERT_TRUE(element);
        const auto drawnScale = [&] { return element->property("bodyScale").toDouble(); };
        // The scale is animated, so the test waits for the end value. The tolerance is far below
        // the 0.02 between the two hover scales, so one can't pass for the other.
        EXPECT_TRUE(QTest::qWaitFor([&] { return qAbs(drawnScale() - c.hovered) < 1e-6; }, 20000)) << drawnScale();
        EXPECT_TRUE(rig.element(c.id)->property("hovered").toBool());
    }
    // The move hint shows on an occupied element under the pointer.
    EXPECT_TRUE(rig.element(103)->property("shownParts").toStringList().contains("moveHint"));
    // The bottom right corner of the window, away from the elements, so that the hover has to end.
    QTest::mouseMove(&rig.view, QPoint(1270, 710));
    (void)QTest::qWaitFor([&] { return !rig.element(103)->property("hovered").toBool(); }, kWaitBoundMs);
    EXPECT_FALSE(rig.element(103)->property("hovered").toBool());

    QStringList handed;
    // With this handler set, a tap reaches the test instead of opening the tab's own dialog for a
    // table taken elsewhere.
    rig.tab->setOnTap([&](const TableElement& e) { handed << e.properties.label; });
    QTest::mouseClick(&rig.view, Qt::LeftButton, {}, rig.middleOf(104).toPoint());
    (void)QTest::qWaitFor([&] { return !handed.isEmpty(); }, kWaitBoundMs);
    EXPECT_EQ(handed, QStringList{"4"});
    ASSERT_TRUE(rig.now().selectedElement);
    // The selection is made in the holder as well as handed on, so both results of one tap are
    // checked.
    EXPECT_EQ(rig.now().selectedElement->id, 104);
    EXPECT_TRUE(rig.element(104)->property("isSelected").toBool());
    // The screen reader's tap does the same.
    QMetaObject::invokeMethod(rig.element(101), "tapped");
    // Sent as a signal without any pointer. The first entry is still there, so one tap has been
    // handed on once.
    EXPECT_EQ(handed, (QStringList{"4", "1"}));
}

TEST(TableElementView, TheTicketIsCarriedByALongPressToAFreeElementOnly) {
    // The hold is timed by the application's clock.
    FakeClock clock;
    TablesRig rig({1280, 720});
    ASSERT_TRUE(rig.tab);
    rig.tab->setScale(1.0);
    ASSERT_TRUE(waitStill(rig.view));
    QList<std::pair<QString, QString>> drops;
    // Labels are recorded instead of ids, in the order dragged then target, so a failure reads
    // like the plan.
    rig.tab->setOnTicketDrop([&](const TableElement& dropped, const TableElement& target) {
        drops << std::pair{dropped.properties.label, target.properties.label};
    });
    // Pressed at `from`, held `holdMs`, moved to `to` in steps and let go; whether the target
    // showed its drop glow on the way.
    const auto carry = [&](qint64 from, qint64 to, int holdMs) {
        const QPointF start = rig.middleOf(from);
        const QPointF end = rig.middleOf(to);
        QTest::mousePress(&rig.view, Qt::LeftButton, {}, start.toPoint());
        // The clock is moved on by hand between the press and the first move, so the length of the
        // hold is exact and the test does not sleep.
        clock.advance(holdMs);
        bool glowed = false;
        constexpr int kSteps = 10;
        for (int i = 1; i <= kSteps; ++i) {
            // The pointer goes along a straight line in tenths: step 5 is halfway, and step 10
            // lands on the target's middle. The steps in between let the drag be picked up before
            // it arrives.
            QTest::mouseMove(&rig.view, (start + (end - start) * i / kSteps).toPoint());
            // Once seen, the glow stays noted, so the result does not depend on the last step
            // alone.
            glowed = glowed || rig.element(to)->property("dropHover").toBool();
        }
        QTest::mouseRelease(&rig.view, Qt::LeftButton, {}, end.toPoint());
        // The drop may be finished by events posted on release. They are let through first, so
        // that the two checks below and the caller's look at `drops` see the final state.
        EXPECT_TRUE(waitPostedEvents());
        // Accepted or refused, a carry must leave neither a glowing target nor a lifted element
        // behind for the next one.
        EXPECT_FALSE(rig.element(to)->property("dropHover").toBool());
        EXPECT_FALSE(rig.element(from)->property("pickedUp").toBool());
        return glowed;
    };

    EXPECT_TRUE(carry(103, 101, 300));
    EXPECT_EQ(drops, (QList<std::pair<QString, QString>>{{"3", "1"}}));
    // An own ticket on a bar, onto a free bar.
    EXPECT_TRUE(carry(110, 109, 300));
    EXPECT_EQ(drops.last(), (std::pair<QString, QString>{"Bar", "Terrace bar"}));
    // Emptied because the refused cases below expect no entry at all.
    drops.clear();

    // Each case differs from an accepted carry in one point: too short a hold, a target that is
    // not free, or a source without an own ticket to carry.
    const struct {
        const char* name;
        qint64 from;
        qint64 to;
        int holdMs;
    } refused[] = {
        {"a press under 200 ms", 103, 101, 60},
        {"onto a booked table", 103, 105, 300},
        {"another register's table", 104, 101, 300},
        {"occupied without a ticket id", 111, 101, 300},
        {"a booked table", 105, 101, 300},
        {"a free table", 102, 101, 300},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        // A refused carry must not glow on the way either, so the user is not promised a drop that
        // then does nothing.
        EXPECT_FALSE(carry(r.from, r.to, r.holdMs));
        EXPECT_TRUE(drops.isEmpty());
    }
}

TEST(TableElementView, ThePulseRunsWhileOccupiedAndStopsWhenFreed) {
    TablesRig rig({1280, 720});
    ASSERT_TRUE(rig.tab);
    QQuickItem* own = rig.element(103);
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->property("pulseRunning").toBool());
    // The flag alone would not prove movement, so the test waits until the value has really left
    // its resting 1.0.
    EXPECT_TRUE(QTest::qWaitFor([&] { return own->property("pulse").toDouble() > 1.001; }, 20000));
    // No ticket id and no number here: being occupied is what starts the pulse.
    EXPECT_TRUE(rig.element(111)->property("pulseRunning").toBool());
    EXPECT_FALSE(rig.element(101)->property("pulseRunning").toBool());

    // Takes the table's id, so this frees element 103.
    rig.holder->clearTableTicket(3);
    (void)QTest::qWaitFor([&] { return !own->property("pulseRunning").toBool(); }, kWaitBoundMs);
    // The same view, redrawn.
    EXPECT_EQ(rig.element(103), own);
    EXPECT_FALSE(own->property("pulseRunning").toBool());
    // Stopping must bring the element back to its resting size; an animation halted midway would
    // leave it slightly enlarged.
    EXPECT_DOUBLE_EQ(own->property("pulse").toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(own->property("bodyScale").toDouble(), 1.0);

    // Taken again: it pulses again.
    rig.holder->updateTableTicketInfo(1, QStringLiteral("t-new"), QStringLiteral("T1702000100001"));
    (void)QTest::qWaitFor([&] { return rig.element(101)->property("pulseRunning").toBool(); }, kWaitBoundMs);
    EXPECT_TRUE(rig.element(101)->property("pulseRunning").toBool());
    // The new ticket number brings the ticket chip with it, on an element that was free and had no
    // ticket until now.
    EXPECT_TRUE(rig.element(101)->property("shownParts").toStringList().contains("chip"));
}

// ---- the canvas and the list ----

TEST(TablesCanvasView, TheRoomIsFittedOnceZoomedByTheWheelAndDrawnOnItsGrid) {
    const struct {
        const char* name;
        bool dark;
        const char* locale;
        bool zoomed;
    } shots[] = {
        {"tables_canvas_fitted_light", false, "en_US", false},
        {"tables_canvas_zoomed_dark", true, "en_US", true},
        {"tables_canvas_arabic", false, "ar_SA", false},
    };
    for (const auto& s : shots) {
        SCOPED_TRACE(s.name);
        const Language language(s.locale);
        TablesRig rig({360, 640}, s.dark);
        ASSERT_TRUE(rig.tab);
        rig.showCanvas();
        // The hall is wider than 360: fitted once below 1.
        const double fitted = rig.tab->scale();
        EXPECT_LT(fitted, 1.0);
        // 360 / 0.3 is 1200 units: a surface that wide still fills the phone's width at a scale of
        // 0.3. The 0.01 allows for rounding.
        EXPECT_GE(rig.tab->surfaceSize().width(), 360 / 0.3 - 0.01);
        if (s.zoomed) {
            QQuickItem* canvas = rig.item(QStringLiteral("tablesCanvas"));
            ASSERT_TRUE(canvas);
            const QPointF middle = canvas->mapToScene(QPointF(canvas->width() / 2, canvas->height() / 2));
            // An angle of 120 is one notch of an ordinary wheel. Four notches at 1.1 each make
            // about 1.464 times the fitted scale.
            for (int i = 0; i < 4; ++i) {
                // The wheel turns over the middle of the canvas and goes straight to the window,
                // which passes it to the item under that point.
                QWheelEvent wheel(middle, rig.view.mapToGlobal(middle.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(&rig.view, &wheel);
            }
            (void)QTest::qWaitFor([&] { return qAbs(rig.tab->scale() - fitted * 1.1 * 1.1 * 1.1 * 1.1) < 0.001; }, kWaitBoundMs);
            EXPECT_NEAR(rig.tab->scale(), fitted * 1.1 * 1.1 * 1.1 * 1.1, 0.001);
            // The elements are painted again at the zoom once the wheel has rested.
            QObject* rest = nullptr;
            // The timer has no name to ask for, so it is picked out by its class and its 150 ms
            // interval. Changing that interval in the view means changing it here too.
            for (QObject* o : rig.root->findChildren<QObject*>())
                if (o->inherits("QQmlTimer") && o->property("interval").toInt() == 150) rest = o;
            ASSERT_TRUE(rest);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !rest->property("running").toBool(); }, kWaitBoundMs));
            // The layout that follows does not fit again.
            rig.tab->setViewportSize(361, 640);
            // One pixel more in width stands for an ordinary later layout. A second fit would
            // throw away the user's zoom and show here as a scale below 1.
            EXPECT_NEAR(rig.tab->scale(), fitted * 1.1 * 1.1 * 1.1 * 1.1, 0.001);
        }
        rig.inspect(QString::fromLatin1(s.name));
    }
}

// The grid alone over a window of one colour: a line one unit wide every step from the origin,
// laid once on a line and twice where two cross, nothing past the surface.
TEST(TablesGridView, LinesFallEveryStepAndCrossingsAreLaidTwice) {
    // With the origin at 10, a step of 50 and a surface of 150 by 100, lines lie at x 10, 60, 110
    // and 160 and at y 10, 60 and 110. The points are chosen from these. At zoom 2 the lines are
    // 100 apart and cover two pixels, 10 and 11, then 110 and 111, so 112 is already plain.
    const struct {
        const char* name;
        double zoom;
        const char* color;
        const char* background;      // the window's
        const char* gridBackground;  // what the grid is told lies under it
        QPoint line;   // on a vertical line, between rows
        QPoint cross;  // where two lines cross
        QPoint plain;  // between lines
        // Half black over white leaves 255 × 127 / 255 = 127, and a second layer about 64. Half
        // white over level 32 gives 16 + 128 = 144, then about 200. If a crossing were painted
        // once, it would show the first value instead of the second.
        int once;      // grey level on a line
        int twice;     // and on a crossing
        int plainLevel;
    } cases[] = {
        {"white under half black", 1, "#80000000", "white", "white", {60, 35}, {110, 60}, {35, 35}, 127, 64, 255},
        {"the first line on the origin", 1, "#80000000", "white", "white", {10, 85}, {10, 10}, {85, 85}, 127, 64, 255},
        {"dark under half white", 1, "#80ffffff", "#202020", "#202020", {160, 85}, {160, 110}, {35, 85}, 144, 200, 32},
        {"no background given: the lines stay translucent", 1, "#80000000", "white", "transparent", {60, 35}, {110, 60}, {35, 35}, 127, 64, 255},
        {"zoomed twice: lines two pixels wide, a step of 100", 2, "#80000000", "white", "white", {111, 50}, {11, 11}, {112, 50}, 127, 64, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.resize(220, 140);
        QQmlComponent component(view.engine());
        // The zoom fills %1. The following call fills the remaining places in number order: line
        // colour %2, window colour %3, and the background told to the grid %4, although %3 stands
        // first in the text.
        component.setData(QStringLiteral("import QtQuick\nimport Quenla\nRectangle { color: \"%3\"\n"
                                          "TablesGrid { objectName: \"grid\"; width: 220; height: 140; origin: Qt.point(10, 10);"
                                          " surface: Qt.size(150, 100); step: 50; zoom: %1; color: \"%2\"; background: \"%4\" } }\n")
                              .arg(c.zoom)
                              .arg(QLatin1String(c.color), QLatin1String(c.background), QLatin1String(c.gridBackground))
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/grid_test.qml")));
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        root->setParentItem(view.contentItem());
        root->setSize(QSizeF(220, 140));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const QImage shot = view.grabWindow();
        // Grey is enough here, because the colours used have equal red, green and blue.
        const auto level = [&](QPoint at) { return qGray(shot.pixel(at)); };
        EXPECT_NEAR(level(c.line), c.once, 3);
        EXPECT_NEAR(level(c.cross), c.twice, 3);
        EXPECT_NEAR(level(c.plain), c.plainLevel, 3);
        // Past the surface (151 units wide from the origin) only the window is drawn.
        if (c.zoom == 1) {
            // The point is level with the row at y 60 but beyond the last column at x 160, so a
            // row running on too far would darken it. At zoom 2 the surface reaches past the
            // window's edge, so there is nothing to look at.
            EXPECT_EQ(level(QPoint(200, 60)), c.plainLevel);
        }
    }
}

// The grid draws only the lines in its viewport, however far the room reaches.
TEST(TablesGridView, OnlyTheViewportsLinesAreDrawn) {
    TablesGrid grid;
    grid.setSize(QSizeF(400, 300));
    grid.setStep(50);
    grid.setZoom(0.5);
    grid.setSurface(QSizeF(100000, 100000));
    // The room starts far to the left of and above the viewport and, at half size, still reaches
    // 30000 px beyond it. The viewport lies in the middle of the grid, where a count of lines from
    // the origin would run into the thousands.
    grid.setOrigin(QPointF(-20000, -20000));
    // A step of 25 pixels: 16 or 17 columns across 400 and 12 or 13 rows down 300.
    const QList<QRectF> lines = grid.lines();
    // The sum of both directions: at least 16 + 12 = 28 and at most 17 + 13 = 30, depending on
    // where the first line falls.
    EXPECT_GE(lines.size(), 28);
    EXPECT_LE(lines.size(), 30);
    for (const QRectF& line : lines) EXPECT_TRUE(QRectF(0, 0, 400, 300).contains(line)) << line.x() << "," << line.y();
    grid.setSurface(QSizeF(0, 0));
    // A surface without extent has no lines at all, not even the one on the origin.
    EXPECT_TRUE(grid.lines().isEmpty());
}

// Every item under `from`, shown or not.
int itemsUnder(QQuickItem* from) {
    // Counts each child and whatever lies below it; the item passed in is not counted itself.
    int count = 0;
    for (QQuickItem* child : from->childItems()) count += 1 + itemsUnder(child);
    return count;
}

// The canvas's grid is drawn whatever the room's extent: a table far out on the plan makes the
// surface wider, not the scene larger.
TEST(TablesCanvasView, AFarTableAddsNoItemsToTheCanvas) {
    const auto itemsOfRoom = [](double farX) {
        TableHierarchyResponse far = groundFloor();
        // Index 10 is table 11, the last one in the hall. Moving it leaves the number of elements
        // as it was, so a change in the count can come only from the canvas.
        far.floors[0].rooms[0].elements[10].properties.x = farX;
        TablesRig rig({1280, 720}, false, far);
        EXPECT_TRUE(rig.tab);
        // The lambda returns a value, so it can't use fatal assertions. It records the failure and
        // returns -1, which no real count can be.
        if (!rig.tab) return -1;
        QQuickItem* room = rig.item(QStringLiteral("tablesRoom"));
        EXPECT_TRUE(room);
        EXPECT_GE(rig.tab->surfaceSize().width(), farX);
        return room ? itemsUnder(room) : -1;
    };
    // 500 is where table 11 stands in the plan anyway, so this is the count for the ordinary room.
    const int near = itemsOfRoom(500);
    for (const double farX : {20000.0, 90000.0}) {
        SCOPED_TRACE(farX);
        EXPECT_EQ(itemsOfRoom(farX), near);
    }
}

// While the canvas is shown, the list view makes no rows: a change of the plan redraws the
// canvas only.
TEST(TablesCanvasView, TheHiddenListMakesNoRows) {
    TablesRig rig({1280, 720});
    ASSERT_TRUE(rig.tab);
    ASSERT_FALSE(rig.tab->listView());
    // A std::function, because a lambda can't call itself by name. It walks the hidden items too,
    // unlike the rig's lookup, since rows made out of sight are what the test is after.
    const std::function<int(QQuickItem*)> rowsUnder = [&](QQuickItem* from) {
        int count = 0;
        for (QQuickItem* child : from->childItems())
            count += (child->objectName().startsWith(QLatin1String("tablesRow_")) ? 1 : 0) + rowsUnder(child);
        return count;
    };
    const auto rows = [&] { return rowsUnder(rig.root.get()); };
    EXPECT_EQ(rows(), 0);
    // A change to the plan is the moment at which a hidden list would be tempted to build rows, so
    // the count is taken again after it.
    rig.holder->updateTableTicketInfo(1, QStringLiteral("t-new"), QStringLiteral("T1702000100001"));
    ASSERT_TRUE(waitStill(rig.view));  // the canvas redrawn
    EXPECT_EQ(rows(), 0);
    // Shown, the list has its rows.
    QMetaObject::invokeMethod(rig.item("tablesViewSwitch"), "clicked");
    (void)QTest::qWaitFor([&] { return rig.tab->listView() && rows() > 0; }, kWaitBoundMs);
    ASSERT_TRUE(rig.tab->listView());
    // Proves that the counter recognises rows; without it the zeros above could come from a wrong
    // name.
    EXPECT_GT(rows(), 0);
}

TEST(TablesCanvasView, ADropAsksFirstAndAnotherRegistersTableExplainsItself) {
    // The hold is timed by the application's clock.
    FakeClock clock;
    // Wide enough for tables 1 to 4 at the smallest fit.
    TablesRig rig({640, 640});
    ASSERT_TRUE(rig.tab);
    rig.tab->fitToScreen();
    ASSERT_TRUE(waitStill(rig.view));
    // Carried from table 3 to table 1, held over it for the picture.
    const QPointF start = rig.middleOf(103);
    // Both points are taken before the press, while the elements stand still.
    const QPointF end = rig.middleOf(101);
    QTest::mousePress(&rig.view, Qt::LeftButton, {}, start.toPoint());
    clock.advance(300);
    for (int i = 1; i <= 10; ++i) QTest::mouseMove(&rig.view, (start + (end - start) * i / 10).toPoint());
    // The button is still down here, so the glow and the picture show the drag in progress; the
    // release comes after the picture.
    EXPECT_TRUE(rig.element(101)->property("dropHover").toBool());
    // The carried copy is translucent by design: a picture only.
    ASSERT_TRUE(waitStill(rig.view));
    saveScreenshot(rig.view, QStringLiteral("tables_canvas_drag_light"));
    QTest::mouseRelease(&rig.view, Qt::LeftButton, {}, end.toPoint());
    // Letting go moves nothing yet. The tab asks first, so the text of the question is what to
    // wait for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item(QStringLiteral("tableMoveConfirmText")) != nullptr; }, 20000));
    rig.inspect(QStringLiteral("tables_move_confirm_light"));
    QQuickItem* no = rig.item(QStringLiteral("tableMoveConfirmNo"));
    ASSERT_TRUE(no);
    QTest::mouseClick(&rig.view, Qt::LeftButton, {}, no->mapToScene(QPointF(no->width() / 2, no->height() / 2)).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item(QStringLiteral("tableMoveConfirmText")) == nullptr; }, 20000));
    // Cancelled: both tables as they were.
    EXPECT_EQ(tableWithId(rig.now().currentElements(), 3)->currentTicketId, "t-3");
    EXPECT_EQ(tableWithId(rig.now().currentElements(), 1)->status, TableStatus::free);

    // No tap handler is set in this test, so the tap takes the tab's own way and opens the
    // explanation.
    QTest::mouseClick(&rig.view, Qt::LeftButton, {}, rig.middleOf(104).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item(QStringLiteral("occupiedElsewhereOk")) != nullptr; }, 20000));
    // The table is selected even though it can't be opened here.
    EXPECT_EQ(rig.now().selectedElement->id, 104);
    rig.inspect(QStringLiteral("tables_occupied_by_other_light"));
    QQuickItem* ok = rig.item(QStringLiteral("occupiedElsewhereOk"));
    QTest::mouseClick(&rig.view, Qt::LeftButton, {}, ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2)).toPoint());
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.item(QStringLiteral("occupiedElsewhereOk")) == nullptr; }, 20000));
}

// A hall of 2 000 tables lists as one of a few does: only the rows in sight are made, and the
// last table of the last section is reached by scrolling.
TEST(TablesListView, AHallOfThousandsMakesOnlyTheRowsInSight) {
    constexpr int kTables = 2000;
    // The tables are split into four runs of 500 by `i * 4 / kTables`: 0 to 499 are occupied, 1500
    // to 1999 dirty. The statuses stand in the order of the list's sections, so the table made
    // last, T2999, is also the last row.
    const TableStatus statuses[] = {TableStatus::occupied, TableStatus::reserved, TableStatus::free, TableStatus::dirty};
    RoomModel hall{1, QStringLiteral("Hall"), {}};
    for (int i = 0; i < kTables; ++i)
        hall.elements << at(1000 + i, "square", QStringLiteral("T%1").arg(1000 + i).toUtf8().constData(), (i % 50) * 120,
                            (i / 50) * 120, statuses[i * 4 / kTables]);
    TableHierarchyResponse plan;
    plan.floors = {FloorHierarchy{1, 1, QStringLiteral("Ground floor"), {hall}}};
    TablesRig rig({360, 640}, false, plan);
    ASSERT_TRUE(rig.tab);
    ASSERT_TRUE(rig.tab->listView());
    QQuickItem* list = rig.item(QStringLiteral("tablesList"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(QTest::qWaitFor([&] { return madeUnder(list, QStringLiteral("tablesRow_")) > 0; }, kWaitBoundMs));
    // A loose limit: far above what fits into 640 px and far below 2000, so it does not depend on
    // the exact height of a row.
    EXPECT_LT(madeUnder(list, QStringLiteral("tablesRow_")), 60);
    EXPECT_TRUE(rig.item(QStringLiteral("tablesSection_occupied")));
    EXPECT_TRUE(reachedAtTheEnd(list, list, QStringLiteral("T2999")));
    // Counted again after the scroll to the end, so rows passed on the way must have been let go
    // and not piled up.
    EXPECT_LT(madeUnder(list, QStringLiteral("tablesRow_")), 60);
    rig.inspect(QStringLiteral("tables_list_2000_end"));
}

TEST(TablesListView, SectionsInOrderWithTheLockAndTapsRoutedAsOnTheCanvas) {
    const struct {
        const char* name;
        bool dark;
        const char* locale;
    } shots[] = {
        {"tables_list_light", false, "en_US"},
        {"tables_list_dark", true, "en_US"},
        {"tables_list_arabic", false, "ar_SA"},
    };
    for (const auto& s : shots) {
        SCOPED_TRACE(s.name);
        const Language language(s.locale);
        TablesRig rig({360, 640}, s.dark);
        ASSERT_TRUE(rig.tab);
        // A phone's width opens on the list.
        EXPECT_TRUE(rig.tab->listView());
        EXPECT_TRUE(rig.item(QStringLiteral("tablesList")));
        EXPECT_FALSE(rig.item(QStringLiteral("tablesCanvas")));
        QStringList keys;
        // The controller gives headers and tables as one flat list of rows. Picking out the
        // section rows checks their order even for sections below the visible part.
        for (const QVariant& row : rig.tab->listRows())
            if (row.toMap().value("kind") == QStringLiteral("section")) keys << row.toMap().value("sectionKey").toString();
        EXPECT_EQ(keys, (QStringList{"occupied", "reserved", "free", "dirty"}));
        EXPECT_TRUE(rig.item(QStringLiteral("tablesSection_occupied")));
        QQuickItem* elsewhere = rig.item(QStringLiteral("tablesRow_104"));
        ASSERT_TRUE(elsewhere);
        // Searched within this row alone, so a lock shown on another row could not satisfy the
        // check.
        EXPECT_TRUE(findShown(elsewhere, QStringLiteral("tablesRowLock")));
        rig.inspect(QString::fromLatin1(s.name));
        // A row's tap goes where the canvas's goes: a booked table's details.
        QSignalSpy details(rig.tab, &TablesTabController::detailsOpened);
        QQuickItem* booked = rig.item(QStringLiteral("tablesRow_105"));
        ASSERT_TRUE(booked);
        const QPoint middle = booked->mapToScene(QPointF(booked->width() / 2, booked->height() / 2)).toPoint();
        // A click below the window's 640 px would reach nothing, so a row pushed out of sight
        // fails here with a clear cause and not later in the wait.
        ASSERT_LT(middle.y(), 640);
        QTest::mouseClick(&rig.view, Qt::LeftButton, {}, middle);
        EXPECT_TRUE(QTest::qWaitFor([&] { return details.size() == 1; }, 20000));
        // The signal carries the element's id as text, 105, and not the table's id 5.
        EXPECT_EQ(details.value(0).value(0).toString(), "105");
    }
}

}  // namespace
