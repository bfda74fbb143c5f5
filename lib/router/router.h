#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace quenla::router {

// The path part of a location: "/a?b=1" is "/a".
QString pathOf(const QString& location);

// Jumps between named paths; no page is stacked on another. The redirect runs before
// every navigation and again, for the current location, on every refresh().
class Router : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(QString path READ path NOTIFY locationChanged)
    Q_PROPERTY(bool known READ known NOTIFY locationChanged)
public:
    // Takes the location and returns where to go instead, or nothing to stay.
    using Redirect = std::function<std::optional<QString>(const QString& location)>;

    Router(QStringList paths, Redirect redirect, QObject* parent = nullptr);

    // Goes to the start location; call once the redirect's sources are ready.
    void start(const QString& initialLocation = QStringLiteral("/"));

    QString location() const { return _location; }
    QString path() const { return pathOf(_location); }
    QUrlQuery query() const;
    // False for a path outside the table (the error page is shown for it).
    bool known() const { return _paths.contains(path()); }
    const QStringList& paths() const { return _paths; }

    Q_INVOKABLE void go(const QString& location);
    // Applies the redirect again to the current location (a refresh source changed).
    Q_INVOKABLE void refresh();

signals:
    void locationChanged();

private:
    QString resolve(QString location) const;

    QStringList _paths;
    Redirect _redirect;
    QString _location;
};

}  // namespace quenla::router
