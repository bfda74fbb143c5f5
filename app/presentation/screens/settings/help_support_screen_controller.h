#pragma once

// The help page: the support telephone, e-mail and knowledge base, each opened in the program of
// the computer or copied; three frequent questions; the product's name and version. Only "tel:",
// "mailto:" and https links to the configured site are launched, all built from build settings.

#include "presentation/widgets/common/shift_dialog_base.h"

#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace quenla {

class HelpSupportScreenController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString phone READ phone NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    // The knowledge-base link of the language the page was opened in.
    Q_PROPERTY(QString knowledgeBase READ knowledgeBase NOTIFY changed)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    explicit HelpSupportScreenController(QObject* parent = nullptr);

    void bind(state::ProviderContainer& container, QQuickItem* host);
    // Another deployment's telephone and address (tests).
    void setContacts(const QString& phone, const QString& email);

    QString phone() const { return _phone; }
    QString email() const { return _email; }
    QString knowledgeBase() const { return _knowledgeBase; }
    QString version() const;

    // Every character but A-Z, a-z, 0-9 and - _ . ! ~ * ' ( ) percent-encoded as UTF-8.
    static QByteArray encodeUriComponent(const QString& text);
    static QUrl phoneLink(const QString& phone);
    static QUrl mailLink(const QString& email, const QString& subject);
    // The knowledge base in the language of the texts now.
    static QUrl knowledgeBaseLink();
    // tel: and mailto: links, and https links to the configured site.
    static bool launchable(const QUrl& link);

    Q_INVOKABLE void callUs();
    Q_INVOKABLE void emailUs();
    Q_INVOKABLE void visitWebsite();
    Q_INVOKABLE void copyPhone();
    Q_INVOKABLE void copyEmail();
    Q_INVOKABLE void copyWebsite();
    Q_INVOKABLE void close();

signals:
    void changed();

private:
    void launch(const QUrl& link, const QString& failureKey);
    void copy(const QString& text, const QString& messageKey);

    state::ProviderContainer* _container = nullptr;
    QPointer<QQuickItem> _host;
    QString _phone;
    QString _email;
    QString _knowledgeBase;
};

QCoro::Task<void> showHelpSupportScreen(QQuickItem* host);

}  // namespace quenla
