// The keyboard-wedge scanner: key bursts delivered to a window through the application's
// event filter, with set time stamps.
#include "presentation/widgets/scanner/scan_buffer.h"
#include "presentation/widgets/scanner/keyboard_scanner.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quenla {
namespace {

// Records what reaches the focused item past the scanner.
class KeySink : public QQuickItem {
public:
    // As a focus scope with no focused child, the item itself takes active focus, so key presses
    // arrive in keyPressEvent below.
    KeySink() { setFlag(ItemIsFocusScope); }
    QStringList seen;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // A key without text is recorded by its key code, such as <16777216>, so it still leaves a
        // trace in the list.
        seen << (event->text().isEmpty() ? QStringLiteral("<%1>").arg(event->key()) : event->text());
        // Accepting ends the delivery here; an ignored key would travel on to the parent item,
        // which is the scanner.
        event->accept();
    }
};

// One key event to replay. ms becomes the event's time stamp, and the defaults describe an
// ordinary first press.
struct Key {
    int key;
    QString text;
    qint64 ms;
    QEvent::Type type = QEvent::KeyPress;
    bool repeat = false;
};

// Meant for digits: Qt::Key_0 to Qt::Key_9 are consecutive, so '3' gives Qt::Key_0 + 3, which is
// Qt::Key_3.
Key ch(char c, qint64 ms) {
    return {Qt::Key_0 + (c - '0'), QString(QLatin1Char(c)), ms};
}

class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QQuickWindow>();
        window->resize(200, 200);
        scanner = new KeyboardScanner(window->contentItem());
        scanner->setSize(QSizeF(200, 200));
        sink = new KeySink;
        sink->setParentItem(scanner);
        window->show();
        window->requestActivate();
        // Focus is forced only after the window is exposed; if that never happens, the assertion
        // ends the set-up here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        sink->forceActiveFocus();
    }

    // Each key goes to the window as the platform delivers it; true when it was consumed.
    bool send(const Key& key) {
        QKeyEvent event(key.type, key.key, Qt::NoModifier, key.text, key.repeat);
        // The stamp comes from the test data, so the gaps between keys don't depend on how fast
        // the test runs.
        event.setTimestamp(static_cast<quint64>(key.ms));
        // The sink's whole list is searched, not just its latest entry. A text recorded earlier
        // makes the result false even if this press was consumed, so clear seen before reusing a
        // text.
        return QCoreApplication::sendEvent(window.get(), &event) && !sink->seen.contains(key.text);
    }
    QStringList codes(const QList<Key>& keys) {
        // The spy must exist before the first key. Nothing waits afterwards, so only codes
        // signalled while the keys are being sent are counted.
        QSignalSpy spy(scanner, &KeyboardScanner::scanned);
        for (const Key& key : keys) send(key);
        QStringList found;
        for (const QList<QVariant>& args : spy) found << args.at(0).toString();
        return found;
    }

    std::unique_ptr<QQuickWindow> window;
    KeyboardScanner* scanner = nullptr;
    KeySink* sink = nullptr;
};

// The first key falls on start and the last on start + (n - 1) * gap: "12345" from 1000 with a gap
// of 20 ends at 1080.
QList<Key> burst(const QString& digits, qint64 start, qint64 gap) {
    QList<Key> keys;
    qint64 at = start;
    for (QChar c : digits) {
        keys << ch(c.toLatin1(), at);
        at += gap;
    }
    return keys;
}

TEST_F(ScannerTest, BurstsMakeCodes) {
    struct Row {
        const char* name;
        QList<Key> keys;
        QStringList expected;
    };
    // Appends the closing key, stamped relative to the last character: 1080 + 20 gives 1100. The
    // list must not be empty, because last() is read.
    const auto ended = [](QList<Key> keys, int key, qint64 after) {
        keys << Key{key, key == Qt::Key_Tab ? QStringLiteral("\t") : QStringLiteral("\r"), keys.last().ms + after};
        return keys;
    };
    // The rows pin both sides of each limit: a gap of 60 ms against 61, and three characters
    // refused against the four of 3456 accepted.
    const Row rows[] = {
        {"five keys 20 ms apart, Enter", ended(burst("12345", 1000, 20), Qt::Key_Return, 20), {"12345"}},
        {"keypad Enter", ended(burst("12345", 1000, 20), Qt::Key_Enter, 20), {"12345"}},
        {"Tab", ended(burst("12345", 1000, 20), Qt::Key_Tab, 20), {"12345"}},
        {"a pause of exactly 60 ms stays one burst", ended(burst("12345", 1000, 60), Qt::Key_Return, 60), {"12345"}},
        // 1 and 2, then 61 ms: 3456 is what is left
        {"a pause of 61 ms drops what came before",
         ended(burst("12", 1000, 20) + burst("3456", 1081, 20), Qt::Key_Return, 20), {"3456"}},
        {"three keys are too short", ended(burst("123", 1000, 20), Qt::Key_Return, 20), {}},
        {"an Enter 61 ms late gives nothing", ended(burst("12345", 1000, 20), Qt::Key_Return, 61), {}},
        {"key-up and repeat neither add nor reset",
         [] {
             QList<Key> keys = burst("12", 1000, 20);
             // The release and the repeat fall between 2 at 1020 and 3 at 1040. Counting one of
             // them would give 122345; resetting on one would leave 345, which is too short.
             keys << Key{Qt::Key_2, QStringLiteral("2"), 1030, QEvent::KeyRelease};
             keys << Key{Qt::Key_2, QStringLiteral("2"), 1035, QEvent::KeyPress, true};
             keys += burst("345", 1040, 20);
             keys << Key{Qt::Key_Return, QStringLiteral("\r"), 1100};
             return keys;
         }(),
         {"12345"}},
    };
    // One scanner serves all rows, and the stamps start again at 1000 in each, so a row must leave
    // no characters behind for the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sink->seen.clear();
        EXPECT_EQ(codes(row.keys), row.expected);
    }
}

TEST_F(ScannerTest, OnlyTheClosingKeyOfACodeIsConsumed) {
    QList<Key> keys = burst("12345", 1000, 20);
    for (const Key& key : keys) EXPECT_FALSE(send(key)) << "characters pass on";
    EXPECT_EQ(sink->seen, (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_TRUE(send({Qt::Key_Return, QStringLiteral("\r"), 1100}));
    EXPECT_EQ(sink->seen.size(), 5) << "the Enter that closed a code went no further";

    // A too short end passes on to the application.
    sink->seen.clear();
    for (const Key& key : burst("123", 2000, 20)) send(key);
    // False here means that the sink recorded the Enter, which the next line confirms.
    EXPECT_FALSE(send({Qt::Key_Return, QStringLiteral("\r"), 2060}));
    EXPECT_EQ(sink->seen.last(), QStringLiteral("\r"));
}

TEST_F(ScannerTest, AFocusedTextFieldOrAnOpenDialogResetsAndLetsKeysPass) {
    // Declared ahead of the covers so that it outlives the objects created through it.
    QQmlEngine engine;
    const auto make = [&](const char* qml) {
        QQmlComponent component(&engine);
        component.setData(QByteArray(qml), QUrl());
        // The parent is set during creation, which ties the popup to this window before it is
        // opened.
        QObject* object = component.createWithInitialProperties(
            {{QStringLiteral("parent"), QVariant::fromValue(window->contentItem())}});
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        return std::unique_ptr<QObject>(object);
    };
    struct Row {
        const char* name;
        const char* qml;  // what lies over the page or has the cursor while the first keys come
    };
    const Row rows[] = {
        {"a text field has the cursor", "import QtQuick; TextInput { focus: true; width: 50; height: 20 }"},
        {"a dialog is open", "import QtQuick; import QtQuick.Controls; Popup { width: 50; height: 50 }"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sink->seen.clear();
        std::unique_ptr<QObject> cover = make(row.qml);
        ASSERT_TRUE(cover);
        // TextInput is a QQuickItem and takes the focus directly. Popup is not an item, so the
        // cast gives null and open is invoked by name.
        if (auto* item = qobject_cast<QQuickItem*>(cover.get())) {
            item->setParentItem(window->contentItem());
            item->forceActiveFocus();
            ASSERT_TRUE(KeyboardScanner::_textFieldFocused());
        } else {
            QMetaObject::invokeMethod(cover.get(), "open");
            QCoreApplication::processEvents();
        }
        QList<Key> first = burst("12345", 1000, 20);
        first << Key{Qt::Key_Return, QStringLiteral("\r"), 1100};
        EXPECT_EQ(codes(first), QStringList{}) << "the scanner leaves the keys alone";

        // Once it is gone, two keys typed under it do not start the next code.
        QList<Key> under = burst("12", 2000, 20);
        // The result is ignored: these keys only try to leave 12 in the buffer.
        codes(under);
        cover.reset();
        QCoreApplication::processEvents();
        // The focus may have gone with the cover, so the sink has to take it back before it can
        // receive keys.
        sink->forceActiveFocus();
        ASSERT_FALSE(KeyboardScanner::_textFieldFocused());
        // 3 follows the covered 2 by only 20 ms (2020 to 2040), so the pause limit can't discard
        // 12. Without a reset under the cover, the result would be 12345.
        QList<Key> rest = burst("345", 2040, 20);
        rest << Key{Qt::Key_Return, QStringLiteral("\r"), 2100};
        EXPECT_EQ(codes(rest), QStringList{}) << "345 alone is too short";
        QList<Key> next = burst("67890", 3000, 20);
        next << Key{Qt::Key_Return, QStringLiteral("\r"), 3100};
        EXPECT_EQ(codes(next), QStringList{"67890"}) << "listening again";
    }
}

TEST(ScanAccumulator, SkipsKeysWithoutOneCharacter) {
    // The buffer is driven directly, without a window. The first argument of press marks an end
    // key, and the stamps stay close enough that no pause clears the buffer.
    ScanBuffer acc;
    using std::chrono::milliseconds;
    acc.press(false, milliseconds(0), QStringLiteral("A"));
    acc.press(false, milliseconds(10), std::nullopt);           // a key with no character
    acc.press(false, milliseconds(20), QStringLiteral("\x01"));  // a control character
    acc.press(false, milliseconds(30), QStringLiteral("ab"));   // longer than one unit
    acc.press(false, milliseconds(40), QStringLiteral(" "));
    acc.press(false, milliseconds(50), QStringLiteral("+"));
    acc.press(false, milliseconds(60), QStringLiteral("&"));
    // The space counts as a character: A, space, + and & make four, just enough for a code.
    EXPECT_EQ(acc.press(true, milliseconds(70), std::nullopt), QStringLiteral("A +&"));
    EXPECT_EQ(acc.press(true, milliseconds(80), std::nullopt), std::nullopt) << "reset after an end key";
}

}  // namespace
}  // namespace quenla
