/*
 * Renders the shift screens in real windows and checks each for layout faults while saving a
 * picture of it. For every pairing of look and screen size, one rig is logged in with an open
 * shift and goes through home, the close-shift dialog and the staff shifts, and a second rig
 * without a shift shows the open-shift dialog. Each dialog runs as a pending task: it is inspected
 * while open, then ended through its controller, and its task must finish before the next step.
 */
#include "dialog_rig.h"
#include "support/screen_checks.h"

#include <QJsonArray>
#include <QQmlComponent>

namespace quenla {
namespace {

using test::DialogRig;
using test::Running;

// With `key` set, the third argument is ten times the id, so entity 1 gets 10; without it the
// entity has none.
LegalEntity looksEntity(qint64 id, const QString& name, bool key) {
    return test::entity(id, name, key ? std::optional<qint64>(id * 10) : std::nullopt);
}

Shift looksOpenShift() { return test::shiftOf(55, QStringLiteral("OPEN"), QStringLiteral("2024-05-01T06:00:00Z")); }

// Both close fields are JSON null rather than left out, so the row describes a shift still
// running.
QJsonObject looksStaffShift(qint64 id, qint64 staffId, const QString& name) {
    return {{"id", id}, {"open_date", "2024-05-01"}, {"open_time", "08:00:00"}, {"close_date", QJsonValue::Null},
            {"close_time", QJsonValue::Null}, {"staff_id", staffId}, {"name", name}, {"surname", ""},
            {"cash_register_id", 1}};
}

// Checks the window as it is now, then keeps its picture.
void inspect(DialogRig& rig, const QString& name) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(test::waitStill(rig.view));  // entry animations
    // Faults are only expected, not asserted, to be empty, so the picture is still taken when the
    // check fails and shows what was wrong.
    const QStringList faults = test::screenFaults(rig.view);
    EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
    rig.shot(name);
}

// Home with its shift, the close-shift dialog over it, the open-shift dialog and the staff shifts,
// in light, dark and Arabic, on a phone, a small tablet and a desk.
TEST(ShiftScreenLooks, HomeAndShiftDialogsAreReadableAndInsideTheWindow) {
    for (const test::Look& look : test::kLooks) {
        switchLocale(look.locale);
        for (const QSize& size : test::kScreenSizes) {
            // Only the width goes into the name, so two sizes of equal width would share picture
            // names within a look.
            const QString suffix = QStringLiteral("_%1_%2").arg(look.name).arg(size.width());
            {
                // The block ends this rig before the next one is built, so the login and open
                // shift don't reach the open-shift case.
                DialogRig rig(size, look.dark);
                test::mirrorLikeTheRootView(rig.view);
                rig.login(true, QList<LegalEntity>{looksEntity(1, QStringLiteral("ФОП КОВАЛЬ ОЛЕНА"), true),
                                                        looksEntity(2, "TOV KAVA", false)},
                          looksOpenShift());
                // Staff shifts get two rows, the number waited for below; any other path gets an
                // empty object with status 200.
                rig.server.setHandler([](const test::RecordedRequest& r) {
                    if (r.path.endsWith("/staffShifts"))
                        return test::ScriptedReply::json(
                            200, QJsonObject{{"data", QJsonArray{looksStaffShift(1, 2, "Ivan"), looksStaffShift(2, 30, "Olena Kovalenko-Shevchenko")}}});
                    return test::ScriptedReply::json(200, QJsonObject{});
                });
                QQmlComponent component(rig.view.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quenla/HomeScreen.qml")));
                std::unique_ptr<QQuickItem> home(qobject_cast<QQuickItem*>(component.create()));
                ASSERT_TRUE(home) << component.errorString().toStdString();
                // This sets the visual parent only; `home` still owns the item and, declared after
                // `rig`, is destroyed before it.
                home->setParentItem(rig.root.get());
                home->setSize(size);
                inspect(rig, "looks_home" + suffix);
                // The dashboard's reports and staff shifts are there; its close action and the lock
                // are whole and in the window at every width.
                EXPECT_TRUE(rig.item("quickReports") && rig.item("quickStaffShifts"));
                for (const char* action : {"shiftCardClose", "homeLock"}) {
                    QQuickItem* button = rig.item(action);
                    ASSERT_TRUE(button) << action;
                    // Scene coordinates make the button comparable with the window: in a width of
                    // 400, one from 360 to 408 fails.
                    const QRectF rect = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
                    EXPECT_TRUE(QRectF(0, 0, size.width(), size.height()).contains(rect)) << action;
                }

                rig.sync->set(2);
                Running<std::optional<bool>> close(showCloseShift(rig.root.get()));
                auto* closing = rig.controller<CloseShiftController>();
                ASSERT_TRUE(closing);
                // Waits out the refresh so that the picture shows settled content.
                ASSERT_TRUE(QTest::qWaitFor([&] { return !closing->refreshing(); }, 20000));
                inspect(rig, "looks_close_shift" + suffix);
                // Its end: the comment and the check rows.
                QQuickItem* lastRow = rig.item("printSalesReport");
                ASSERT_TRUE(lastRow);
                QQuickItem* flick = lastRow->parentItem();
                while (flick && !flick->inherits("QQuickFlickable")) flick = flick->parentItem();
                ASSERT_TRUE(flick);
                // Scrolls to the bottom: content of 900 in a view of 600 gives 300, while content
                // shorter than the view stays at 0.
                flick->setProperty("contentY", std::max(0.0, flick->property("contentHeight").toReal() - flick->height()));
                inspect(rig, "looks_close_shift_end" + suffix);
                closing->cancel();
                ASSERT_TRUE(close.wait());

                Running<void> staff(showStaffShifts(rig.root.get()));
                auto* shifts = rig.controller<StaffShiftsController>();
                ASSERT_TRUE(shifts);
                ASSERT_TRUE(QTest::qWaitFor([&] { return shifts->rows().size() == 2 && !shifts->isLoading(); }, 20000));
                inspect(rig, "looks_staff_shifts" + suffix);
                shifts->close();
                ASSERT_TRUE(staff.wait());
            }
            {
                DialogRig rig(size, look.dark);
                rig.login(false, std::nullopt);
                Running<std::optional<bool>> open(showOpenShift(rig.root.get()));
                auto* opening = rig.controller<OpenShiftController>();
                ASSERT_TRUE(opening);
                opening->setStartSum("");
                opening->submit();  // the start sum is required: its message shows
                inspect(rig, "looks_open_shift" + suffix);
                opening->cancel();
                ASSERT_TRUE(open.wait());
            }
        }
    }
    // The locale outlives the rigs, so it is put back for the tests that follow.
    switchLocale(kFallbackLocale);
}

}  // namespace
}  // namespace quenla
