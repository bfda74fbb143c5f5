#pragma once

#include "state/provider.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quenla {

// The path "/privacy-policy": stores the acceptance of the privacy policy, then goes on to the
// institution login or, with an institution token stored, to the cash-register choice.
class PrivacyPolicyController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    explicit PrivacyPolicyController(QObject* parent = nullptr);
    PrivacyPolicyController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~PrivacyPolicyController() override;

    bool busy() const { return _busy; }
    QString version() const;

    // Stores the acceptance and goes on; nothing while busy.
    Q_INVOKABLE void accept();
    // The user confirmed the decline: the notice that the policy must be accepted.
    Q_INVOKABLE void declineConfirmed();
    // Opens the full policy in the browser, in the language in use.
    Q_INVOKABLE void openFullPolicy();

signals:
    void busyChanged();

private:
    void afterAccept();
    bool shown() const;
    void setBusy(bool busy);

    state::ProviderContainer& _container;
    bool _busy = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
