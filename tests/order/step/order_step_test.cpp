// The order step of the open ticket: the line list, its scrolling, the weight sheet and the
// ticket comment, against the real ticket store and the demo back office.
#include "order/ticket_store/ticket_store_rig.h"

#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "presentation/providers/akcii_provider.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/session_provider.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/ticket_panel/ticket_step_one_controller.h"
#include "presentation/widgets/ticket_panel/weight_edit_sheet_controller.h"
#include "services/currency/currency_service.h"
#include "services/images/image_cache.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace quenla;
using namespace quenla::test;

namespace {

// Demo menu: 111 black tea (40), 112 green tea (45), 131 chocolate truffles by weight (80 per 100 g).
constexpr qint64 kTea = 111;
constexpr qint64 kGreenTea = 112;
constexpr qint64 kTruffles = 131;

TicketNotifier::LineOptions byWeight() {
    TicketNotifier::LineOptions options;
    options.isWeightGoods = true;
    options.amountType = QStringLiteral("weight");
    return options;
}

template <class T>
std::shared_ptr<T> borrowed(T* object) {
    return std::shared_ptr<T>(std::shared_ptr<void>(), object);
}

QStringList gWarnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) gWarnings << message;
}

class OrderStep : public StoreRig {
protected:
    void SetUp() override {
        StoreRig::SetUp();
        if (HasFatalFailure()) return;
        container.overrideWith(ticketProvider, borrowed(store.get()));
        container.overrideWith(productProvider, borrowed(catalogue.get()));
        ticket = created();
    }
    void TearDown() override {
        step.reset();
        StoreRig::TearDown();
    }
    TicketStepOneController& controller() {
        if (!step) step = std::make_unique<TicketStepOneController>(container);
        return *step;
    }
    // Waits for the line edit the controller started.
    void settle(QSignalSpy& ended, int count = 1) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended.size() >= count; }, 5000)) << "no line edit ended";
    }
    TicketGuestModel addedGuest() {
        auto got = run(repo->addGuest(st().currentTicket->uuid));
        TicketModel now = *st().currentTicket;
        if (got.value && *got.value) now.guests.append(**got.value);
        EXPECT_FALSE(runVoid(store->selectTicket(now)));
        return now.guests.last();
    }

    state::ProviderContainer container;
    std::unique_ptr<TicketStepOneController> step;
    TicketModel ticket;
};

// ---- the line list ----

TEST(OrderLines, SectionsAndDeleteMarks) {
    auto line = [](const QString& uuid) {
        TicketProductModel l;
        l.uuid = uuid;
        l.productId = 111;
        l.title = QStringLiteral("<b>Tea</b>");
        l.price = 40;
        l.quantity = 2;
        return l;
    };
    TicketGuestModel a{QStringLiteral("ga"), {line("l1"), line("l2")}};
    TicketGuestModel b{QStringLiteral("gb"), {}};
    struct Case {
        const char* name;
        QList<TicketGuestModel> guests;
        QStringList keys;
        QList<bool> deleteMarks;  // per header
    };
    const Case cases[] = {
        {"one guest with lines", {a}, {"g:ga", "l:l1", "l:l2"}, {false}},
        {"a single empty guest has no mark", {b}, {"g:gb"}, {false}},
        {"the empty one of two is marked", {a, b}, {"g:ga", "l:l1", "l:l2", "g:gb"}, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TicketModel t;
        t.uuid = QStringLiteral("t");
        t.guests = c.guests;
        OrderLinesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        model.update(t, c.guests.last(), nullptr);
        QStringList keys;
        QList<bool> marks;
        for (const auto& row : model.rows()) {
            keys << row.key;
            if (row.kind == OrderLinesModel::GuestRow) marks << row.data["canDelete"].toBool();
        }
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(marks, c.deleteMarks);
        // The last guest is current; a title stays as it was typed.
        EXPECT_TRUE(model.rows().at(c.keys.lastIndexOf(QRegularExpression("g:.*"))).data["current"].toBool());
        if (c.guests.first().products.size() > 0) {
            EXPECT_EQ(model.rows().at(1).data["title"].toString(), "<b>Tea</b>");
        }
    }
}

TEST_F(OrderStep, TheEmptyViewUntilALineAndSubtotalsPerGuest) {
    TicketStepOneController& c = controller();
    EXPECT_TRUE(c.hasTicket());
    EXPECT_FALSE(c.listShown());
    add(kTea, 2, 40);
    EXPECT_TRUE(c.listShown());
    const TicketGuestModel second = addedGuest();
    c.selectGuest(second.uuid);
    EXPECT_EQ(st().currentGuest->uuid, second.uuid);
    add(kGreenTea, 1, 45);
    const auto& rows = c.lines()->rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.at(0).data["subtotalText"].toString(), toCurrency(80));
    EXPECT_FALSE(rows.at(0).data["current"].toBool());
    EXPECT_EQ(rows.at(2).data["subtotalText"].toString(), toCurrency(45));
    EXPECT_TRUE(rows.at(2).data["current"].toBool());
    EXPECT_TRUE(rows.at(1).data["canMove"].toBool());
    EXPECT_DOUBLE_EQ(c.total(), 125);
    EXPECT_TRUE(c.property("hasLines").toBool());
}

TEST_F(OrderStep, ScrollsOnAnAddedLineOnly) {
    TicketStepOneController& c = controller();
    QSignalSpy scrolls(&c, &TicketStepOneController::scrollToEndRequested);
    const QString first = *add(kTea, 1, 40);  // the list is made with it: no scroll
    EXPECT_EQ(scrolls.size(), 0);
    add(kGreenTea, 1, 45);
    EXPECT_EQ(scrolls.size(), 1);
    ASSERT_TRUE(change(3, first));
    EXPECT_EQ(scrolls.size(), 1);
    ASSERT_TRUE(remove(first));
    EXPECT_EQ(scrolls.size(), 1);
    add(kTea, 1, 40);
    EXPECT_EQ(scrolls.size(), 2);
}

TEST_F(OrderStep, StepperStepsAndRemovesAtOneAtTheBackOffice) {
    TicketStepOneController& c = controller();
    QSignalSpy ended(&c, &TicketStepOneController::lineEditEnded);
    const QString tea = *add(kTea, 1, 40);
    c.increase(tea);
    settle(ended, 1);
    EXPECT_EQ(there(ticket.uuid).guests.first().products.first().quantity, 2);
    c.decrease(tea);
    settle(ended, 2);
    EXPECT_EQ(there(ticket.uuid).guests.first().products.first().quantity, 1);
    c.decrease(tea);
    settle(ended, 3);
    EXPECT_TRUE(there(ticket.uuid).guests.first().products.isEmpty());
    EXPECT_FALSE(c.listShown());
}

TEST_F(OrderStep, AFailedQuantityChangeShowsTheStoresText) {
    TicketStepOneController& c = controller();
    QSignalSpy ended(&c, &TicketStepOneController::lineEditEnded);
    // A ticket the back office does not know refuses every edit.
    TicketModel ghost = ticket;
    ghost.uuid = QStringLiteral("ghost-ticket");
    TicketProductModel line;
    line.uuid = QStringLiteral("ghost-line");
    line.productId = kTea;
    line.title = QStringLiteral("Tea");
    line.price = 40;
    line.quantity = 2;
    ghost.guests.first().products = {line};
    ASSERT_FALSE(runVoid(store->selectTicket(ghost)));
    ToastNotification::dismiss();
    c.increase(line.uuid);
    settle(ended);
    EXPECT_EQ(linesOf().first().quantity, 2);
    EXPECT_EQ(ToastNotification::instance().type(), ToastType::error);
    ASSERT_TRUE(st().error);
    EXPECT_EQ(ToastNotification::instance().message(), translate(*st().error));
    ToastNotification::dismiss();
}

TEST_F(OrderStep, KitchenCountsFollowTheSend) {
    TicketStepOneController& c = controller();
    add(kTea, 2, 40);
    EXPECT_EQ(c.lines()->rows().at(1).data["kitchen"].toString(), "none");
    ASSERT_TRUE(run(store->sendToRunners(ticket.uuid)).value.value_or(false));
    EXPECT_EQ(c.lines()->rows().at(1).data["kitchen"].toString(), "full");
    ASSERT_TRUE(change(3, c.lines()->rows().at(1).data["uuid"].toString()));
    EXPECT_EQ(c.lines()->rows().at(1).data["kitchen"].toString(), "partial");
    EXPECT_EQ(c.lines()->rows().at(1).data["kitchenUnits"].toLongLong(), 2);
}

// A catalogue whose products a test sets.
class SetCatalogue final : public ProductNotifier {
public:
    SetCatalogue() : ProductNotifier(Sources{}) {}
    void put(QList<ProductModel> products) {
        ProductState next = state();
        next.allProducts = std::move(products);
        setState(std::move(next));
    }
};

TEST_F(OrderStep, TheBottleActionOffersEveryOpenableLineInOrder) {
    SetCatalogue bottles;
    state::ProviderContainer own;
    own.overrideWith(ticketProvider, borrowed(store.get()));
    own.overrideWith(productProvider, borrowed<ProductNotifier>(&bottles));
    const QString first = *add(kTea, 1, 40);
    add(kGreenTea, 1, 45);
    const TicketGuestModel second = addedGuest();
    store->setCurrentGuest(second);
    const QString again = *add(kTea, 1, 40);
    TicketStepOneController c(own);
    EXPECT_FALSE(c.canOpenBottle());

    ProductModel tea;
    tea.id = QString::number(kTea);
    tea.bottleCanBeOpened = true;
    ProductModel green;
    green.id = QString::number(kGreenTea);
    bottles.put({green, tea});
    EXPECT_TRUE(c.canOpenBottle());
    QSignalSpy asked(&c, &TicketStepOneController::openBottleRequested);
    c.openBottle();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().first().toStringList(), (QStringList{first, again}));

    bottles.put({green});  // the product left the catalogue
    EXPECT_FALSE(c.canOpenBottle());
    c.openBottle();
    EXPECT_EQ(asked.size(), 1);
}

// ---- the weight sheet ----

TEST(WeightEditSheet, AmountsUnitsAndChips) {
    struct Case {
        const char* name;
        qint64 opening;
        std::function<void(WeightEditSheetController&)> act;
        QString unit;
        QString text;
        qint64 grams;
        bool valid;
    };
    const auto type = [](const char* t) { return [t](WeightEditSheetController& s) { s.setText(t); }; };
    const auto none = [](WeightEditSheetController&) {};
    const Case cases[] = {
        {"999 g opens in grams", 999, none, "g", "999", 999, true},
        {"1000 g opens in kilograms", 1000, none, "kg", "1.000", 1000, true},
        {"0,5 kg is 500 g", 1000, type("0,5"), "kg", "0,5", 500, true},
        {"250 g in kilograms", 250, [](auto& s) { s.selectUnit("kg"); }, "kg", "0.250", 250, true},
        {"1.2346 kg in grams", 1000, [](auto& s) { s.setText("1.2346"); s.selectUnit("g"); }, "g", "1235", 1235, true},
        {"the 1.0kg chip", 1000, [](auto& s) { s.pickQuickAmount("1.0"); }, "kg", "1.0", 1000, true},
        {"the 250g chip", 100, [](auto& s) { s.pickQuickAmount("250"); }, "g", "250", 250, true},
        {"0.4 g would remove the line", 100, type("0.4"), "g", "0.4", 0, false},
        {"not a number", 100, type("abc"), "g", "abc", 0, false},
        {"empty", 100, type(""), "g", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TicketProductModel line;
        line.title = QStringLiteral("Truffles");
        line.price = 80;
        line.quantity = c.opening;
        line.isWeightGoods = true;
        int saves = 0;
        qint64 saved = -1;
        WeightEditSheetController sheet;
        sheet.setup(line, [&](qint64 g) { ++saves; saved = g; }, [] {});
        c.act(sheet);
        EXPECT_EQ(sheet.unit(), c.unit);
        EXPECT_EQ(sheet.text(), c.text);
        EXPECT_EQ(sheet.weightInGrams(), c.grams);
        EXPECT_DOUBLE_EQ(sheet.totalPrice(), double(c.grams) * 80 / 100);
        EXPECT_EQ(sheet.valid(), c.valid);
        sheet.save();
        sheet.sheetClosed();
        QCoreApplication::processEvents();
        EXPECT_EQ(saves, c.valid ? 1 : 0);
        if (c.valid) {
            EXPECT_EQ(saved, c.grams);
        }
    }
    EXPECT_EQ(WeightEditSheetController::filterTyped("007"), "7");
    EXPECT_EQ(WeightEditSheetController::filterTyped("0.5"), "0.5");
    EXPECT_EQ(WeightEditSheetController::filterTyped("00"), "00");
}

// ---- the comment field ----

TEST_F(OrderStep, CommentRules) {
    ModernCommentInputController& input = *controller().commentInput();
    QSignalSpy ended(&input, &ModernCommentInputController::saveEnded);
    auto save = [&] {
        const qsizetype before = ended.size();
        input.save();
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended.size() > before; }, 5000));
    };
    clearRequests();
    input.setText(QStringLiteral("  no onions  "));
    save();
    EXPECT_EQ(there(ticket.uuid).comment.value_or(""), "no onions");
    EXPECT_EQ(input.text(), "no onions");
    EXPECT_FALSE(input.editing());

    clearRequests();
    input.setText(QStringLiteral("no onions "));
    save();
    EXPECT_TRUE(requests().isEmpty()) << requests().join(", ").toStdString();

    input.setText(QString());
    save();
    EXPECT_EQ(there(ticket.uuid).comment.value_or("(none)"), "");
    EXPECT_EQ(requests().size(), 1);
}

TEST_F(OrderStep, AFailedCommentKeepsTheTextAndAnotherTicketResetsIt) {
    ModernCommentInputController& input = *controller().commentInput();
    QSignalSpy ended(&input, &ModernCommentInputController::saveEnded);
    // A ticket the back office does not know refuses every edit.
    TicketModel ghost = ticket;
    ghost.uuid = QStringLiteral("ghost-ticket");
    ghost.comment = QStringLiteral("old");
    ASSERT_FALSE(runVoid(store->selectTicket(ghost)));
    EXPECT_EQ(input.text(), "old");
    input.setText(QStringLiteral("typed"));
    input.save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 1; }, 5000));
    EXPECT_EQ(input.text(), "typed");
    EXPECT_EQ(input.savedComment().value_or(""), "old");
    EXPECT_EQ(ToastNotification::instance().message(), translate("ticketPanel.commentSaveFailed"));
    ToastNotification::dismiss();

    input.setText(QStringLiteral("still typing"));
    ASSERT_FALSE(runVoid(store->selectTicket(ticket)));
    EXPECT_EQ(input.text(), ticket.comment.value_or(""));
    EXPECT_FALSE(input.editing());
}

// ---- on screen ----

// The order step in a window of its own, over the rig's store.
class OrderStepScreen : public OrderStep {
protected:
    void show(bool dark, QSize size = {420, 720},
              const QByteArray& body = "TicketStepOne { objectName: \"step\"; anchors.fill: parent; anchors.margins: 8 }") {
        gWarnings.clear();
        previous = qInstallMessageHandler(collectWarnings);
        setAppContainer(&container);
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        if (pictures) view->engine()->addImageProvider(QStringLiteral("cached"), new CachedImageProvider(*pictures));
        installQmlTranslations(*view->engine());
        view->resize(size);
        mirrorLikeTheRootView(*view);
        QQmlComponent component(view->engine());
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n"
                                     "Component.onCompleted: Theme.setMode(") +
                              (dark ? "2" : "1") + ")\n" + body + " }\n",
                          QUrl(QStringLiteral("qrc:/step_host.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        root->setParentItem(view->contentItem());
        root->setSize(size);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void TearDown() override {
        if (view) hide();
        OrderStep::TearDown();
    }
    // Closes the window shown, checking its warnings, so the next show starts afresh.
    void hide() {
        QTest::qWait(50);
        // Pictures still on their way end before the cache goes.
        if (pictures) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !anyPictureLoading(); }, 5000)) << "pictures still loading";
        }
        root.reset();
        view.reset();
        qInstallMessageHandler(previous);
        setAppContainer(nullptr);
        gWarnings.removeIf([&](const QString& w) {
            return std::any_of(expectedLogs.cbegin(), expectedLogs.cend(), [&](const QString& part) { return w.contains(part); });
        });
        EXPECT_TRUE(gWarnings.isEmpty()) << gWarnings.join(u'\n').toStdString();
    }
    QQuickItem* item(const QString& name) const { return find(view->contentItem(), name); }
    static QQuickItem* find(QQuickItem* from, const QString& name) { return test::findShown(from, name); }
    void tap(QQuickItem* target) {
        ASSERT_TRUE(target);
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        QTest::qWait(20);
    }
    void inspect(const QString& name) {
        SCOPED_TRACE(name.toStdString());
        QTest::qWait(400);
        const QStringList faults = screenFaults(*view);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        saveScreenshot(*view, name);
    }

    // The home page as the till shows it after a start or a login: the products tab beside the
    // open ticket, pictures through the picture cache (empty, in a folder of its own), prices
    // with the back office's promotions.
    void showHome(QSize size = {1280, 720}) {
        if (!pictures) {
            pictureFolder = std::make_unique<QTemporaryDir>();
            pictures = std::make_unique<NetworkImageCache>(pictureFolder->path());
            container.overrideWith(akciiProvider, borrowed<state::StateNotifier<QList<Akciya>>>(promotions.get()));
            // What a tap on a card asks besides: no shift with a filed Z report, any ticket type,
            // the back office for scanned codes.
            container.overrideWith(akciiApiClientProvider, borrowed(client.get()));
            container.overrideWith(currentShiftProvider,
                                   std::shared_ptr<SessionPart<Shift>>(
                                       std::make_shared<state::ValueNotifier<std::optional<Shift>>>(std::nullopt)));
            container.overrideWith(currentInstitutionProvider,
                                   std::shared_ptr<SessionPart<SessionInstitution>>(
                                       std::make_shared<state::ValueNotifier<std::optional<SessionInstitution>>>(std::nullopt)));
        }
        container.read(currentTabProvider).set(1);
        show(false, size, "HomeScreen { anchors.fill: parent }");
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("category_1") != nullptr; }, 5000)) << "no catalogue";
    }
    // The home page gone and made again, as a lock and a login do.
    void showHomeAgain() {
        root.reset();
        QTest::qWait(20);
        QQmlComponent component(view->engine());
        component.setData("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n"
                          "HomeScreen { anchors.fill: parent } }\n",
                          QUrl(QStringLiteral("qrc:/step_host_again.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        root->setParentItem(view->contentItem());
        root->setSize(view->size());
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("category_1") != nullptr; }, 5000)) << "no catalogue";
    }
    void type(const QString& text) {
        for (const QChar c : text) QTest::keyClick(view.get(), c.toLatin1());
    }
    // The items at or under `from` that `wanted` takes, depth first; hidden branches only when
    // `hiddenToo`.
    static QList<QQuickItem*> itemsUnder(QQuickItem* from, const std::function<bool(QQuickItem*)>& wanted,
                                         bool hiddenToo = false) {
        QList<QQuickItem*> found;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!hiddenToo && !at->isVisible()) return;
            if (wanted(at)) found << at;
            for (QQuickItem* child : at->childItems()) walk(child);
        };
        if (from) walk(from);
        return found;
    }
    // The texts shown inside the item named `name`.
    QStringList textsIn(const QString& name) const {
        QStringList texts;
        for (QQuickItem* text : itemsUnder(item(name), [](QQuickItem* at) { return at->inherits("QQuickText"); }))
            texts << text->property("text").toString();
        return texts;
    }
    // The names of the tiles and cards the products grid shows, in name order.
    std::string gridEntries() const {
        QStringList names;
        for (QQuickItem* entry : itemsUnder(item("productsGrid"), [](QQuickItem* at) {
                 return at->objectName().startsWith(QLatin1String("category_")) ||
                        at->objectName().startsWith(QLatin1String("product_"));
             }))
            names << entry->objectName();
        names.sort();
        return names.join(u' ').toStdString();
    }
    static bool isPicture(QQuickItem* at) { return at->inherits("QQuickImage"); }
    bool anyPictureLoading() const {
        const auto loading = [](QQuickItem* at) { return isPicture(at) && at->property("status").toInt() == 2; };  // Image.Loading
        return !itemsUnder(view->contentItem(), loading, true).isEmpty();
    }
    // The picture of the tile or card named `name`.
    QQuickItem* pictureOf(const QString& name) const {
        const QList<QQuickItem*> pictures = itemsUnder(item(name), isPicture, true);
        return pictures.isEmpty() ? nullptr : pictures.first();
    }

    std::unique_ptr<QQuickView> view;
    std::unique_ptr<QQuickItem> root;
    QtMessageHandler previous = nullptr;
    std::unique_ptr<QTemporaryDir> pictureFolder;
    std::unique_ptr<NetworkImageCache> pictures;
    // Parts of the app's own log lines that a test expects while its window is shown.
    QStringList expectedLogs;
};

TEST_F(OrderStepScreen, TheListInLightAndDark) {
    for (int i = 0; i < 12; ++i) add(i % 2 ? kTea : kGreenTea, 1 + i % 3, i % 2 ? 40 : 45);
    ASSERT_TRUE(run(store->sendToRunners(ticket.uuid)).value.value_or(false));
    add(kTruffles, 250, 80, byWeight());
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        show(dark);
        ASSERT_TRUE(item("orderLinesList"));
        EXPECT_FALSE(item("orderEmptyView"));
        // The new line was scrolled into view when it came; here the list starts at its top.
        inspect(dark ? "order_list_dark" : "order_list_light");
        root.reset();
        view.reset();
        qInstallMessageHandler(previous);
        setAppContainer(nullptr);
        EXPECT_TRUE(gWarnings.isEmpty()) << gWarnings.join(u'\n').toStdString();
    }
}

// The shown items of this name under `from`, in tree order.
void collectShown(QQuickItem* from, const QString& name, QList<QQuickItem*>& found) {
    if (!from || !from->isVisible()) return;
    if (from->objectName() == name) found << from;
    for (QQuickItem* child : from->childItems()) collectShown(child, name, found);
}

TEST_F(OrderStepScreen, AModifierRowStartsWithItsSignInTheReadingDirection) {
    const QString latin = QStringLiteral("Oat milk");
    const QString arabic = QStringLiteral("حليب الشوفان");
    const QString tea = *add(kTea, 1, 40);
    ASSERT_TRUE(run(store->addModifiersToProduct({{201, latin, 15, 1, std::nullopt}, {202, arabic, 12, 1, std::nullopt}}, tea))
                    .value.value_or(false));
    for (const char* locale : {"ar_SA", "en_US"}) {
        SCOPED_TRACE(locale);
        const bool rightToLeft = locale == std::string_view("ar_SA");
        switchLocale(QString::fromUtf8(locale));
        show(false, {420, 400});
        QList<QQuickItem*> rows;
        collectShown(view->contentItem(), QStringLiteral("lineModifier"), rows);
        ASSERT_EQ(rows.size(), 2);
        for (QQuickItem* row : rows) {
            const QString shown = row->property("text").toString();
            SCOPED_TRACE(shown.toStdString());
            EXPECT_TRUE(shown.contains(QStringLiteral("+ ") + latin) || shown.contains(QStringLiteral("+ ") + arabic));
            EXPECT_TRUE(signLeads(*row, rightToLeft));
        }
        inspect(QStringLiteral("order_modifiers_") + QString::fromUtf8(locale));
        root.reset();
        view.reset();
        qInstallMessageHandler(previous);
        setAppContainer(nullptr);
        EXPECT_TRUE(gWarnings.isEmpty()) << gWarnings.join(u'\n').toStdString();
    }
    switchLocale(kFallbackLocale);
}

TEST_F(OrderStepScreen, TheWeightSheetChangesTheLineAtTheBackOffice) {
    const QString truffles = *add(kTruffles, 250, 80, byWeight());
    show(false);
    auto* c = root->findChild<TicketStepOneController*>();
    ASSERT_TRUE(c);
    QSignalSpy ended(c, &TicketStepOneController::lineEditEnded);
    QTest::qWait(100);
    tap(item("lineIncrease"));  // a weight line opens the sheet instead of stepping
    QQuickItem* input = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (input = item("weightEditInput")) != nullptr; }, 5000));
    QTest::qWait(400);  // the sheet's entry
    EXPECT_EQ(input->property("text").toString(), "250");
    tap(item("weightEditQuick_500"));
    EXPECT_EQ(item("weightEditTotal")->property("text").toString(), toCurrency(400));
    inspect("order_weight_sheet");
    tap(item("weightEditSave"));
    settle(ended);
    EXPECT_EQ(there(ticket.uuid).guests.first().products.first().quantity, 500);
    EXPECT_EQ(linesOf().first().uuid, c->lines()->rows().at(1).data["uuid"].toString());
    Q_UNUSED(truffles);
}

TEST_F(OrderStepScreen, AnAddedLineIsScrolledIntoViewAndHeadersAnswerTaps) {
    for (const qint64 id : {101, 102, 103, 111, 112, 121}) add(id, 1, 50);
    const TicketGuestModel second = addedGuest();  // empty, so it carries the delete mark
    show(false, {340, 420});
    auto* c = root->findChild<TicketStepOneController*>();
    ASSERT_TRUE(c);
    QQuickItem* list = item("orderLinesList");
    ASSERT_TRUE(list);
    QTest::qWait(100);
    EXPECT_FALSE(list->property("atYEnd").toBool());
    inspect("order_list_narrow");

    QSignalSpy deletes(c, &TicketStepOneController::deleteGuestRequested);
    QMetaObject::invokeMethod(list, "positionViewAtEnd");  // to the second guest
    QTest::qWait(100);
    tap(item("guestDelete_2"));
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes.first().first().toString(), second.uuid);
    EXPECT_FALSE(item("guestDelete_1"));

    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    QTest::qWait(100);
    tap(item("guestTap_1"));
    EXPECT_EQ(st().currentGuest->uuid, st().currentTicket->guests.first().uuid);

    // A new line on the first guest: the list runs to its end.
    add(122, 1, 55);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->property("atYEnd").toBool(); }, 2000));
    // A quantity change leaves the list where it is.
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    QTest::qWait(50);
    const qreal top = list->property("contentY").toReal();
    ASSERT_TRUE(change(2, linesOf().first().uuid));
    QTest::qWait(400);
    EXPECT_EQ(list->property("contentY").toReal(), top);
}

// The home page with an open ticket: the panel beside the products on a desk, on the leading
// side; on a phone the products with the ticket's lines and total in a strip that opens the
// panel in a drawer from the end.
TEST_F(OrderStepScreen, TheHomePageShowsTheOpenTicketAndTheProductsAtEveryWidth) {
    const QString tea = *add(kTea, 1, 40);
    const struct {
        QSize size;
        bool beside;
    } rows[] = {{{1280, 720}, true}, {{800, 600}, true}, {{400, 720}, false}, {{360, 740}, false}};
    for (const auto& row : rows) {
        const QString name = QStringLiteral("order_home_%1").arg(row.size.width());
        SCOPED_TRACE(name.toStdString());
        showHome(row.size);
        ASSERT_FALSE(HasFatalFailure());
        QQuickItem* products = item("homeTabView");
        ASSERT_TRUE(products);
        if (row.beside) {
            QQuickItem* step = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { return (step = item("homeOrderStep")) != nullptr; }, 5000));
            EXPECT_LE(step->mapToScene({step->width(), 0}).x(), products->mapToScene({0, 0}).x() + 1);
            // The panel is made beside the first frame.
            EXPECT_TRUE(QTest::qWaitFor([&] { return item("orderLine_" + tea) != nullptr; }, 3000));
            EXPECT_FALSE(item("homeSummary"));
            inspect(name);
        } else {
            QQuickItem* summary = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { return (summary = item("homeSummary")) != nullptr; }, 5000));
            EXPECT_EQ(item("homeSummaryTotal")->property("text").toString(), toCurrency(40));
            EXPECT_FALSE(item("homeOrderStep"));
            inspect(name + "_products");

            tap(summary);
            QQuickItem* step = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { return (step = item("homeOrderStep")) != nullptr && step->width() > 0; }, 5000));
            QTest::qWait(400);  // the drawer slides in
            EXPECT_NEAR(step->width(), row.size.width() * 0.85, 1);
            EXPECT_TRUE(QTest::qWaitFor([&] { return item("orderLine_" + tea) != nullptr; }, 3000));
            inspect(name + "_ticket");
            QTest::keyClick(view.get(), Qt::Key_Escape);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !item("homeOrderStep"); }, 3000));
        }
        hide();
    }
}

// ---- the products tab on the home page, over the demo catalogue ----

// The first screen after a start: nothing was fetched ahead, yet every root tile shows its
// picture (a coloured disc from the back office) once it has arrived.
TEST_F(OrderStepScreen, TheRootTilesShowTheirPicturesOnceTheyArrive) {
    showHome();
    ASSERT_FALSE(HasFatalFailure());
    const QList<std::pair<QString, QColor>> tiles = {
        {"category_1", QColor("#8D6E63")}, {"category_4", QColor("#F9A825")}, {"category_5", QColor("#AD1457")}};
    for (const auto& [tile, colour] : tiles) {
        SCOPED_TRACE(tile.toStdString());
        QQuickItem* picture = pictureOf(tile);
        ASSERT_TRUE(picture);
        const auto ready = [&] { return picture->property("status").toInt() == 1; };  // Image.Ready
        EXPECT_TRUE(QTest::qWaitFor(ready, 5000)) << "status " << picture->property("status").toInt();
        QTest::qWait(50);
        const QPoint centre = picture->mapToScene({picture->width() / 2, picture->height() / 2}).toPoint();
        const QColor shown = view->grabWindow().pixelColor(centre);
        EXPECT_LT(std::abs(shown.red() - colour.red()) + std::abs(shown.green() - colour.green()) +
                      std::abs(shown.blue() - colour.blue()), 24)
            << shown.name().toStdString();
    }
    inspect("order_home_pictures");
}

// The card shows the catalogue price in every view, with a promotion running and a ticket
// open; the line added from it gets the promotion price.
TEST_F(OrderStepScreen, ProductCardsShowTheCataloguePriceInEveryView) {
    showHome();
    ASSERT_FALSE(HasFatalFailure());
    tap(item("category_1"));
    tap(item("category_3"));
    ASSERT_TRUE(item("product_111"));
    tap(item("product_111"));  // black tea, 10 % off tea
    ASSERT_TRUE(QTest::qWaitFor([&] { return !linesOf().isEmpty(); }, 5000)) << "no line added";
    EXPECT_EQ(linesOf().first().productId, kTea);
    EXPECT_DOUBLE_EQ(linesOf().first().price, 36);

    const QString listed = toCurrency(40);  // the catalogue price
    const auto shownPrice = [&] {
        QTest::qWait(50);
        const QStringList texts = textsIn("product_111");
        return texts.contains(listed) ? listed : texts.join(u'|');
    };
    {
        SCOPED_TRACE("its category");
        EXPECT_EQ(shownPrice(), listed);
    }
    {
        SCOPED_TRACE("a search");
        tap(item("breadcrumbRoot"));
        tap(item("productsSearch"));
        type("black");
        clock.advance(300);
        ASSERT_TRUE(QTest::qWaitFor([&] { return gridEntries() == "product_111"; }, 2000)) << gridEntries();
        EXPECT_EQ(shownPrice(), listed);
    }
    inspect("order_home_search");
}

// The root shows the root categories only, as every demo product has a category. A search left
// behind by a tab switch or by a lock and a login ends whole: empty field, no clear mark, the
// tiles back.
TEST_F(OrderStepScreen, TheRootShowsItsTilesAndASearchEndsWithTheTab) {
    showHome();
    ASSERT_FALSE(HasFatalFailure());
    const std::string rootTiles = "category_1 category_4 category_5";
    EXPECT_EQ(gridEntries(), rootTiles);

    struct Row {
        const char* name;
        std::function<void()> leaveAndComeBack;
    };
    const Row rows[] = {
        {"another tab",
         [&] {
             tap(item("homeTab_0"));
             EXPECT_FALSE(item("productsSearch"));
             tap(item("homeTab_1"));
         }},
        {"a lock and a login", [&] { showHomeAgain(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tap(item("productsSearch"));
        type("tea");
        clock.advance(300);
        ASSERT_TRUE(QTest::qWaitFor([&] { return gridEntries() == "product_111 product_112"; }, 2000)) << gridEntries();
        ASSERT_TRUE(item("productsSearchClear"));

        row.leaveAndComeBack();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("productsSearch") != nullptr; }, 5000));
        QTest::qWait(50);
        EXPECT_EQ(item("productsSearch")->property("text").toString(), "");
        EXPECT_FALSE(item("productsSearchClear"));
        EXPECT_FALSE(catalogue->state().searchQuery);
        EXPECT_EQ(gridEntries(), rootTiles);
    }
    inspect("order_home_root");
}

// A weight line reads as its amount and the price of 100 units, as the weight sheets write it;
// "250 g x 80.00" alone read as a piece price (20 000).
TEST_F(OrderStepScreen, AWeightLineShowsThePriceOf100Units) {
    const QString truffles = *add(kTruffles, 250, 80, byWeight());
    TicketNotifier::LineOptions poured = byWeight();
    poured.amountType = QStringLiteral("ml");
    const QString tea = *add(kGreenTea, 330, 45, poured);
    const QString pieces = *add(kTea, 2, 40);
    const QList<std::pair<QString, QString>> expected = {
        {truffles, QStringLiteral("250 g x %1 / 100g").arg(toCurrency(80))},
        {tea, QStringLiteral("330 ml x %1 / 100ml").arg(toCurrency(45))},
        {pieces, QStringLiteral("2 x %1").arg(toCurrency(40))},
    };
    for (const int width : {1280, 360}) {
        SCOPED_TRACE(width);
        show(false, {width, 720});
        for (const auto& [uuid, text] : expected) {
            QQuickItem* line = item("orderLine_" + uuid);
            ASSERT_TRUE(line);
            QQuickItem* amount = find(line, QStringLiteral("lineAmount"));
            ASSERT_TRUE(amount);
            EXPECT_EQ(amount->property("text").toString(), text);
        }
        inspect(QStringLiteral("order_weight_lines_%1").arg(width));
        hide();
    }
}

// Prices past the cap or below 0 never reach the menu: one priced 1e308 once made the ticket
// total read 0.00 after a single "+", and its 309 digits spilled over the cards.
TEST_F(OrderStepScreen, HostilePricesNeverReachTheMenu) {
    backoffice.hook("POST", QStringLiteral("catalogue"),
                    QJsonObject{{"add", QJsonArray{QJsonObject{{"id", 901}, {"title", "Gold truffles"}, {"price", 1e308}, {"category_id", 5}},
                                                   QJsonObject{{"id", 902}, {"title", "Refund truffles"}, {"price", -80}, {"category_id", 5}},
                                                   QJsonObject{{"id", 903}, {"title", "Rum truffles"}, {"price", 95}, {"category_id", 5}}}}});
    ASSERT_FALSE(runVoid(catalogue->loadProducts(nullptr)));
    QStringList ids;
    for (const ProductModel& p : catalogue->state().allProducts) ids << p.id;
    EXPECT_FALSE(ids.contains("901"));
    EXPECT_FALSE(ids.contains("902"));
    EXPECT_TRUE(ids.contains("903"));

    // The products tab reads the catalogue again and logs the refused rows.
    expectedLogs << QStringLiteral("Expected a price from 0 to") << QStringLiteral("skipped 2 unparsable products");
    const auto sweetsShown = [&](const QString& picture) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !catalogue->state().isLoading && item("category_5") != nullptr; }, 5000));
        tap(item("category_5"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("product_903") != nullptr; }, 5000));
        EXPECT_EQ(gridEntries(), "product_131 product_132 product_903");
        inspect(picture);
    };
    showHome();
    ASSERT_FALSE(HasFatalFailure());
    sweetsShown(QStringLiteral("order_products_prices_1280"));
    hide();
    // The tab alone on a phone's width: the home page has no phone layout yet.
    show(false, {360, 720}, "ProductsTab { anchors.fill: parent; anchors.margins: 8 }");
    sweetsShown(QStringLiteral("order_products_prices_360"));
}

// The step with the real footer and dialogs: an empty guest goes through its confirmation, and
// the kitchen button through the runner comment prompt.
TEST_F(OrderStepScreen, TheFooterAndDialogsAreWiredIn) {
    add(kTea, 2, 40);
    addedGuest();
    show(false, {420, 720});
    auto* c = root->findChild<TicketStepOneController*>();
    ASSERT_TRUE(c);
    QQuickItem* list = item("orderLinesList");
    ASSERT_TRUE(list);
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTest::qWait(100);
    tap(item("guestDelete_2"));
    QQuickItem* yes = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (yes = item("guestRemovalYes")) != nullptr; }, 3000));
    tap(yes);
    EXPECT_TRUE(QTest::qWaitFor([&] { return there(ticket.uuid).guests.size() == 1; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return st().currentTicket->guests.size() == 1; }, 5000));

    QQuickItem* kitchen = item("orderFooterKitchen");
    ASSERT_TRUE(kitchen);
    EXPECT_TRUE(kitchen->isEnabled());
    tap(kitchen);
    QQuickItem* send = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (send = item("runnerCommentSend")) != nullptr; }, 3000));
    tap(send);
    EXPECT_TRUE(QTest::qWaitFor([&] { return c->lines()->rows().at(1).data["kitchen"].toString() == "full"; }, 5000));
    ToastNotification::dismiss();
}

TEST_F(OrderStepScreen, TheEmptyView) {
    show(false, {360, 640});
    EXPECT_TRUE(item("orderEmptyView"));
    EXPECT_TRUE(item("orderFooter"));
    inspect("order_empty");
}

}  // namespace
