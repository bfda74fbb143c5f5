#pragma once

// The banners at the top of the home screen's banner column (the update offer; offline and
// waiting edits) and the sync status sheet. They read the update and sync holders and keep no
// state of their own.

#include "presentation/providers/update_provider.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "presentation/widgets/common/row_list_model.h"
#include "state/provider.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenla {

// A message key with its named arguments and, for a counted key, its count.
struct BannerText {
    QString key;
    QHash<QString, QString> args;
    std::optional<int> count;
    bool operator==(const BannerText&) const = default;
};

// The update offer: its version, the install's progress or failure, and the install button.
class UpdateBannerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString version READ version NOTIFY changed)
    Q_PROPERTY(QString subtitleKey READ subtitleKey NOTIFY changed)
    Q_PROPERTY(QVariantMap subtitleArgs READ subtitleArgs NOTIFY changed)
    // Where the till installs (Windows): the subtitle rows and the button; elsewhere one line
    // saying that a newer version exists.
    Q_PROPERTY(bool installs READ installs NOTIFY changed)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY changed)
    // The archive is downloaded: the button installs it, which restarts the till.
    Q_PROPERTY(bool downloaded READ downloaded NOTIFY changed)
    // The item over whose window the PIN confirmation opens.
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY changed)
public:
    using PinCheck = std::function<QCoro::Task<bool>(QString purpose)>;

    explicit UpdateBannerController(QObject* parent = nullptr);
    UpdateBannerController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~UpdateBannerController() override;

    bool shown() const;
    QString version() const;
    QString subtitleKey() const { return subtitle().key; }
    QVariantMap subtitleArgs() const;
    bool installs() const;
    bool buttonEnabled() const;
    bool downloaded() const;

    // A safe point to stop the till: online, nothing waiting for replay and no payment running.
    static bool readyToInstall(const PendingSyncState& sync, bool paymentRunning);
    // The subtitle under the title by the install's state and the till's readiness.
    static BannerText subtitleOf(const UpdateState& update, bool ready);
    static bool buttonEnabledOf(const UpdateState& update, bool ready);
    BannerText subtitle() const;

    QQuickItem* host() const { return _host.data(); }
    void setHost(QQuickItem* host);
    // Replaces the PIN confirmation (tests).
    void setPinCheck(PinCheck check) { _pinCheck = std::move(check); }

    // The download, or the restart that installs what was downloaded; a user without the right
    // to install brings a PIN with it first.
    Q_INVOKABLE void install();

signals:
    void changed();

private:
    QCoro::Task<void> installAsked();
    UpdateNotifier* holder() const;
    // A payment of a ticket or a card charge is under way.
    bool paymentRunning() const;
    bool ready() const;
    state::ProviderContainer& _container;
    std::vector<state::Subscription> _watches;
    QPointer<QQuickItem> _host;
    PinCheck _pinCheck;
    // A PIN is being asked for the install.
    bool _asking = false;
};

// The offline banner: offline, sending, waiting or refused edits; nothing while online with
// nothing pending.
class OfflineBannerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(View view READ view NOTIFY changed)
    Q_PROPERTY(QString textKey READ textKey NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QColor color READ color NOTIFY changed)
    Q_PROPERTY(QString iconName READ iconName NOTIFY changed)
public:
    enum class View { None, Offline, Syncing, Pending, Refused, CannotGo };
    Q_ENUM(View)

    explicit OfflineBannerController(QObject* parent = nullptr);
    OfflineBannerController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~OfflineBannerController() override;

    static View viewOf(const PendingSyncState& sync);
    // The fill behind the white text; dark enough for 4.5:1.
    static QColor colorOf(View view);
    static QString iconOf(View view);

    View view() const;
    QString textKey() const;
    // The count of a counted line, -1 without one.
    int count() const;
    QColor color() const { return colorOf(view()); }
    QString iconName() const { return iconOf(view()); }

signals:
    void changed();

private:
    PendingSyncState sync() const;
    state::ProviderContainer& _container;
    std::vector<state::Subscription> _watches;
};

// The sync status sheet: network, sync, pending and last-sync cards, and "send now".
class SyncStatusController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // One map per card: label (key), value (key), count (-1 for none), tone ("positive",
    // "warning", "info", "muted"), icon.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    Q_PROPERTY(bool canSyncNow READ canSyncNow NOTIFY changed)
    // The sheet is open; a failed sync shows its notice only then.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY changed)
public:
    explicit SyncStatusController(QObject* parent = nullptr);
    SyncStatusController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~SyncStatusController() override;

    // The time since the last sync: "sync.justNow" or a counted minutes, hours or days key.
    static BannerText elapsed(const QDateTime& lastSync, const QDateTime& now);
    static QVariantList cardsOf(const PendingSyncState& sync, const QDateTime& now);

    QVariantList cards() const;
    bool canSyncNow() const;
    bool shown() const { return _shown; }
    void setShown(bool shown);

    Q_INVOKABLE void syncNow();

signals:
    void changed();
    // A sync started here has ended; for tests.
    void syncEnded(bool ok);

private:
    QCoro::Task<void> runSync();
    PendingSyncState sync() const;
    state::ProviderContainer& _container;
    std::vector<state::Subscription> _watches;
    bool _shown = false;
};

// The sales that cannot go, each with the back office's words, and what a person may choose:
// send it without its refused lines (when lines were refused), or set it aside with a reason.
class SalesThatCannotGoController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // One map per sale: ticketUuid, number, reason (plain text, bounded), canGoWithout.
    Q_PROPERTY(QVariantList sales READ sales NOTIFY changed)
    // The same sales as rows of a list view, keyed by ticketUuid.
    Q_PROPERTY(RowListModel* rows READ rows CONSTANT)
public:
    static constexpr int kReasonChars = 300;

    explicit SalesThatCannotGoController(QObject* parent = nullptr);
    SalesThatCannotGoController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~SalesThatCannotGoController() override;

    static QVariantList salesOf(const PendingSyncState& sync);
    QVariantList sales() const;
    RowListModel* rows() { return &_rows; }

    Q_INVOKABLE bool sendWithout(const QString& ticketUuid);
    Q_INVOKABLE bool setAside(const QString& ticketUuid, const QString& reason);

signals:
    void changed();

private:
    state::ProviderContainer& _container;
    std::vector<state::Subscription> _watches;
    RowListModel _rows;
};

}  // namespace quenla
