#pragma once

#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "core/utils/merged_reads.h"
#include "data/datasources/remote/kitchen_api.h"
#include "domain/kitchen/kitchen_rules.h"
#include "services/websocket/kitchen_socket.h"

#include <state/state_notifier.h>

#include <QCoroTask>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quenla {

// What the kitchen board shows: the last board read, whether the board is connected, whether the
// back office unpaired the screen, and the server's clock minus the till's.
struct KitchenBoardState {
    std::optional<KitchenBoard> board;
    bool online = true;
    bool unpaired = false;
    qint64 clockOffsetMs = 0;

    bool operator==(const KitchenBoardState&) const = default;
};

// What one opened board needs. Two are the same board when their kitchen keys are equal.
struct KitchenBoardDeps {
    QString key;
    std::shared_ptr<KitchenApi> api;
    std::shared_ptr<KitchenSocket> socket;
    std::function<void(int volume)> chime;
    std::function<int()> volume;

    bool operator==(const KitchenBoardDeps& other) const { return key == other.key; }
};
size_t qHash(const KitchenBoardDeps& value, size_t seed = 0);

// The live state of one opened kitchen board: reads at start, every 30 s and 250 ms after the
// last change event, one read at a time (asks while one runs make one more after it); drops
// every read begun before the last action's answer, so the board never goes back to what it
// showed before an action; chimes for new items; applies an action at once, sends it and reads
// again; reports a screen the client found unpaired.
class KitchenBoardController : public state::StateNotifier<KitchenBoardState> {
public:
    static constexpr int kPollMs = 30000;
    static constexpr int kDebounceMs = 250;

    explicit KitchenBoardController(KitchenBoardDeps deps);
    ~KitchenBoardController() override;

    // Opens the socket, starts the poll and the first read.
    void start();
    // One read of the board.
    [[nodiscard]] QCoro::Task<void> read();
    // One cook's action on these items, then a read.
    [[nodiscard]] QCoro::Task<void> act(QList<qint64> ids, KitchenAction action);
    // Stops the timers and the socket; reads and actions still under way change nothing after.
    void dispose();

private:
    // An unpaired screen or a failed call, as the board shows it.
    void showRefusal(bool unpaired);
    void publish(KitchenBoardState next);
    void onChangeEvent();

    KitchenBoardDeps _deps;
    Logger _log{QStringLiteral("DoskaKuhniController")};
    // Grows when an action starts and again when it is answered: a read keeps its answer only
    // when the count is unchanged and no action is on its way.
    quint64 _generation = 0;
    int _actionsInFlight = 0;
    std::optional<QSet<qint64>> _known;
    std::unique_ptr<AppTimer> _poll;
    std::unique_ptr<AppTimer> _debounce;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    // The poll's and the change events' reads.
    MergedReads _reads{QStringLiteral("kitchen board read"), [this] { return read(); }};
};

// One controller per opened board, kept while someone holds it: the first hold of a key builds
// the controller and starts it; when the last hold goes, the controller is disposed.
class KitchenBoardFamily {
public:
    KitchenBoardFamily() = default;
    KitchenBoardFamily(const KitchenBoardFamily&) = delete;
    KitchenBoardFamily& operator=(const KitchenBoardFamily&) = delete;

    std::shared_ptr<KitchenBoardController> watch(const KitchenBoardDeps& deps);
    bool isWatched(const QString& key) const;

private:
    std::map<QString, std::weak_ptr<KitchenBoardController>> _entries;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The process's boards.
KitchenBoardFamily& kitchenBoardProvider();

}  // namespace quenla
