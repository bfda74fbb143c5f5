#pragma once

#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>

#include <string>

#include <gtest/gtest.h>

class QQuickItem;
class QQuickWindow;

namespace quenla::test {

// The looks and window widths every screen is checked in.
struct Look {
    const char* name;
    bool dark;
    const char* locale;
};
inline constexpr Look kLooks[] = {{"light", false, "en_US"}, {"dark", true, "en_US"}, {"arabic", false, "ar_SA"}};
inline constexpr QSize kScreenSizes[] = {{360, 640}, {400, 720}, {1280, 720}};
// The name of a parameterized test's look: INSTANTIATE_TEST_SUITE_P(..., ValuesIn(kLooks), lookName).
inline std::string lookName(const ::testing::TestParamInfo<Look>& info) { return info.param.name; }

// A text with its no-break spaces as plain ones: where a line may break is the screen's
// concern, what it says is the translation's.
inline QString spaced(QString text) { return text.replace(QChar::Nbsp, u' '); }

// The WCAG contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// Visible, enabled text items (texts, inputs, icon glyphs) whose colour comes closer to the
// background behind them than `minimum`. The background is found in the item tree: the
// rectangles stacked under the text at its centre, nearest first, down to the first opaque one
// (or the window's colour), with translucent ones blended over it; the text's colour is blended
// with its effective opacity. A gradient counts with its least contrasting stop. Disabled
// controls are left out, as the contrast rule leaves out inactive controls. One line per fault.
QStringList contrastFaults(QQuickWindow& window, double minimum = 4.5);

// Visible items that reach outside the window; an item cut by a clipping ancestor counts with
// the part that shows. One line per fault.
QStringList boundsFaults(QQuickWindow& window);

// Visible, enabled controls that take taps and offer a finger less than `minimum` x `minimum`:
// buttons and other Qt Quick Controls that react to a press (AbstractButton, ComboBox, SpinBox,
// Slider, editable TextField and TextArea), mouse areas that accept a button, and the items of
// enabled tap handlers. The tap area is the item's rectangle (a control's padding is inside it;
// a mouse area may reach past the item it serves), a tap handler's owner grown by its margin,
// cut by clipping ancestors below the nearest scrolling view (a scrolled-off part is not lost).
// Items outside the window or fully transparent are left out. One line per fault.
QStringList touchFaults(QQuickWindow& window, double minimum = 44);

// All three checks.
QStringList screenFaults(QQuickWindow& window);

// Visible controls and texts at or under `root` (buttons, drop-downs, fields, text items) that
// lie over one another, as far as they show through their clipping ancestors and the window;
// an item and what lies inside it are not compared. One line per pair.
QStringList overlapFaults(QQuickItem& root);

// Visible text items at or under `root` that are cut: elided or short of their lines
// (`truncated`). One line per text.
QStringList cutFaults(QQuickItem& root);

}  // namespace quenla::test

namespace quenla::test {

// The visible, enabled actions (buttons, drop-downs, mouse areas, text inputs) of the window that
// `cover` lies over, by name; `cover` and what lies inside it are left out, and so is what lies
// under the popups' layer while a popup is open.
QStringList coveredActions(QQuickWindow& window, const QQuickItem& cover);

}  // namespace quenla::test

class QQuickView;

namespace quenla::test {

// Mirrors the view's content item with the language, with inheritance, as the root view does
// for its window, so that a screen or dialog shown without the root view mirrors the same way.
void mirrorLikeTheRootView(QQuickView& view);

// The first visible item named `name` at or under `from`, depth first; none when there is none.
QQuickItem* findShown(QQuickItem* from, const QString& name);

// Whether the first "+" of a text item is drawn at the start of the reading direction: right of
// every other glyph in a right-to-left language, left of them otherwise. The text is laid out in
// its font and in the direction it gives itself, as a Text item lays it out.
bool signLeads(const QQuickItem& text, bool rightToLeft);

}  // namespace quenla::test
