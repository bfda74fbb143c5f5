#pragma once

#include "core/utils/clock.h"
#include "presentation/providers/doska_kuhni_provider.h"
#include "services/audio/zvuk_kuhni.h"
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
// timers and the clock run, and lays out the cards of the chosen workshop. When the back office
// unpairs the screen, or the cook does, the key is deleted and the pairing screen follows.
class DoskaKuhniScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The key was read and the board started.
    Q_PROPERTY(bool started READ started NOTIFY changed)
    Q_PROPERTY(bool hasBoard READ hasBoard NOTIFY changed)
    Q_PROPERTY(bool naSvyazi READ naSvyazi NOTIFY changed)
    Q_PROPERTY(QString nazvanie READ nazvanie NOTIFY changed)
    // The screen's workshops, [{id, nazvanie}]; chips show only for more than one.
    Q_PROPERTY(QVariantList ceha READ ceha NOTIFY changed)
    // The workshop the board shows, -1 for all.
    Q_PROPERTY(int aktivnyjCeh READ aktivnyjCehId NOTIFY changed)
    // The cards as their views draw them (kartochkaDlyaVida).
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    // Recently finished items: [{id, title, subtitle}].
    Q_PROPERTY(QVariantList gotovye READ gotovye NOTIFY changed)
    Q_PROPERTY(QString clock READ clock NOTIFY changed)
    Q_PROPERTY(int gromkost READ gromkost NOTIFY changed)
public:
    static constexpr int kTickMs = 1000;
    static constexpr int kColumnWidth = 340;
    static constexpr int kGap = 12;

    explicit DoskaKuhniScreenController(QObject* parent = nullptr);
    DoskaKuhniScreenController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~DoskaKuhniScreenController() override;

    bool started() const { return _board != nullptr; }
    bool hasBoard() const;
    bool naSvyazi() const;
    QString nazvanie() const;
    QVariantList ceha() const;
    int aktivnyjCehId() const;
    QVariantList cards() const { return _cards; }
    QVariantList gotovye() const { return _gotovye; }
    QString clock() const;
    int gromkost() const { return _gromkost; }

    // Columns for an available width: one per 340, from 1 to 8.
    Q_INVOKABLE static int kolonki(double width);

    // Reads the settings, starts the tick and opens the board; the screen calls it once shown.
    Q_INVOKABLE void zapustit();
    // -1 for all workshops.
    Q_INVOKABLE void zadatCeh(int id);
    Q_INVOKABLE void zadatGromkost(int value);
    Q_INVOKABLE void proveritZvuk();
    // A cook's action (DejstvieKuhni as a number) on these item ids.
    Q_INVOKABLE void izmenit(const QVariantList& ids, int action);
    // Forgets the key and goes to the pairing screen (with the unpaired notice when the back
    // office unpaired it).
    Q_INVOKABLE void otklyuchit(bool izKabineta = false);

signals:
    void changed();

private:
    void otkryt();
    void perestroit();
    void onState(const SostoyanieKuhni& next);
    qint64 serverMs() const;
    bool shown() const;

    state::ProviderContainer& _container;
    StorageService& _storage;
    ZvukKuhni _zvuk;
    int _gromkost = 100;
    std::optional<qint64> _ceh;
    qint64 _nowMs = 0;
    std::unique_ptr<AppTimer> _tick;
    KeepAwake* _keepAwake = nullptr;  // the container's
    std::shared_ptr<DoskaKuhniController> _board;
    state::Subscription _listening;
    QVariantList _cards;
    QVariantList _gotovye;
    bool _leaving = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
