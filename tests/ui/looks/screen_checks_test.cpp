/*
 * Tries the screen checks on scenes whose right answer is known, so that a check which misses a
 * fault, or reports one that isn't there, fails here. Colour pairs go straight to the ratio
 * function. The other two tests wrap each QML snippet of a table in an item of 200 x 100, show it
 * in a window of that size and, once the window is exposed, compare the number of faults found
 * with the number in the row. Each row builds its own window and engine, so nothing carries over
 * from one scene to the next.
 */
#include "support/screen_checks.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

TEST(ContrastRatio, KnownPairs) {
    struct Case {
        const char* a;
        const char* b;
        double ratio;
    };
    // Black on white gives (1 + 0.05) / (0 + 0.05) = 21 and a colour on itself 1, which pins both
    // ends of the scale. The other two ratios are rounded to two decimals, hence the tolerance of
    // 0.01.
    for (const Case& c : {Case{"#000000", "#FFFFFF", 21.0}, Case{"#FFFFFF", "#FFFFFF", 1.0}, Case{"#777777", "#FFFFFF", 4.48},
                          Case{"#FF6B00", "#FFFFFF", 2.86}})
        EXPECT_NEAR(test::contrastRatio(QColor(c.a), QColor(c.b)), c.ratio, 0.01) << c.a << " on " << c.b;
}

// Small scenes with one thing each that the checks must find, or must let pass.
TEST(ScreenChecks, FindFaintTextAndItemsOutsideTheWindow) {
    struct Case {
        const char* name;
        const char* body;
        // Numbers of faults expected, 0 for a scene that must pass. Both checks run on every
        // scene, so a contrast row also proves that the bounds check stays quiet.
        int contrast;
        int bounds;
    };
    // The colour that counts is the one drawn. At opacity 0.4, #212121 over white becomes 33 x 0.4
    // + 255 x 0.6 = 166 per channel, a ratio of about 2.4. The 0.12 tint over #121212 stays dark,
    // though the same orange taken as opaque would leave white text at about 2.9. The sibling card
    // shows that looking at parents alone is not enough. The red box ends at 150 + 100 = 250, 50
    // px past the window, and counts only where no parent clips it.
    const Case cases[] = {
        {"dark text on white", R"(Rectangle { anchors.fill: parent; color: "white"; Text { text: "a"; color: "#212121" } })", 0, 0},
        {"grey hint on white", R"(Rectangle { anchors.fill: parent; color: "white"; Text { text: "a"; color: "#9E9E9E" } })", 1, 0},
        {"opacity makes it faint",
         R"(Rectangle { anchors.fill: parent; color: "white"; Text { text: "a"; color: "#212121"; opacity: 0.4 } })", 1, 0},
        {"white on a white sibling card",
         R"(Rectangle { anchors.fill: parent; color: "#121212"; Rectangle { width: 100; height: 50; color: "white" }
            Text { text: "a"; color: "white" } })", 1, 0},
        {"white on a translucent tint over dark",
         R"(Rectangle { anchors.fill: parent; color: "#121212"; Rectangle { width: 100; height: 50; color: Qt.rgba(1, 0.4, 0, 0.12)
            Text { text: "a"; color: "white" } } })", 0, 0},
        {"white on a dark gradient",
         R"(Rectangle { anchors.fill: parent; gradient: Gradient { GradientStop { position: 0; color: "black" }
            GradientStop { position: 1; color: "#333333" } } Text { text: "a"; color: "white" } })", 0, 0},
        {"the worst stop of a gradient",
         R"(Rectangle { anchors.fill: parent; gradient: Gradient { GradientStop { position: 0; color: "black" }
            GradientStop { position: 1; color: "#EEEEEE" } } Text { text: "a"; color: "white" } })", 1, 0},
        {"disabled text is left out",
         R"(Rectangle { anchors.fill: parent; color: "white"; Text { enabled: false; text: "a"; color: "#DDDDDD" } })", 0, 0},
        {"hidden text is left out",
         R"(Rectangle { anchors.fill: parent; color: "white"; Text { visible: false; text: "a"; color: "#DDDDDD" } })", 0, 0},
        {"a button past the right edge",
         R"(Rectangle { anchors.fill: parent; color: "white"; Rectangle { x: 150; width: 100; height: 20; color: "red" } })", 0, 1},
        {"clipped away is not outside",
         R"(Rectangle { anchors.fill: parent; color: "white"; clip: true; Rectangle { x: 150; width: 100; height: 20; color: "red" } })",
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickView view;
        view.resize(200, 100);
        view.setColor(Qt::white);
        QQmlComponent component(view.engine());
        // The wrapping item is as large as the window, so a snippet that fills its parent ends
        // exactly at the window's edges.
        component.setData(QByteArray("import QtQuick\nItem { width: 200; height: 100\n") + c.body + "\n}", QUrl("qrc:/scene.qml"));
        std::unique_ptr<QObject> object(component.create());
        // Ends the whole test, not just this row: there is no item to check without the object.
        ASSERT_TRUE(object) << component.errorString().toStdString();
        // Sets the visual parent only, which puts the scene in the window. The pointer still owns
        // the object and, declared after the view, deletes it before the view and its engine go.
        qobject_cast<QQuickItem*>(object.get())->setParentItem(view.contentItem());
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The check runs a second time only when the count is wrong, to list the faults in the
        // message.
        EXPECT_EQ(test::contrastFaults(view).size(), c.contrast) << test::contrastFaults(view).join('\n').toStdString();
        EXPECT_EQ(test::boundsFaults(view).size(), c.bounds) << test::boundsFaults(view).join('\n').toStdString();
    }
}

// Small scenes with controls a finger must hit: 44 x 44 at least, counting padding and tap areas.
TEST(ScreenChecks, FindTapTargetsSmallerThanAFinger) {
    struct Case {
        const char* name;
        const char* body;
        int faults;
    };
    // The sizes sit on the limit: 22 + 2 x 11 padding, 24 + 2 x 10 of negative margins and 30 + 2
    // x 7 of handler margin all make 44. The last two rows differ in why a button is cut. The
    // clipping row leaves 30 of its 44 px for good, a fault, while the list shows its button from
    // 60 - 80 = -20, so 24 px remain in view, but scrolling brings back the rest.
    const Case cases[] = {
        {"a button of 96 x 44", "Button { width: 96; height: 44 }", 0},
        {"a button 40 high", "Button { width: 96; height: 40 }", 1},
        {"a bare 22 px plus", R"(AbstractButton { width: 22; height: 22; text: "+" })", 1},
        {"a 22 px glyph padded to 44", "AbstractButton { padding: 11; contentItem: Rectangle { implicitWidth: 22; implicitHeight: 22 } }",
         0},
        {"a disabled small button", "AbstractButton { enabled: false; width: 22; height: 22 }", 0},
        {"a hidden small button", "AbstractButton { visible: false; width: 22; height: 22 }", 0},
        {"a small drop-down", "ComboBox { width: 120; height: 34 }", 1},
        {"a small text field", "TextField { width: 120; height: 34 }", 1},
        {"a read-only text area shows text", "TextArea { readOnly: true; width: 120; height: 20 }", 0},
        {"a mouse area over a 24 px pill", "Rectangle { width: 60; height: 24; MouseArea { anchors.fill: parent } }", 1},
        {"a mouse area reaching past a 24 px pill",
         "Rectangle { width: 60; height: 24; y: 20; MouseArea { anchors.fill: parent; anchors.margins: -10 } }", 0},
        {"a mouse area for hovering only", "Rectangle { width: 20; height: 20; MouseArea { anchors.fill: parent; acceptedButtons: Qt.NoButton } }",
         0},
        {"a tap handler on a 30 px day", "Rectangle { width: 30; height: 30; TapHandler {} }", 1},
        {"a tap handler with a margin", "Rectangle { x: 10; y: 10; width: 30; height: 30; TapHandler { margin: 7 } }", 0},
        {"a disabled tap handler", "Rectangle { width: 30; height: 30; TapHandler { enabled: false } }", 0},
        {"a button cut to 30 by its row", "Item { width: 200; height: 30; clip: true; Button { width: 96; height: 44 } }", 1},
        {"a button half scrolled out of a list",
         "Flickable { width: 200; height: 100; contentHeight: 200; contentY: 80; Button { width: 96; height: 44; y: 60 } }", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickView view;
        view.resize(200, 100);
        view.setColor(Qt::white);
        QQmlComponent component(view.engine());
        // The controls need an import of their own; without it Button, ComboBox and the like are
        // unknown types and the scene is not created.
        component.setData(QByteArray("import QtQuick\nimport QtQuick.Controls\nItem { width: 200; height: 100\n") + c.body + "\n}",
                          QUrl("qrc:/scene.qml"));
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        qobject_cast<QQuickItem*>(object.get())->setParentItem(view.contentItem());
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // Kept in a list, so the count and the message come from the same run of the check.
        const QStringList faults = test::touchFaults(view);
        EXPECT_EQ(faults.size(), c.faults) << faults.join('\n').toStdString();
    }
}

}  // namespace
}  // namespace quenla
