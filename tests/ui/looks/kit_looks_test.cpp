/*
 * Loads small QML scenes made of the kit's controls into a real window and checks what is drawn:
 * readable controls in each look, layout rows after a model change, the wheel and the scroll bar
 * in dialogs. Other tests build no scene: they scan the QML sources under app/presentation, or
 * compare the icon name table with the bundled font. A scene test creates its root from a string,
 * hangs it into a QQuickView, shows it and waits before measuring, since sizes and colours settle
 * over several frames. The message handler and the locale are process-wide, so the gallery test
 * sets both back to a known state at its end.
 */
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/test_paths.h"
#include "support/waits.h"
#include "app.h"
#include "core/localization/localization.h"
#include "core/theme/icon_font.h"
#include "presentation/widgets/common/wheel_routing.h"

#include <QDirIterator>
#include <QHash>
#include <QSet>
#include <QFile>
#include <QRegularExpression>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// Kept at file level because a Qt message handler is a plain function and cannot carry state of
// its own.
QStringList gKitWarnings;
QtMessageHandler gKitPrevious = nullptr;
// Collects warnings and worse, leaves out debug and info, and passes every message on to the
// handler that was there before, so the normal output is kept.
void collectKitWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) gKitWarnings << message;
    if (gKitPrevious) gKitPrevious(type, context, message);
}

// Every control of the kit in its states, as the screens use them.
const QByteArray kGallery = R"qml(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla
Rectangle {
    property int mode: 1
    color: Theme.background
    Component.onCompleted: Theme.setMode(mode)
    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        ColumnLayout {
            id: column
            x: 16; y: 16
            width: parent.width - 32
            spacing: 10
            RowLayout {
                Layout.fillWidth: true
                HeaderButton { iconName: "group_off"; text: "Close all"; ink: Theme.warning }
                HeaderButton { iconName: "logout"; flipInRightToLeft: true; text: "Log out"; showLabel: false }
                Item { Layout.fillWidth: true }
                StatusBadge { icon: "receipt_long"; text: "Fiscal" }
                StatusBadge { text: "In use"; ink: Theme.error }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                AppButton { text: "Raised" }
                AppButton { text: "Outlined"; variant: "outlined" }
                AppButton { text: "Text"; variant: "text" }
                AppButton { text: "Danger"; tone: "danger"; iconName: "stop_circle" }
                AppButton { text: "Positive"; tone: "positive" }
                AppButton { text: "Warning"; tone: "warning"; variant: "outlined" }
            }
            AppText { Layout.fillWidth: true; text: "Label of a field" }
            AppTextField { objectName: "kitField"; Layout.fillWidth: true; placeholderText: "A hint in the field" }
            AppTextField { Layout.fillWidth: true; text: "Wrong"; hasError: true }
            AppTextField {
                Layout.fillWidth: true
                leadingInset: 20
                text: "120.50"
                AppText { anchors.left: parent.left; anchors.leftMargin: 12; anchors.verticalCenter: parent.verticalCenter; text: "$"; muted: true }
            }
            AppText { Layout.fillWidth: true; text: "A secondary line under a field"; muted: true; font.pixelSize: 12 }
            AppTextArea { Layout.fillWidth: true; placeholderText: "Comment (optional)" }
            AppComboBox { objectName: "kitCombo"; Layout.fillWidth: true; model: ["Bar", "Terrace", "Kitchen"] }
            AppCheckRow { objectName: "kitCheck"; Layout.fillWidth: true; text: "Log out after closing"; description: "The till goes back to the lock screen"; checked: true }
            AppCheckRow { Layout.fillWidth: true; text: "Print the Z report" }
            RowLayout {
                IconButton { iconName: "close" }
                IconButton { iconName: "add_circle"; iconSize: 26; iconColor: Theme.accentText }
                IconButton { iconName: "delete"; iconColor: Theme.error; enabled: false }
                IconButton { iconName: "print"; busy: true; enabled: false }
            }
            ChoiceRow { Layout.fillWidth: true; text: "Light"; chosen: true; trailingIcon: "light_mode"; trailingColor: Theme.accentText }
            ChoiceRow { Layout.fillWidth: true; text: "Dark"; trailingIcon: "dark_mode" }
            RowLayout {
                Icon { name: "info"; color: Theme.muted }
                Icon { name: "warning"; color: Theme.warning }
                Icon { name: "error"; color: Theme.error }
                Icon { name: "check_circle"; color: Theme.positive }
                Icon { name: "sync"; color: Theme.info }
                Icon { name: "lock"; color: Theme.accentText }
            }
            ErrorView { Layout.fillWidth: true; Layout.preferredHeight: 160; message: "Something went wrong" }
        }
    }
}
)qml";

// Builds the gallery anew for every pairing of look and screen size, so no popup, focus or layout
// state is left from the one before. Each round checks faults of the whole screen, then the open
// drop-down, then the geometry of the check row, and at the end that Qt printed no warning.
TEST(KitLooks, EveryControlReadableInEveryLookAndWidth) {
    for (const test::Look& look : test::kLooks) {
        // Comes before the engine and the scene are made, so their texts are in this look's
        // language from the start.
        switchLocale(look.locale);
        for (const QSize& size : test::kScreenSizes) {
            const QString name = QStringLiteral("kit_%1_%2").arg(look.name).arg(size.width());
            SCOPED_TRACE(name.toStdString());
            gKitWarnings.clear();
            // Installed before the view exists, so warnings from loading the QML count too.
            gKitPrevious = qInstallMessageHandler(collectKitWarnings);
            {
                QQuickView view;
                view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
                installQmlTranslations(*view.engine());
                view.resize(size);
                QQmlComponent component(view.engine());
                // The string has no file behind it. The URL gives it a name in error messages and
                // a base for relative names.
                component.setData(kGallery, QUrl(QStringLiteral("qrc:/qt/qml/Quenla/KitGallery.qml")));
                // Has to be an initial property: the gallery hands mode to Theme once, in
                // Component.onCompleted, so a value set after creation would come too late. A dark
                // look passes 2, any other passes 1.
                std::unique_ptr<QObject> object(component.createWithInitialProperties({{"mode", look.dark ? 2 : 1}}));
                ASSERT_TRUE(object) << component.errorString().toStdString();
                auto* root = qobject_cast<QQuickItem*>(object.get());
                // The view has no source of its own; the root is hung into its content item by
                // hand. The unique_ptr still owns it and, being declared after the view, deletes
                // it first.
                root->setParentItem(view.contentItem());
                root->setSize(size);
                // Done before the window is shown, so the first frame already has the direction of
                // the language.
                test::mirrorLikeTheRootView(view);
                view.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
                // Waits for the screen to settle before judging it, which also makes the
                // screenshot below one of a finished screen.
                QStringList faults = test::settledScreenFaults(view);
                EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
                test::saveScreenshot(view, name);

                // The drop-down's list.
                auto* combo = root->findChild<QQuickItem*>("kitCombo");
                ASSERT_TRUE(combo);
                // The list is a popup held in a property of the combo box, so it is reached
                // through that property.
                QObject* list = combo->property("popup").value<QObject*>();
                QMetaObject::invokeMethod(list, "open");
                // Both waits are needed: an opened popup may still have something moving in the
                // window, and colours measured then would be those of a passing state.
                ASSERT_TRUE(test::waitOpened(list));
                ASSERT_TRUE(test::waitStill(view));
                // Asks again until there is no fault or the time is up. Each try overwrites
                // faults, so the message shows the last try.
                EXPECT_TRUE(QTest::qWaitFor([&] { return (faults = test::contrastFaults(view)).isEmpty(); }, test::kWaitBoundMs))
                    << faults.join('\n').toStdString();
                test::saveScreenshot(view, name + "_list");
                QMetaObject::invokeMethod(list, "close");

                // In Arabic the check row's box sits at the start of the line, apart from its text.
                auto* check = root->findChild<QQuickItem*>("kitCheck");
                ASSERT_TRUE(check);
                auto* box = check->findChild<QQuickItem*>("checkBox");
                ASSERT_TRUE(box);
                // Box, row and texts have different parents, so all are mapped to scene
                // coordinates before they are compared.
                const QRectF boxRect = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
                const QRectF rowRect = check->mapRectToScene(QRectF(0, 0, check->width(), check->height()));
                // The box is expected at the end opposite to where the text begins: left of the
                // row's middle in Arabic, right of it in the other looks.
                if (QString(look.locale) == "ar_SA")
                    EXPECT_LT(boxRect.center().x(), rowRect.center().x());
                else
                    EXPECT_GT(boxRect.center().x(), rowRect.center().x());
                for (QQuickItem* text : check->findChildren<QQuickItem*>()) {
                    // The search returns items of every kind, so what is not a Text is passed
                    // over. So is a text inside the box itself, which would naturally overlap it.
                    if (!text->inherits("QQuickText") || box->isAncestorOf(text)) continue;
                    // An item can be wider than the line it paints, and empty width beside the box
                    // is no fault. With an item 300 wide and a line of 120, just the 120 at the
                    // leading side are tested: the right end in Arabic, the left end otherwise.
                    const qreal painted = text->property("contentWidth").toReal();
                    const QRectF textRect = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
                    // The painted line lies at the text's leading side, never over the box.
                    const QRectF line = QString(look.locale) == "ar_SA"
                                            ? QRectF(textRect.right() - painted, textRect.y(), painted, textRect.height())
                                            : QRectF(textRect.x(), textRect.y(), painted, textRect.height());
                    EXPECT_FALSE(line.intersects(boxRect)) << text->property("text").toString().toStdString();
                }
            }
            // Follows the inner block, so messages printed while the scene is torn down are
            // collected as well.
            qInstallMessageHandler(gKitPrevious);
            EXPECT_TRUE(gKitWarnings.isEmpty()) << gKitWarnings.join('\n').toStdString();
        }
    }
    // The looks leave their last locale set for the whole process; later tests start from the
    // fallback one.
    switchLocale(kFallbackLocale);
}

// Delegates in a layout that is resized before it is polished again: in a closed popup (its
// layout is out of the window, so never polished) and in a layout made outside any window. The
// delegates removed by a model change are deleted first; the resize must arrange the delegates of
// the new model, one under the other across the whole width, and touch nothing else.
const QByteArray kLayoutRepeaters = R"qml(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenla
Item {
    property var names: ["a", "b", "c"]
    Popup {
        objectName: "closedPopup"
        width: parent.width
        height: 400
        padding: 0
        ColumnLayout {
            objectName: "inClosedPopup"
            anchors.fill: parent
            spacing: 4
            LayoutRepeater {
                model: names
                delegate: Rectangle { required property string modelData; objectName: "row_" + modelData; Layout.fillWidth: true; implicitHeight: 20 }
            }
            Item { Layout.fillHeight: true }
        }
    }
    property ColumnLayout outside: ColumnLayout {
        objectName: "outsideWindow"
        width: 300
        spacing: 4
        LayoutRepeater {
            model: names
            delegate: Rectangle { required property string modelData; objectName: "row_" + modelData; Layout.fillWidth: true; implicitHeight: 20 }
        }
    }
}
)qml";

// Each row starts from the delegates a, b and c in a fresh window, swaps the model and then
// resizes. The lists cover a full replacement, fewer rows, more rows, a name that stays and, in
// the popup, an empty model.
TEST(KitLayouts, ARepeaterInALayoutLeavesNoDeletedDelegateToAResize) {
    const struct Row {
        const char* layout;
        QStringList names;
    } rows[] = {
        {"inClosedPopup", {"d", "e", "f"}},
        {"inClosedPopup", {"a"}},
        {"inClosedPopup", {"b", "x", "y", "z"}},
        {"inClosedPopup", {}},
        {"outsideWindow", {"d", "e", "f"}},
        {"outsideWindow", {"c", "b"}},
        {"outsideWindow", {"a", "b", "c", "d", "e"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.layout) + " " + row.names.join(',').toStdString());
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.resize(400, 600);
        QQmlComponent component(view.engine());
        component.setData(kLayoutRepeaters, QUrl(QStringLiteral("qrc:/qt/qml/Quenla/LayoutRepeaters.qml")));
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        auto* root = qobject_cast<QQuickItem*>(object.get());
        root->setParentItem(view.contentItem());
        root->setSize(QSizeF(400, 600));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // A full frame passes first, so the old delegates are in place before the model changes.
        ASSERT_TRUE(test::waitFrame(view));
        auto* layout = root->findChild<QQuickItem*>(row.layout);
        // The outside layout is the value of a property and no visual child of the root, so the
        // search by name may miss it; the property then gives it.
        if (!layout) layout = root->property("outside").value<QQuickItem*>();
        ASSERT_TRUE(layout);

        root->setProperty("names", row.names);
        // The removed delegates are deleted as the event loop turns: before the resize.
        QCoreApplication::processEvents();
        // processEvents alone may leave objects marked by deleteLater alive, because Qt ties their
        // deletion to the depth of the event loop. Sending the deferred deletes by hand makes sure
        // they are gone before the resize.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Both widths differ from the starting ones, 300 for the outside layout and 400 for the
        // root, so the layout really gets a new size.
        const qreal width = QString(row.layout) == "outsideWindow" ? 250 : 320;
        // The popup takes its width from the root, so resizing the root reaches its layout. The
        // outside layout hangs on nothing and is resized itself.
        if (QString(row.layout) == "outsideWindow") layout->setWidth(width);
        else root->setWidth(width);

        // No wait stands between the resize and the measuring: the layout must have arranged its
        // rows within the resize itself, since no polish would come to do it.
        QStringList shown;
        qreal y = 0;
        for (QQuickItem* child : layout->childItems()) {
            // The layout also holds children that are no rows, such as the filler item in the
            // popup. Rows are known by their name, and cutting four characters turns "row_d" into
            // "d".
            if (!child->objectName().startsWith("row_")) continue;
            shown << child->objectName().mid(4);
            EXPECT_EQ(child->width(), width) << child->objectName().toStdString();
            EXPECT_EQ(child->y(), y) << child->objectName().toStdString();
            // A row is 20 high and the spacing is 4, so d, e and f must stand at 0, 24 and 48.
            y += 24;
        }
        // Compares order as well as content. With the empty model the loop finds no row, and the
        // list must be empty too.
        EXPECT_EQ(shown, row.names);
    }
}

// Both views hold 2000 pixels of content in dialogs 560 and 300 high, so either could scroll. A
// view that stays at 0 was therefore not reached by the wheel, rather than unable to move.
const QByteArray kStackedDialogs = R"qml(
import QtQuick
import Quenla
Item {
    AppDialog {
        objectName: "lower"; width: 380; height: 560
        contentItem: ScrollArea {
            objectName: "lowerArea"; contentHeight: 2000
            Rectangle { width: 100; height: 2000; color: "gray" }
        }
    }
    AppDialog {
        objectName: "upper"; width: 300; height: 300
        contentItem: ScrollArea {
            objectName: "upperArea"; contentHeight: 2000
            Rectangle { width: 100; height: 2000; color: "gray" }
        }
    }
}
)qml";

// A notch of the wheel scrolls the topmost dialog's view, also when it stands over another
// modal dialog, and never the view beneath it.
TEST(KitDialogs, TheWheelScrollsTheTopmostDialog) {
    // The first and last rows open a single dialog, to show that the wheel goes by what is open
    // and not by the order in which the dialogs are declared.
    const struct Row {
        const char* name;
        bool lowerOpen;
        bool upperOpen;
        const char* scrolled;
        const char* still;
    } rows[] = {
        {"one dialog", false, true, "upperArea", "lowerArea"},
        {"a dialog over another", true, true, "upperArea", "lowerArea"},
        {"the dialog beneath alone", true, false, "lowerArea", "upperArea"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.resize(400, 600);
        // Set up on the window before any dialog opens; this is the routing under test.
        routeWheelToTopPopup(view);
        QQmlComponent component(view.engine());
        component.setData(kStackedDialogs, QUrl(QStringLiteral("qrc:/qt/qml/Quenla/StackedDialogs.qml")));
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        auto* root = qobject_cast<QQuickItem*>(object.get());
        root->setParentItem(view.contentItem());
        root->setSize(QSizeF(400, 600));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The lower dialog is opened, and waited for, before the upper one, which puts the upper
        // one on top when both are open.
        for (const auto& [dialog, open] : {std::pair{"lower", row.lowerOpen}, std::pair{"upper", row.upperOpen}}) {
            if (!open) continue;
            QObject* shown = root->findChild<QObject*>(QLatin1String(dialog));
            QMetaObject::invokeMethod(shown, "open");
            ASSERT_TRUE(test::waitOpened(shown));
        }
        auto* target = root->findChild<QQuickItem*>(QLatin1String(row.scrolled));
        auto* other = root->findChild<QQuickItem*>(QLatin1String(row.still));
        ASSERT_TRUE(target && other);
        // The centre of the view that should scroll, in scene coordinates, so the event falls well
        // inside it.
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        // An angle of -120 is one notch towards the user, which moves the content up and makes
        // contentY grow. The pixel delta is left empty, as with a plain mouse wheel.
        QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Goes to the window and not to an item, so it takes the way of a real wheel event through
        // the window's own handling.
        QCoreApplication::sendEvent(&view, &wheel);
        // The one notch went where the view beneath could not have it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return target->property("contentY").toReal() > 0; }, test::kWaitBoundMs));
        EXPECT_GT(target->property("contentY").toReal(), 0.0);
        // Read after the expected view has moved, when the notch has already been delivered.
        EXPECT_EQ(other->property("contentY").toReal(), 0.0);
    }
}

// One number drives the scene: body sets the column's height, which sets both the implicit and the
// content height of the view. The dialog grows with it up to 560, so 100 fits whole and 2000 must
// scroll.
const QByteArray kFittingDialog = R"qml(
import QtQuick
import Quenla
Item {
    property real body: 100
    AppDialog {
        objectName: "dialog"; width: 380
        height: Math.min(implicitHeight, 560)
        contentItem: ScrollArea {
            objectName: "area"
            implicitHeight: column.implicitHeight
            contentHeight: column.implicitHeight
            Column {
                id: column
                width: parent.width
                Rectangle { width: 100; height: body; color: "gray" }
            }
        }
    }
}
)qml";

// The scroll bar of a dialog's view stays out of sight while its content fits, a fraction of a
// pixel over included, and shows once there is more below.
TEST(KitDialogs, TheScrollBarShowsOnlyWhenTheContentOverflows) {
    const struct Row {
        const char* name;
        qreal body;
        bool shown;
    } rows[] = {
        {"short", 100, false},
        {"a fraction of a pixel over", 300.4, false},
        {"taller than the window", 2000, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.resize(400, 600);
        QQmlComponent component(view.engine());
        component.setData(kFittingDialog, QUrl(QStringLiteral("qrc:/qt/qml/Quenla/FittingDialog.qml")));
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        auto* root = qobject_cast<QQuickItem*>(object.get());
        root->setParentItem(view.contentItem());
        root->setSize(QSizeF(400, 600));
        // Set before the dialog opens, so it opens at its final height.
        root->setProperty("body", row.body);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QObject* dialog = root->findChild<QObject*>(QStringLiteral("dialog"));
        ASSERT_TRUE(dialog);
        QMetaObject::invokeMethod(dialog, "open");
        ASSERT_TRUE(test::waitOpened(dialog));
        ASSERT_TRUE(test::waitStill(view));
        auto* area = root->findChild<QQuickItem*>(QStringLiteral("area"));
        ASSERT_TRUE(area);
        // The dialog grows along with a body of this size, so the body alone need not overflow.
        // The excess is made by hand: a view 300 high gets content of 300.4. The view must come to
        // rest again before the bar is judged.
        if (row.body == 300.4) {
            // Laid out a fraction of a pixel short of its content.
            area->setProperty("contentHeight", area->height() + 0.4);
            ASSERT_TRUE(test::waitStill(view));
        }
        auto* bar = area->findChild<QQuickItem*>(QStringLiteral("scrollBar"));
        ASSERT_TRUE(bar);
        // The handle is the bar's content item. Its opacity matters beside the bar's visibility,
        // because a visible bar may have a faded handle.
        QQuickItem* handle = bar->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(handle);
        // Sampled once, after the view came to rest. That suits the rows without a bar; the other
        // row waits instead, as its handle may still be fading in.
        const bool drawn = bar->isVisible() && handle->opacity() > 0.5;
        if (row.shown) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return handle->opacity() > 0.5; }, test::kWaitBoundMs));
        } else {
            // A bar on its way out would fade: it is never on.
            EXPECT_NE(bar->property("policy").toInt(), 2) << "the bar is always on";
            EXPECT_FALSE(drawn) << "a scroll bar where nothing overflows";
        }
    }
}

// Every Repeater whose delegates go into a layout is a LayoutRepeater (see above).
TEST(KitLayouts, EveryRepeaterInALayoutIsALayoutRepeater) {
    // The alternatives are tried in order: an inline component (groups 1 and 2), a named block
    // (groups 3 and 4), then a bare brace. "Repeater {" fills group 3 alone, while "contentItem:
    // ColumnLayout {" puts the property in group 3 and the type in group 4. Bare braces come last,
    // so that a brace with a name before it is taken together with its name.
    const QRegularExpression token(QStringLiteral(R"(component\s+(\w+)\s*:\s*([\w.]+)\s*\{|([\w.]+)\s*(?::\s*([\w.]+)\s*)?\{|\{|\})"));
    const QSet<QString> layouts{QStringLiteral("ColumnLayout"), QStringLiteral("RowLayout"), QStringLiteral("GridLayout")};
    QDirIterator it(test::sourceDir() + QStringLiteral("/app/presentation"), {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ++files;
        QString text = QString::fromUtf8(file.readAll());
        // Stops before the line break, so the line numbers in a failure still fit the file.
        text.replace(QRegularExpression(QStringLiteral("//[^\n]*")), QString());
        // Strings are emptied, because a brace inside one would upset the count of open blocks.
        text.replace(QRegularExpression(QStringLiteral(R"("(?:\\.|[^"\\])*")")), QStringLiteral("\"\""));
        // Inline components that are layouts ("component Section: ColumnLayout").
        QHash<QString, QString> components;
        QStringList open;  // the type of each open block; empty for a block that is no object
        for (auto match = token.globalMatch(text); match.hasNext();) {
            const auto found = match.next();
            // Every opening brace pushes one entry and every closing one takes one off, so the
            // last entry is the innermost open block. The check guards against a closing brace
            // with nothing open.
            if (found.captured() == QLatin1String("}")) {
                if (!open.isEmpty()) open.removeLast();
                continue;
            }
            if (found.captured() == QLatin1String("{")) {
                open << QString();
                continue;
            }
            if (!found.captured(1).isEmpty()) {
                // Remembered per file, so a Repeater inside "Section {" is judged as one inside
                // the ColumnLayout that Section stands for.
                components.insert(found.captured(1), found.captured(2));
                open << found.captured(2);
                continue;
            }
            // With a property in front the type is in group 4, otherwise in group 3.
            const QString type = found.captured(4).isEmpty() ? found.captured(3) : found.captured(4);
            // The whole name is compared, so a LayoutRepeater does not count here.
            if (type == QLatin1String("Repeater")) {
                QString parent;
                // Looks outwards past blocks without a name. With Item, ColumnLayout and an
                // unnamed block open, the parent found is ColumnLayout.
                for (qsizetype i = open.size() - 1; i >= 0 && parent.isEmpty(); --i) parent = open.at(i);
                // A name that is no inline component of this file stands for itself.
                EXPECT_FALSE(layouts.contains(components.value(parent, parent)))
                    << it.filePath().toStdString() << ":" << text.left(found.capturedStart()).count(u'\n') + 1;
            }
            open << type;
        }
    }
    // A wrong source directory would yield no file and so no failure; the count keeps the test
    // from passing on nothing.
    EXPECT_GT(files, 0);
}

// The bundled font draws every name the screens use, and the name table agrees with the font's
// own ligatures: the glyph of a name's code point is the glyph its letters shape into.
TEST(IconFont, NamesDrawTheirOwnGlyphs) {
    const QString family = icon_font::family();
    ASSERT_FALSE(family.isEmpty());
    // The same font is loaded twice: raw from the resource, to ask for glyphs by code point, and
    // by family name, to shape text. Glyph numbers belong to the font file, so the two can be
    // compared.
    QRawFont raw;
    QFile file(icon_font::kResource);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    raw.loadFromData(file.readAll(), 24, QFont::PreferDefaultHinting);
    ASSERT_TRUE(raw.isValid());
    QFont font(family);
    font.setPixelSize(24);
    for (const char* name : {"lock", "logout", "visibility", "visibility_off", "content_paste", "key", "language",
                             "storefront", "point_of_sale", "block", "group_off", "groups", "receipt_long", "check",
                             "check_circle", "warning", "error", "info", "sync", "refresh", "close", "backspace",
                             "stop_circle", "play_circle", "arrow_back", "arrow_forward", "chevron_right", "shield",
                             "soup_kitchen", "payments", "edit_note", "timer", "cloud_off", "cancel", "hourglass_top",
                             "dark_mode", "light_mode", "brightness_medium", "radio_button_checked",
                             "radio_button_unchecked", "arrow_drop_down", "arrow_drop_up", "error_outline"}) {
        SCOPED_TRACE(name);
        const std::optional<char32_t> point = icon_font::codepoint(QString::fromLatin1(name));
        ASSERT_TRUE(point);
        EXPECT_TRUE(raw.supportsCharacter(uint(*point)));
        // The code point is passed as a string of length 1, which gives the one glyph it maps to.
        const QList<quint32> byPoint = raw.glyphIndexesForString(QString::fromUcs4(&*point, 1));
        // Shapes the letters of the name as a text would be. With its ligature, "lock" becomes one
        // glyph; without it there would be four, and the comparison below would fail.
        QTextLayout layout(QString::fromLatin1(name), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        // A letter taken from another font would start a second run, so one run means a single
        // font drew the whole name.
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs.first().glyphIndexes(), byPoint);
    }
    // An unknown name must give no code point, so that a misspelt icon can be noticed.
    EXPECT_FALSE(icon_font::codepoint(QStringLiteral("no_such_icon")));
}

// Icons are drawn through the Icon item only: no screen writes a symbol or an emoji as text,
// neither as a character nor as an escape.
TEST(IconFont, NoScreenDrawsSymbolCharactersAsIcons) {
    // These are Unicode ranges: arrows and the symbol blocks after them, the emoji blocks, the
    // private use area where icon fonts keep their glyphs, and the currency sign. The arrow U+2192
    // is caught, the long dash U+2014 is below the first range and passes.
    const auto symbol = [](char32_t c) {
        return (c >= 0x2190 && c <= 0x2BFF) || (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0xE000 && c <= 0xF8FF) ||
               c == 0x00A4;
    };
    const QRegularExpression escape(QStringLiteral(R"(\\u([0-9A-Fa-f]{4}))"));
    QDirIterator it(test::sourceDir() + QStringLiteral("/app/presentation"), {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ++files;
        // The text is taken as it stands, comments included, so a symbol in a comment fails as
        // well.
        const QString text = QString::fromUtf8(file.readAll());
        int line = 1;
        // Conversion to UCS-4 joins surrogate pairs, so an emoji beyond U+FFFF is compared as one
        // value.
        for (const char32_t c : text.toUcs4()) {
            if (c == u'\n') ++line;
            EXPECT_FALSE(symbol(c)) << it.filePath().toStdString() << ":" << line;
        }
        // An escape is plain letters in the source, which the loop above cannot see. Its four
        // digits are read as hexadecimal, so one spelling E000 is judged as U+E000.
        for (auto match = escape.globalMatch(text); match.hasNext();) {
            const auto found = match.next();
            EXPECT_FALSE(symbol(found.captured(1).toUInt(nullptr, 16))) << it.filePath().toStdString() << ": " << found.captured().toStdString();
        }
    }
    EXPECT_GT(files, 0);
}

// The QML of the screens without its comments; strings stay.
QString withoutComments(const QString& text) {
    // Goes through the text once. quote holds the character that opened the current string and is
    // null outside strings, so slashes in a web address inside a string start no comment.
    QString out;
    out.reserve(text.size());
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            out += c;
            // The character after a backslash is copied along unseen, so an escaped quote does not
            // end the string.
            if (c == u'\\' && i + 1 < text.size()) out += text.at(++i);
            else if (c == quote) quote = QChar();
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            quote = c;
            out += c;
        } else if (text.mid(i, 2) == QLatin1String("//")) {
            const qsizetype end = text.indexOf(u'\n', i);
            // Steps back one place, so the loop goes on at the line break and keeps it. In "a //
            // b" the comment starts at 2 and the break is at 6: i becomes 5 and the next character
            // read is the break. Without a break the loop ends.
            i = (end < 0 ? text.size() : end) - 1;
        } else if (text.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i);
            // Lands on the closing slash, which the loop then steps over. A comment that is not
            // closed takes the rest of the text with it.
            i = end < 0 ? text.size() : end + 1;
        } else {
            out += c;
        }
    }
    return out;
}

// The lines of an object's block (from its "{") that belong to the object itself, not to the
// objects, lists and expressions inside it.
QString ownLines(const QString& text, qsizetype open) {
    // open must be the index of the object's "{", which raises depth to 1, the level of the object
    // itself. Braces, brackets and parentheses all count as nesting, and what lies deeper than 1
    // is dropped.
    QString own;
    int depth = 0;
    QChar quote;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            if (depth == 1) own += c;
            // Skips the escaped character, so an escaped quote does not close the string and
            // brackets after it are not miscounted.
            if (c == u'\\') ++i;
            else if (c == quote) quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'' || c == u'`') quote = c;
        if (c == u'{' || c == u'[' || c == u'(') ++depth;
        // Stands between the two depth changes on purpose: an opening bracket has already raised
        // the depth and a closing one has not yet lowered it, so both brackets of a nested block
        // are left out.
        if (depth == 1 && c != u'{') own += c;
        if (c == u'}' || c == u']' || c == u')') {
            // Back at 0 the object's own block is closed, and what follows belongs to others.
            if (--depth == 0) break;
        }
    }
    return own;
}

// A text from a peer, a guest or the back office holding markup is drawn as it is: Qt draws
// rich text in a Text or Label left at its automatic format, and fetches the pictures it names;
// a button-like control draws its text through a label of its own at that format, and a picture
// in it ends the process. So every text item sets its format (the kit's AppText sets plain
// text; the till writes no markup anywhere), and a control whose own label would draw the text
// shows translations only, or brings its own content item.
TEST(KitTexts, EveryTextIsDrawnAsPlainText) {
    // Names every format but plain text, so any mention of one in the sources is a failure,
    // whichever item it stands on.
    const QRegularExpression markup(QStringLiteral(R"(\bText\.(AutoText|RichText|StyledText|MarkdownText)\b)"));
    // Takes the whole name before the brace, starting with a capital. "AppText {" is therefore
    // seen as AppText, which is in none of the sets below, and not as a Text.
    const QRegularExpression object(QStringLiteral(R"((?<![\w.])([A-Z]\w*)\s*\{)"));
    const QSet<QString> texts{QStringLiteral("Text"), QStringLiteral("Label")};
    const QSet<QString> labelled{"Button",   "ItemDelegate",  "TabButton",     "ToolButton",    "MenuItem",
                                 "RoundButton", "DelayButton", "CheckBox",   "RadioButton",   "Switch",
                                 "CheckDelegate", "RadioDelegate", "SwitchDelegate", "SwipeDelegate", "MenuBarItem"};
    // These draw their title, not a text, and are freed from the rule by a header of their own
    // instead of a content item.
    const QSet<QString> titled{QStringLiteral("GroupBox"), QStringLiteral("Dialog"), QStringLiteral("Page")};
    // A translation, or a choice of translations.
    const QRegularExpression translated(
        QStringLiteral(R"(^(qsTr\("[^"]*"\)|[^?]*\?\s*qsTr\("[^"]*"\)\s*:\s*qsTr\("[^"]*"\))\s*;?$)"));
    QDirIterator it(test::sourceDir() + QStringLiteral("/app/presentation"), {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ++files;
        // Comments go first, so a commented-out Text or format is not reported.
        const QString text = withoutComments(QString::fromUtf8(file.readAll()));
        const auto where = [&](qsizetype at) {
            return it.filePath().toStdString() + ":" + std::to_string(text.left(at).count(u'\n') + 1);
        };
        for (auto found = markup.globalMatch(text); found.hasNext();) {
            const auto m = found.next();
            // Does not stop the test, so one run lists every place.
            ADD_FAILURE() << where(m.capturedStart()) << ": " << m.captured().toStdString();
        }
        for (auto found = object.globalMatch(text); found.hasNext();) {
            const auto m = found.next();
            const QString type = m.captured(1);
            if (!texts.contains(type) && !labelled.contains(type) && !titled.contains(type)) continue;
            // The pattern ends with the brace, so the last captured character is the "{" that
            // ownLines has to start from.
            const QString own = ownLines(text, m.capturedEnd() - 1);
            const auto binding = [&](const char* name) {
                // The name must start a line or follow a semicolon, so asking for "text" does not
                // find placeholderText. The value runs to the next semicolon or line end: in
                // "textFormat: Text.PlainText; color: ink" it is "Text.PlainText".
                const QRegularExpression line(QStringLiteral(R"((?:^|[\n;])\s*%1\s*:\s*([^\n;]*))").arg(QLatin1String(name)));
                const auto b = line.match(own);
                return b.hasMatch() ? std::optional<QString>(b.captured(1).trimmed()) : std::nullopt;
            };
            if (texts.contains(type)) {
                // Having a format set is enough here, since the search for markup formats above
                // already refuses the wrong ones by name.
                EXPECT_TRUE(binding("textFormat")) << where(m.capturedStart()) << ": a " << type.toStdString() << " without its format";
                continue;
            }
            const bool isTitled = titled.contains(type);
            const std::optional<QString> shown = binding(isTitled ? "title" : "text");
            // Nothing to check when the control sets no text or title of its own, or when its own
            // item replaces the label that would draw it.
            if (!shown || binding(isTitled ? "header" : "contentItem")) continue;
            EXPECT_TRUE(translated.match(*shown).hasMatch())
                << where(m.capturedStart()) << ": " << type.toStdString() << " draws " << shown->toStdString() << " in its own label";
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace quenla
