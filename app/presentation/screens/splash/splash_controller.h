#pragma once

#include "core/utils/clock.h"
#include "state/provider.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quenla {

// The start decision of the splash screen: 3 s after creation it sends the till, once, to the
// home screen, the first-run screens, the kitchen board, the lock screen with the saved
// session restored, the cash-register choice or the institution login.
class SplashController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool decided READ decided NOTIFY decidedChanged)
public:
    static constexpr int kDelayMs = 3000;

    // Reads the process's state holders.
    explicit SplashController(QObject* parent = nullptr);
    SplashController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~SplashController() override;

    bool decided() const { return _decided; }

signals:
    void decidedChanged();
    // The decision and its jump are over (also when it stopped early); for tests.
    void finished();

private:
    QCoro::Task<void> onDelayEnded();
    QCoro::Task<void> decideWhereToGo();
    // The splash is still what the router shows.
    bool shown() const;
    void go(const QString& path);

    state::ProviderContainer& _container;
    std::unique_ptr<AppTimer> _delay;
    bool _decided = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
