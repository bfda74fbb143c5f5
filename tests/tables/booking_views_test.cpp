// The booking views over a window: the phone field with its country picker, the conflict
// dialog, and their looks.
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "presentation/providers/app_container.h"
#include "presentation/widgets/bookings/booking_conflict_dialog.h"
#include "presentation/widgets/common/phone_input_widget.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

using namespace quenla;
using namespace quenla::test;

namespace {

// Global because a Qt message handler is a plain function with no room for user data. Each rig
// clears the list when it is built and checks it when it goes, so two rigs alive at once would
// share and mix their warnings.
QStringList gBookingViewWarnings;
// Keeps warnings and anything more severe; debug and info messages are dropped. While this is
// installed, nothing is passed on to the previous handler, so a collected message shows up in the
// test output through the rig's final check.
void collectBookingViewWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) gBookingViewWarnings << message;
}

// A window in the theme holding `body` (QML of the Quenla module) at the top.
class BookingViewRig {
public:
    // The order matters: the handler goes in before any QML is loaded, so that load warnings
    // count, and the container is set before the component is created, so that bindings can
    // already reach it. A constructor cannot use ASSERT, hence EXPECT and a plain return: when the
    // QML does not load, `root` stays null, the window is never shown, and the tests stop at their
    // own lookups.
    BookingViewRig(const QByteArray& body, QSize size, bool dark) {
        gBookingViewWarnings.clear();
        _previous = qInstallMessageHandler(collectBookingViewWarnings);
        setAppContainer(&container);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.resize(size);
        mirrorLikeTheRootView(view);
        QQmlComponent component(view.engine());
        // `body` becomes a child of a themed rectangle, so it must be a complete QML object or
        // empty. The theme mode is set explicitly in both cases, 2 for dark and 1 otherwise, so
        // that a look does not depend on the mode an earlier rig left behind.
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n") +
                              (dark ? "Component.onCompleted: Theme.setMode(2)\n" : "Component.onCompleted: Theme.setMode(1)\n") +
                              body + "\n}\n",
                          QUrl(QStringLiteral("qrc:/booking_view_host.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root) return;
        // This sets the visual parent alone; ownership stays with `root`, which is why the
        // destructor can delete the item before the view goes.
        root->setParentItem(view.contentItem());
        root->setSize(size);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Waits for movement to end first, then deletes the QML tree while the collector is still
    // installed, so warnings raised by its teardown count too. After that the old handler and the
    // empty container are put back, and any collected warning fails the test. A test therefore
    // needs no check of its own for QML warnings.
    ~BookingViewRig() {
        EXPECT_TRUE(waitStill(view));
        root.reset();
        qInstallMessageHandler(_previous);
        setAppContainer(nullptr);
        EXPECT_TRUE(gBookingViewWarnings.isEmpty()) << gBookingViewWarnings.join(u'\n').toStdString();
    }

    QQuickItem* item(const QString& name) const { return findShown(view.contentItem(), name); }
    // A popup is a plain object rather than an item, so it is searched among the object children
    // instead of through findShown. Asking for `opened` skips popups that exist but are closed; an
    // object without that property reads as false.
    QObject* popup(const QString& name) const {
        for (QObject* o : view.contentItem()->findChildren<QObject*>())
            if (o->objectName() == name && o->property("opened").toBool()) return o;
        return nullptr;
    }
    // Clicks the centre of the item in scene coordinates, so whatever lies on top at that point
    // receives the click. The ASSERT leaves this helper alone: with a null target the test is
    // marked failed, but the caller runs on.
    void tap(QQuickItem* target) {
        ASSERT_TRUE(target);
        QTest::mouseClick(&view, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    // Faults are reported with EXPECT, so the screenshot is saved even when the screen has some.
    void inspect(const QString& name) {
        SCOPED_TRACE(name.toStdString());
        const QStringList faults = screenFaults(view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        saveScreenshot(view, name);
    }

    // Declared before the view, so it is destroyed after it: the QML engine never outlives the
    // providers it may read.
    state::ProviderContainer container;
    QQuickView view;
    std::unique_ptr<QQuickItem> root;

private:
    QtMessageHandler _previous = nullptr;
};

const QByteArray kPhoneField = R"(
    PhoneInputWidget {
        objectName: "phoneWidget"
        x: 16; y: 24; width: parent.width - 32
        label: qsTr("ticketPanel.clientPhone")
    })";

// Null when the widget is not shown or its `fieldState` holds another type; callers assert on it
// before use.
PhoneInputWidgetState* fieldOf(const BookingViewRig& rig) {
    QQuickItem* widget = rig.item(QStringLiteral("phoneWidget"));
    return widget ? widget->property("fieldState").value<PhoneInputWidgetState*>() : nullptr;
}

TEST(PhoneFieldView, TypingTheCountryAndThePicker) {
    BookingViewRig rig(kPhoneField, {360, 640}, false);
    PhoneInputWidgetState* field = fieldOf(rig);
    ASSERT_TRUE(field);
    QQuickItem* input = rig.item(QStringLiteral("phoneInputField"));
    ASSERT_TRUE(input);
    EXPECT_EQ(input->property("placeholderText").toString(), QStringLiteral("99 123 4567"));
    EXPECT_EQ(rig.item(QStringLiteral("phoneDialCode"))->property("text").toString(), QStringLiteral("+380"));

    // Typing keeps digits, blanks and dashes, up to the country's limit.
    rig.tap(input);
    // Traced: the brackets, the "a" and the "+" in the middle are dropped, while the blanks and
    // the dash stay. After "99 123-4567 89", which has 11 digits, the remaining "01234" is
    // refused. The tap before this gives the input the keyboard focus that the key clicks need.
    for (const char key : std::string_view("(99) 12a3-45+67 8901234")) QTest::keyClick(&rig.view, key);
    EXPECT_EQ(field->text(), QStringLiteral("99 123-4567 89"));
    EXPECT_EQ(input->property("text").toString(), field->text());

    // The picker: every row in table order, Ukraine checked, no search field.
    rig.tap(rig.item(QStringLiteral("phoneCountryButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.popup(QStringLiteral("countryPickerSheet")) != nullptr; }, 20000));
    ASSERT_TRUE(waitStill(rig.view));
    QObject* picker = rig.popup(QStringLiteral("countryPickerSheet"));
    auto* list = picker->findChild<QQuickItem*>(QStringLiteral("countryPickerList"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->property("count").toInt(), 199);
    // Without this, the loop below would pass over an empty list and prove nothing.
    EXPECT_TRUE(picker->findChildren<QQuickItem*>().size() > 0);
    for (QQuickItem* child : picker->findChildren<QQuickItem*>())
        EXPECT_FALSE(child->inherits("QQuickTextInput")) << "no search field";
    QQuickItem* albania = rig.item(QStringLiteral("countryRow_AL"));
    ASSERT_TRUE(albania) << "the first row is shown first";
    EXPECT_FALSE(findShown(albania, QStringLiteral("countryChecked")));

    // Down to Ukraine (row 44): checked and in bold.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 43), Q_ARG(int, 0));
    (void)QTest::qWaitFor([&] { return rig.item(QStringLiteral("countryRow_UA")) != nullptr; }, kWaitBoundMs);
    QQuickItem* ukraine = rig.item(QStringLiteral("countryRow_UA"));
    ASSERT_TRUE(ukraine);
    EXPECT_TRUE(findShown(ukraine, QStringLiteral("countryChecked")));
    EXPECT_EQ(findShown(ukraine, QStringLiteral("countryName"))->property("text").toString(), translate(QStringLiteral("countries.UA")));

    // Germany: the field shows its dial code and hint, keeps the digits and does not validate.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 14), Q_ARG(int, 0));
    // A list view builds rows near the visible part, so Germany's row may not exist until the list
    // has been moved and has had time to create it. The frame awaited next lets the row take its
    // place before the tap works out its position.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item(QStringLiteral("countryRow_DE")) != nullptr; }, kWaitBoundMs));
    ASSERT_TRUE(waitFrame(rig.view));
    rig.tap(rig.item(QStringLiteral("countryRow_DE")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.popup(QStringLiteral("countryPickerSheet")) == nullptr; }, 20000));
    EXPECT_EQ(field->code(), QStringLiteral("DE"));
    EXPECT_EQ(rig.item(QStringLiteral("phoneDialCode"))->property("text").toString(), QStringLiteral("+49"));
    EXPECT_EQ(input->property("placeholderText").toString(), QStringLiteral("170 1234567"));
    EXPECT_EQ(field->text(), QStringLiteral("99 123-4567 89"));
    EXPECT_FALSE(rig.item(QStringLiteral("phoneInputError")));
    // The full number is the dial code followed by the bare digits: "99 123-4567 89" loses its
    // blanks and dash and becomes 99123456789 after +49.
    EXPECT_EQ(getFullPhoneNumber(field), QStringLiteral("+4999123456789"));

    // Closing the picker otherwise changes nothing.
    ASSERT_TRUE(waitStill(rig.view));  // the sheet's exit
    rig.tap(rig.item(QStringLiteral("phoneCountryButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.popup(QStringLiteral("countryPickerSheet")) != nullptr; }, 20000));
    ASSERT_TRUE(waitStill(rig.view));
    // A point near the top edge of the 360 by 640 window, outside the sheet.
    QTest::mouseClick(&rig.view, Qt::LeftButton, {}, QPoint(180, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.popup(QStringLiteral("countryPickerSheet")) == nullptr; }, 20000));
    EXPECT_EQ(field->code(), QStringLiteral("DE"));
}

// A number in its international form, typed or pasted, keeps its "+": the country of its dial
// code is chosen and the field holds the national number.
TEST(PhoneFieldView, AnInternationalNumberChoosesItsCountry) {
    BookingViewRig rig(kPhoneField, {360, 640}, false);
    PhoneInputWidgetState* field = fieldOf(rig);
    ASSERT_TRUE(field);
    QQuickItem* input = rig.item(QStringLiteral("phoneInputField"));
    ASSERT_TRUE(input);
    const struct {
        const char* name;
        const char* entered;
        bool typed;  // key by key; else pasted at once
        const char* code;
        const char* shown;
        const char* full;
    } cases[] = {
        {"pasted Ukrainian", "+380671234567", false, "UA", "671234567", "+380671234567"},
        {"pasted with blanks and brackets", "+38 (067) 123-45-67", false, "UA", "671234567", "+380671234567"},
        {"typed Ukrainian", "+380671234567", true, "UA", "671234567", "+380671234567"},
        {"pasted German", "+49 170 1234567", false, "DE", "1701234567", "+491701234567"},
        {"typed British", "+447911123456", true, "GB", "7911123456", "+447911123456"},
        {"national digits stay as they are", "67 123 45 67", false, "UA", "67 123 45 67", "+380671234567"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One rig serves every case, so the country and text of the case before must go first. The
        // last case shows why: it follows the British one and expects UA from national digits that
        // name no country.
        field->setup();
        field->setText(QString());
        if (c.typed) {
            rig.tap(input);
            for (const char key : std::string_view(c.entered)) QTest::keyClick(&rig.view, key);
        } else {
            // The whole string arrives in one call, as a paste would deliver it, without using the
            // clipboard.
            field->typed(QString::fromLatin1(c.entered));
        }
        (void)QTest::qWaitFor(
            [&] { return field->code() == QLatin1String(c.code) && input->property("text").toString() == QLatin1String(c.shown); },
            kWaitBoundMs);
        // The result of the wait above is ignored on purpose: on a timeout these checks tell which
        // value is wrong.
        EXPECT_EQ(field->code(), QLatin1String(c.code));
        EXPECT_EQ(rig.item(QStringLiteral("phoneDialCode"))->property("text").toString(), field->dialCode());
        EXPECT_EQ(input->property("text").toString(), QLatin1String(c.shown));
        EXPECT_TRUE(field->validate()) << field->errorText().toStdString();
        EXPECT_EQ(getFullPhoneNumber(field), QLatin1String(c.full));
    }
}

TEST(PhoneFieldView, Looks) {
    for (const Look& look : kLooks) {
        switchLocale(QString::fromLatin1(look.locale));
        const QString name = QString::fromLatin1(look.name);
        BookingViewRig rig(kPhoneField, {360, 640}, look.dark);
        PhoneInputWidgetState* field = fieldOf(rig);
        ASSERT_TRUE(field);
        // Seven digits are too few for the default country, so validation fails and the error line
        // appears in the picture.
        field->setText(QStringLiteral("99 123 45"));
        EXPECT_FALSE(field->validate());
        (void)QTest::qWaitFor([&] { return rig.item(QStringLiteral("phoneInputError")) != nullptr; }, kWaitBoundMs);
        ASSERT_TRUE(rig.item(QStringLiteral("phoneInputError")));
        ASSERT_TRUE(waitStill(rig.view));
        rig.inspect(QStringLiteral("bookings_phone_input_") + name);

        rig.tap(rig.item(QStringLiteral("phoneCountryButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.popup(QStringLiteral("countryPickerSheet")) != nullptr; }, 20000));
        ASSERT_TRUE(waitStill(rig.view));
        rig.inspect(QStringLiteral("bookings_phone_picker_") + name);
    }
    // The locale outlives the rig, so it is put back for the tests that follow.
    switchLocale(kFallbackLocale);
}

BookingModel clash(const char* name, const char* phone, qint64 guests) {
    BookingModel booking;
    booking.id = QStringLiteral("b-1");
    booking.customerName = QString::fromUtf8(name);
    booking.customerPhone = QString::fromUtf8(phone);
    booking.numberOfGuests = guests;
    booking.bookingTime = QStringLiteral("19:30");
    booking.status = QStringLiteral("CONFIRMED");
    return booking;
}

// Shows the dialog over the rig's window; `closed` turns true when it has closed.
QCoro::Task<void> showClash(QQuickItem* host, BookingModel booking, std::optional<QString> label, bool* closed) {
    // Resumes once the dialog has closed. The booking and label are taken by value because they
    // must live in the coroutine across the wait; `host` and `closed` are bare pointers, so a test
    // has to wait for `closed` before its scope ends.
    co_await BookingConflictDialog::show(host, std::move(booking), std::move(label));
    *closed = true;
}

TEST(BookingConflictDialogView, RowsByWhatTheBookingHolds) {
    struct Case {
        const char* phone;
        qint64 guests;
        std::optional<QString> label;
    };
    // The two cases are opposites, so the table label and the phone row are each seen both present
    // and absent, with one guest and with several.
    const Case cases[] = {{"", 1, QStringLiteral("Table 4")}, {"+380991234567", 5, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phone);
        BookingViewRig rig("", {360, 640}, false);
        bool closed = false;
        startDetached(showClash(rig.root.get(), clash("Olena <b>Koval</b>", c.phone, c.guests), c.label, &closed),
                      QStringLiteral("conflict dialog"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.popup(QStringLiteral("bookingConflictDialog")) != nullptr; }, 20000));
        ASSERT_TRUE(waitStill(rig.view));
        EXPECT_EQ(rig.item(QStringLiteral("bookingConflictTable")) != nullptr, c.label.has_value());
        if (c.label) {
            EXPECT_EQ(rig.item(QStringLiteral("bookingConflictTable"))->property("text").toString(), *c.label);
        }
        // Gives an empty string when the row or its text is not shown.
        const auto rowText = [&](const char* row) {
            QQuickItem* item = rig.item(QString::fromLatin1(row));
            QQuickItem* text = item ? findShown(item, QStringLiteral("bookingConflictRowText")) : nullptr;
            return text ? text->property("text").toString() : QString();
        };
        EXPECT_EQ(rowText("bookingConflictTime"), QStringLiteral("19:30"));
        // Markup in a customer's name must reach the text as typed, neither stripped nor escaped.
        EXPECT_EQ(rowText("bookingConflictName"), QStringLiteral("Olena <b>Koval</b>"));
        EXPECT_EQ(rowText("bookingConflictGuests"),
                  translate(QStringLiteral("common.guestsCount"), {{QStringLiteral("count"), QString::number(c.guests)}}, c.guests));
        // Guards the comparison above, which would also hold if the translation and the row were
        // both empty.
        EXPECT_NE(rowText("bookingConflictGuests"), QString());
        EXPECT_EQ(rig.item(QStringLiteral("bookingConflictPhone")) != nullptr, *c.phone != 0) << "three rows without a phone";
        if (*c.phone) {
            EXPECT_EQ(rowText("bookingConflictPhone"), QString::fromUtf8(c.phone));
        }
        EXPECT_FALSE(closed);
        rig.tap(rig.item(QStringLiteral("bookingConflictOk")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 20000));
    }
    // Both calls pass "1" as the number to print, so the texts can differ only through the plural
    // form picked by the last argument.
    EXPECT_NE(translate(QStringLiteral("common.guestsCount"), {{QStringLiteral("count"), QStringLiteral("1")}}, 1),
              translate(QStringLiteral("common.guestsCount"), {{QStringLiteral("count"), QStringLiteral("1")}}, 5))
        << "one guest and several take their own forms";

    // A tap outside closes it too.
    BookingViewRig rig("", {360, 640}, false);
    bool closed = false;
    startDetached(showClash(rig.root.get(), clash("Olena", "", 2), std::nullopt, &closed), QStringLiteral("conflict dialog"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.popup(QStringLiteral("bookingConflictDialog")) != nullptr; }, 20000));
    ASSERT_TRUE(waitStill(rig.view));
    QTest::mouseClick(&rig.view, Qt::LeftButton, {}, QPoint(180, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 20000));
}

TEST(BookingConflictDialogView, Looks) {
    for (const Look& look : kLooks) {
        switchLocale(QString::fromLatin1(look.locale));
        BookingViewRig rig("", {360, 640}, look.dark);
        bool closed = false;
        startDetached(showClash(rig.root.get(), clash("Olena Koval", "+380991234567", 4), QStringLiteral("Table 4"), &closed),
                      QStringLiteral("conflict dialog"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.popup(QStringLiteral("bookingConflictDialog")) != nullptr; }, 20000));
        ASSERT_TRUE(waitStill(rig.view));
        rig.inspect(QStringLiteral("bookings_conflict_dialog_") + QString::fromLatin1(look.name));
        // Closing the dialog lets the coroutine finish while `closed` and the rig still exist.
        rig.tap(rig.item(QStringLiteral("bookingConflictOk")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 20000));
    }
    switchLocale(kFallbackLocale);
}

}  // namespace
