#pragma once

#include "state/provider.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quenla {

// The path "/kuhnya-privyazka": the cook types the six-character code the back office shows,
// the till exchanges it for a kitchen key, stores the key and the screen's name and opens the
// board. One attempt at a time; the three refusals are shown under the field.
class KitchenPairingController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The code as typed: upper case, only Latin letters, digits, blanks and "-", at most 7.
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The message key of the refusal shown under the field; empty when there is none.
    Q_PROPERTY(QString errorKey READ errorKey NOTIFY errorKeyChanged)
    Q_PROPERTY(bool canConnect READ canConnect NOTIFY canConnectChanged)
public:
    static constexpr int kMaxLength = 7;

    explicit KitchenPairingController(QObject* parent = nullptr);
    KitchenPairingController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~KitchenPairingController() override;

    QString code() const { return _code; }
    void setCode(const QString& typed);
    bool busy() const { return _busy; }
    QString errorKey() const { return _errorKey; }
    bool canConnect() const;

    // What the field keeps of a typed text.
    static QString filterCode(const QString& typed);

    // One pairing attempt; nothing without a valid code or while one runs.
    Q_INVOKABLE void connectScreen();
    Q_INVOKABLE void back();

signals:
    void codeChanged();
    void busyChanged();
    void errorKeyChanged();
    void canConnectChanged();
    // An attempt has ended, either way; for tests.
    void attemptEnded();

private:
    QCoro::Task<void> attempt(QString code);
    void setBusy(bool busy);
    void setErrorKey(const QString& key);

    state::ProviderContainer& _container;
    QString _code;
    bool _busy = false;
    QString _errorKey;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
