#pragma once

#include "core/utils/clock.h"
#include "core/utils/merged_reads.h"
#include "presentation/providers/kitchen_board_provider.h"
#include "presentation/screens/kitchen/kitchen_board_model.h"
#include "presentation/widgets/common/row_list_model.h"
#include "services/audio/kitchen_chime.h"
#include "services/display/keep_awake.h"
#include "state/provider.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace quenla {

class StorageService;

// The path "/kuhnya": the kitchen board. It reads the kitchen key, starts the board's controller
// with its own client, socket and chime, keeps the display awake, ticks every second so that the
// timers and the clock run, and lays out the cards of the chosen workshop. The cards are built
// off the screens' thread from each board the controller publishes, one build at a time (boards
// published meanwhile make one more), and swapped into the view's model when done. When the
// back office unpairs the screen, or the cook does, the key is deleted and the pairing screen
// follows.
class KitchenBoardScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The key was read and the board started.
    Q_PROPERTY(bool started READ started NOTIFY changed)
    // The cards of a board are shown.
    Q_PROPERTY(bool hasBoard READ hasBoard NOTIFY changed)
    Q_PROPERTY(bool online READ online NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    // The screen's workshops, [{id, name}]; chips show only for more than one.
    Q_PROPERTY(QVariantList workshops READ workshops NOTIFY changed)
    // The same as rows of the chips' list: id, name, active; none for a single workshop.
    Q_PROPERTY(RowListModel* workshopRows READ workshopRows CONSTANT)
    // The workshop the board shows, -1 for all.
    Q_PROPERTY(int activeWorkshop READ activeWorkshopId NOTIFY changed)
    // The cards in lines of as many columns as the view sets.
    Q_PROPERTY(KitchenBoardModel* board READ board CONSTANT)
    Q_PROPERTY(int cardCount READ cardCount NOTIFY changed)
    // Recently finished items: rows {id, title, subtitle}.
    Q_PROPERTY(RowListModel* ready READ ready CONSTANT)
    Q_PROPERTY(QString clock READ clock NOTIFY clockChanged)
    Q_PROPERTY(int volume READ volume NOTIFY changed)
public:
    static constexpr int kTickMs = 1000;
    static constexpr int kColumnWidth = 340;
    static constexpr int kGap = 12;

    explicit KitchenBoardScreenController(QObject* parent = nullptr);
    KitchenBoardScreenController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~KitchenBoardScreenController() override;

    bool started() const { return _board != nullptr; }
    bool hasBoard() const { return _built; }
    bool online() const;
    QString name() const;
    QVariantList workshops() const;
    int activeWorkshopId() const;
    KitchenBoardModel* board() { return &_cards; }
    int cardCount() const { return _cardCount; }
    RowListModel* ready() { return &_ready; }
    RowListModel* workshopRows() { return &_workshopRows; }
    QString clock() const;
    int volume() const { return _volume; }
    // The cards as drawn now, each with its timer and urgency (tests).
    QVariantList cards() const { return _cards.cards(); }

    // Columns for an available width: one per 340, from 1 to 8.
    Q_INVOKABLE static int columns(double width);

    // Reads the settings, starts the tick and opens the board; the screen calls it once shown.
    Q_INVOKABLE void start();
    // -1 for all workshops.
    Q_INVOKABLE void setWorkshop(int id);
    Q_INVOKABLE void setVolume(int value);
    Q_INVOKABLE void testChime();
    // A cook's action (KitchenAction as a number) on these item ids.
    Q_INVOKABLE void act(const QVariantList& ids, int action);
    // Forgets the key and goes to the pairing screen (with the unpaired notice when the back
    // office unpaired it).
    Q_INVOKABLE void disconnectScreen(bool fromBackOffice = false);

signals:
    void changed();
    void clockChanged();

private:
    void openBoard();
    // The cards of the board as it is now, built on a worker, then shown.
    [[nodiscard]] QCoro::Task<void> buildCards();
    void onState(const KitchenBoardState& next);
    void fillWorkshops();
    qint64 serverMs() const;
    bool shown() const;

    state::ProviderContainer& _container;
    StorageService& _storage;
    KitchenChime _chime;
    int _volume = 100;
    std::optional<qint64> _workshop;
    qint64 _nowMs = 0;
    std::unique_ptr<AppTimer> _tick;
    KeepAwake* _keepAwake = nullptr;  // the container's
    std::shared_ptr<KitchenBoardController> _board;
    state::Subscription _listening;
    KitchenBoardModel _cards;
    RowListModel _ready;
    RowListModel _workshopRows;
    int _cardCount = 0;
    bool _built = false;
    bool _leaving = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    MergedReads _builds{QStringLiteral("DoskaKuhni: the cards"), [this] { return buildCards(); }};
};

}  // namespace quenla
