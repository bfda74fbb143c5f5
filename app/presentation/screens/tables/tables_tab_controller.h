#pragma once

#include "data/models/table_models.h"
#include "presentation/screens/tables/table_elements_model.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QMatrix4x4>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class StorageService;
class TableNotifier;
class TicketNotifier;

// The tables tab of the home screen: the floor plan's room shown with its floor and room
// pickers, the counters, the view switch, the refresh and the zoom. The plan and the choices of
// floor, room and element belong to the table state holder; the tab keeps its view only.
class TablesTabController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(View view READ view NOTIFY changed)
    // The table state's error, as it stands.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // Maps of id (text) and name, in plan order; the shown one's index, -1 without floors.
    Q_PROPERTY(QVariantList floors READ floors NOTIFY changed)
    Q_PROPERTY(int floorIndex READ floorIndex NOTIFY changed)
    // The shown floor's rooms: maps of id (text), title and vip; the shown one's index or -1.
    Q_PROPERTY(QVariantList rooms READ rooms NOTIFY changed)
    Q_PROPERTY(int roomIndex READ roomIndex NOTIFY changed)
    Q_PROPERTY(bool roomVip READ roomVip NOTIFY changed)
    // Tables of the room, bars left out.
    Q_PROPERTY(int freeCount READ freeCount NOTIFY changed)
    Q_PROPERTY(int occupiedCount READ occupiedCount NOTIFY changed)
    Q_PROPERTY(int reservedCount READ reservedCount NOTIFY changed)
    Q_PROPERTY(bool listView READ listView NOTIFY changed)
    Q_PROPERTY(double scale READ scale NOTIFY zoomChanged)
    Q_PROPERTY(QString percentText READ percentText NOTIFY zoomChanged)
    Q_PROPERTY(QMatrix4x4 transform READ transform NOTIFY zoomChanged)
    // The extent of the room's elements from the canvas's origin.
    Q_PROPERTY(QSizeF canvasSize READ canvasSize NOTIFY changed)
    // What the canvas draws: the extent, and past it what covers the viewport at the smallest zoom.
    Q_PROPERTY(QSizeF surfaceSize READ surfaceSize NOTIFY changed)
    // The list view as one list it scrolls: per section (occupied, reserved, free, dirty) a row
    // of kind "section" (key "section:<key>", sectionKey, titleKey, count), then its elements as
    // rows of kind "table" (key, label, bar, elsewhere, registerName, tone, lineKey, lineIcon,
    // lineTone, guests, chip).
    Q_PROPERTY(QVariantList listRows READ listRows NOTIFY changed)
    Q_PROPERTY(TableElementsModel* elements READ elements CONSTANT)
    Q_PROPERTY(QString selectedKey READ selectedKey NOTIFY changed)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    // The window the table's sheets open over.
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY changed)
public:
    enum class View { Loading, Error, Empty, Plan };
    Q_ENUM(View)
    // A phone's width: the canvas would be too small to read.
    static constexpr qreal kListViewBelow = 600;

    explicit TablesTabController(QObject* parent = nullptr);
    TablesTabController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~TablesTabController() override;

    View view() const;
    QString errorText() const;
    QVariantList floors() const;
    int floorIndex() const;
    QVariantList rooms() const;
    int roomIndex() const;
    bool roomVip() const;
    int freeCount() const;
    int occupiedCount() const;
    int reservedCount() const;
    bool listView() const { return _listView; }
    double scale() const { return _scale; }
    QString percentText() const;
    QMatrix4x4 transform() const { return _transform; }
    QSizeF canvasSize() const;
    QSizeF surfaceSize() const;
    QVariantList listRows() const;
    TableElementsModel* elements() const { return _elements; }
    QString selectedKey() const;
    bool dark() const { return _dark; }
    void setDark(bool dark);
    bool refreshing() const { return _refreshing > 0; }
    QQuickItem* host() const { return _host; }
    void setHost(QQuickItem* host);

    // The first load, after the tab's first frame.
    Q_INVOKABLE void start();
    // Forced, then "common.done" or "tables.errorLoading".
    Q_INVOKABLE void refresh();
    // The error view's button: forced; the empty view's: not forced.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void reloadEmpty();
    Q_INVOKABLE void chooseFloor(const QString& floorId);
    Q_INVOKABLE void chooseRoom(const QString& roomId);
    Q_INVOKABLE void toggleView();
    // The tab's width once laid out: narrower than kListViewBelow, the list is shown first.
    Q_INVOKABLE void setTabWidth(qreal width);
    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();
    // A zoom chosen: kept in the preferences and used when the tab opens again.
    Q_INVOKABLE void setScale(double scale);
    // Back to the fit, which the tab then opens with.
    Q_INVOKABLE void fitToScreen();
    // A pinch or wheel step: the scale times `factor`, kept in [0.2, 3].
    Q_INVOKABLE void zoomBy(double factor);
    // The canvas's space, at each layout. Until the zoom is changed on screen, each layout, load
    // or choice places the room again: fitted, or at the zoom kept.
    Q_INVOKABLE void setViewportSize(qreal width, qreal height);
    // The element view's tap and drop: selects the element, then hands it on.
    Q_INVOKABLE void tap(const QString& key);
    Q_INVOKABLE void drop(const QString& droppedKey, const QString& targetKey);

    // What a tap and a drop mean: by default `onTableTap` and `handleDragMove`.
    void setOnTap(std::function<void(const TableElement&)> onTap) { _onTap = std::move(onTap); }
    void setOnTicketDrop(std::function<void(const TableElement& dropped, const TableElement& target)> onDrop) {
        _onTicketDrop = std::move(onDrop);
    }

    // The plan, then the tickets, then the open ticket's table marked; never fails.
    QCoro::Task<void> loadTablesFromApi(bool force = false);
    // A forced load and its notice.
    QCoro::Task<void> refreshNow();

    // A tap on the canvas or a list row: another register's table explains itself, a table with
    // this register's ticket opens it on the products tab, anything else opens its details sheet.
    QCoro::Task<void> onTableTap(TableElement element);
    // A ticket dropped on a free element: confirmed, sent, then both marks changed.
    QCoro::Task<void> handleDragMove(TableElement source, TableElement target);
    // Tests answer the move's question and see the other register's dialog here.
    void setDialogs(std::function<QCoro::Task<bool>(TableElement, TableElement)> confirmMove,
                    std::function<void(TableElement)> showOccupiedElsewhere);

signals:
    void changed();
    // The transform and the scale shown.
    void zoomChanged();
    // The room was fitted: the canvas shows it from its origin.
    void fitted();
    void elementTapped(const QString& key);
    void ticketDropped(const QString& droppedKey, const QString& targetKey);
    // A load of the tab has ended (tests).
    void loadEnded();
    // A tap is answered by the element's details sheet.
    void detailsOpened(const QString& key);

private:
    void rebuild();
    void autoFit();
    // The room at the kept zoom or fitted, told to the view when it moved or `always`; false
    // while a size is unknown.
    bool place(bool always);
    // The details sheet; a created or opened ticket shows on the products tab.
    void openDetails(const TableElement& element);
    void toProducts();
    std::optional<QString> ticketIdOf(const TableElement& element) const;

    TableNotifier* _tables = nullptr;
    StorageService* _storage = nullptr;
    TicketNotifier* _tickets = nullptr;
    state::ValueNotifier<int>* _currentTab = nullptr;
    QPointer<QQuickItem> _host;
    TableElementsModel* _elements;
    state::Subscription _tablesWatch;
    QMatrix4x4 _transform;
    double _scale = 1.0;
    bool _listView = false;
    bool _dark = false;
    int _refreshing = 0;
    std::optional<QSizeF> _viewportSize;
    // The zoom was changed on screen since the last load or choice: layouts leave it alone.
    bool _zoomedHere = false;
    // The zoom last chosen; none: fitted.
    std::optional<double> _keptScale;
    bool _viewChosen = false;
    std::function<void(const TableElement&)> _onTap;
    std::function<void(const TableElement&, const TableElement&)> _onTicketDrop;
    std::function<QCoro::Task<bool>(TableElement, TableElement)> _confirmMove;
    std::function<void(TableElement)> _showOccupiedElsewhere;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
