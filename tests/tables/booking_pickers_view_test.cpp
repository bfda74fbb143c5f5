// The booking forms' day and time pickers on screen: only the allowed days take a tap, the
// picked day and time are handed on, and cancelling hands on nothing.
#include "core/localization/localization.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"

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

// Hosts one picker at a time in a small QML scene, drives it with mouse clicks and compares what
// it emitted with what was chosen. Each pass of a test builds its own PickerRig, opens the picker
// through openAt, waits until it is open, inspects the screen, then confirms or closes and reads
// the host's list. The warnings list is shared by the whole file and cleared by each new rig, so
// two rigs must not be alive together.
QStringList gPickerWarnings;
// Qt takes a plain function pointer here with no user data, which is why the messages land in a
// global.
void collectPickerWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) gPickerWarnings << message;
}

// One picker over a window of the theme's background; what it hands on is kept in `picked`.
struct PickerRig {
    // ASSERT macros cannot be used in a constructor, so a failed load is recorded and leaves root
    // null; the tests notice this when picker() returns null.
    PickerRig(const char* locale, bool dark, const QByteArray& picker) {
        EXPECT_TRUE(switchLocale(QString::fromLatin1(locale)));
        gPickerWarnings.clear();
        _previous = qInstallMessageHandler(collectPickerWarnings);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.resize(360, 640);
        mirrorLikeTheRootView(view);
        QQmlComponent component(view.engine());
        // The mode is set explicitly for both looks, so neither relies on the theme's default. The
        // picker text becomes a child of the Rectangle, which lets its handler reach the list as
        // parent.picked.
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n"
                                     "property var picked: []\n") +
                              (dark ? "Component.onCompleted: Theme.setMode(2)\n" : "Component.onCompleted: Theme.setMode(1)\n") +
                              picker + "\n}\n",
                          QUrl(QStringLiteral("qrc:/picker_host.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root) return;
        // This sets only the visual parent; the unique_ptr still owns the item.
        root->setParentItem(view.contentItem());
        root->setSize(QSizeF(360, 640));
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // The order matters: root is destroyed while the collecting handler is still installed, so
    // warnings raised by its teardown count too. The list is checked last.
    ~PickerRig() {
        QTest::qWait(50);
        root.reset();
        qInstallMessageHandler(_previous);
        switchLocale(kFallbackLocale);
        EXPECT_TRUE(gPickerWarnings.isEmpty()) << gPickerWarnings.join(u'\n').toStdString();
    }
    QObject* picker(const char* name) const { return root ? root->findChild<QObject*>(QString::fromLatin1(name)) : nullptr; }
    bool opened(QObject* popup) const {
        return QTest::qWaitFor([popup] { return popup->property("opened").toBool(); }, 3000);
    }
    // A failed ASSERT leaves only this function, not the calling test. The click goes to the
    // window at the item's centre, so normal hit testing decides who receives it.
    void tap(const QString& name) {
        QQuickItem* item = findShown(view.contentItem(), name);
        ASSERT_TRUE(item) << name.toStdString();
        QTest::mouseClick(&view, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        QTest::qWait(50);
    }
    // Reads root without a null check, so call it only after picker() has returned something.
    QVariantList picked() const { return root->property("picked").toList(); }
    void inspect(const QString& name) {
        QTest::qWait(250);
        const QStringList faults = screenFaults(view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        saveScreenshot(view, name);
    }

    // Declared before root so that it is destroyed after it.
    QQuickView view;
    std::unique_ptr<QQuickItem> root;

private:
    QtMessageHandler _previous = nullptr;
};

// The 13th is the last day before the range, in the same month as the day the test opens at.
const QByteArray kDatePicker =
    "DatePicker { earliest: \"2025-03-14\"; latest: \"2026-03-14\"\n"
    "  onPicked: day => parent.picked = parent.picked.concat([day]) }";
// Hour and minute are folded into minutes since midnight, so 18:45 would be 1125.
const QByteArray kTimePicker =
    "TimePicker { onPicked: (h, m) => parent.picked = parent.picked.concat([h * 60 + m]) }";

TEST(BookingPickersView, DatePickerTakesOnlyAllowedDays) {
    const struct {
        const char* name;
        const char* locale;
        bool dark;
    } looks[] = {{"bookings_date_picker_light", "en_US", false}, {"bookings_date_picker_arabic", "ar_SA", false}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        PickerRig rig(look.locale, look.dark, kDatePicker);
        QObject* picker = rig.picker("datePicker");
        ASSERT_TRUE(picker);
        QMetaObject::invokeMethod(picker, "openAt", Q_ARG(QVariant, QStringLiteral("2025-03-20")));
        ASSERT_TRUE(rig.opened(picker));
        rig.inspect(QString::fromLatin1(look.name));
        // A day before the first allowed one does not take the tap.
        rig.tap(QStringLiteral("day-2025-03-13"));
        EXPECT_EQ(picker->property("day").toString(), QStringLiteral("2025-03-20"));
        rig.tap(QStringLiteral("day-2025-03-15"));
        EXPECT_EQ(picker->property("day").toString(), QStringLiteral("2025-03-15"));
        rig.tap(QStringLiteral("datePickerConfirm"));
        // A single entry shows that tapping a day only moves the selection, and that confirming
        // hands it on.
        EXPECT_EQ(rig.picked(), QVariantList{QStringLiteral("2025-03-15")});
        EXPECT_FALSE(picker->property("visible").toBool());
    }
}

TEST(BookingPickersView, TimePickerHandsOnTheChosenTimeAndCancelNothing) {
    for (const auto& look : {std::pair{"bookings_time_picker_light", false}, std::pair{"bookings_time_picker_dark", true}}) {
        SCOPED_TRACE(look.first);
        PickerRig rig("en_US", look.second, kTimePicker);
        QObject* picker = rig.picker("timePicker");
        ASSERT_TRUE(picker);
        QMetaObject::invokeMethod(picker, "openAt", Q_ARG(QVariant, 18), Q_ARG(QVariant, 45));
        ASSERT_TRUE(rig.opened(picker));
        rig.inspect(QString::fromLatin1(look.first));
        EXPECT_EQ(picker->property("hour").toInt(), 18);
        EXPECT_EQ(picker->property("minute").toInt(), 45);
        // Moves the minutes from 45 to 5 by index, so the expected value is 18 * 60 + 5 = 1085.
        picker->findChild<QObject*>(QStringLiteral("timePickerMinutes"))->setProperty("currentIndex", 5);
        rig.tap(QStringLiteral("timePickerConfirm"));
        EXPECT_EQ(rig.picked(), QVariantList{18 * 60 + 5});
        // Opened again and cancelled: nothing more.
        QMetaObject::invokeMethod(picker, "openAt", Q_ARG(QVariant, 9), Q_ARG(QVariant, 0));
        ASSERT_TRUE(rig.opened(picker));
        QMetaObject::invokeMethod(picker, "close");
        QTest::qWait(300);
        // The list still holds the 1085 from the first round, so unchanged means one entry, not
        // zero.
        EXPECT_EQ(rig.picked().size(), 1);
    }
}

}  // namespace
