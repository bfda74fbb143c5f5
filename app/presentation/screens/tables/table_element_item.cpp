/*
 * Draws one table of the room plan as a Qt Quick item and turns presses into taps, long presses
 * and tickets dragged onto another table. A look map from the plan is unpacked into a Face, and
 * changes mark the body, drop glow or carried copy as stale. The polish step paints stale parts
 * into images and marks them fresh, then updatePaintNode turns fresh images into textures and sets
 * turn, scale and opacity on the nodes. Fonts, laid out texts and shapes are cached for the
 * elements together, and bodies outside the window are painted later in short batches.
 */
#include "presentation/screens/tables/table_element_item.h"

#include "core/localization/localization.h"
#include "core/theme/icon_font.h"
#include "presentation/screens/tables/table_elements_model.h"

#include <QBasicTimer>
#include <QCoreApplication>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGOpacityNode>
#include <QSGTransformNode>
#include <QStaticText>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <functional>

namespace quenla {

// The look's fields the picture is painted from.
struct TableElementItem::Face {
    QString key;
    QString label;
    // "locked", "source" and "target" choose the scaling and what a drag may do; an empty form
    // reads as "plain" through form().
    QString form;
    QString status;
    QString ticketId;
    // Empty shows no badge; "pending" gets the clock and the pending text, and other text counts
    // as confirmed.
    QString badge;
    QString chip;
    double width = 0;
    double height = 0;
    // In degrees. The turn is set on the scene graph nodes, so the pictures themselves are painted
    // upright.
    double angle = 0;
    double radius = 0;
    bool round = false;
    bool occupied = false;
    // Zero or less hides the seats row.
    qint64 capacity = 0;
    QColor light;
    QColor base;
    QColor dark;
    QColor accent;
    QColor text;
    QColor glow;
    QColor badgeColor;
    QColor chipColor;
    QColor onBadge;

    // Half the width can exceed half the height, so roundedRect clamps it: a round face of 80 by
    // 60 asks for 40 and is drawn with 30.
    double faceRadius() const { return round ? width / 2 : radius; }
};

namespace {

// The theme's touch target: a tap area is never smaller on screen.
constexpr double kTouchTarget = 44;
// A press held this long stops being a short tap: it lifts a "source" element and marks another
// one as held.
constexpr int kHoldMs = 200;
constexpr int kPulseMs = 3000;
constexpr int kScaleMs = 150;
constexpr int kBorderMs = 200;
constexpr double kCarriedOpacity = 0.3;
// Lifts the element over its siblings while it is carried, so that the copy under the pointer is
// not hidden by tables stacked later.
constexpr double kZRaised = 1000;

// Takes a colour value or something Qt can convert to one; the rest is parsed from its text, which
// gives an invalid colour when it cannot be read.
QColor colorOf(const QVariant& value) {
    if (value.canConvert<QColor>()) return value.value<QColor>();
    return QColor(value.toString());
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// A text laid out once and drawn as often as it is shown ("4", "Pending", an icon's glyph, a
// label), by font and text.
struct Piece {
    QStaticText text;
    QSizeF size;
};

// The fonts are made once (and again after the application's font changed): a font made anew
// looks its face up again, which costs more than drawing the text.
struct Fonts {
    // The application font these caches were made for; fonts() compares it to tell when they are
    // out of date.
    QFont base;
    QString iconFamily = icon_font::family();
    QHash<int, QFont> text;
    QHash<int, QFont> icons;
    // Keyed by fontKey and the text, so the same word in two sizes has two entries.
    QHash<QPair<int, QString>, Piece> pieces;
};

Fonts& fonts() {
    static Fonts made;
    // A changed application font replaces the whole set at once, because the kept pieces were laid
    // out and measured with the old font.
    if (made.base != QGuiApplication::font()) made = Fonts{QGuiApplication::font(), icon_font::family(), {}, {}, {}};
    return made;
}

// The key of a font made by textFont or iconFont.
int fontKey(const QFont& font) {
    // The two low bits hold bold and icon, the rest the pixel size: 12 plain gives 48, 12 bold 49,
    // a 12 pixel icon 50 and 15 bold 61. The font must have been sized in pixels, since
    // pixelSize() is -1 for one sized in points.
    return font.pixelSize() * 4 + (font.bold() ? 1 : 0) + (font.family() == fonts().iconFamily ? 2 : 0);
}

// `text` in `font` as a text item lays it out: its size is its advance and its line's height, in
// whole units.
const Piece& piece(const QFont& font, const QString& text) {
    Fonts& all = fonts();
    const QPair<int, QString> key(fontKey(font), text);
    if (const auto found = all.pieces.constFind(key); found != all.pieces.cend()) return *found;
    // Clearing comes before the insert, so the reference returned below points to a live entry.
    // That reference holds until the next insert or clear, so callers must finish with it, or copy
    // the size, before asking for another piece.
    if (all.pieces.size() > 4096) all.pieces.clear();
    Piece made{QStaticText(text), {}};
    // Without this a label that looks like markup would be laid out as rich text.
    made.text.setTextFormat(Qt::PlainText);
    made.text.setPerformanceHint(QStaticText::AggressiveCaching);
    // Lays the text out in this font now; the size read below would otherwise belong to the
    // default font.
    made.text.prepare(QTransform(), font);
    const QFontMetricsF metrics(font);
    // The height comes from the font, not from the text, so an empty text still takes up a full
    // line. Rounding up keeps the rows on whole units.
    made.size = QSizeF(std::ceil(made.text.size().width()), std::ceil(metrics.height()));
    return *all.pieces.insert(key, made);
}

// Copies the application font, so family and other settings carry over, and changes size and
// weight. The key keeps the weight in its lowest bit: 15 bold is 31, 15 plain is 30.
QFont textFont(int pixels, bool bold) {
    Fonts& all = fonts();
    const int key = pixels * 2 + (bold ? 1 : 0);
    auto found = all.text.find(key);
    if (found == all.text.end()) {
        QFont font = all.base;
        font.setPixelSize(pixels);
        font.setBold(bold);
        found = all.text.insert(key, font);
    }
    return *found;
}

QFont iconFont(int pixels) {
    Fonts& all = fonts();
    auto found = all.icons.find(pixels);
    if (found == all.icons.end()) {
        QFont font(all.iconFamily);
        font.setPixelSize(pixels);
        found = all.icons.insert(pixels, font);
    }
    return *found;
}

// An unknown icon name gives an empty string, so the icon is left blank while its box keeps its
// place in the layout.
QString glyph(const char* name) {
    const std::optional<char32_t> code = icon_font::codepoint(QLatin1String(name));
    return code ? QString::fromUcs4(&*code, 1) : QString();
}

QSizeF textSize(const QFont& font, const QString& text) { return piece(font, text).size; }

// `text` in `font` and `color`, centred across `box` and set at its top (at its middle when
// `middle`).
void drawPiece(QPainter& painter, const QRectF& box, const QFont& font, const QString& text, const QColor& color, bool middle) {
    const Piece& drawn = piece(font, text);
    painter.setFont(font);
    painter.setPen(color);
    // A text wider than its box overflows by the same amount on both sides, because the difference
    // is halved even when it is negative.
    painter.drawStaticText(QPointF(box.left() + (box.width() - drawn.size.width()) / 2,
                                   middle ? box.top() + (box.height() - drawn.size.height()) / 2 : box.top()),
                           drawn.text);
}

// The face's content as a column centred on the face: label, seats, booking badge, ticket chip
// and the move hint, spaced by 2 and shrunk to fit the face (never enlarged); the label is elided
// to the face's width. Rectangles are in the column's units, before the shrink.
struct Content {
    // Factor from the column's units to the face's, at most 1. drawContent applies it to the whole
    // column, so text, icons and gaps shrink together.
    double shrink = 1;
    QSizeF column;
    // labelSize() multiplies the shrink by this same 15, so the two numbers must change together.
    QFont labelFont = textFont(15, true);
    QString labelText;
    QRectF label;
    bool seats = false;
    QFont seatsFont = textFont(12, false);
    QString seatsText;
    QRectF seatsIcon;
    QRectF seatsCount;
    bool badge = false;
    bool pending = false;
    QFont smallFont = textFont(10, true);
    QString badgeText;
    QRectF badgeBox;
    QRectF badgeIcon;
    QRectF badgeLabel;
    bool chip = false;
    QRectF chipBox;
    QRectF chipLabel;
    bool hint = false;
    QRectF hintIcon;
};

// Measures the parts first, then sums the height, finds the shrink and places the parts from the
// top down. The result depends on the face, the two flags and the current fonts and translations,
// so labelText(), labelSize() and shownParts() can call it again and report what the body shows.
Content laidOut(const TableElementItem::Face& face, bool moveHint, bool mirrored) {
    Content c;
    const QSizeF label = textSize(c.labelFont, face.label);
    c.seats = face.capacity > 0;
    c.seatsText = QString::number(face.capacity);
    const QSizeF count = textSize(c.seatsFont, c.seatsText);
    // Icon, gap and number side by side: a count 8 wide makes a row of 13 + 2 + 8 = 23.
    const QSizeF seats(13 + 2 + count.width(), std::max(13.0, count.height()));
    c.badge = !face.badge.isEmpty();
    c.pending = face.badge == QLatin1String("pending");
    if (c.badge) c.badgeText = translate(c.pending ? QStringLiteral("tables.pendingShort") : QStringLiteral("tables.confirmedShort"));
    const QSizeF badgeLabel = textSize(c.smallFont, c.badgeText);
    const QSizeF badgeRow(11 + 3 + badgeLabel.width(), std::max(11.0, badgeLabel.height()));
    // The pill adds 5 units left and right and 2 above and below its row; the same 5 and 2 are
    // used again when the row is placed inside it.
    const QSizeF badge(badgeRow.width() + 10, badgeRow.height() + 4);
    c.chip = !face.chip.isEmpty();
    const QSizeF chipLabel = textSize(c.smallFont, face.chip);
    const QSizeF chip(chipLabel.width() + 10, chipLabel.height() + 2);
    c.hint = moveHint;

    double height = label.height();
    // Adds a shown part and the gap of 2 above it. A label 18 high with a seats row of 15 makes 18
    // + 2 + 15 = 35.
    const auto below = [&height](bool shown, double part) {
        if (shown) height += 2 + part;
    };
    below(c.seats, seats.height());
    below(c.badge, badge.height());
    below(c.chip, chip.height());
    below(c.hint, 14);
    // The label is left out because it is elided to fit and must not make the column shrink.
    const double widest = std::max({c.seats ? seats.width() : 0.0, c.badge ? badge.width() : 0.0, c.chip ? chip.width() : 0.0});
    // Leaves 4 units free on either side of the face; the floor of 1 keeps the divisions below
    // valid on a tiny face.
    const double room = std::max(1.0, face.width - 8);
    // The tighter of height and width decides. On a face of 60 by 40 with a column 50 high and 40
    // wide, the height gives 32 / 50 = 0.64 and the width 52 / 40 = 1.3, so the shrink is 0.64.
    c.shrink = std::min({1.0, std::max(1.0, face.height - 8) / std::max(1.0, height), widest > 0 ? room / widest : 1.0});

    // The room is converted to units before the shrink: with 52 units of room and a shrink of 0.64
    // the label may be 81.25 wide, which is 52 again once drawn.
    const double labelWidth = std::min(label.width(), room / c.shrink);
    c.labelText = label.width() > labelWidth ? QFontMetricsF(c.labelFont).elidedText(face.label, Qt::ElideRight, labelWidth)
                                             : face.label;
    const double width = std::max({labelWidth, widest, c.hint ? 14.0 : 0.0});
    c.column = QSizeF(width, height);

    double y = 0;
    // Centres a part in the column and moves down past it and its gap of 2. The calls below must
    // cover the same parts and heights as those to `below` above, or the column would no longer be
    // centred on the face.
    const auto place = [&](double partWidth, double partHeight) {
        const QRectF at((width - partWidth) / 2, y, partWidth, partHeight);
        y += partHeight + 2;
        return at;
    };
    c.label = place(labelWidth, label.height());
    if (c.seats) {
        const QRectF row = place(seats.width(), seats.height());
        // A row reads from the right in a mirrored layout.
        const double iconX = mirrored ? row.right() - 13 : row.left();
        const double countX = mirrored ? row.left() : row.left() + 13 + 2;
        c.seatsIcon = QRectF(iconX, row.top() + (row.height() - 13) / 2, 13, 13);
        c.seatsCount = QRectF(countX, row.top(), count.width(), count.height());
    }
    if (c.badge) {
        c.badgeBox = place(badge.width(), badge.height());
        const QRectF row(c.badgeBox.left() + 5, c.badgeBox.top() + 2, badgeRow.width(), badgeRow.height());
        const double iconX = mirrored ? row.right() - 11 : row.left();
        const double labelX = mirrored ? row.left() : row.left() + 11 + 3;
        c.badgeIcon = QRectF(iconX, row.top() + (row.height() - 11) / 2, 11, 11);
        c.badgeLabel = QRectF(labelX, row.top(), badgeLabel.width(), badgeLabel.height());
    }
    if (c.chip) {
        c.chipBox = place(chip.width(), chip.height());
        c.chipLabel = QRectF(c.chipBox.left() + 5, c.chipBox.top() + 1, chipLabel.width(), chipLabel.height());
    }
    if (c.hint) c.hintIcon = place(14, 14);
    return c;
}

// A rounded rectangle as a Rectangle draws it: the radius no more than half the shorter side.
void roundedRect(QPainter& painter, const QRectF& rect, double radius, const QBrush& brush) {
    // An empty rectangle has to leave here, since the clamp below needs an upper bound that is not
    // negative.
    if (rect.width() <= 0 || rect.height() <= 0) return;
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawRoundedRect(rect, r, r);
}

QLinearGradient downward(const QRectF& rect, const QColor& top, const QColor& bottom) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return gradient;
}

// A face with its border drawn inside, as a Rectangle with a border and a gradient.
void borderedFace(QPainter& painter, const QRectF& rect, double radius, double border, const QColor& borderColor,
                  const QLinearGradient& fill) {
    // The border is a full shape in the border colour with the fill laid over it, inset by the
    // border's width. The inner radius shrinks by the same width to keep the band even: radius 12
    // with a border of 2 gives 10 inside.
    roundedRect(painter, rect, radius, borderColor);
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    roundedRect(painter, rect.adjusted(border, border, -border, -border), std::max(0.0, r - border), fill);
}

void drawGlyph(QPainter& painter, const QRectF& box, const char* name, int pixels, const QColor& color) {
    drawPiece(painter, box, iconFont(pixels), glyph(name), color, true);
}

void drawContent(QPainter& painter, const TableElementItem::Face& face, const Content& c) {
    painter.save();
    // Moves to the face's middle, shrinks, then steps back by half the column, so the column's
    // middle lands on the face's middle whatever the shrink. The painter must already count in
    // face units from the face's top left.
    painter.translate(face.width / 2, face.height / 2);
    painter.scale(c.shrink, c.shrink);
    painter.translate(-c.column.width() / 2, -c.column.height() / 2);
    drawPiece(painter, c.label, c.labelFont, c.labelText, face.text, false);
    if (c.seats) {
        drawGlyph(painter, c.seatsIcon, "person", 13, face.text);
        drawPiece(painter, c.seatsCount, c.seatsFont, c.seatsText, face.text, false);
    }
    if (c.badge) {
        roundedRect(painter, c.badgeBox, c.badgeBox.height() / 2, face.badgeColor);
        drawGlyph(painter, c.badgeIcon, c.pending ? "schedule" : "check_circle", 11, face.onBadge);
        drawPiece(painter, c.badgeLabel, c.smallFont, c.badgeText, face.onBadge, false);
    }
    if (c.chip) {
        roundedRect(painter, c.chipBox, 4, face.chipColor);
        drawPiece(painter, c.chipLabel, c.smallFont, face.chip, face.onBadge, false);
    }
    if (c.hint) drawGlyph(painter, c.hintIcon, "open_with", 14, face.text);
    painter.restore();
}

QSize picturePixels(const QRectF& area, double scale) {
    // Rounded up so that no edge is cut off, and at least one pixel: 94 units at a scale of 1.25
    // are 117.5, so 118 pixels.
    return {std::max(1, int(std::ceil(area.width() * scale))), std::max(1, int(std::ceil(area.height() * scale)))};
}

// `paint` draws over `image`, which maps onto `area` exactly.
void paintOver(QImage& image, const QRectF& area, const std::function<void(QPainter&)>& paint) {
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // Uses the image's real size and not the nominal scale, because the pixel count was rounded
    // up: 118 / 94 and not 1.25. The shift after it puts the area's corner, often at -4, -4, on
    // the first pixel.
    painter.scale(image.width() / area.width(), image.height() / area.height());
    painter.translate(-area.topLeft());
    paint(painter);
}

// `area` painted at `scale` device pixels a unit; the picture maps onto `area` exactly.
QImage paintedPicture(const QRectF& area, double scale, const std::function<void(QPainter&)>& paint) {
    QImage image(picturePixels(area, scale), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which would show through wherever nothing is painted.
    image.fill(Qt::transparent);
    paintOver(image, area, paint);
    return image;
}

// What an element's shape is painted from: the elements of a room share a few shapes, so each is
// painted once and its picture kept.
struct Shape {
    // A shape is the key of keptPicture, so it must hold whatever changes the painted pixels.
    // Label, seats and badges stay out of it and are painted later on a copy.
    double width = 0;
    double height = 0;
    double radius = 0;
    bool round = false;
    // Part of the key, so while a selection animates each border width has a picture of its own.
    double border = 0;
    QRgb borderColor = 0;
    QRgb light = 0;
    QRgb base = 0;
    QRgb dark = 0;
    // The selection's halo; none when 0.
    QRgb halo = 0;
    // Device pixels for one unit. Another zoom or screen ratio makes another key, so a picture is
    // not reused at the wrong sharpness.
    double scale = 1;
    // The veil of another register's table instead of the shape: the face darkened.
    bool veil = false;
    bool operator==(const Shape&) const = default;
};

// Covers the same fields as the comparison. A field missing here would only cost collisions, while
// one missing from the comparison would hand out the wrong picture.
size_t qHash(const Shape& shape, size_t seed = 0) {
    return qHashMulti(seed, shape.width, shape.height, shape.radius, shape.round, shape.border, shape.borderColor, shape.light,
                      shape.base, shape.dark, shape.halo, shape.scale, shape.veil);
}

// The pictures of `shape`, each painted once by `paint`; all are dropped at once when they
// take more than 32 MB.
QImage keptPicture(const Shape& shape, const std::function<QImage()>& paint) {
    // The map and its byte count are not locked, so this has to stay on one thread; its callers
    // run in the polish step or from a timer.
    static QHash<Shape, QImage> kept;
    static qsizetype bytes = 0;
    if (const auto found = kept.constFind(shape); found != kept.cend()) return *found;
    const QImage picture = paint();
    // Checked before the insert, so the new picture survives the clearing: with 30 MB kept and 3
    // MB to add, 3 MB remain. As a measure, 94 by 94 units at scale 2 are 188 by 188 pixels, or
    // 141376 bytes.
    if (bytes + picture.sizeInBytes() > 32 * 1024 * 1024) {
        kept.clear();
        bytes = 0;
    }
    kept.insert(shape, picture);
    bytes += picture.sizeInBytes();
    return picture;
}

// The veil over the face of `shape`, over `area`: laid on an element's picture as it is, since
// a fill that tall would be blended on the painter's thread pool for every element.
QImage veilPicture(const Shape& shape, const QRectF& area) {
    // Colours, border and halo stay at their defaults, so elements of one size share a veil
    // whatever their state. The radius is stored resolved, which makes a round face 80 wide the
    // same key as a radius of 40.
    const Shape key{.width = shape.width,
                    .height = shape.height,
                    .radius = shape.round ? shape.width / 2 : shape.radius,
                    .scale = shape.scale,
                    .veil = true};
    return keptPicture(key, [&] {
        return paintedPicture(area, shape.scale, [&](QPainter& p) {
            roundedRect(p, QRectF(0, 0, shape.width, shape.height), key.radius, QColor(0, 0, 0, 51));
        });
    });
}

// Shadow, side, halo and face with its border, over `area`.
QImage paintedShape(const Shape& shape, const QRectF& area) {
    const double w = shape.width;
    const double h = shape.height;
    const double radius = shape.round ? w / 2 : shape.radius;
    return paintedPicture(area, shape.scale, [&](QPainter& p) {
        // Painted from back to front: the shadow 10 units off, the side 6 units off, the halo 4
        // units around the face and the face last. Another order would cover the face or put the
        // side on top of the halo.
        roundedRect(p, QRectF(10, 10, w, h), shape.round ? w / 2 : shape.radius + 4, QColor(0, 0, 0, 51));
        const QRectF side(6, 6, w, h);
        roundedRect(p, side, radius, downward(side, QColor::fromRgba(shape.base), QColor::fromRgba(shape.dark)));
        if (shape.halo) roundedRect(p, QRectF(-4, -4, w + 8, h + 8), radius + 4, QColor::fromRgba(shape.halo));
        const QRectF face(0, 0, w, h);
        borderedFace(p, face, radius, shape.border, QColor::fromRgba(shape.borderColor),
                     downward(face, QColor::fromRgba(shape.light), QColor::fromRgba(shape.base)));
    });
}

// The shape's picture, painted once.
QImage shapePicture(const Shape& shape, const QRectF& area) {
    return keptPicture(shape, [&] { return paintedShape(shape, area); });
}

// The node tree of one element: the drop glow under the body, the body (faded while carried),
// the carried copy on top. The root is a transform that never moves: the software renderer
// places a part added or changed later from its nearest transform, opacity or clip above.
class ElementNode final : public QSGTransformNode {
public:
    // The body's nodes exist from the start; those of the glow and the carried copy are made when
    // first needed. Children are drawn in their order, so the glow is put before the body and the
    // carrier after it.
    ElementNode() {
        bodyOpacity = new QSGOpacityNode;
        bodyTurn = new QSGTransformNode;
        bodyOpacity->appendChildNode(bodyTurn);
        appendChildNode(bodyOpacity);
    }
    // Null while no glow is shown. Deleting this node deletes the image node under it, so both
    // pointers must be cleared together; the same holds for the carrier.
    QSGTransformNode* glowTurn = nullptr;
    QSGImageNode* glow = nullptr;
    QSGOpacityNode* bodyOpacity = nullptr;
    QSGTransformNode* bodyTurn = nullptr;
    QSGImageNode* body = nullptr;
    QSGTransformNode* carrierMove = nullptr;
    QSGImageNode* carrier = nullptr;
};

// Makes the node on first use and otherwise swaps the texture on the one given. The caller adds a
// new node to the tree and must not add it again on later calls.
QSGImageNode* pictureNode(QQuickWindow* window, const QImage& picture, const QRectF& area, QSGImageNode* node) {
    if (!node) {
        node = window->createImageNode();
        // The node deletes its old texture when a new one is set, so a repaint does not leave
        // textures behind.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    node->setTexture(window->createTextureFromImage(picture));
    node->setRect(area);
    node->setSourceRect(QRectF(0, 0, picture.width(), picture.height()));
    return node;
}

QMatrix4x4 aboutCentre(QPointF centre, double angle, double scale) {
    QMatrix4x4 matrix;
    // The last step applies to a point first: the centre goes to the origin, then come scale, turn
    // and the way back. The centre itself therefore stays where it is.
    matrix.translate(float(centre.x()), float(centre.y()));
    matrix.rotate(float(angle), 0, 0, 1);
    matrix.scale(float(scale));
    matrix.translate(float(-centre.x()), float(-centre.y()));
    return matrix;
}

// Elements outside the window are painted after the frame, a few milliseconds' worth at a time,
// those come into sight first: a room of a thousand opens with the elements in sight only.
class LaterPainting final : public QObject {
public:
    static LaterPainting& instance() {
        static LaterPainting* made = new LaterPainting(QCoreApplication::instance());
        return *made;
    }
    void add(TableElementItem* item) {
        // An item waits once however often it is marked. The guarded pointer turns null when the
        // item is deleted while waiting.
        if (!_waiting.contains(item)) _waiting.append(item);
        if (!_timer.isActive()) _timer.start(0, this);
    }

protected:
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() != _timer.timerId()) return;
        // A basic timer repeats until stopped; it is started again below only if items are left.
        _timer.stop();
        // Must come before the sorting, which calls inSight() through each pointer.
        _waiting.removeAll(nullptr);
        // Asked anew for every batch, so items scrolled into the window meanwhile move to the
        // front; items within a group keep their order.
        std::stable_partition(_waiting.begin(), _waiting.end(), [](const QPointer<TableElementItem>& item) { return item->inSight(); });
        QElapsedTimer spent;
        spent.start();
        // The time is checked before an item and not during it, so a batch can run over 4 ms by
        // the last item it paints. The rest waits for the next timer event, which lets input in
        // between.
        while (!_waiting.isEmpty() && spent.elapsed() < kBatchMs) {
            const QPointer<TableElementItem> item = _waiting.takeFirst();
            if (item) item->paintOutOfSight();
        }
        if (!_waiting.isEmpty()) _timer.start(0, this);
    }

private:
    using QObject::QObject;
    static constexpr int kBatchMs = 4;
    QList<QPointer<TableElementItem>> _waiting;
    QBasicTimer _timer;
};

}  // namespace

TableElementItem::TableElementItem(QQuickItem* parent) : QQuickItem(parent), _face(std::make_unique<Face>()) {
    // Without this flag Qt Quick does not call updatePaintNode.
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
}

// An element that goes away in the middle of a drag must not leave its target glowing.
TableElementItem::~TableElementItem() { clearDropTarget(); }

void TableElementItem::setLook(const QVariantMap& look) {
    if (look == _look) return;
    // Kept before the face is reset below; they decide on the pulse and on whether the scale may
    // animate.
    const bool wasOccupied = _face->occupied;
    const QString wasForm = _face->form;
    _look = look;
    Face& f = *_face;
    // Starts from defaults, so a key missing from the new look does not keep its old value.
    f = Face{};
    double x = 0;
    double y = 0;
    // One pass over the look: each key names its field.
    using Put = void (*)(Face&, double&, double&, const QVariant&);
    // Built once and shared by the elements. Position goes to the item and not into the face, and
    // a key without an entry here is skipped.
    static const QHash<QString, Put> fields{
        {QStringLiteral("key"), [](Face& f, double&, double&, const QVariant& v) { f.key = v.toString(); }},
        {QStringLiteral("label"), [](Face& f, double&, double&, const QVariant& v) { f.label = v.toString(); }},
        {QStringLiteral("form"), [](Face& f, double&, double&, const QVariant& v) { f.form = v.toString(); }},
        {QStringLiteral("status"), [](Face& f, double&, double&, const QVariant& v) { f.status = v.toString(); }},
        {QStringLiteral("ticketId"), [](Face& f, double&, double&, const QVariant& v) { f.ticketId = v.toString(); }},
        {QStringLiteral("badge"), [](Face& f, double&, double&, const QVariant& v) { f.badge = v.toString(); }},
        {QStringLiteral("chip"), [](Face& f, double&, double&, const QVariant& v) { f.chip = v.toString(); }},
        {QStringLiteral("width"), [](Face& f, double&, double&, const QVariant& v) { f.width = v.toDouble(); }},
        {QStringLiteral("height"), [](Face& f, double&, double&, const QVariant& v) { f.height = v.toDouble(); }},
        {QStringLiteral("angle"), [](Face& f, double&, double&, const QVariant& v) { f.angle = v.toDouble(); }},
        {QStringLiteral("radius"), [](Face& f, double&, double&, const QVariant& v) { f.radius = v.toDouble(); }},
        {QStringLiteral("round"), [](Face& f, double&, double&, const QVariant& v) { f.round = v.toBool(); }},
        {QStringLiteral("occupied"), [](Face& f, double&, double&, const QVariant& v) { f.occupied = v.toBool(); }},
        {QStringLiteral("capacity"), [](Face& f, double&, double&, const QVariant& v) { f.capacity = v.toLongLong(); }},
        {QStringLiteral("light"), [](Face& f, double&, double&, const QVariant& v) { f.light = colorOf(v); }},
        {QStringLiteral("base"), [](Face& f, double&, double&, const QVariant& v) { f.base = colorOf(v); }},
        {QStringLiteral("dark"), [](Face& f, double&, double&, const QVariant& v) { f.dark = colorOf(v); }},
        {QStringLiteral("accent"), [](Face& f, double&, double&, const QVariant& v) { f.accent = colorOf(v); }},
        {QStringLiteral("text"), [](Face& f, double&, double&, const QVariant& v) { f.text = colorOf(v); }},
        {QStringLiteral("glow"), [](Face& f, double&, double&, const QVariant& v) { f.glow = colorOf(v); }},
        {QStringLiteral("badgeColor"), [](Face& f, double&, double&, const QVariant& v) { f.badgeColor = colorOf(v); }},
        {QStringLiteral("chipColor"), [](Face& f, double&, double&, const QVariant& v) { f.chipColor = colorOf(v); }},
        {QStringLiteral("onBadge"), [](Face& f, double&, double&, const QVariant& v) { f.onBadge = colorOf(v); }},
        {QStringLiteral("x"), [](Face&, double& x, double&, const QVariant& v) { x = v.toDouble(); }},
        {QStringLiteral("y"), [](Face&, double&, double& y, const QVariant& v) { y = v.toDouble(); }},
    };
    for (auto it = look.cbegin(); it != look.cend(); ++it)
        if (const Put put = fields.value(it.key())) put(f, x, y, it.value());
    setPosition(QPointF(x, y));
    // The item is 12 units larger than its face, and updatePaintNode turns and scales about the
    // item's centre. For a face 80 wide that centre is at 46, not 40.
    setSize(QSizeF(f.width + 12, f.height + 12));
    setSelected(_plan && !f.key.isEmpty() && _plan->selectedKey() == f.key);
    emit lookChanged();

    // The pulse starts or stops only when occupancy changes, so other updates do not throw it back
    // to its beginning.
    if (f.occupied != wasOccupied) {
        if (f.occupied) {
            if (!_pulseAnimation) {
                _pulseAnimation = new QVariantAnimation(this);
                _pulseAnimation->setStartValue(0.0);
                _pulseAnimation->setEndValue(1.0);
                _pulseAnimation->setDuration(kPulseMs);
                _pulseAnimation->setLoopCount(-1);
                connect(_pulseAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                    // Up to 1.05 in the first half, back in the second, each eased in and out.
                    const double t = value.toDouble() * 2;
                    // A value of 0.25 gives t = 0.5 and a scale of 1.025; 0.5 gives t = 1 and the
                    // peak of 1.05; 0.75 gives t = 1.5, mirrored to 0.5, and 1.025 again.
                    _pulse = 1 + 0.05 * QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(t < 1 ? t : 2 - t);
                    emit pulseChanged();
                    followPulse();
                });
            }
            _pulseAnimation->start();
        } else if (_pulseAnimation) {
            _pulseAnimation->stop();
            _pulse = 1.0;
            emit pulseChanged();
        }
    }
    // A new form rests at once: its scale is not animated from the old one's.
    settleScale(f.form == wasForm);
    // The body is painted from the look in any case; the glow and the carried copy need it only
    // while they show.
    repaint(Body | (_dropHover ? Glow : 0) | (_pickedUp ? Carrier : 0));
}

void TableElementItem::setElementKey(const QString& key) {
    if (key == _key) return;
    _key = key;
    setObjectName(QStringLiteral("tableElement_") + key);
    emit elementKeyChanged();
    followPlan();
}

void TableElementItem::followPlan() {
    // Without a plan or a key the last look stays on the element.
    if (_plan && !_key.isEmpty()) setLook(_plan->lookOf(_key));
}

QString TableElementItem::accessibleName() const { return _look.value(QStringLiteral("accessibleName")).toString(); }

void TableElementItem::setPlan(TableElementsModel* plan) {
    if (plan == _plan) return;
    // The old plan's signals are cut first, or it would go on changing this element after the
    // switch.
    disconnect(_planFace);
    disconnect(_planSelection);
    disconnect(_planRows);
    _plan = plan;
    if (plan) {
        // A changed row is looked at by the element it shows only.
        _planRows = connect(plan, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& first, const QModelIndex& last) {
            if (!_plan) return;
            const auto& rows = _plan->rows();
            // The range is limited to the rows the plan holds now, so a signal reaching past the
            // end does no harm.
            for (int row = first.row(); row <= last.row() && row < rows.size(); ++row)
                if (row >= 0 && rows.at(row).key == _key) followPlan();
        });
        // Accent, glow colour, mirroring and draw scale are read from the plan while painting, so
        // its signal makes the three pictures stale.
        _planFace = connect(plan, &TableElementsModel::faceChanged, this, [this] { repaint(Body | Glow | Carrier); });
        _planSelection = connect(plan, &TableElementsModel::selectedKeyChanged, this, [this] {
            setSelected(_plan && !_face->key.isEmpty() && _plan->selectedKey() == _face->key);
        });
    }
    setSelected(plan && !_face->key.isEmpty() && plan->selectedKey() == _face->key);
    emit planChanged();
    followPlan();
    // Needed besides followPlan, because setLook returns early on an equal look although the new
    // plan may bring other colours or another scale.
    repaint(Body | Glow | Carrier);
}

QString TableElementItem::form() const { return _face->form.isEmpty() ? QStringLiteral("plain") : _face->form; }

bool TableElementItem::pulseRunning() const { return _pulseAnimation && _pulseAnimation->state() == QAbstractAnimation::Running; }

QString TableElementItem::labelText() const {
    // Lays out with the same inputs as the painted body, so this is the label as elided there.
    return laidOut(*_face, _face->occupied && _hovered, _plan && _plan->mirrored()).labelText;
}

double TableElementItem::labelSize() const {
    // The label's font size in face units after the shrink: at 0.64 it is 9.6.
    return laidOut(*_face, _face->occupied && _hovered, _plan && _plan->mirrored()).shrink * 15;
}

QStringList TableElementItem::shownParts() const {
    const Content c = laidOut(*_face, _face->occupied && _hovered, _plan && _plan->mirrored());
    QStringList parts;
    if (c.seats) parts << QStringLiteral("seats");
    if (c.badge) parts << QStringLiteral("badge");
    if (c.chip) parts << QStringLiteral("chip");
    if (c.hint) parts << QStringLiteral("moveHint");
    // The lock is painted over the body by paintPictures and is not part of the laid out column,
    // so it is added here by form.
    if (form() == QLatin1String("locked")) parts << QStringLiteral("lock");
    return parts;
}

bool TableElementItem::contains(const QPointF& point) const {
    const double zoom = _plan ? _plan->zoom() : 1.0;
    // The touch target is a size on screen, so it grows in item units as the plan is zoomed out:
    // at zoom 0.5 it is 88 units. A face 60 wide then takes points from -14 to 74. The floor of
    // 0.01 keeps the division finite.
    const double finger = kTouchTarget / std::max(0.01, zoom);
    const double width = std::max(_face->width, finger);
    const double height = std::max(_face->height, finger);
    return QRectF((_face->width - width) / 2, (_face->height - height) / 2, width, height).contains(point);
}

void TableElementItem::setSelected(bool selected) {
    if (selected == _selected) return;
    _selected = selected;
    emit stateChanged();
    const double border = selected ? 3 : 2;
    // Without a window there is nothing to animate for, so the border takes its final width at
    // once.
    if (!window()) {
        _borderWidth = border;
        repaint(Body);
        return;
    }
    if (!_borderAnimation) {
        _borderAnimation = new QVariantAnimation(this);
        _borderAnimation->setDuration(kBorderMs);
        connect(_borderAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            _borderWidth = value.toDouble();
            repaint(Body);
        });
    }
    _borderAnimation->stop();
    // Starts from the width shown now, so a selection undone halfway runs back without a jump.
    _borderAnimation->setStartValue(_borderWidth);
    _borderAnimation->setEndValue(border);
    _borderAnimation->start();
    // The accent border and the halo change at once; only the border's width is animated.
    repaint(Body);
}

void TableElementItem::setHovered(bool hovered) {
    if (hovered == _hovered) return;
    _hovered = hovered;
    emit stateChanged();
    settleScale();
    // The move hint shows on an occupied element under the pointer.
    if (_face->occupied) repaint(Body);
}

void TableElementItem::setHeld(bool held) {
    if (held == _held) return;
    _held = held;
    emit stateChanged();
}

void TableElementItem::setPickedUp(bool pickedUp) {
    if (pickedUp == _pickedUp) return;
    _pickedUp = pickedUp;
    // Keeps a surrounding flickable view from taking over the mouse and ending the drag.
    setKeepMouseGrab(pickedUp);
    setZ(pickedUp ? kZRaised : 0);
    emit stateChanged();
    repaint(Carrier);
    // The body's faded opacity is set in updatePaintNode, which this asks for.
    update();
}

void TableElementItem::setDropHover(bool dropHover) {
    if (dropHover == _dropHover) return;
    _dropHover = dropHover;
    emit stateChanged();
    settleScale();
    repaint(Glow);
}

void TableElementItem::settleScale(bool animate) {
    const QString shape = form();
    // The default for a plain element; the forms below replace it. Locked and source elements jump
    // to their scale, the others glide there.
    double target = _hovered ? 1.05 : 1.0;
    bool animated = true;
    if (shape == QLatin1String("locked")) {
        target = _hovered ? 1.03 : 1.0;
        animated = false;
    } else if (shape == QLatin1String("source")) {
        // Under the pointer the pulse is overruled by a steady 1.05. Otherwise the scale is the
        // current pulse, which rests at 1.0 when the table is not occupied.
        target = _hovered ? 1.05 : _pulse;
        animated = false;
    } else if (shape == QLatin1String("target")) {
        // A ticket hovering over the element outranks the plain hover.
        target = _dropHover ? 1.15 : _hovered ? 1.05 : 1.0;
    }
    if (!animated || !animate || !window()) {
        if (_scaleAnimation) _scaleAnimation->stop();
        setBodyScale(target);
        return;
    }
    // Already on the way to this scale; a restart would stretch the movement each time something
    // unrelated changes.
    if (_scaleAnimation && _scaleAnimation->state() == QAbstractAnimation::Running && _scaleAnimation->endValue().toDouble() == target)
        return;
    // Already at this scale, but an animation may still be leading away from it, so it is stopped.
    if (target == _bodyScale) {
        if (_scaleAnimation) _scaleAnimation->stop();
        return;
    }
    if (!_scaleAnimation) {
        _scaleAnimation = new QVariantAnimation(this);
        _scaleAnimation->setDuration(kScaleMs);
        connect(_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setBodyScale(value.toDouble()); });
    }
    _scaleAnimation->stop();
    _scaleAnimation->setStartValue(_bodyScale);
    _scaleAnimation->setEndValue(target);
    _scaleAnimation->start();
}

void TableElementItem::followPulse() {
    // Called for each step of the pulse; a source under the pointer keeps the scale settleScale
    // gave it.
    if (form() == QLatin1String("source") && !_hovered) setBodyScale(_pulse);
}

void TableElementItem::setBodyScale(double scale) {
    if (scale == _bodyScale) return;
    _bodyScale = scale;
    emit bodyScaleChanged();
    // The scale lives in the node's matrix, so the existing picture is stretched and nothing is
    // painted anew.
    update();
}

void TableElementItem::repaint(int which) {
    // The marks add up until the next polish, so several changes before a frame lead to one
    // painting.
    _stale |= which;
    if (which & Body) emit faceChanged();
    polish();
}

double TableElementItem::pictureScale(double side) const {
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const double scale = (_plan ? _plan->drawScale() : 1.0) * ratio;
    // Limits the longer side of a picture to kPictureSide pixels. Past that the scale falls to the
    // value that just fits, and the picture is stretched over its area.
    return side * scale > TableElementsModel::kPictureSide ? TableElementsModel::kPictureSide / side : scale;
}

bool TableElementItem::inSight() const {
    if (!window()) return false;
    // The margin of 8 takes in what is drawn outside the item: the drop ring starts at -8 and ends
    // 20 past the face, which is 8 past the item.
    const QRectF placed = mapRectToScene(QRectF(-8, -8, width() + 16, height() + 16));
    return placed.intersects(QRectF(QPointF(0, 0), window()->size()));
}

void TableElementItem::paintOutOfSight() {
    paintPictures(true);
    update();
}

void TableElementItem::updatePolish() { paintPictures(false); }

void TableElementItem::paintPictures(bool outOfSight) {
    // Without a window the marks stay set, and itemChange marks everything again when the item
    // enters one.
    if (!window() || !_stale) return;
    // Out of the window, the body waits for its turn after the frame.
    const bool bodyNow = (_stale & Body) && (outOfSight || inSight());
    if ((_stale & Body) && !bodyNow) LaterPainting::instance().add(this);
    const Face& f = *_face;
    const bool drawable = f.width > 0 && f.height > 0;
    const bool mirrored = _plan && _plan->mirrored();
    const QColor accent = _plan ? _plan->accent() : QColor(Qt::black);
    if (bodyNow) {
        // The halo reaches 4 before the face, the shadow 10 past it.
        const QRectF area(-4, -4, f.width + 14, f.height + 14);
        // Left empty for a face without width or height, which makes updatePaintNode remove the
        // body's node.
        _bodyPicture = QImage();
        if (drawable) {
            // The values follow the order of Shape's fields. Selection swaps the border colour for
            // the plan's accent and adds the halo; the veil keeps its default.
            const Shape shape{f.width, f.height, f.radius, f.round, _borderWidth, (_selected ? accent : f.accent).rgba(), f.light.rgba(),
                              f.base.rgba(), f.dark.rgba(), _selected ? withAlpha(accent, 0.4).rgba() : 0,
                              pictureScale(std::max(area.width(), area.height()))};
            // Remembered for updatePaintNode, which compares it with the screen's scale to choose
            // the filtering.
            _bodyScaleOnScreen = shape.scale;
            _bodyPicture = shapePicture(shape, area);
            // The image from the cache shares its pixels until it is written to. Painting here
            // makes a separate copy, so one table's label does not end up on the shared shape.
            paintOver(_bodyPicture, area, [&](QPainter& p) {
                drawContent(p, f, laidOut(f, f.occupied && _hovered, mirrored));
                // Another register's table: veiled, with a lock.
                if (form() == QLatin1String("locked")) {
                    p.save();
                    // The veil was painted with the same area and scale, so it has the body's
                    // pixel size and is laid on pixel for pixel. The restore below brings back
                    // face units for the lock.
                    p.resetTransform();
                    p.drawImage(QPointF(0, 0), veilPicture(shape, area));
                    p.restore();
                    roundedRect(p, QRectF(f.width / 2 - 14, f.height / 2 - 14, 28, 28), 14, f.chipColor);
                    drawGlyph(p, QRectF(f.width / 2 - 9, f.height / 2 - 9, 18, 18), "lock", 18, f.onBadge);
                }
            });
        }
        _bodyArea = area;
    }
    if (_stale & Glow) {
        // The green ring behind a free element that an acceptable element hovers over.
        const QRectF ring(-8, -8, f.width + 28, f.height + 28);
        // Without a hovering ticket the picture is empty, and updatePaintNode then removes the
        // ring.
        _glowPicture = !drawable || !_dropHover ? QImage() : paintedPicture(ring, pictureScale(std::max(ring.width(), ring.height())), [&](QPainter& p) {
            const double radius = std::clamp(f.round ? ring.width() / 2 : f.radius + 12, 0.0, std::min(ring.width(), ring.height()) / 2);
            QPainterPath path;
            // With this rule the space between the two outlines is filled and the inside stays
            // clear, which leaves a band 6 units wide.
            path.setFillRule(Qt::OddEvenFill);
            path.addRoundedRect(ring, radius, radius);
            path.addRoundedRect(ring.adjusted(6, 6, -6, -6), std::max(0.0, radius - 6), std::max(0.0, radius - 6));
            p.fillPath(path, withAlpha(_plan ? _plan->dropGlow() : QColor(Qt::green), 0.6));
        });
        _glowArea = ring;
    }
    if (_stale & Carrier) {
        // What the pointer carries: not turned, raised, glowing.
        const QRectF area(-4, -4, f.width + 14, f.height + 19);
        // Empty unless the element is picked up. The area is 5 units taller than the body's
        // because the carried copy's shadow lies 15 below and not 10.
        _carrierPicture = !drawable || !_pickedUp ? QImage() : paintedPicture(area, pictureScale(std::max(area.width(), area.height())), [&](QPainter& p) {
            const double radius = f.faceRadius();
            roundedRect(p, QRectF(10, 15, f.width, f.height), f.round ? f.width / 2 : f.radius + 4, QColor(0, 0, 0, 102));
            roundedRect(p, QRectF(-4, -4, f.width + 8, f.height + 8), radius + 4, withAlpha(f.glow, 0.6));
            const QRectF face(0, 0, f.width, f.height);
            borderedFace(p, face, radius, 3, f.glow, downward(face, f.light, f.base));
            // The carried copy leaves out the move hint, which belongs to the pointer resting on a
            // table.
            drawContent(p, f, laidOut(f, false, mirrored));
        });
        _carrierArea = area;
    }
    // A body put off keeps its mark while the other parts move on: with body and glow stale out of
    // sight, the glow becomes fresh and the body waits.
    const int painted = bodyNow ? _stale : _stale & ~Body;
    // Added to what is there, since an earlier painting may not have reached updatePaintNode yet.
    _fresh |= painted;
    _stale &= ~painted;
    if (painted) update();
}

QSGNode* TableElementItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // Runs while the scene graph synchronises, with the GUI thread blocked, so the item's fields
    // may be read here. Textures are replaced for fresh parts only; matrices, filtering and
    // opacity are set on every call, so moving or scaling needs just update().
    auto* node = static_cast<ElementNode*>(old);
    if (!node) node = new ElementNode;
    QQuickWindow* shown = window();
    if (_fresh & Body) {
        if (!_bodyPicture.isNull()) {
            QSGImageNode* made = pictureNode(shown, _bodyPicture, _bodyArea, node->body);
            if (!node->body) node->bodyTurn->appendChildNode(made);
            node->body = made;
        } else {
            // Deleting a node takes it out of its parent, and deleting null does nothing. The
            // pointer is cleared because the node tree lives on.
            delete node->body;
            node->body = nullptr;
        }
        _bodyPicture = QImage();
    }
    if (_fresh & Glow) {
        if (!_glowPicture.isNull()) {
            if (!node->glowTurn) {
                node->glowTurn = new QSGTransformNode;
                // Put first, so that the ring lies beneath the body.
                node->prependChildNode(node->glowTurn);
            }
            QSGImageNode* made = pictureNode(shown, _glowPicture, _glowArea, node->glow);
            if (!node->glow) node->glowTurn->appendChildNode(made);
            node->glow = made;
        } else {
            delete node->glowTurn;
            node->glowTurn = nullptr;
            node->glow = nullptr;
        }
        _glowPicture = QImage();
    }
    if (_fresh & Carrier) {
        if (!_carrierPicture.isNull()) {
            if (!node->carrierMove) {
                node->carrierMove = new QSGTransformNode;
                node->appendChildNode(node->carrierMove);
            }
            QSGImageNode* made = pictureNode(shown, _carrierPicture, _carrierArea, node->carrier);
            if (!node->carrier) node->carrierMove->appendChildNode(made);
            node->carrier = made;
        } else {
            delete node->carrierMove;
            node->carrierMove = nullptr;
            node->carrier = nullptr;
        }
        _carrierPicture = QImage();
    }
    // The images were given up above, so a mark left set would make the next call see an empty
    // picture and remove the node.
    _fresh = 0;

    const QPointF centre(width() / 2, height() / 2);
    node->bodyTurn->setMatrix(aboutCentre(centre, _face->angle, _bodyScale));
    // Drawn one picture pixel to one screen pixel, the picture is not smoothed: its edges and
    // letters stay as sharp as painted. Turned, scaled or painted at another zoom, it is.
    // The picture as painted meets the screen's pixels one to one.
    const double onScreen = (_plan ? _plan->zoom() : 1.0) * (shown ? shown->effectiveDevicePixelRatio() : 1.0);
    const bool atZoom = std::abs(_bodyScaleOnScreen - onScreen) < 1e-9;
    // Quarter turns keep pixels on the grid: 270 leaves a remainder of 0, while 45 leaves 45 and
    // is smoothed.
    const bool straight = atZoom && std::fmod(_face->angle, 90.0) == 0;
    if (node->body) node->body->setFiltering(straight && _bodyScale == 1.0 ? QSGTexture::Nearest : QSGTexture::Linear);
    if (node->glow) node->glow->setFiltering(straight ? QSGTexture::Nearest : QSGTexture::Linear);
    // The carried copy is not turned, so the element's angle plays no part here.
    if (node->carrier) node->carrier->setFiltering(atZoom ? QSGTexture::Nearest : QSGTexture::Linear);
    node->bodyOpacity->setOpacity(_pickedUp ? kCarriedOpacity : 1.0);
    if (node->glowTurn) node->glowTurn->setMatrix(aboutCentre(centre, _face->angle, 1.0));
    if (node->carrierMove) {
        QMatrix4x4 moved;
        moved.translate(float(_carrierAt.x()), float(_carrierAt.y()));
        node->carrierMove->setMatrix(moved);
    }
    return node;
}

void TableElementItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // The images are dropped once they are textures, so a new window, or a new pixel ratio, needs
    // the three parts painted again.
    if ((change == ItemSceneChange && value.window) || change == ItemDevicePixelRatioHasChanged) repaint(Body | Glow | Carrier);
}

void TableElementItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // Lets the press go on to the items beneath.
        event->ignore();
        return;
    }
    _pressed = true;
    _longPress = false;
    setHeld(false);
    _lastPosition = event->position();
    // A touch has no hover before it, so the press itself sets the hovered state.
    setHovered(contains(_lastPosition));
    startHold();
    event->accept();
}

void TableElementItem::startHold() {
    // Each press gets a new timer, which replaces the one of the press before.
    _holdTimer = appClock().createTimer();
    _holdTimer->setSingleShot(true);
    connect(_holdTimer.get(), &AppTimer::timeout, this, &TableElementItem::holdReached);
    _holdTimer->start(kHoldMs);
}

void TableElementItem::stopHold() {
    if (_holdTimer) _holdTimer->stop();
}

void TableElementItem::holdReached() {
    if (!_pressed) return;
    _longPress = true;
    // An element that cannot be carried is only marked as held; a release inside it still counts
    // as a tap.
    if (form() != QLatin1String("source")) {
        setHeld(true);
        return;
    }
    // The carried copy keeps the offset from the pointer it was picked up at.
    _grab = _lastPosition;
    _carrierAt = QPointF(-4, -4);
    setPickedUp(true);
}

void TableElementItem::mouseMoveEvent(QMouseEvent* event) {
    _lastPosition = event->position();
    setHovered(contains(_lastPosition));
    if (!_pickedUp) return;
    // Where the copy was picked up plus the way since: grabbed at (30, 20) and now at (50, 25), it
    // stands at (16, 1).
    _carrierAt = QPointF(-4, -4) + (_lastPosition - _grab);
    update();
    trackDropTarget();
}

void TableElementItem::mouseReleaseEvent(QMouseEvent* event) {
    stopHold();
    const bool inside = contains(event->position());
    const bool click = _pressed && !_longPress && !_pickedUp && inside;
    // Read before the held state is cleared further down.
    const bool heldTap = _held && inside;
    _pressed = false;
    setHovered(inside);
    // A handler of the tap may delete this element, so nothing of it is touched afterwards unless
    // it still exists.
    const QPointer<TableElementItem> alive(this);
    // A short press is a tap, and so is a long one on an element that is not carried.
    if (click || heldTap) emit tapped();
    if (!alive) return;
    setHeld(false);
    if (!_pickedUp) return;
    // Kept here because clearDropTarget forgets the target. The drag is fully ended before the
    // drop is announced, so the handler finds both elements at rest.
    const QPointer<TableElementItem> target = _dropTarget;
    clearDropTarget();
    setPickedUp(false);
    _carrierAt = QPointF();
    // The signal is the target's and carries the look of the element the ticket came from.
    if (target) emit target->ticketDropped(_look);
}

void TableElementItem::mouseUngrabEvent() {
    // The grab was lost, so the press ends without a tap or a drop. States already cleared are
    // left alone, as their setters return on an unchanged value.
    stopHold();
    _pressed = false;
    setHeld(false);
    clearDropTarget();
    setPickedUp(false);
}

void TableElementItem::hoverEnterEvent(QHoverEvent* event) { setHovered(contains(event->position())); }
void TableElementItem::hoverMoveEvent(QHoverEvent* event) { setHovered(contains(event->position())); }
void TableElementItem::hoverLeaveEvent(QHoverEvent*) { setHovered(false); }

void TableElementItem::trackDropTarget() {
    QQuickItem* room = parentItem();
    if (!room) return;
    // The carried copy's centre decides, over the whole of another element.
    const QPointF hotspot = mapToItem(room, _carrierAt + QPointF((_face->width + 20) / 2, (_face->height + 20) / 2));
    TableElementItem* found = nullptr;
    // Without an occupied table and a ticket id the search below is skipped, so no element lights
    // up.
    const bool carriesTicket = _face->status == QLatin1String("occupied") && !_face->ticketId.isEmpty();
    const QList<QQuickItem*> elements = room->childItems();
    // From the last child back, because later siblings are drawn on top; where two overlap, the
    // upper one gets the ticket.
    for (auto it = elements.crbegin(); carriesTicket && it != elements.crend(); ++it) {
        auto* other = qobject_cast<TableElementItem*>(*it);
        if (!other || other == this || !other->isVisible() || other->form() != QLatin1String("target")) continue;
        if (QRectF(other->position(), other->size()).contains(hotspot)) {
            found = other;
            break;
        }
    }
    // Still over the same element, or still over none, so the glow is not painted again on each
    // move.
    if (found == _dropTarget) return;
    clearDropTarget();
    _dropTarget = found;
    if (found) found->setDropHover(true);
}

void TableElementItem::clearDropTarget() {
    // The old target loses its glow and larger scale before it is forgotten; with no target this
    // does nothing.
    if (_dropTarget) _dropTarget->setDropHover(false);
    _dropTarget = nullptr;
}

}  // namespace quenla
