#pragma once

#include "data/models/table_models.h"
#include "presentation/widgets/common/keyed_list_model.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quenla {

// The elements of the room shown, one row per element keyed by its id: a local mark changes
// the one row it touches, so the view redraws one element. It also carries what every element
// view of the room draws with, set once by the tab instead of bound in each view: the selection,
// the zoom, the scale the elements are painted at, the theme's colours, the mirroring and the
// locale.
class TableElementsModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the tables tab")
    Q_PROPERTY(QString selectedKey READ selectedKey WRITE setSelectedKey NOTIFY selectedKeyChanged)
    // The canvas's scale as it is now: the tap areas stay a finger wide on screen.
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    // The scale the element pictures are painted at (before the device's pixel ratio): the zoom
    // once it settled, no larger than the room's pictures allow (kPicturePixels).
    Q_PROPERTY(double drawScale READ drawScale WRITE setDrawScale NOTIFY faceChanged)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY faceChanged)
    Q_PROPERTY(QColor dropGlow READ dropGlow WRITE setDropGlow NOTIFY faceChanged)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY faceChanged)
    Q_PROPERTY(QString locale READ locale WRITE setLocale NOTIFY faceChanged)
public:
    // The pixels all element pictures of a room may take together at the draw scale, and the
    // longest side of one picture.
    static constexpr double kPicturePixels = 16.0 * 1024 * 1024;
    static constexpr double kPictureSide = 2048;
    // The plan role is the model itself, so an element made for a row gets it with its key.
    enum Role { KeyRole = Qt::UserRole + 1, LookRole, PlanRole };
    Q_ENUM(Role)

    struct Row {
        QString key;
        QVariantMap look;
        TableElement element;
        bool operator==(const Row& other) const { return key == other.key && look == other.look; }
    };

    explicit TableElementsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void update(const QList<TableElement>& elements, bool dark);
    std::optional<TableElement> element(const QString& key) const;
    // The look of the row keyed `key`; empty without one.
    QVariantMap lookOf(const QString& key) const;
    const QList<Row>& rows() const { return _rows; }

    QString selectedKey() const { return _selectedKey; }
    void setSelectedKey(const QString& key);
    double zoom() const { return _zoom; }
    void setZoom(double zoom);
    double drawScale() const { return _drawScale; }
    // Kept within what the room's pictures may take.
    void setDrawScale(double scale);
    QColor accent() const { return _accent; }
    void setAccent(const QColor& color);
    QColor dropGlow() const { return _dropGlow; }
    void setDropGlow(const QColor& color);
    bool mirrored() const { return _mirrored; }
    void setMirrored(bool mirrored);
    QString locale() const { return _locale; }
    void setLocale(const QString& locale);

    // The largest draw scale at which the pictures of `rows` stay within kPicturePixels: each
    // element counted with its margins and no larger than kPictureSide a side.
    static double largestDrawScale(const QList<Row>& rows);

signals:
    void selectedKeyChanged();
    void zoomChanged();
    // The pictures are to be painted again.
    void faceChanged();

private:
    void applyDrawScale();

    QList<Row> _rows;
    QHash<QString, qsizetype> _rowOfKey;
    QString _selectedKey;
    double _zoom = 1;
    double _wantedDrawScale = 1;
    double _drawScale = 1;
    QColor _accent = Qt::black;
    QColor _dropGlow = Qt::green;
    bool _mirrored = false;
    QString _locale;
};

}  // namespace quenla
