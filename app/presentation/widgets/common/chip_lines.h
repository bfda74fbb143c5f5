#pragma once

#include <QFont>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quenla {

// Chips laid out in lines as a Flow lays them, for a list view that makes only the lines in
// sight: each chip as wide as its text (`textRole` of a map, or the item itself) and `padding`,
// or `chipWidth` when set, never wider than a line; a line holds what fits in `width` with
// `spacing` between. One map per line in `lines`: key (its chips' keys) and chips.
//
//     ScrollList { model: RowListModel { rows: lines.lines } }
class ChipLines : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList chips READ chips WRITE setChips NOTIFY chipsChanged)
    Q_PROPERTY(QString textRole READ textRole WRITE setTextRole NOTIFY chipsChanged)
    // The field that keys a chip; a chip without one is keyed by its text.
    Q_PROPERTY(QString keyRole READ keyRole WRITE setKeyRole NOTIFY chipsChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY chipsChanged)
    Q_PROPERTY(qreal padding READ padding WRITE setPadding NOTIFY chipsChanged)
    Q_PROPERTY(qreal chipWidth READ chipWidth WRITE setChipWidth NOTIFY chipsChanged)
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY roomChanged)
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY roomChanged)
    Q_PROPERTY(QVariantList lines READ lines NOTIFY linesChanged)
public:
    explicit ChipLines(QObject* parent = nullptr);

    // Widths in lines, in order: the first index of each line. Any thread.
    static QList<qsizetype> breaks(const QList<qreal>& widths, qreal width, qreal spacing);

    QVariantList chips() const { return _chips; }
    void setChips(const QVariantList& chips);
    QString textRole() const { return _textRole; }
    void setTextRole(const QString& role);
    QString keyRole() const { return _keyRole; }
    void setKeyRole(const QString& role);
    QFont font() const { return _font; }
    void setFont(const QFont& font);
    qreal padding() const { return _padding; }
    void setPadding(qreal padding);
    qreal chipWidth() const { return _chipWidth; }
    void setChipWidth(qreal width);
    qreal width() const { return _width; }
    void setWidth(qreal width);
    qreal spacing() const { return _spacing; }
    void setSpacing(qreal spacing);
    QVariantList lines() const { return _lines; }

signals:
    void chipsChanged();
    void roomChanged();
    void linesChanged();

private:
    void measure();
    void layOut();

    QVariantList _chips;
    QString _textRole;
    QString _keyRole;
    QFont _font;
    qreal _padding = 0;
    qreal _chipWidth = 0;
    qreal _width = 0;
    qreal _spacing = 0;
    QList<qreal> _widths;
    QStringList _keys;
    QVariantList _lines;
};

}  // namespace quenla
