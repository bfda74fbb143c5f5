#pragma once

#include "services/auth/pin_pidtverdzhennya.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QQuickItem;

namespace quenla {

class AppTimer;

// The state of the PIN confirmation dialog: up to 4 digits, the refusal text, and whether a
// check or a wrong-PIN pause is running. Closes with true only for an allowed PIN.
class PidtverdzhennyaPinomController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int digitCount READ digitCount NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
public:
    static constexpr int kDovzhyna = 4;
    using Perevirka = std::function<QCoro::Task<VerdyktPinu>(QString pin)>;

    explicit PidtverdzhennyaPinomController(QObject* parent = nullptr);
    ~PidtverdzhennyaPinomController() override;

    int digitCount() const { return static_cast<int>(_tsyfry.size()); }
    QString errorText() const { return _pomylka; }
    bool busy() const { return _busy; }
    // Offline checks are paused after too many wrong PINs; the keys rest until the pause ends.
    bool waiting() const { return _waitTimer != nullptr; }

    // Replaces the default check (tests).
    void setPerevirka(Perevirka perevirka) { _perevirka = std::move(perevirka); }

    Q_INVOKABLE void tsyfra(const QString& digit);
    Q_INVOKABLE void steret();
    // Closes with false unless the dialog has already closed.
    Q_INVOKABLE void cancel();

signals:
    void changed();
    void zavershen(bool dozvoleno);

private:
    QCoro::Task<> perevirka(QString pin);
    void zakryty(bool result);
    void zachekaty(qint64 ms);

    Perevirka _perevirka;
    QString _tsyfry;
    QString _pomylka;
    bool _busy = false;
    bool _zakryto = false;
    std::unique_ptr<AppTimer> _waitTimer;
};

// Shows the PIN confirmation over the window of `context` with the purpose text (already
// translated) and the default check; true only when an allowed PIN closed it.
QCoro::Task<bool> pidtverdytyPinom(QQuickItem* context, QString purpose);

}  // namespace quenla
