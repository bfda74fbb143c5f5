// The look of a floor-plan element and the tab's zoom, as pure rules: colour sets by state and
// theme with their contrast, what an element takes from the pointer, its spoken name, the zoom
// and fit numbers, the counters' plural words and the pixels the elements' pictures may take.
#include "core/localization/localization.h"
#include "presentation/screens/tables/table_elements_model.h"
#include "presentation/screens/tables/table_look.h"
#include "presentation/screens/tables/tables_zoom.h"
#include "support/screen_checks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quenla;

namespace {

// Builds the element that most cases start from. It sets a status but no ticket, register, booking
// status or guest number, so a test adds just the fact it is about. ownTicket() and elsewhere()
// build on it, and each element made here has id 101.
TableElement element(TableStatus status, const char* type = "square") {
    TableElement e;
    e.id = 101;
    e.type = QString::fromLatin1(type);
    e.properties.id = 1;
    e.properties.label = QStringLiteral("1");
    e.status = status;
    return e;
}

// Occupied with a ticket id and no register id, which is what the tests count as this register's
// own ticket. The id makes the element a drag source; the number feeds the chip.
TableElement ownTicket(const char* type = "square") {
    TableElement e = element(TableStatus::occupied, type);
    e.currentTicketId = QStringLiteral("t-1");
    e.currentTicketNumber = QStringLiteral("T1702000123456");
    return e;
}

// Occupied by register 7. The ticket number is set but the ticket id stays unset, so the register
// id has to be what separates this case from a plain occupied element.
TableElement elsewhere() {
    TableElement e = element(TableStatus::occupied);
    e.currentTicketNumber = QStringLiteral("B-7");
    e.occupiedByCashRegisterId = 7;
    return e;
}

// Order matters here: being a bar is decided before the status, so an occupied bar is still
// purple, and the type matches in any letter case ("BAR"). The ticket id plays no part in the
// colours, as the two "occupied here" rows share one set.
TEST(TableLook, TheFirstRuleThatAppliesPicksTheColourSet) {
    const struct {
        const char* name;
        TableElement element;
        // The colours are written without an alpha byte. QColor built from a QRgb ignores alpha
        // and is opaque, so the comparisons below hold.
        QRgb accent;
        QRgb lightBase;
        QRgb darkBase;
    } cases[] = {
        {"free", element(TableStatus::free), 0x22C55E, 0xBBF7D0, 0x14532D},
        {"occupied here", ownTicket(), 0xFF6B00, 0xFF925E, 0x803200},
        {"occupied here without a ticket id", element(TableStatus::occupied), 0xFF6B00, 0xFF925E, 0x803200},
        {"occupied elsewhere", elsewhere(), 0xEF4444, 0xFCA5A5, 0x991B1B},
        {"reserved", element(TableStatus::reserved), 0x3B82F6, 0xBFDBFE, 0x1E3A8A},
        {"dirty", element(TableStatus::dirty), 0x6B7280, 0xD1D5DB, 0x1F2937},
        {"a bar whatever its state", ownTicket("bar"), 0x9333EA, 0xD8B4FE, 0x581C87},
        {"a free bar", element(TableStatus::free, "BAR"), 0x9333EA, 0xD8B4FE, 0x581C87},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The accent and the glow must be the same in both themes, so a case has one accent but
        // two base colours.
        for (const bool dark : {false, true}) {
            const TablePalette palette = paletteFor(c.element, dark);
            EXPECT_EQ(palette.accent, QColor(c.accent));
            EXPECT_EQ(palette.glow, palette.accent);
            EXPECT_EQ(palette.base, QColor(dark ? c.darkBase : c.lightBase)) << dark;
        }
    }
}

// The label and the seats are read on both ends of the face's gradient; the badges and the
// chip carry white.
TEST(TableLook, EveryTextKeepsItsContrastOnItsFace) {
    // One element for each distinct colour set. An occupied element without a ticket id is left
    // out because it shares its set with ownTicket().
    const TableElement all[] = {element(TableStatus::free),     ownTicket(), elsewhere(), element(TableStatus::reserved),
                                element(TableStatus::dirty), ownTicket("bar")};
    for (const TableElement& e : all) {
        for (const bool dark : {false, true}) {
            const TablePalette p = paletteFor(e, dark);
            // These elements have no case name, so a failure is labelled with the accent colour
            // and the theme, 0 for light and 1 for dark.
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(p.accent.name()).arg(dark).toStdString());
            // 4.5 is the WCAG AA minimum contrast for text of normal size. Both gradient ends are
            // measured because a text colour that reads well on one may fail on the other.
            EXPECT_GE(test::contrastRatio(p.text, p.light), 4.5);
            EXPECT_GE(test::contrastRatio(p.text, p.base), 4.5);
        }
    }
    for (const QColor& fill : {kPendingBadge, kConfirmedBadge, kTicketChip})
        EXPECT_GE(test::contrastRatio(Qt::white, fill), 4.5) << fill.name().toStdString();
}

// Checks that two functions agree: formOf() says how an element behaves under the pointer, and
// acceptsDrop() says whether a target takes it. An element is carried exactly when its form is
// dragSource, so changing one rule without the other breaks a row here.
TEST(TableLook, OnlyAnOwnTicketIsCarriedAndOnlyAFreeElementTakesIt) {
    const TableElement freeBar = element(TableStatus::free, "bar");
    const struct {
        const char* name;
        TableElement element;
        ElementForm form;
        bool carried;  // accepted when dropped on a free table
    } cases[] = {
        {"own ticket", ownTicket(), ElementForm::dragSource, true},
        {"own ticket on a bar", ownTicket("bar"), ElementForm::dragSource, true},
        {"occupied without a ticket id", element(TableStatus::occupied), ElementForm::plain, false},
        {"another register's", elsewhere(), ElementForm::lockedElsewhere, false},
        {"free", element(TableStatus::free), ElementForm::dropTarget, false},
        {"reserved", element(TableStatus::reserved), ElementForm::plain, false},
        {"dirty", element(TableStatus::dirty), ElementForm::plain, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formOf(c.element), c.form);
        // The first argument is the target, the second what is dragged. Both have id 101, so these
        // checks also require that acceptsDrop() does not turn a drop down for equal ids.
        EXPECT_EQ(acceptsDrop(element(TableStatus::free), c.element), c.carried);
        EXPECT_EQ(acceptsDrop(freeBar, c.element), c.carried);
        // Nothing but a free element takes anything.
        EXPECT_FALSE(acceptsDrop(c.element.status == TableStatus::free ? elsewhere() : c.element, ownTicket()));
    }
}

TEST(TableLook, BadgeChipAndSpokenName) {
    // The spoken names below are compared as English text, so the locale is set first and the test
    // stops if that fails.
    ASSERT_TRUE(switchLocale(QStringLiteral("en_US")));
    // Pending is what a reserved element shows when its booking status is missing, empty or
    // "pending" in either letter case. ACCEPTED, CONFIRMED and CREATED all give the confirmed
    // badge.
    const struct {
        const char* status;  // nullptr: none
        const char* badge;
    } bookings[] = {{"PENDING", "pending"}, {"pending", "pending"}, {"", "pending"},       {nullptr, "pending"},
                    {"ACCEPTED", "confirmed"}, {"CONFIRMED", "confirmed"}, {"CREATED", "confirmed"}};
    for (const auto& b : bookings) {
        TableElement e = element(TableStatus::reserved);
        // With nullptr the field is left untouched, which tests an unset status apart from one set
        // to an empty string.
        if (b.status) e.bookingStatus = QString::fromLatin1(b.status);
        EXPECT_EQ(elementLook(e, false).value("badge").toString(), QLatin1String(b.badge)) << (b.status ? b.status : "none");
    }
    // The badge belongs to a reservation: a free element gives an empty string, not "pending".
    EXPECT_EQ(elementLook(element(TableStatus::free), false).value("badge").toString(), QString());

    const QVariantMap own = elementLook(ownTicket(), false);
    // The chip is "#" and the last five characters of the ticket number, so T1702000123456 becomes
    // #23456.
    EXPECT_EQ(own.value("chip").toString(), QStringLiteral("#23456"));
    EXPECT_EQ(own.value("form").toString(), QStringLiteral("source"));
    // The element gives no guest number, yet a table is announced with 4 guests. The bar below has
    // no such default and leaves the guests out.
    EXPECT_EQ(own.value("accessibleName").toString(), QStringLiteral("Table 1, Occupied, 4 guests"));
    EXPECT_EQ(elementLook(elsewhere(), false).value("accessibleName").toString(),
              QStringLiteral("Table 1, Occupied at another till, 4 guests"));

    // A bar shows no seats; it names guests only when its properties give a number.
    TableElement bar = element(TableStatus::free, "bar");
    EXPECT_EQ(elementLook(bar, false).value("capacity").toInt(), 0);
    EXPECT_EQ(elementLook(bar, false).value("accessibleName").toString(), QStringLiteral("Bar, Free"));
    // One guest also checks the singular word. The number reaches the spoken name only; the
    // capacity stays 0, so no seats are drawn for the bar.
    bar.properties.numberOfGuests = 1;
    EXPECT_EQ(elementLook(bar, false).value("capacity").toInt(), 0);
    EXPECT_EQ(elementLook(bar, false).value("accessibleName").toString(), QStringLiteral("Bar, Free, 1 guest"));
}

TEST(TablesZoom, ButtonsFitAndPercent) {
    using namespace tables_zoom;
    // A button multiplies or divides by 1.2, then holds the result within [0.3, 3]. From 2.9,
    // zooming in would give 3.48 and stops at 3; from 0.3, zooming out would give 0.25 and stays
    // at 0.3. The 0.2 row starts below the buttons' range, where a gesture or the fit can leave
    // the zoom, and either button brings it to 0.3.
    const struct {
        double from;
        double in;
        double out;
    } steps[] = {{1.0, 1.2, 1.0 / 1.2}, {2.9, 3.0, 2.9 / 1.2}, {3.0, 3.0, 2.5}, {0.3, 0.36, 0.3}, {0.2, 0.3, 0.3}};
    for (const auto& s : steps) {
        EXPECT_DOUBLE_EQ(zoomedIn(s.from), s.in) << s.from;
        EXPECT_DOUBLE_EQ(zoomedOut(s.from), s.out) << s.from;
    }
    EXPECT_EQ(percentText(1.0), QStringLiteral("100%"));
    EXPECT_EQ(percentText(1.0 / 1.2), QStringLiteral("83%"));

    // Before any layout the zoom turns about (200, 200): that point stays in place.
    QMatrix4x4 identity;
    // Doubling about (200, 200) maps x to 2x - 200, so 200 stays at 200.
    const QMatrix4x4 doubled = scaledTo(identity, 2.0, std::nullopt);
    EXPECT_EQ(doubled.map(QPointF(200, 200)), QPointF(200, 200));
    EXPECT_DOUBLE_EQ(axisScale(doubled), 2.0);
    // With a viewport, its centre keeps the canvas point under it.
    const QMatrix4x4 halved = scaledTo(doubled, 1.0, QSizeF(800, 600));
    // The viewport's centre is (400, 300), and undoing the doubling gives the canvas point (300,
    // 250). At scale 1 the new transform must shift by (100, 50) to keep that point at the centre.
    // The tolerance is there because QMatrix4x4 stores floats.
    const QPointF under = doubled.inverted().map(QPointF(400, 300));
    EXPECT_NEAR(halved.map(under).x(), 400, 1e-3);
    EXPECT_NEAR(halved.map(under).y(), 300, 1e-3);
    // A transform without scale gives a plain scale.
    QMatrix4x4 flat;
    // A zero scale makes the matrix impossible to invert, so there is no canvas point under the
    // centre to hold on to. The expected result scales from the origin: 10 * 1.5 = 15.
    flat.scale(0);
    EXPECT_EQ(scaledTo(flat, 1.5, QSizeF(800, 600)).map(QPointF(10, 10)), QPointF(15, 15));

    // The scale is 0.85 of the smaller viewport-to-canvas ratio, then bounded. For 800 x 600 over
    // 400 x 600 the ratios are 2 and 1, giving 0.85. For 300 over 5000 it would be 0.051, so 0.2
    // is used; the canvas is then 1000 wide, does not fit, and is drawn from its start.
    const struct {
        const char* name;
        QSizeF viewport;
        QSizeF canvas;
        double scale;
        bool centred;  // else drawn from the canvas's start, the rest reached by a drag
    } fits[] = {
        {"fits the tighter side", {800, 600}, {400, 600}, 0.85, true},
        {"never above 150 %", {1000, 1000}, {100, 100}, 1.5, true},
        {"never below 20 %", {300, 300}, {5000, 5000}, 0.2, false},
    };
    for (const auto& f : fits) {
        SCOPED_TRACE(f.name);
        const std::optional<Fit> fit = fitted(f.viewport, f.canvas);
        ASSERT_TRUE(fit);
        EXPECT_DOUBLE_EQ(fit->scale, f.scale);
        if (f.centred) {
            const QPointF centre = fit->transform.map(QPointF(f.canvas.width() / 2, f.canvas.height() / 2));
            EXPECT_NEAR(centre.x(), f.viewport.width() / 2, 1e-3);
            EXPECT_NEAR(centre.y(), f.viewport.height() / 2, 1e-3);
        } else {
            EXPECT_EQ(fit->transform.map(QPointF(0, 0)), QPointF(0, 0));
        }
    }
    // Without a viewport, without a canvas or with an empty canvas there is nothing to divide by,
    // so the result is empty and a caller has to check it before use.
    EXPECT_FALSE(fitted(std::nullopt, QSizeF(10, 10)));
    EXPECT_FALSE(fitted(QSizeF(10, 10), std::nullopt));
    EXPECT_FALSE(fitted(QSizeF(10, 10), QSizeF(0, 0)));
}

// Ukrainian needs three forms, for 1, 2 and 5, while these Russian words use the same form for 2
// and 5. 21 takes the singular in both languages because the last digit decides, so a plain "count
// is 1" test would fail.
TEST(TablesCounters, PluralWordsOfTheCounters) {
    const struct {
        const char* locale;
        qint64 count;
        const char* free;
        const char* occupied;
    } cases[] = {
        {"uk_UA", 1, "вільний", "зайнятий"},   {"uk_UA", 2, "вільні", "зайняті"},   {"uk_UA", 5, "вільних", "зайнятих"},
        {"uk_UA", 21, "вільний", "зайнятий"},  {"ru_RU", 1, "свободный", "занятый"}, {"ru_RU", 2, "свободных", "занятых"},
        {"ru_RU", 5, "свободных", "занятых"}, {"ru_RU", 21, "свободный", "занятый"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(c.locale)).arg(c.count).toStdString());
        ASSERT_TRUE(switchLocale(QString::fromLatin1(c.locale)));
        // The expected words are Cyrillic in UTF-8, so they are read with fromUtf8; the Latin-1
        // conversion used for the locale names would garble them.
        EXPECT_EQ(translate(QStringLiteral("tables.lichylnyk.vilni"), {}, c.count), QString::fromUtf8(c.free));
        EXPECT_EQ(translate(QStringLiteral("tables.lichylnyk.zajnyati"), {}, c.count), QString::fromUtf8(c.occupied));
    }
    // The locale outlasts the test, so it is put back to English for whatever runs next.
    ASSERT_TRUE(switchLocale(QStringLiteral("en_US")));
}

}  // namespace

namespace {
namespace canvas_rules {

// Sets the geometry and leaves the status at its default, because the extent depends on position
// and size only.
TableElement placed(qint64 id, double x, double y, double w, double h, double angle = 0) {
    TableElement e;
    e.id = id;
    e.type = QStringLiteral("square");
    e.properties.x = x;
    e.properties.y = y;
    e.properties.width = w;
    e.properties.height = h;
    e.properties.angle = angle;
    return e;
}

TEST(TablesCanvas, ExtentSurfaceAndTheFit) {
    using namespace tables_zoom;
    // An empty room: 550 x 550, a surface that covers 0.3.
    EXPECT_EQ(canvasExtent({}), QSizeF(550, 550));
    // The surface is the viewport divided by 0.3, the smallest button zoom: 800 / 0.3 = 2666.67
    // and 600 / 0.3 = 2000. At that zoom it still fills the whole viewport.
    const QSizeF surface = surfaceSize(canvasExtent({}), {800, 600});
    EXPECT_NEAR(surface.width(), 2666.67, 0.01);
    EXPECT_NEAR(surface.height(), 2000, 0.01);

    // One 60 x 60 element at (100, 80); its angle changes nothing.
    for (const double angle : {0.0, 45.0}) {
        // The extent is the far edge plus 70 on each axis: 100 + 60 + 70 = 230 and 80 + 60 + 70 =
        // 210. Both are below 550, so 550 is the size of an empty room and not a minimum.
        EXPECT_EQ(canvasExtent({placed(1, 100, 80, 60, 60, angle)}), QSizeF(230, 210));
    }
    // The fit: 85 % of the tighter direction, within [0.2, 1.5]; centred along a direction the
    // room fits in, else from its start.
    const struct {
        const char* name;
        QSizeF viewport;
        double scale;
        double x;
        double y;
    } fits[] = {
        {"between the bounds", {400, 300}, 0.85 * 300 / 210, (400 - 230 * 0.85 * 300 / 210) / 2, (300 - 210 * 0.85 * 300 / 210) / 2},
        {"no larger than 1.5", {800, 600}, 1.5, 227.5, 142.5},
        {"a small viewport shows it whole", {200, 150}, 0.85 * 150 / 210, 30.18, 11.25},
        {"a smaller one too", {150, 100}, 0.85 * 100 / 210, (150 - 230 * 0.85 * 100 / 210) / 2, 7.5},
        {"no smaller than 0.2, from the start both ways", {30, 20}, 0.2, 0, 0},
    };
    for (const auto& f : fits) {
        SCOPED_TRACE(f.name);
        const std::optional<Fit> fit = fitted(f.viewport, QSizeF(230, 210));
        ASSERT_TRUE(fit);
        EXPECT_NEAR(fit->scale, f.scale, 0.0001);
        // Column 3 of a QMatrix4x4 holds the translation, so (0, 3) and (1, 3) are where the
        // canvas's start lands in the viewport.
        EXPECT_NEAR(fit->transform(0, 3), f.x, 0.01);
        EXPECT_NEAR(fit->transform(1, 3), f.y, 0.01);
        EXPECT_NEAR(axisScale(fit->transform), f.scale, 0.0001);
    }
    EXPECT_FALSE(fitted(std::nullopt, QSizeF(230, 210)));
    EXPECT_FALSE(fitted(QSizeF(200, 150), QSizeF()));
    // The farthest edge of each axis counts, whichever element has it.
    EXPECT_EQ(canvasExtent({placed(1, 500, 0, 100, 50), placed(2, 0, 300, 50, 100)}), QSizeF(670, 470));
    // Pinch and wheel stay within [0.2, 3].
    EXPECT_EQ(gestureScale(0.1), 0.2);
    EXPECT_EQ(gestureScale(5), 3.0);
    EXPECT_EQ(gestureScale(1.3), 1.3);
}

// The elements' pictures are painted at the zoom but take no more than their pixel budget
// together: a room of a thousand is painted smaller than asked, a room of two hundred is not,
// and one huge element does not make the others blurred.
TEST(TablesCanvas, ThePicturesOfARoomStayWithinTheirPixels) {
    // Makes free elements of 100 x 100 with ids of their own. A hugeWidth above 0 widens just the
    // first one; 0 means there is no huge element.
    const auto room = [](int count, double hugeWidth) {
        QList<TableElement> elements;
        for (int i = 0; i < count; ++i) {
            TableElement e = element(TableStatus::free);
            e.id = 1000 + i;
            e.properties.width = i == 0 && hugeWidth > 0 ? hugeWidth : 100;
            e.properties.height = 100;
            elements << e;
        }
        return elements;
    };
    // Each 100 x 100 element is painted 116 wide and high before scaling. Two hundred at 2.0 need
    // 200 * 232 * 232, about 10.8 million pixels, which must be granted. A thousand at 3.0 would
    // need 1000 * 348 * 348, about 121 million, which must not.
    const struct {
        const char* name;
        int count;
        double hugeWidth;
        double asked;
        bool granted;
    } cases[] = {
        {"200 at the fit", 200, 0, 0.75, true},
        {"200 at the largest zoom", 200, 0, 2.0, true},
        {"1000 at the fit", 1000, 0, 0.75, true},
        {"1000 at the largest zoom", 1000, 0, 3.0, false},
        {"200 with one of 100 000 wide", 200, 100000, 1.5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableElementsModel model;
        // The granted scale depends on the rows, so the room is loaded before a scale is asked
        // for.
        model.update(room(c.count, c.hugeWidth), false);
        model.setDrawScale(c.asked);
        // Granted means the asked scale comes back unchanged, so exact equality is intended. For a
        // refused scale this checks only that it differs; the pixel sum below sets how large it
        // may be.
        EXPECT_EQ(model.drawScale() == c.asked, c.granted) << model.drawScale();
        double pixels = 0;
        for (const TableElementsModel::Row& row : model.rows()) {
            // The 16 is the room a picture takes beyond its element, added once per side length.
            // It has to match what the model counts, or the sum would measure something else than
            // the budget.
            const double side = std::max(row.element.properties.width, row.element.properties.height) + 16;
            // Each picture is also held to its longest side.
            const double scale = std::min(model.drawScale(), TableElementsModel::kPictureSide / side);
            pixels += (row.element.properties.width + 16) * scale * (row.element.properties.height + 16) * scale;
        }
        // The small factor absorbs floating-point rounding when the model uses up the budget
        // exactly.
        EXPECT_LE(pixels, TableElementsModel::kPicturePixels * 1.0001);
    }
}

TEST(TablesCanvas, TheZoomKeptInThePreferences) {
    using namespace tables_zoom;
    // An empty result stands for the fit, so "fit", nothing stored, unreadable text and a scale
    // outside the zoom's range all end the same way. A number out of range is dropped, not moved
    // to the nearest bound: "0.1" does not become 0.2, while "0.2" itself is kept.
    const struct {
        const char* name;
        std::optional<QString> stored;
        std::optional<double> scale;
    } rows[] = {
        {"nothing stored", std::nullopt, std::nullopt},
        {"the fit", QStringLiteral("fit"), std::nullopt},
        {"a scale", QStringLiteral("1.4400"), 1.44},
        {"the smallest gesture", QStringLiteral("0.2"), 0.2},
        {"below any zoom", QStringLiteral("0.1"), std::nullopt},
        {"above any zoom", QStringLiteral("3.5"), std::nullopt},
        {"not a number", QStringLiteral("large"), std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(keptScale(r.stored), r.scale);
        // What is written reads back the same.
        EXPECT_EQ(keptScale(keptText(r.scale)), r.scale);
    }
}

TEST(TablesList, FourSectionsInOrderAndRowsThatSayWhatHoldsThem) {
    const auto at = [](qint64 id, TableStatus status, const char* type = "square") {
        TableElement e;
        e.id = id;
        e.type = QString::fromLatin1(type);
        e.properties.label = QString::number(id);
        e.status = status;
        return e;
    };
    // Turns the sections into "key:count" strings, so one comparison checks their order, their
    // sizes and that a status without elements gets no section.
    const auto keys = [](const QList<TableElement>& elements) {
        QStringList out;
        for (const TableListSection& s : tableListSections(elements))
            out << s.key + u':' + QString::number(s.elements.size());
        return out;
    };
    EXPECT_EQ(keys({at(1, TableStatus::dirty), at(2, TableStatus::dirty)}), QStringList{"dirty:2"});
    // The occupied bar is counted under occupied: the list groups by status alone, unlike the
    // colours, where being a bar comes first.
    EXPECT_EQ(keys({at(1, TableStatus::free), at(2, TableStatus::occupied, "bar"), at(3, TableStatus::free)}),
              (QStringList{"occupied:1", "free:2"}));
    EXPECT_EQ(keys({at(1, TableStatus::dirty), at(2, TableStatus::free), at(3, TableStatus::reserved), at(4, TableStatus::occupied)}),
              (QStringList{"occupied:1", "reserved:1", "free:1", "dirty:1"}));

    // This local element hides the helper of the same name. It differs in carrying the register's
    // name, which the list row passes on.
    TableElement elsewhere = at(5, TableStatus::occupied);
    elsewhere.occupiedByCashRegisterId = 7;
    elsewhere.occupiedByCashRegisterName = QStringLiteral("Bar till");
    elsewhere.currentTicketNumber = QStringLiteral("T1234567890");
    TableElement confirmed = at(6, TableStatus::reserved);
    confirmed.bookingStatus = QStringLiteral("confirmed");
    TableElement free = at(7, TableStatus::free);
    free.properties.numberOfGuests = 4;
    // A ticket at another register keeps the line key "tables.occupied"; the tone and the
    // elsewhere flag tell it apart. Guests are -1 when the element gives no number, where the
    // spoken name of a table would say 4.
    const struct {
        const char* name;
        TableElement element;
        const char* tone;
        const char* lineKey;
        bool elsewhere;
        qint64 guests;
        const char* chip;
    } rows[] = {
        {"other register", elsewhere, "elsewhere", "tables.occupied", true, -1, "#67890"},
        {"confirmed", confirmed, "reserved", "tables.reservedConfirmed", false, -1, ""},
        {"no booking status", at(8, TableStatus::reserved), "reserved", "tables.reservedPending", false, -1, ""},
        {"free with seats", free, "free", "tables.free", false, 4, ""},
        {"dirty", at(9, TableStatus::dirty), "dirty", "tables.dirty", false, -1, ""},
    };
    for (const auto& r : rows) {
        const QVariantMap row = tableListRow(r.element);
        EXPECT_EQ(row.value("tone").toString(), r.tone) << r.name;
        EXPECT_EQ(row.value("lineKey").toString(), r.lineKey) << r.name;
        EXPECT_EQ(row.value("elsewhere").toBool(), r.elsewhere) << r.name;
        // A missing key would read as 0 here, so the rows expecting -1 also prove that the value
        // is really set.
        EXPECT_EQ(row.value("guests").toLongLong(), r.guests) << r.name;
        EXPECT_EQ(row.value("chip").toString(), r.chip) << r.name;
    }
    EXPECT_EQ(tableListRow(elsewhere).value("registerName"), "Bar till");
}

}  // namespace canvas_rules
}  // namespace
