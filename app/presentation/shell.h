#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;
class QJSEngine;

namespace quenla {

namespace router {
class Router;
}
namespace state {
class Subscription;
}

// What the root view and the shared widgets need of the shell: the router's location,
// navigation, and the language choice.
class Shell : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(QString path READ path NOTIFY locationChanged)
    Q_PROPERTY(bool knownPath READ knownPath NOTIFY locationChanged)
    Q_PROPERTY(QStringList locales READ locales CONSTANT)
    Q_PROPERTY(QString chosenLocale READ chosenLocale NOTIFY chosenLocaleChanged)
public:
    explicit Shell(QObject* parent = nullptr);
    ~Shell() override;
    static Shell* create(QQmlEngine*, QJSEngine*) { return new Shell; }

    QString location() const;
    QString path() const;
    bool knownPath() const;
    QStringList locales() const;
    QString chosenLocale() const;

    Q_INVOKABLE void go(const QString& location);
    Q_INVOKABLE QString queryValue(const QString& name) const;
    Q_INVOKABLE QString languageName(const QString& locale) const;
    // Switches the texts, then keeps the choice in the locale holder; errors are only logged.
    Q_INVOKABLE void changeLanguage(const QString& locale);

signals:
    void locationChanged();
    void chosenLocaleChanged();

private:
    router::Router& _router;
    std::unique_ptr<state::Subscription> _localeSubscription;
};

}  // namespace quenla
