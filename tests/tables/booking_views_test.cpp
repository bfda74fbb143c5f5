// The booking views over a window: the phone field with its country picker, and their looks.
#include "core/localization/localization.h"
#include "presentation/providers/app_container.h"
#include "presentation/widgets/common/phone_input_widget.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"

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

QStringList gBookingViewWarnings;
void collectBookingViewWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) gBookingViewWarnings << message;
}

// A window in the theme holding `body` (QML of the Quenla module) at the top.
class BookingViewRig {
public:
    BookingViewRig(const QByteArray& body, QSize size, bool dark) {
        gBookingViewWarnings.clear();
        _previous = qInstallMessageHandler(collectBookingViewWarnings);
        setAppContainer(&container);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.resize(size);
        mirrorLikeTheRootView(view);
        QQmlComponent component(view.engine());
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n") +
                              (dark ? "Component.onCompleted: Theme.setMode(2)\n" : "Component.onCompleted: Theme.setMode(1)\n") +
                              body + "\n}\n",
                          QUrl(QStringLiteral("qrc:/booking_view_host.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root) return;
        root->setParentItem(view.contentItem());
        root->setSize(size);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    ~BookingViewRig() {
        QTest::qWait(50);
        root.reset();
        qInstallMessageHandler(_previous);
        setAppContainer(nullptr);
        EXPECT_TRUE(gBookingViewWarnings.isEmpty()) << gBookingViewWarnings.join(u'\n').toStdString();
    }

    QQuickItem* item(const QString& name) const { return findShown(view.contentItem(), name); }
    QObject* popup(const QString& name) const {
        for (QObject* o : view.contentItem()->findChildren<QObject*>())
            if (o->objectName() == name && o->property("opened").toBool()) return o;
        return nullptr;
    }
    void tap(QQuickItem* target) {
        ASSERT_TRUE(target);
        QTest::mouseClick(&view, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    void inspect(const QString& name) {
        SCOPED_TRACE(name.toStdString());
        const QStringList faults = screenFaults(view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        saveScreenshot(view, name);
    }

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
    for (const char key : std::string_view("(99) 12a3-45+67 8901234")) QTest::keyClick(&rig.view, key);
    EXPECT_EQ(field->text(), QStringLiteral("99 123-4567 89"));
    EXPECT_EQ(input->property("text").toString(), field->text());

    // The picker: every row in table order, Ukraine checked, no search field.
    rig.tap(rig.item(QStringLiteral("phoneCountryButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.popup(QStringLiteral("countryPickerSheet")) != nullptr; }, 5000));
    QTest::qWait(300);
    QObject* picker = rig.popup(QStringLiteral("countryPickerSheet"));
    auto* list = picker->findChild<QQuickItem*>(QStringLiteral("countryPickerList"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->property("count").toInt(), 199);
    EXPECT_TRUE(picker->findChildren<QQuickItem*>().size() > 0);
    for (QQuickItem* child : picker->findChildren<QQuickItem*>())
        EXPECT_FALSE(child->inherits("QQuickTextInput")) << "no search field";
    QQuickItem* albania = rig.item(QStringLiteral("countryRow_AL"));
    ASSERT_TRUE(albania) << "the first row is shown first";
    EXPECT_FALSE(findShown(albania, QStringLiteral("countryChecked")));

    // Down to Ukraine (row 44): checked and in bold.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 43), Q_ARG(int, 0));
    QTest::qWait(50);
    QQuickItem* ukraine = rig.item(QStringLiteral("countryRow_UA"));
    ASSERT_TRUE(ukraine);
    EXPECT_TRUE(findShown(ukraine, QStringLiteral("countryChecked")));
    EXPECT_EQ(findShown(ukraine, QStringLiteral("countryName"))->property("text").toString(), translate(QStringLiteral("countries.UA")));

    // Germany: the field shows its dial code and hint, keeps the digits and does not validate.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 14), Q_ARG(int, 0));
    QTest::qWait(50);
    rig.tap(rig.item(QStringLiteral("countryRow_DE")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.popup(QStringLiteral("countryPickerSheet")) == nullptr; }, 5000));
    EXPECT_EQ(field->code(), QStringLiteral("DE"));
    EXPECT_EQ(rig.item(QStringLiteral("phoneDialCode"))->property("text").toString(), QStringLiteral("+49"));
    EXPECT_EQ(input->property("placeholderText").toString(), QStringLiteral("170 1234567"));
    EXPECT_EQ(field->text(), QStringLiteral("99 123-4567 89"));
    EXPECT_FALSE(rig.item(QStringLiteral("phoneInputError")));
    EXPECT_EQ(getFullPhoneNumber(field), QStringLiteral("+4999123456789"));

    // Closing the picker otherwise changes nothing.
    QTest::qWait(400);  // the sheet's exit
    rig.tap(rig.item(QStringLiteral("phoneCountryButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.popup(QStringLiteral("countryPickerSheet")) != nullptr; }, 5000));
    QTest::qWait(300);
    QTest::mouseClick(&rig.view, Qt::LeftButton, {}, QPoint(180, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.popup(QStringLiteral("countryPickerSheet")) == nullptr; }, 5000));
    EXPECT_EQ(field->code(), QStringLiteral("DE"));
}

TEST(PhoneFieldView, Looks) {
    for (const Look& look : kLooks) {
        switchLocale(QString::fromLatin1(look.locale));
        const QString name = QString::fromLatin1(look.name);
        BookingViewRig rig(kPhoneField, {360, 640}, look.dark);
        PhoneInputWidgetState* field = fieldOf(rig);
        ASSERT_TRUE(field);
        field->setText(QStringLiteral("99 123 45"));
        EXPECT_FALSE(field->validate());
        QTest::qWait(50);
        ASSERT_TRUE(rig.item(QStringLiteral("phoneInputError")));
        rig.inspect(QStringLiteral("bookings_phone_input_") + name);

        rig.tap(rig.item(QStringLiteral("phoneCountryButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.popup(QStringLiteral("countryPickerSheet")) != nullptr; }, 5000));
        QTest::qWait(400);
        rig.inspect(QStringLiteral("bookings_phone_picker_") + name);
    }
    switchLocale(kFallbackLocale);
}

}  // namespace
