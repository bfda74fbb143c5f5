#pragma once

#include "state/provider.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <memory>

namespace quenla {

// A message key with its parameters; `atField` says it under the token field, not as a notice.
struct LoginNotice {
    QString key;
    QHash<QString, QString> params;
    bool atField = false;
    bool operator==(const LoginNotice&) const = default;
};

// The path "/login": the institution token is typed or pasted, checked with the back office
// (which stores it), and the till goes on to the cash-register choice.
class InstitutionLoginController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)
    Q_PROPERTY(bool tokenHidden READ tokenHidden NOTIFY tokenHiddenChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The message key of the field's message (a token as typed, or one the back office does not
    // know); empty when there is none.
    Q_PROPERTY(QString validationKey READ validationKey NOTIFY validationKeyChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    static constexpr int kMinTokenLength = 10;

    explicit InstitutionLoginController(QObject* parent = nullptr);
    InstitutionLoginController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~InstitutionLoginController() override;

    QString token() const { return _token; }
    void setToken(const QString& token);
    bool tokenHidden() const { return _tokenHidden; }
    bool isLoading() const { return _isLoading; }
    QString validationKey() const { return _validationKey; }
    QString version() const;

    // The validation message key of a token as typed; empty when valid.
    static QString validate(const QString& token);
    // The error notice of a failed check, by the kind of error.
    static LoginNotice failureNotice(std::exception_ptr error);

    Q_INVOKABLE void toggleTokenHidden();
    // The clipboard's text, when there is any, replaces the field's content.
    Q_INVOKABLE void paste();
    // Validates, then checks the token; nothing while a check runs.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void openKitchenPairing();

signals:
    void tokenChanged();
    void tokenHiddenChanged();
    void isLoadingChanged();
    void validationKeyChanged();
    // A check has ended, either way; for tests.
    void checkEnded();

private:
    QCoro::Task<void> check(QString token);
    void setLoading(bool loading);

    state::ProviderContainer& _container;
    QString _token;
    bool _tokenHidden = true;
    bool _isLoading = false;
    QString _validationKey;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
