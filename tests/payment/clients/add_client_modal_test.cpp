/*
 * Drives the add-client sheet and its phone field, from real clicks and keys in a shown window
 * down to the plain functions that read a discount or a phone number. SheetRig puts a fake data
 * source behind a real ClientNotifier, hands it to QML through the app container, and runs the
 * sheet in a detached coroutine that stores its result and then raises a flag. A test therefore
 * opens the sheet, acts on it, waits for closed() and only then reads the result, the holder's
 * state and the payloads the source recorded. Warnings go to one file-wide list, so only one rig
 * may live at a time.
 */
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/client_provider.h"
#include "presentation/widgets/common/phone_input_widget.h"
#include "presentation/widgets/ticket_panel/add_client_modal_controller.h"
#include "support/latch.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"

#include <QCoroSignal>
#include <QPointer>
#include <QSet>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>

namespace quenla::add_client_tests {

// Cleared when a rig is built and checked when it is destroyed. It is global because a Qt message
// handler is a plain function and cannot carry the rig with it.
QStringList gSheetWarnings;
// What Qt and QML warn of; the holder's own log lines about failures the test provokes are not.
void collectSheetWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    if (message.startsWith(QLatin1String("ClientNotifier: "))) return;
    gSheetWarnings << message;
}

ClientModel person(qint64 id, const QString& name, std::optional<QString> surname, std::optional<QString> phone) {
    ClientModel c;
    c.id = id;
    c.name = name;
    c.surname = std::move(surname);
    c.phone = std::move(phone);
    return c;
}

// The tests rely on the order and the content. The second name holds markup to show that it is
// displayed literally, and that client has neither surname nor phone; the third has an empty name
// and a surname long enough to strain the layout.
const QList<ClientModel> kLoaded = {
    person(1, QStringLiteral("Anna"), QStringLiteral("Kovalenko"), QStringLiteral("+380931234501")),
    person(2, QStringLiteral("Ivan <b>bold</b>"), std::nullopt, std::nullopt),
    person(3, QString(), QStringLiteral("Shevchuk-Nechui-Levytskyi Oleksandra Volodymyrivna with a very long name"),
           QStringLiteral("+380971234503")),
};

// The back office as the sheet sees it: loads and creations may be held; searches answer at once.
class SheetClients final : public ClientRemoteDataSource {
public:
    // The load is counted before the gate, so a held load already shows in the counter. The list
    // is read after the gate, so what a test changes while the load is held is still delivered. An
    // open latch is not awaited, because waiting for a signal that has already been emitted would
    // not resume the coroutine.
    QCoro::Task<QList<ClientModel>> getClients() override {
        ++loads;
        test::Latch* gate = loadGate;
        if (gate && !gate->isOpen) co_await qCoro(gate, &test::Latch::opened);
        co_return QList<ClientModel>(list);
    }
    // Records each query and filters with the notifier's own function, so the fake's answers
    // follow the same matching rule as the holder's local filter.
    QCoro::Task<QList<ClientModel>> searchClients(QString query) override {
        searched << query;
        co_return ClientNotifier::filterLocally(list, query);
    }
    // The payload is recorded before the gate and before a possible failure, so a creation that is
    // held or refused still counts as sent.
    QCoro::Task<ClientModel> addClient(CreateClientPayload payload) override {
        added << payload;
        test::Latch* gate = addGate;
        if (gate && !gate->isOpen) co_await qCoro(gate, &test::Latch::opened);
        // Thrown inside the coroutine, so the caller meets it at its co_await. The id is looked at
        // after the gate, which lets a test decide the outcome while the creation is held.
        if (!answerId) throw ServerException(QStringLiteral("Unexpected error occurred while adding client"));
        ClientModel made = person(*answerId, payload.firstName, payload.lastName, payload.phone);
        co_return made;
    }
    QList<ClientModel> list = kLoaded;
    int loads = 0;
    QStringList searched;
    QList<CreateClientPayload> added;
    // Differs from the loaded ids 1 to 3, so a result with 900 can only come from a creation.
    // Resetting it makes addClient throw.
    std::optional<qint64> answerId = 900;
    // Neither gate is owned. Null means no holding; a latch set here must stay alive for as long
    // as a call can still reach or wait on it.
    test::Latch* loadGate = nullptr;
    test::Latch* addGate = nullptr;
};

// A window with the theme's background and the process container holding the client holder.
struct SheetRig {
    explicit SheetRig(QSize size = {1280, 720}, bool dark = false) {
        gSheetWarnings.clear();
        // Installed before the engine exists for the test's QML, so warnings given while the host
        // component is being created are collected too.
        _previous = qInstallMessageHandler(collectSheetWarnings);
        // The override comes before the container is published, so QML and controllers that read
        // the provider get the notifier backed by the fake source.
        container.overrideWith(clientProvider, std::static_pointer_cast<ClientHolder>(clients));
        setAppContainer(&container);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.resize(size);
        test::mirrorLikeTheRootView(view);
        QQmlComponent component(view.engine());
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n") +
                              (dark ? "Component.onCompleted: Theme.setMode(2) }\n" : "Component.onCompleted: Theme.setMode(1) }\n"),
                          QUrl(QStringLiteral("qrc:/host.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        root->setParentItem(view.contentItem());
        root->setSize(size);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    ~SheetRig() {
        // What the window still had to lay out or draw runs first: a warning it gives is seen.
        EXPECT_TRUE(test::waitFrame(view));
        // The items go while the collecting handler is still installed, so a warning from their
        // teardown fails the test as well. The container pointer is cleared afterwards, because
        // the container is a member and dies once this body ends.
        root.reset();
        qInstallMessageHandler(_previous);
        setAppContainer(nullptr);
        EXPECT_TRUE(gSheetWarnings.isEmpty()) << gSheetWarnings.join(u'\n').toStdString();
    }

    // Opens the sheet; `done` is set with its result when it has closed.
    void open(std::optional<QString> ticket = std::nullopt) {
        // The sheet's coroutine finishes only when the sheet closes, so it is started detached and
        // the wait below runs the event loop until the sheet reports that it is open.
        startDetached(showing(root.get(), std::move(ticket), result, done), QStringLiteral("sheet under test"));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (QObject* o : view.contentItem()->findChildren<QObject*>())
                if (o->objectName() == QLatin1String("addClientModal") && o->property("opened").toBool()) sheet = o;
            return !sheet.isNull();
        }, 20000));
        // A sheet closed earlier may still be in the tree when a test opens another. Children are
        // listed in the order they were added, so the last controller is that of the latest sheet.
        const auto all = view.contentItem()->findChildren<AddClientModalController*>();
        controller = all.isEmpty() ? nullptr : all.last();
        ASSERT_TRUE(controller);
    }
    // Static, and given its own shares of both results, so the coroutine holds no pointer to the
    // rig and its last writes stay valid whichever ends first. The result is written before the
    // flag, so a raised flag means the result is final.
    static QCoro::Task<void> showing(QQuickItem* host, std::optional<QString> ticket,
                                     std::shared_ptr<std::optional<ClientModel>> result, std::shared_ptr<bool> done) {
        *result = co_await AddClientModal::show(host, std::move(ticket));
        *done = true;
    }
    // The flag is only ever raised by the coroutine. A test that opens the sheet again must lower
    // it first, or this would return at once with the previous result.
    bool closed(int ms = 5000) { return QTest::qWaitFor([this] { return *done; }, ms); }

    // Null when no shown item has the name, so the tests also use it to check that a message is
    // present or absent.
    QQuickItem* item(const QString& name) const { return test::findShown(view.contentItem(), name); }
    // Clicks the centre of the item through the window, so whatever lies on top at that point
    // receives it. The item has to be inside the window; press() scrolls to it first.
    void tap(const QString& name) {
        QQuickItem* target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        QTest::mouseClick(&view, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        EXPECT_TRUE(test::waitFrame(view));  // what the tap changed is laid out
    }
    // Scrolls the form until the item's lower edge is in sight.
    void scrollTo(const QString& name) {
        EXPECT_TRUE(test::waitStill(view));  // the form lays out what has just appeared
        QQuickItem* target = item(name);
        QQuickItem* form = item(QStringLiteral("addClientForm"));
        ASSERT_TRUE(target && form) << name.toStdString();
        auto* content = form->property("contentItem").value<QQuickItem*>();
        // Measured in the form's content rather than in the window, so the value does not depend
        // on how far the form is already scrolled.
        const qreal bottom = target->mapToItem(content, QPointF(0, target->height())).y();
        // Puts the item's lower edge at the bottom of the form: an edge at 900 in a form 500 high
        // gives 400. An edge at 300 would give -200, which is held at 0 so that the form is not
        // dragged past its top.
        form->setProperty("contentY", std::max<qreal>(0, bottom - form->height()));
        EXPECT_TRUE(test::waitFrame(view));
    }
    // A button that may lie below the form's fold.
    void press(const QString& name) {
        scrollTo(name);
        tap(name);
    }
    // Every visible item of that name, in the order of the item tree.
    QList<QQuickItem*> allShown(const QString& name) const {
        QList<QQuickItem*> found;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            // A hidden item hides its children too, so the whole branch can be skipped.
            if (!at->isVisible()) return;
            if (at->objectName() == name) found << at;
            for (QQuickItem* child : at->childItems()) walk(child);
        };
        walk(view.contentItem());
        return found;
    }
    void type(const QString& name, const QString& text) {
        tap(name);
        // Sends real key clicks, which is what makes input filters and per-key searches run. It
        // takes Latin-1 text only, since other characters would be lost in the conversion.
        for (const char key : text.toLatin1()) QTest::keyClick(&view, key);
        EXPECT_TRUE(test::waitFrame(view));
    }
    // Null before the first open() and after the controller has been destroyed, because the
    // controller is held by a QPointer.
    PhoneInputWidgetState* phone() const { return controller ? controller->phoneField() : nullptr; }
    // Waits until the window is still, so the taps that follow find the form's fields at their
    // final place.
    void newClientTab() {
        tap(QStringLiteral("addClientTabNew"));
        EXPECT_TRUE(test::waitStill(view));
    }
    void inspect(const QString& name) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(test::waitStill(view));  // the sheet's entry
        const QStringList faults = test::contrastFaults(view) + test::boundsFaults(view);
        // A failed expectation does not leave the function, so the screenshot is saved for a
        // faulty screen as well.
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        test::saveScreenshot(view, name);
    }

    std::shared_ptr<SheetClients> source = std::make_shared<SheetClients>();
    // The factory holds a share of the source, so the reference it hands out stays valid for as
    // long as the notifier exists. It copies the member above, which must therefore be declared
    // first.
    std::shared_ptr<ClientNotifier> clients =
        std::make_shared<ClientNotifier>([s = source]() -> ClientRemoteDataSource& { return *s; });
    // Declared before the view, so the view and its engine are destroyed while the container is
    // still alive.
    state::ProviderContainer container;
    test::QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
    QQuickView view;
    std::unique_ptr<QQuickItem> root;
    QPointer<QObject> sheet;
    QPointer<AddClientModalController> controller;
    std::shared_ptr<std::optional<ClientModel>> result = std::make_shared<std::optional<ClientModel>>();
    std::shared_ptr<bool> done = std::make_shared<bool>(false);

private:
    QtMessageHandler _previous = nullptr;
};

// Follows a pick from loading through searching to the tapped card, and expects the same client
// both as the sheet's result and as the holder's selection.
TEST(AddClientSheet, OpeningLoadsAndATapSelectsWithoutATicket) {
    SheetRig rig;
    rig.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.controller->listView() == AddClientModalController::ListView::List; }, 20000));
    EXPECT_EQ(rig.source->loads, 1);
    EXPECT_EQ(rig.controller->shownClients(), kLoaded);
    // Server names are never read as markup.
    QList<QQuickItem*> names;
    // The controller has its list before the view has built the cards, so the number of shown
    // names is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        names = rig.allShown(QStringLiteral("addClientCardName"));
        return names.size() == kLoaded.size();
    }, 20000));
    ASSERT_EQ(names.size(), kLoaded.size());
    for (QQuickItem* name : names) EXPECT_EQ(name->property("textFormat").toInt(), int(Qt::PlainText));

    rig.type(QStringLiteral("addClientSearch"), QStringLiteral("iva"));
    EXPECT_EQ(rig.source->searched, (QStringList{"i", "iv", "iva"})) << "a request per keystroke";
    // The text "iv" also occurs in the third client's "Volodymyrivna", while "iva" occurs in
    // "Ivan" alone, so one card is left and the tap below cannot hit another client.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.controller->shownClients().size() == 1; }, 20000));
    rig.tap(QStringLiteral("addClientCardName"));
    ASSERT_TRUE(rig.closed());
    EXPECT_EQ(*rig.result, kLoaded[1]);
    EXPECT_EQ(rig.clients->state().selectedClient, kLoaded[1]);
    EXPECT_TRUE(rig.clients->state().clientPerTicket.isEmpty()) << "no ticket, no entry and no change sent";
}

TEST(AddClientSheet, TheCloseButtonReturnsNothing) {
    SheetRig rig;
    rig.open(QStringLiteral("T1"));
    rig.tap(QStringLiteral("addClientClose"));
    ASSERT_TRUE(rig.closed());
    // The result is empty from the start, so it is the closed() above that shows the sheet really
    // ended rather than never answered.
    EXPECT_EQ(*rig.result, std::nullopt);
    EXPECT_EQ(rig.clients->state().selectedClient, std::nullopt);
    EXPECT_TRUE(rig.clients->state().clientPerTicket.isEmpty());
}

TEST(AddClientSheet, TheFormChecksItsFieldsAndSendsWhatWasTyped) {
    SheetRig rig;
    rig.open();
    rig.newClientTab();
    // Nothing typed: both name messages and the phone's, nothing sent.
    rig.press(QStringLiteral("addClientAdd"));
    // One press brings out all three messages, so a field that fails must not stop the checks of
    // the fields after it.
    EXPECT_TRUE(rig.item(QStringLiteral("addClientFirstNameError")));
    EXPECT_TRUE(rig.item(QStringLiteral("addClientLastNameError")));
    ASSERT_TRUE(rig.item(QStringLiteral("phoneInputError")));
    EXPECT_EQ(rig.item(QStringLiteral("phoneInputError"))->property("text").toString(), translate(QStringLiteral("phone.required")));
    EXPECT_TRUE(rig.source->added.isEmpty());

    struct Case {
        const char* what;
        const char* discount;
        const char* phone;
        std::optional<double> sent;
        const char* phoneMessage;  // "" when the phone passes
    };
    // Ukraine takes nine digits: "99 123" has five and "99 123 45 678" has ten. The refused cases
    // come first and leave the sheet open, so the next case goes on in the same sheet; an accepted
    // case closes it and a new one is opened.
    const Case cases[] = {
        {"short phone", "", "99 123", std::nullopt, "phone.tooShort"},
        {"long phone", "", "99 123 45 678", std::nullopt, "phone.tooLong"},
        {"letters only: no discount", "abc", "99 123-45-67", std::nullopt, ""},
        {"a comma discount", "7,5", "991234567", 7.5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = rig.source->added.size();
        // The blanks around the name must be trimmed, and a comment of blanks alone must be sent
        // as none. The value 2 arrives as ClientSex::female, and the final false must leave the
        // consent key out of the JSON altogether.
        rig.controller->setForm(QStringLiteral("  Olena "), QStringLiteral("Koval"), QString::fromUtf8(c.discount),
                                QStringLiteral("  "), 2, false);
        rig.phone()->setText(QString::fromUtf8(c.phone));
        rig.controller->addClient();
        const QString message = QString::fromUtf8(c.phoneMessage);
        EXPECT_EQ(rig.phone()->error().value_or(PhoneFieldMessage{}).key, message);
        if (!message.isEmpty()) {
            EXPECT_EQ(rig.source->added.size(), before);
            continue;
        }
        ASSERT_TRUE(rig.closed());
        ASSERT_EQ(rig.source->added.size(), before + 1);
        const CreateClientPayload& sent = rig.source->added.last();
        EXPECT_EQ(sent.firstName, QStringLiteral("Olena"));
        EXPECT_EQ(sent.phone, QStringLiteral("+380991234567"));
        EXPECT_EQ(sent.sex, ClientSex::female);
        EXPECT_EQ(sent.personalDiscount, c.sent);
        EXPECT_EQ(sent.comment, std::nullopt);
        EXPECT_FALSE(sent.toJson().contains(QStringLiteral("marketingConsent")));
        EXPECT_EQ(rig.result->value_or(ClientModel{}).id, 900);
        // Open again for the next case.
        *rig.done = false;
        rig.open();
        rig.newClientTab();
    }
}

// A discount outside 0..100 is refused where it is typed: the field says why, nothing is sent.
TEST(AddClientSheet, ADiscountOutsideZeroToAHundredIsRefused) {
    SheetRig rig;
    rig.open();
    rig.newClientTab();
    struct Case {
        const char* typed;
        std::optional<double> sent;  // none: refused
    };
    // Both ends belong to the range, so "100" and "0" are sent, while "100,5" reads as 100.5 and
    // is refused.
    const Case cases[] = {{"150", std::nullopt}, {"-3", std::nullopt}, {"100,5", std::nullopt}, {"1e9", std::nullopt},
                          {"100", 100.0},         {"0", 0.0},           {"12,5", 12.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const qsizetype before = rig.source->added.size();
        rig.controller->setForm(QStringLiteral("Olena"), QStringLiteral("Koval"), QString::fromUtf8(c.typed), QString(), 0,
                                false);
        rig.phone()->setText(QStringLiteral("991234567"));
        rig.controller->addClient();
        // Tests whether a value is present, not what it is: the case "0" holds 0.0 and so counts
        // as accepted.
        if (!c.sent) {
            EXPECT_TRUE(rig.controller->discountOutOfRange());
            rig.scrollTo(QStringLiteral("addClientDiscountError"));
            QQuickItem* error = rig.item(QStringLiteral("addClientDiscountError"));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->property("text").toString(), translate(QStringLiteral("ticketPanel.clientDiscountRange")));
            // If the translation were missing, both sides of the comparison above could be the
            // bare key and still agree, so the key itself is ruled out as well.
            EXPECT_NE(error->property("text").toString(), QStringLiteral("ticketPanel.clientDiscountRange"));
            // Compared through a string_view because two char pointers would be compared by
            // address, not by content.
            if (c.typed == std::string_view("150")) rig.inspect(QStringLiteral("add-client-discount-out-of-range"));
            // The window has been drawn since: a request would have gone.
            EXPECT_TRUE(test::waitFrame(rig.view));
            EXPECT_EQ(rig.source->added.size(), before);
            EXPECT_FALSE(*rig.done);
            continue;
        }
        // The case "100" runs in the sheet that has just refused "1e9", so this also shows that
        // the refusal is cleared by a valid value.
        EXPECT_FALSE(rig.controller->discountOutOfRange());
        EXPECT_FALSE(rig.item(QStringLiteral("addClientDiscountError")));
        ASSERT_TRUE(rig.closed());
        ASSERT_EQ(rig.source->added.size(), before + 1);
        EXPECT_EQ(rig.source->added.last().personalDiscount, c.sent);
        *rig.done = false;
        rig.open();
        rig.newClientTab();
    }
    // Every language says it in its own words.
    QStringList texts;
    // Each text is compared with those already collected, so a language that borrowed another's
    // wording would fail too.
    for (const char* locale : {"en_US", "uk_UA", "ru_RU", "ar_SA"}) {
        switchLocale(QString::fromLatin1(locale));
        const QString text = translate(QStringLiteral("ticketPanel.clientDiscountRange"));
        EXPECT_NE(text, QStringLiteral("ticketPanel.clientDiscountRange")) << locale;
        EXPECT_FALSE(texts.contains(text)) << locale;
        texts << text;
    }
    // The locale outlives the rig, so it is put back for the tests that run after this one.
    switchLocale(kFallbackLocale);
}

TEST(AddClientSheet, ACreationWithoutAnIdKeepsTheSheetOpen) {
    SheetRig rig;
    // With no id the source records the payload and then throws, which is why one creation is
    // counted below although no client was made.
    rig.source->answerId.reset();
    rig.open();
    rig.newClientTab();
    rig.type(QStringLiteral("addClientFirstName"), QStringLiteral("Olena"));
    rig.type(QStringLiteral("addClientLastName"), QStringLiteral("Koval"));
    rig.type(QStringLiteral("phoneInputField"), QStringLiteral("99a 123-45-67"));
    EXPECT_EQ(rig.phone()->text(), QStringLiteral("99 123-45-67")) << "the input filter";
    rig.press(QStringLiteral("addClientAdd"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item(QStringLiteral("addClientErrorBox")) != nullptr; }, 20000));
    EXPECT_EQ(rig.source->added.size(), 1);
    EXPECT_FALSE(*rig.done);
    EXPECT_EQ(rig.controller->property("firstName").toString(), QStringLiteral("Olena")) << "the form keeps its input";
    // The box can show text that came with the failure, so it must not be read as markup, just
    // like the client names.
    EXPECT_EQ(rig.item(QStringLiteral("addClientErrorText"))->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(rig.clients->state().selectedClient, std::nullopt);
}

// The controller alone: a ticket gets its change started, and the sheet does not wait for it.
TEST(AddClientSheet, WithATicketTheChangeIsStartedNotAwaited) {
    SheetClients source;
    // The factory refers to the local source, so the source has to be declared first and outlive
    // the notifier.
    ClientNotifier clients([&]() -> ClientRemoteDataSource& { return source; });
    QList<std::pair<QString, std::optional<qint64>>> changes;
    auto result = std::make_shared<std::optional<ClientModel>>();
    const AddClientModalController::ChangeClient change = [&](QString uuid, const ClientModel& client) -> std::optional<QString> {
        changes.append({uuid, client.id});
        return std::nullopt;
    };
    {
        AddClientModalController controller;
        controller.setup(&clients, change, QStringLiteral("T1"), result);
        // Runs the event loop until the load has finished, so there is a first row for selectAt(0)
        // to pick.
        QCoro::waitFor(clients.loadClients());
        controller.selectAt(0);
        EXPECT_TRUE(controller.confirmed());
        // No window exists here to report the closing, so the test does it by hand. The controller
        // is then destroyed before the checks, which shows that the result and the holder's entry
        // do not depend on it.
        controller.sheetClosed();
    }
    EXPECT_EQ(changes, (QList<std::pair<QString, std::optional<qint64>>>{{QStringLiteral("T1"), 1}}));
    EXPECT_EQ(*result, kLoaded[0]);
    EXPECT_EQ(clients.state().clientPerTicket.value(QStringLiteral("T1")), kLoaded[0]);
}

// Covers the reading alone: a comma is a decimal point, blanks are dropped even inside the number,
// and text that is no number gives none. The range is not applied at this stage, so -3 and 150
// come back as they are; addClient() refuses them.
TEST(AddClientSheet, TheDiscountAsTyped) {
    struct Case {
        const char* text;
        std::optional<double> discount;
    };
    const Case cases[] = {{"", std::nullopt}, {"   ", std::nullopt}, {"7,5", 7.5}, {" 10 ", 10.0},
                          {"abc", std::nullopt}, {"1 000,5", 1000.5}, {"-3", -3.0}, {"150", 150.0}};
    for (const Case& c : cases)
        EXPECT_EQ(AddClientModalController::readDiscount(QString::fromUtf8(c.text)), c.discount) << c.text;
}

TEST(PhoneField, TheRuleOfUkraine) {
    const Country ukraine = phone::defaultCountry();
    EXPECT_EQ(ukraine.code, QStringLiteral("UA"));
    EXPECT_EQ(ukraine.dialCode, QStringLiteral("+380"));
    EXPECT_EQ(ukraine.minDigits, 9);
    EXPECT_EQ(ukraine.maxDigits, 9);
    EXPECT_EQ(ukraine.flag, QStringLiteral("\U0001F1FA\U0001F1E6"));
    struct Case {
        const char* text;
        const char* key;
        QHash<QString, QString> params;
    };
    // The length is checked before the characters. "99 123 456" counts eight and is too short;
    // "(99) 12.4567" counts nine once brackets and blanks are gone, because the dot is counted,
    // and only then fails on its format.
    const Case cases[] = {
        {"", "phone.required", {}},
        {"   ", "phone.required", {}},
        {"99 123 456", "phone.tooShort", {{"min", "9"}}},
        {"99 123 45 678", "phone.tooLong", {{"max", "9"}}},
        {"99 123-45-6x", "phone.invalidFormat", {}},
        {"(99) 12.4567", "phone.invalidFormat", {}},
        {"99 123 456x", "phone.invalidFormat", {}},  // a stray character counts towards the length
        {"99 123-45-67", "", {}},
        {"(99) 1234567", "", {}},
        {"991234567", "", {}},
    };
    for (const Case& c : cases) {
        const std::optional<PhoneFieldMessage> got = phone::validate(QString::fromUtf8(c.text), ukraine);
        EXPECT_EQ(got.value_or(PhoneFieldMessage{}).key, QString::fromUtf8(c.key)) << c.text;
        EXPECT_EQ(got.value_or(PhoneFieldMessage{}).params, c.params) << c.text;
    }
    EXPECT_EQ(phone::fullNumber(QString(), ukraine), QString());
    EXPECT_EQ(phone::fullNumber(QStringLiteral(" - "), ukraine), QString()) << "no dial code alone";
    EXPECT_EQ(phone::fullNumber(QStringLiteral("99 123-45-67"), ukraine), QStringLiteral("+380991234567"));
    // Characters are dropped before the text is cut to 14. Cutting first would end at "+38 (099)
    // 123-" and lose the "45" that is expected here.
    EXPECT_EQ(phone::filterTyped(QStringLiteral("+38 (099) 123-45-67 89 0"), ukraine), QStringLiteral("+38 099 123-45"))
        << "a plus in front, digits, blanks and dashes, at most 14";
    EXPECT_EQ(phone::filterTyped(QStringLiteral("99+12"), ukraine), QStringLiteral("9912")) << "a plus only in front";
    EXPECT_EQ(translate(QStringLiteral("phone.tooShort"), {{QStringLiteral("min"), QStringLiteral("9")}}).contains(u'9'), true);
    EXPECT_EQ(phone::countryName(ukraine), translate(QStringLiteral("countries.UA")));

    // The key reaches the field only while it exists.
    QPointer<PhoneInputWidgetState> key;
    {
        PhoneInputWidgetState field;
        field.setup();
        key = &field;
        field.setText(QStringLiteral("99 123-45-67"));
        EXPECT_EQ(getFullPhoneNumber(key), QStringLiteral("+380991234567"));
        field.setText(QString());
        EXPECT_EQ(getFullPhoneNumber(key), QString());
    }
    // None means that the field is gone, while a field that exists but is empty gives an empty
    // string, as just above.
    EXPECT_EQ(getFullPhoneNumber(key), std::nullopt);
}

// An unknown code fails the test but still returns an empty country, so the remaining cases run.
Country countryOf(const char* code) {
    for (const Country& c : phoneCountries)
        if (c.code == QLatin1String(code)) return c;
    ADD_FAILURE() << "no country " << code;
    return {};
}

TEST(PhoneField, TheCountryTable) {
    ASSERT_EQ(phoneCountries.size(), 199);
    QSet<QString> codes;
    for (const Country& c : phoneCountries) {
        SCOPED_TRACE(c.code.toStdString());
        EXPECT_EQ(c.code.size(), 2);
        EXPECT_TRUE(c.code == c.code.toUpper());
        EXPECT_FALSE(codes.contains(c.code)) << "codes are unique";
        codes.insert(c.code);
        // The flag is the regional-indicator pair of the code.
        const QList<uint> flag = c.flag.toUcs4();
        // Counted in code points, because each indicator symbol takes two UTF-16 units and the
        // string's own size would be four.
        ASSERT_EQ(flag.size(), 2);
        // The letter's distance from A is added to the first indicator symbol: for "UA", U is 20
        // places on and gives 0x1F1FA, and A gives 0x1F1E6 itself.
        EXPECT_EQ(flag[0], 0x1F1E6u + (c.code[0].unicode() - u'A'));
        EXPECT_EQ(flag[1], 0x1F1E6u + (c.code[1].unicode() - u'A'));
        EXPECT_TRUE(c.dialCode.startsWith(u'+') && c.dialCode.size() >= 2);
        EXPECT_GE(c.minDigits, 1);
        EXPECT_LE(c.minDigits, c.maxDigits);
        EXPECT_FALSE(c.name.isEmpty());
        // The position in the table is the row number that the picker hands to selectCountry(), so
        // looking a country up must lead back to its own place.
        EXPECT_EQ(phone::rowOf(c), phoneCountries.indexOf(c));
    }
    EXPECT_EQ(phoneCountries.first().code, QStringLiteral("AL"));
    EXPECT_EQ(phoneCountries.last().code, QStringLiteral("VU"));
    // Counts the countries behind one dial code. As several can share a code, a dial code alone
    // does not identify a country.
    const auto sharing = [](const char* dial) {
        return std::count_if(phoneCountries.cbegin(), phoneCountries.cend(),
                             [dial](const Country& c) { return c.dialCode == QLatin1String(dial); });
    };
    EXPECT_EQ(sharing("+1"), 13);  // the United States, Canada and eleven islands
    EXPECT_EQ(sharing("+7"), 2);
    EXPECT_EQ(sharing("+39"), 2);

    // Hints by country.
    const std::pair<const char*, const char*> hints[] = {
        {"UA", "99 123 4567"}, {"US", "234 567 8900"}, {"CA", "234 567 8900"}, {"GB", "7911 123456"},
        {"DE", "170 1234567"}, {"FR", "6 12 34 56 78"}, {"SA", "50 123 4567"}, {"AE", "50 123 4567"},
        {"IQ", "770 123 4567"}, {"PL", "123 456 789"}, {"XK", "123 456 789"}};
    for (const auto& [code, hint] : hints) EXPECT_EQ(phone::hintFor(countryOf(code)), QString::fromUtf8(hint)) << code;

    // A locale without the country's text shows the English name.
    const Country atlantis{QStringLiteral("Atlantis"), QStringLiteral("QQ"), QStringLiteral("+999"), flagOf(QStringLiteral("QQ")), 5, 5};
    EXPECT_EQ(phone::countryName(atlantis), QStringLiteral("Atlantis"));
    // A country that is not in the table has no row, and selectCountry() ignores this value.
    EXPECT_EQ(phone::rowOf(atlantis), -1);
}

TEST(PhoneField, DigitCountsByCountry) {
    struct Case {
        const char* code;
        const char* text;
        const char* key;  // "" when valid
    };
    // The cases sit on both sides of each limit: Tonga's "TO" takes five to seven digits, so four
    // and eight fail. A "+" counts as a character, so "+99 123 456" reaches nine and fails on
    // format, while "+99 123 4567" reaches ten and is too long before its format matters.
    const Case cases[] = {
        {"TO", "1234", "phone.tooShort"},  {"TO", "12345", ""},      {"TO", "1234567", ""},
        {"TO", "12345678", "phone.tooLong"}, {"TV", "123456", ""},   {"TV", "1234567", "phone.tooLong"},
        {"CN", "1381234567", "phone.tooShort"}, {"CN", "138 1234 5678", ""}, {"ID", "812 345 678", ""},
        {"ID", "812 3456 7890", ""},       {"ID", "812 3456 78901", "phone.tooLong"},
        {"IT", "312 345 678", ""},         {"VA", "312 345 678", "phone.tooShort"},
        // Text a caller put in: brackets go, a "+" or a letter counts.
        {"UA", "(99) 123 4567", ""},       {"UA", "+99 123 456", "phone.invalidFormat"},
        {"UA", "99 123 456a", "phone.invalidFormat"}, {"UA", "+99 123 4567", "phone.tooLong"},
        {"UA", "099 123 45 67", "phone.tooLong"},
    };
    for (const Case& c : cases) {
        const Country country = countryOf(c.code);
        const std::optional<PhoneFieldMessage> got = phone::validate(QString::fromUtf8(c.text), country);
        EXPECT_EQ(got.value_or(PhoneFieldMessage{}).key, QString::fromUtf8(c.key)) << c.code << " " << c.text;
        if (got && got->key == QLatin1String("phone.tooShort")) {
            // Compared with the table's own limit, so the number shown to the user cannot drift
            // from the one that is enforced.
            EXPECT_EQ(got->params.value(QStringLiteral("min")), QString::number(country.minDigits));
        }
        if (got && got->key == QLatin1String("phone.tooLong")) {
            EXPECT_EQ(got->params.value(QStringLiteral("max")), QString::number(country.maxDigits));
        }
    }
}

// The field's state: a caller's text kept as it is, typing filtered, the picker's rows and a choice.
TEST(PhoneField, TheFieldAndItsCountry) {
    PhoneInputWidgetState field;
    field.setup();
    EXPECT_EQ(field.code(), QStringLiteral("UA"));
    EXPECT_EQ(field.hint(), QStringLiteral("99 123 4567"));
    EXPECT_EQ(field.maxLength(), 14);

    // The full number is put together without validation: "(067) 123-45-67" keeps its leading zero
    // and gives ten digits after +380, which validate() would refuse. Blanks alone give an empty
    // string rather than a bare dial code.
    const std::pair<const char*, const char*> full[] = {
        {"", ""}, {"(067) 123-45-67", "+3800671234567"}, {" 99  123\t45 67 ", "+380991234567"}, {"   ", ""}};
    for (const auto& [text, number] : full) {
        field.setText(QString::fromUtf8(text));
        EXPECT_EQ(field.getFullPhoneNumber(), QString::fromUtf8(number)) << text;
    }
    field.setText(QStringLiteral("+99 (12) 3456"));
    EXPECT_EQ(field.text(), QStringLiteral("+99 (12) 3456")) << "a caller's text is kept";
    // Without blanks and brackets the text is "+99123456", nine characters long, so it passes the
    // length check and fails because of the plus.
    EXPECT_FALSE(field.validate());
    EXPECT_EQ(field.error()->key, QStringLiteral("phone.invalidFormat"));
    field.typed(QStringLiteral("+99 (12) 3456"));
    EXPECT_EQ(field.text(), QStringLiteral("+99 12 3456")) << "typing keeps a plus in front, digits, blanks and dashes";
    EXPECT_EQ(field.code(), QStringLiteral("UA")) << "no country dials +99";
    // The text has 17 characters, over the limit of 14, yet all nine digits survive, so the dial
    // code has to be taken off before the text is cut.
    field.typed(QStringLiteral("+380 99 123 45 67"));
    EXPECT_EQ(field.text(), QStringLiteral("991234567")) << "the dial code of the country chosen is not typed twice";

    // The picker: every row in table order, Ukraine checked.
    const QVariantList rows = field.countries();
    ASSERT_EQ(rows.size(), 199);
    int checked = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QVariantMap row = rows[i].toMap();
        EXPECT_EQ(row.value(QStringLiteral("code")).toString(), phoneCountries[i].code);
        EXPECT_EQ(row.value(QStringLiteral("dialCode")).toString(), phoneCountries[i].dialCode);
        if (row.value(QStringLiteral("selected")).toBool()) {
            ++checked;
            EXPECT_EQ(row.value(QStringLiteral("code")).toString(), QStringLiteral("UA"));
        }
    }
    // Guards against both no row and several rows being marked; the loop alone would pass if none
    // were.
    EXPECT_EQ(checked, 1);

    // Italy, then Vatican City: the same "+39", a higher minimum; the text stays unvalidated.
    field.setText(QStringLiteral("312 345 678"));
    field.selectCountry(phoneCountries.indexOf(countryOf("IT")));
    EXPECT_TRUE(field.validate());
    field.selectCountry(phoneCountries.indexOf(countryOf("VA")));
    EXPECT_EQ(field.code(), QStringLiteral("VA"));
    EXPECT_EQ(field.dialCode(), QStringLiteral("+39"));
    EXPECT_EQ(field.text(), QStringLiteral("312 345 678"));
    EXPECT_EQ(field.errorText(), QString()) << "not validated until the form validates";
    EXPECT_FALSE(field.validate());
    EXPECT_EQ(field.error()->key, QStringLiteral("phone.tooShort"));
    EXPECT_EQ(field.maxLength(), 15);
    EXPECT_EQ(field.countries().at(phoneCountries.indexOf(countryOf("VA"))).toMap().value(QStringLiteral("selected")), true);
    // The rows run from 0 to 198, so these are the values just outside either end; -1 is also what
    // a failed lookup gives.
    field.selectCountry(-1);
    field.selectCountry(199);
    EXPECT_EQ(field.code(), QStringLiteral("VA")) << "a row out of the table changes nothing";

    // A caller's country.
    PhoneInputWidgetState given;
    given.setup(countryOf("US"));
    EXPECT_EQ(given.hint(), QStringLiteral("234 567 8900"));
    EXPECT_EQ(given.dialCode(), QStringLiteral("+1"));
}

// The sheet in light, dark and Arabic, on a phone and a desk: the select tab with results,
// loading and both empty messages; the form with its messages; the error box.
TEST(AddClientSheet, TheScreensAreReadableAndInsideTheWindow) {
    for (const test::Look& look : test::kLooks) {
        // Switched before the rig is built, so the sheet is created in the language and direction
        // under test.
        switchLocale(QString::fromUtf8(look.locale));
        for (const QSize size : {QSize(360, 640), QSize(1280, 720)}) {
            // Look and width go into the name, so the pictures of one screen do not overwrite each
            // other.
            const QString suffix = QStringLiteral("_%1_%2").arg(QString::fromUtf8(look.name)).arg(size.width());
            SheetRig rig(size, look.dark);
            test::Latch loading;
            // Set before the sheet opens, because opening starts the load and the loading screen
            // has to last until it has been inspected.
            rig.source->loadGate = &loading;
            rig.open();
            rig.inspect(QStringLiteral("payment_add_client_loading") + suffix);
            loading.open();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.controller->isLoading(); }, 20000));
            rig.inspect(QStringLiteral("payment_add_client_list") + suffix);
            rig.controller->setSearchText(QStringLiteral("nobody"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.controller->listView() == AddClientModalController::ListView::Empty; }, 20000));
            rig.inspect(QStringLiteral("payment_add_client_not_found") + suffix);
            rig.controller->setSearchText(QString());
            // An empty list with no search text gives the other empty message: there are no
            // clients at all, rather than none that match. The latch is open by now, so this
            // second load is not held.
            rig.source->list.clear();
            QCoro::waitFor(rig.clients->loadClients());
            rig.inspect(QStringLiteral("payment_add_client_none") + suffix);

            rig.newClientTab();
            rig.phone()->setText(QStringLiteral("99 12"));
            rig.controller->addClient();
            rig.inspect(QStringLiteral("payment_add_client_form_messages") + suffix);
            // Makes the creation fail, so a form that passes its checks ends at the error box.
            rig.source->answerId.reset();
            rig.controller->setForm(QStringLiteral("Olena"), QStringLiteral("Koval"), QString(), QString(), 0, true);
            rig.phone()->setText(QStringLiteral("99 123 45 67"));
            rig.controller->addClient();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.controller->errorText().isEmpty(); }, 20000));
            rig.scrollTo(QStringLiteral("addClientErrorBox"));
            rig.inspect(QStringLiteral("payment_add_client_error") + suffix);
            // Closing lets the detached coroutine finish before the rig and its window are
            // destroyed.
            rig.tap(QStringLiteral("addClientClose"));
            ASSERT_TRUE(rig.closed());
        }
    }
    switchLocale(kFallbackLocale);
}

}  // namespace quenla::add_client_tests
