#pragma once

#include "core/utils/clock.h"
#include "presentation/screens/tables/table_elements_model.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QVariantAnimation;

namespace quenla {

// One element of the floor plan as one item. Its look (elementLook) places and sizes it; it takes
// the pointer for the hover, the tap and the carry of a ticket; it draws itself as one picture
// (shadow, side, halo, face, label, seats, booking badge, ticket chip, lock), painted again only
// when the look, the selection, the hover's move hint or the room's face changes, and moved as a
// whole by the room's transform. It pulses while occupied. Held for 200 ms, an element with a
// ticket of this register is carried: a raised copy follows the pointer and a free element under
// it glows; let go there, that element hands the carried look on in `ticketDropped`. A press held
// past 200 ms on any other element still counts as a tap.
class TableElementItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The element's look (elementLook): the row of `plan` keyed `elementKey`, followed as it
    // changes.
    Q_PROPERTY(QVariantMap look READ look NOTIFY lookChanged)
    // Both are roles of the room's model, given to an element made for its row without a binding.
    // The key also names the item ("tableElement_<key>").
    Q_PROPERTY(QString elementKey READ elementKey WRITE setElementKey NOTIFY elementKeyChanged REQUIRED)
    // The room's model: the looks, the selection, the zoom, the draw scale and the colours.
    Q_PROPERTY(TableElementsModel* plan READ plan WRITE setPlan NOTIFY planChanged REQUIRED)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY lookChanged)
    Q_PROPERTY(QString form READ form NOTIFY lookChanged)
    Q_PROPERTY(bool isSelected READ isSelected NOTIFY stateChanged)
    Q_PROPERTY(bool hovered READ hovered NOTIFY stateChanged)
    Q_PROPERTY(bool dropHover READ dropHover NOTIFY stateChanged)
    Q_PROPERTY(bool pickedUp READ pickedUp NOTIFY stateChanged)
    Q_PROPERTY(bool held READ held NOTIFY stateChanged)
    Q_PROPERTY(bool pulseRunning READ pulseRunning NOTIFY lookChanged)
    // The pulse's scale: 1.0 to 1.05 and back while occupied, 1.0 otherwise.
    Q_PROPERTY(double pulse READ pulse NOTIFY pulseChanged)
    // The scale the element is drawn at about its centre: the hover, the pulse, the drop.
    Q_PROPERTY(double bodyScale READ bodyScale NOTIFY bodyScaleChanged)
    // What the face shows: the label as drawn (elided to the face), its pixel size in this item's
    // units once shrunk to fit, and the other parts drawn ("seats", "badge", "chip", "moveHint",
    // "lock").
    Q_PROPERTY(QString labelText READ labelText NOTIFY faceChanged)
    Q_PROPERTY(double labelSize READ labelSize NOTIFY faceChanged)
    Q_PROPERTY(QStringList shownParts READ shownParts NOTIFY faceChanged)
public:
    explicit TableElementItem(QQuickItem* parent = nullptr);
    ~TableElementItem() override;

    QVariantMap look() const { return _look; }
    QString elementKey() const { return _key; }
    void setElementKey(const QString& key);
    QString accessibleName() const;
    TableElementsModel* plan() const { return _plan; }
    void setPlan(TableElementsModel* plan);
    QString form() const;
    bool isSelected() const { return _selected; }
    bool hovered() const { return _hovered; }
    bool dropHover() const { return _dropHover; }
    bool pickedUp() const { return _pickedUp; }
    bool held() const { return _held; }
    bool pulseRunning() const;
    double pulse() const { return _pulse; }
    double bodyScale() const { return _bodyScale; }
    QString labelText() const;
    double labelSize() const;
    QStringList shownParts() const;

    // The tap area: the face, widened to a finger (Theme's 44) on screen at the room's zoom.
    bool contains(const QPointF& point) const override;
    // Whether any of the element lies in its window.
    bool inSight() const;
    // Paints the element's pictures now, in sight or not, for the next frame.
    void paintOutOfSight();

    struct Face;

signals:
    void lookChanged();
    void elementKeyChanged();
    void planChanged();
    void stateChanged();
    void pulseChanged();
    void bodyScaleChanged();
    void faceChanged();
    void tapped();
    // `dropped`: the look of the element carried here.
    void ticketDropped(const QVariantMap& dropped);

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;

private:
    enum Picture { Body = 1, Glow = 2, Carrier = 4 };
    // The look of the element's key in `plan`, as it is now.
    void followPlan();
    // The pictures that are stale, the body only in sight unless `outOfSight`.
    void paintPictures(bool outOfSight);
    void setLook(const QVariantMap& look);
    // The pictures in `which` are painted again before the next frame.
    void repaint(int which);
    void setHovered(bool hovered);
    // The hold of a press runs on the application's clock; held long enough, the press carries
    // or is held.
    void startHold();
    void stopHold();
    void holdReached();
    void setHeld(bool held);
    void setPickedUp(bool pickedUp);
    void setDropHover(bool dropHover);
    void setSelected(bool selected);
    // The scale the body rests at in its state, reached in 150 ms where the form animates it
    // and `animate` allows.
    void settleScale(bool animate = true);
    void setBodyScale(double scale);
    void followPulse();
    void trackDropTarget();
    void clearDropTarget();
    // Device pixels per unit of this item for the pictures.
    double pictureScale(double side) const;

    QVariantMap _look;
    QString _key;
    std::unique_ptr<Face> _face;
    QPointer<TableElementsModel> _plan;
    QMetaObject::Connection _planFace;
    QMetaObject::Connection _planSelection;
    QMetaObject::Connection _planRows;
    bool _selected = false;
    bool _hovered = false;
    bool _dropHover = false;
    bool _pickedUp = false;
    bool _held = false;
    bool _pressed = false;
    bool _longPress = false;
    double _pulse = 1.0;
    double _bodyScale = 1.0;
    double _borderWidth = 2;
    QVariantAnimation* _pulseAnimation = nullptr;
    QVariantAnimation* _scaleAnimation = nullptr;
    QVariantAnimation* _borderAnimation = nullptr;
    std::unique_ptr<AppTimer> _holdTimer;
    QPointF _lastPosition;
    QPointF _grab;
    // Where the carried copy sits in this item.
    QPointF _carrierAt;
    QPointer<TableElementItem> _dropTarget;
    // Pictures to paint before the next frame, and pictures painted for the next frame to take.
    int _stale = Body;
    int _fresh = 0;
    // Device pixels a unit in the body's picture as last painted.
    double _bodyScaleOnScreen = 0;
    QImage _bodyPicture;
    QImage _glowPicture;
    QImage _carrierPicture;
    // Where each picture lies: the body's in the body's units, the others in this item's.
    QRectF _bodyArea;
    QRectF _glowArea;
    QRectF _carrierArea;
};

}  // namespace quenla
