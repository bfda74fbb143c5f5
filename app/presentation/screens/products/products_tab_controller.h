#pragma once

#include "presentation/screens/products/catalogue_grid_model.h"
#include "presentation/screens/products/scan_handler.h"
#include "presentation/widgets/products/product_add_flow.h"
#include "state/provider.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QQuickItem>
#include <QStringList>
#include <QVariant>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>
#include <optional>

namespace quenla {

class AppTimer;
namespace state {
class Subscription;
}

// The catalogue tab of the home screen: search, breadcrumb, the grid of categories and products,
// and a tap or scan that puts a product on the ticket.
class ProductsTabController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(View view READ view NOTIFY changed)
    // The cards of the view's last product section: the products without category at the root,
    // a category's own products beside its subcategories, or the whole list shown.
    Q_PROPERTY(CatalogueGridModel* grid READ grid CONSTANT)
    // The category tiles of the view.
    Q_PROPERTY(CatalogueGridModel* categories READ categories CONSTANT)
    // The pinned products at the root.
    Q_PROPERTY(CatalogueGridModel* pinnedGrid READ pinnedGrid CONSTANT)
    // The categories-only view of the root: tiles, pins, then the products without category.
    Q_PROPERTY(bool rootView READ rootView NOTIFY changed)
    // The names of the categories entered from the root.
    Q_PROPERTY(QStringList breadcrumb READ breadcrumb NOTIFY changed)
    // A search result is shown (the clear button shows).
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool categorySelected READ categorySelected NOTIFY changed)
    Q_PROPERTY(bool reorderMode READ reorderMode NOTIFY changed)
    // The text of the search field.
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged)
public:
    enum class View { loading, catalogue, empty, error };
    Q_ENUM(View)

    explicit ProductsTabController(QObject* parent = nullptr);
    ProductsTabController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~ProductsTabController() override;

    QQuickItem* host() const { return _host; }
    void setHost(QQuickItem* host);
    View view() const;
    CatalogueGridModel* grid() const { return _grid; }
    CatalogueGridModel* categories() const { return _categories; }
    CatalogueGridModel* pinnedGrid() const { return _pinnedGrid; }
    bool rootView() const { return _rootView; }
    // The category tiles ("c" and the id), then the cards of the last section, as shown.
    QStringList shownIds() const;
    // The identity key of every tile and card of the view, section by section.
    QStringList keys() const;

    // Columns of a grid `width` wide on a screen `screenHeight` high.
    Q_INVOKABLE static int columnsFor(qreal width, qreal screenHeight);
    // The width-to-height ratio of a product card on a screen of that size.
    Q_INVOKABLE static qreal cardRatio(qreal screenWidth, qreal screenHeight);
    // A weight of the details: whole with no decimals, else rounded to one; none reads 0.
    static QString withoutTrailingZero(std::optional<double> value);
    Q_INVOKABLE static QString withoutTrailingZeroText(const QVariant& value);
    // A tax percent cut to a whole number, with the percent sign.
    Q_INVOKABLE static QString taxPercentText(double percent);
    QStringList breadcrumb() const;
    bool searching() const;
    QString errorText() const;
    bool categorySelected() const;
    bool reorderMode() const;
    QString searchText() const { return _searchText; }

    // The catalogue view back at the root and loaded again.
    Q_INVOKABLE void start();
    // Typing: the search runs 300 ms after the last change, with the text of that change.
    Q_INVOKABLE void searchEdited(const QString& text);
    Q_INVOKABLE void clearSearch();
    // The field's action key: a known code is handled as a scan.
    Q_INVOKABLE void submitSearch(const QString& text);
    Q_INVOKABLE void back();
    Q_INVOKABLE void crumb(int index);
    Q_INVOKABLE void root();
    Q_INVOKABLE void openCategory(const QString& categoryId);
    Q_INVOKABLE void allCategories();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggleReorder();
    Q_INVOKABLE void tapProduct(const QString& productId);
    Q_INVOKABLE void togglePin(const QString& productId);
    // A drag of reorder mode ended within `section` ("categories", "pinned" or "products"): the
    // item shown at `from` was let go over the item at `to` (-1: outside the section's list).
    Q_INVOKABLE void dropped(const QString& section, int from, int to);
    // A code from the keyboard-wedge scanner.
    Q_INVOKABLE void scanned(const QString& code);

    // A view asked for is still being worked out aside, by the catalogue or the grid; the grid
    // shows the one before (tests).
    bool gridPending() const;

    // Replaces the dialogs and messages (tests).
    void setFlows(std::shared_ptr<ProductAddFlow> addFlow, std::shared_ptr<ScanHandler> scans);

signals:
    void hostChanged();
    void changed();
    void searchTextChanged();
    // The search field should give up the focus.
    void releaseSearchFocus();

private:
    // None where no catalogue can be had (a view without the start-up).
    ProductNotifier* catalogue() const;
    void ensureFlows();
    // The bonus programme loads once the tab has drawn its first frame.
    void loadLoyaltyAfterFirstFrame();
    // The grid shows the catalogue's view as it stands, worked out aside.
    void updateGrid();

    state::ProviderContainer& _container;
    mutable ProductNotifier* _catalogue = nullptr;
    mutable bool _noCatalogue = false;
    QPointer<QQuickItem> _host;
    QString _searchText;
    std::unique_ptr<AppTimer> _searchTimer;
    QString _pendingSearch;
    std::shared_ptr<ProductAddFlow> _addFlow;
    std::shared_ptr<ScanHandler> _scans;
    std::unique_ptr<state::Subscription> _catalogueWatch;
    CatalogueGridModel* _grid;
    CatalogueGridModel* _categories;
    CatalogueGridModel* _pinnedGrid;
    bool _rootView = false;
    // What the grid was last built from: a state change that keeps these leaves it as it is.
    struct GridInputs {
        QList<ProductModel> products;
        QList<ProductModel> allProducts;
        QList<CategoryModel> categories;
        QSet<QString> closed;
        QStringList pinned;
        std::optional<QList<qsizetype>> found;
        QString currentCategoryId;
        qsizetype depth = 0;
        bool searching = false;
        // The catalogue's lists as it made them with its view (positions, in display order).
        QList<qsizetype> productsOrder;
        QList<qsizetype> pinnedShown;
        QList<qsizetype> uncategorizedShown;
        QList<qsizetype> directShown;
        // The product lists by identity: a catalogue read again is another list even when its
        // products are equal, and the grid must let go of the old one.
        bool operator==(const GridInputs& other) const;
    };
    std::optional<GridInputs> _gridInputs;
    // What the grid shows of one view: the tiles, the pins and the cards, as positions in the
    // state's own lists.
    struct GridPlan {
        bool rootView = false;
        QList<CategoryModel> tiles;
        QList<ProductModel> pinSource;
        QList<qsizetype> pins;
        QList<ProductModel> source;
        QList<qsizetype> rows;
        QString keyPrefix;
    };
    static GridPlan planGrid(const GridInputs& inputs);
    // The plan of `inputs` made on the grid's worker and shown, unless a newer view was asked meanwhile.
    QCoro::Task<void> showGrid(GridInputs inputs, quint64 request);
    // The views asked for, counted; the last one shown. A plan of an older one is never shown, and
    // one not begun when a newer comes is not made.
    std::shared_ptr<std::atomic<quint64>> _latestGrid = std::make_shared<std::atomic<quint64>>(0);
    quint64 _gridShown = 0;
    // One plan at a time, in the order asked.
    QThreadPool _gridWorker;
};

}  // namespace quenla
