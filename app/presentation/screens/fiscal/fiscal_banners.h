#pragma once

// The fiscal status banners. Each gathers its own matter and shows it; the home screen keeps a
// hidden copy of each that only polls (`pollInBackground`), the problem list of the PRRO badge
// shows a copy without timers (`showBanner`). Only the shared holders connect the two copies.

#include "core/utils/clock.h"
#include "domain/fiscal/fiscal_status.h"
#include "presentation/providers/shift_provider.h"
#include "presentation/widgets/common/shift_dialog_base.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace quenla {

// The problems of the moment, read from the shared fiscal holders and the shift state.
FiscalProblems readFiscalProblems(state::ProviderContainer& container);

// Shared switches and lifetime of a banner; `start` runs once, after the first frame.
class FiscalBanner : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showBanner READ showBanner WRITE setShowBanner NOTIFY changed)
    Q_PROPERTY(bool pollInBackground READ pollInBackground WRITE setPollInBackground NOTIFY changed)
    // The banner takes space.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
public:
    FiscalBanner(state::ProviderContainer& container, QObject* parent);
    ~FiscalBanner() override;

    bool showBanner() const { return _showBanner; }
    void setShowBanner(bool on);
    bool pollInBackground() const { return _pollInBackground; }
    void setPollInBackground(bool on);
    virtual bool shown() const = 0;

    // Starts the polling when `pollInBackground` is set; later calls do nothing.
    Q_INVOKABLE void start();

signals:
    void changed();

protected:
    virtual void startPolling() = 0;
    // A timer of the app clock firing `tick` every `intervalMs`.
    void every(int intervalMs, std::function<void()> tick);
    // Redraws on every change of the holder `read` gives; a holder that cannot be made is skipped.
    template <class Read>
    void watch(Read&& read) {
        try {
            _watches.push_back(read().listen([this](const auto&, const auto&) { emit changed(); }));
        } catch (...) {
        }
    }

    state::ProviderContainer& _container;
    std::vector<state::Subscription> _watches;

private:
    bool _showBanner = false;
    bool _pollInBackground = false;
    bool _started = false;
    std::vector<std::unique_ptr<AppTimer>> _timers;
};

// Receipts the back office has not fiscalised yet, with a resend.
class NonFiscalReceiptsBannerController : public FiscalBanner {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
public:
    explicit NonFiscalReceiptsBannerController(QObject* parent = nullptr);
    NonFiscalReceiptsBannerController(state::ProviderContainer& container, QObject* parent = nullptr);

    int interval() const { return _interval; }
    void setInterval(int ms);
    int count() const;
    bool sending() const { return _sending; }
    bool shown() const override { return showBanner() && count() != 0; }

    Q_INVOKABLE void resend();
    // Asks the count once.
    [[nodiscard]] QCoro::Task<void> countPending();

signals:
    // A resend has ended with this message; for tests.
    void resendEnded(const QString& message, bool allSent);

protected:
    void startPolling() override;

private:
    QCoro::Task<void> resendPending();
    int _interval = 60000;
    bool _sending = false;
};

// The software register works offline, with the time left for it.
class FiscalOfflineBannerController : public FiscalBanner {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY changed)
    Q_PROPERTY(bool urgent READ urgent NOTIFY changed)
    // The line on the time left, empty when it is not known.
    Q_PROPERTY(QString remainder READ remainder NOTIFY changed)
public:
    explicit FiscalOfflineBannerController(QObject* parent = nullptr);
    FiscalOfflineBannerController(state::ProviderContainer& container, QObject* parent = nullptr);

    int interval() const { return _interval; }
    void setInterval(int ms);
    bool offline() const;
    // Minutes of offline work left, when the back office knows them.
    std::optional<int> minutesLeft() const;
    bool urgent() const;
    QString remainder() const;
    bool shown() const override { return showBanner() && offline(); }

    // The remainder line for `minutes` left, drawn at `now`.
    static QString remainderText(std::optional<int> minutes, const QDateTime& now);
    // Asks the offline state once.
    [[nodiscard]] QCoro::Task<void> askOfflineState();

protected:
    void startPolling() override;

private:
    int _interval = 300000;
};

// Fiscal shifts waiting for sync, or a failed check of them.
class PendingFiscalSyncBannerController : public FiscalBanner {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int checkInterval READ checkInterval WRITE setCheckInterval NOTIFY changed)
    Q_PROPERTY(int autoSyncInterval READ autoSyncInterval WRITE setAutoSyncInterval NOTIFY changed)
    Q_PROPERTY(View view READ view NOTIFY changed)
    Q_PROPERTY(bool noNetwork READ noNetwork NOTIFY changed)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY changed)
    Q_PROPERTY(bool syncing READ syncing NOTIFY changed)
public:
    enum class View { None, CheckFailed, Pending };
    Q_ENUM(View)

    explicit PendingFiscalSyncBannerController(QObject* parent = nullptr);
    PendingFiscalSyncBannerController(state::ProviderContainer& container, QObject* parent = nullptr);

    int checkInterval() const { return _checkInterval; }
    void setCheckInterval(int ms);
    int autoSyncInterval() const { return _autoSyncInterval; }
    void setAutoSyncInterval(int ms);
    View view() const;
    bool noNetwork() const;
    int pendingCount() const;
    bool syncing() const;
    bool shown() const override { return showBanner() && view() != View::None; }

    Q_INVOKABLE void sync();
    static QString syncResultMessage(const FiscalSyncOutcome& outcome);

signals:
    // A sync started from the banner has ended with this message; for tests.
    void syncEnded(const QString& message, bool success);

protected:
    void startPolling() override;

private:
    QCoro::Task<void> syncWithMessage();
    QCoro::Task<void> checkAgain();
    QCoro::Task<void> autoSync();
    ShiftState shiftState() const;
    int _checkInterval = 60000;
    int _autoSyncInterval = 300000;
};

// The PRRO badge: how many problems there are, how urgent, and the problem list on a tap.
class FiscalBadgeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    // 0 no problem, 1 some, 2 an urgent one.
    Q_PROPERTY(int level READ level NOTIFY changed)
public:
    explicit FiscalBadgeController(QObject* parent = nullptr);
    FiscalBadgeController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~FiscalBadgeController() override;

    QQuickItem* host() const { return _host; }
    void setHost(QQuickItem* host);
    int count() const;
    int level() const;

    Q_INVOKABLE static QColor colorOf(int level, bool dark);
    Q_INVOKABLE void open();

signals:
    void changed();

private:
    state::ProviderContainer& _container;
    QPointer<QQuickItem> _host;
    std::vector<state::Subscription> _watches;
};

// The problem list of the PRRO badge: the three banners without timers.
class FiscalProblemsController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
    // The line on a shift just opened is shown.
    Q_PROPERTY(bool afterOpenLine READ afterOpenLine NOTIFY changed)
    Q_PROPERTY(bool allFine READ allFine NOTIFY changed)
public:
    explicit FiscalProblemsController(QObject* parent = nullptr);
    void bind(state::ProviderContainer& container, bool afterOpening);

    bool afterOpenLine() const;
    bool allFine() const;

    Q_INVOKABLE void dismiss();

signals:
    void changed();

private:
    state::ProviderContainer* _container = nullptr;
    bool _afterOpening = false;
    std::vector<state::Subscription> _watches;
};

// Opens the problem list over the window of `host` and waits until it closes. `afterOpening`:
// a shift has just been opened.
QCoro::Task<void> showFiscalProblems(QQuickItem* host, bool afterOpening = false);

// Watches the fiscal holders so that views redraw on any change.
void watchFiscalProblems(state::ProviderContainer& container, std::vector<state::Subscription>& watches,
                         std::function<void()> changed);

}  // namespace quenla
