#pragma once

#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "data/datasources/remote/kuhnya_api.h"
#include "domain/kitchen/pravila_kuhni.h"
#include "services/websocket/kuhnya_soket.h"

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
struct SostoyanieKuhni {
    std::optional<DoskaKuhni> doska;
    bool naSvyazi = true;
    bool otvyazan = false;
    qint64 sdvigMs = 0;

    bool operator==(const SostoyanieKuhni&) const = default;
};

// What one opened board needs. Two are the same board when their kitchen keys are equal.
struct ZavisimostiKuhni {
    QString klyuch;
    std::shared_ptr<KuhnyaApi> api;
    std::shared_ptr<KuhnyaSoket> soket;
    std::function<void(int gromkost)> zvuk;
    std::function<int()> gromkost;

    bool operator==(const ZavisimostiKuhni& other) const { return klyuch == other.klyuch; }
};
size_t qHash(const ZavisimostiKuhni& value, size_t seed = 0);

// The live state of one opened kitchen board: reads at start, every 30 s and 250 ms after the
// last change event; drops every read begun before the last action's answer, so the board never
// goes back to what it showed before an action; chimes for new items; applies an action at once,
// sends it and reads again; reports a screen the client found unpaired.
class DoskaKuhniController : public state::StateNotifier<SostoyanieKuhni> {
public:
    static constexpr int kPollMs = 30000;
    static constexpr int kDebounceMs = 250;

    explicit DoskaKuhniController(ZavisimostiKuhni deps);
    ~DoskaKuhniController() override;

    // Opens the socket, starts the poll and the first read.
    void zapustit();
    // One read of the board.
    [[nodiscard]] QCoro::Task<void> prochitat();
    // One cook's action on these items, then a read.
    [[nodiscard]] QCoro::Task<void> izmenit(QList<qint64> ids, DejstvieKuhni action);
    // Stops the timers and the socket; reads and actions still under way change nothing after.
    void dispose();

private:
    // An unpaired screen or a failed call, as the board shows it.
    void pokazatOtkaz(bool unpaired);
    void publish(SostoyanieKuhni next);
    void naPeremenu();

    ZavisimostiKuhni _deps;
    Logger _log{QStringLiteral("DoskaKuhniController")};
    // Grows when an action starts and again when it is answered: a read keeps its answer only
    // when the count is unchanged and no action is on its way.
    quint64 _pokolenie = 0;
    int _actionsInFlight = 0;
    std::optional<QSet<qint64>> _izvestnye;
    std::unique_ptr<AppTimer> _poll;
    std::unique_ptr<AppTimer> _debounce;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// One controller per opened board, kept while someone holds it: the first hold of a key builds
// the controller and starts it; when the last hold goes, the controller is disposed.
class DoskaKuhniFamily {
public:
    DoskaKuhniFamily() = default;
    DoskaKuhniFamily(const DoskaKuhniFamily&) = delete;
    DoskaKuhniFamily& operator=(const DoskaKuhniFamily&) = delete;

    std::shared_ptr<DoskaKuhniController> watch(const ZavisimostiKuhni& deps);
    bool isWatched(const QString& klyuch) const;

private:
    std::map<QString, std::weak_ptr<DoskaKuhniController>> _entries;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The process's boards.
DoskaKuhniFamily& doskaKuhniProvider();

}  // namespace quenla
