#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace quenla {

// How the back office tells whether a change was made, when its answer may hide it made.
enum class Evidence {
    // A read sent as POST: it changes nothing.
    query,
    // Sent again under the same key, the back office answers the first answer: the repeat is
    // the read-back.
    sameKey,
    // It sets a state, or the back office takes a repeat as done ("already"): the same request
    // again changes nothing more, so the repeat is the read-back.
    repeatable,
    // A read of what it changes tells (`readBy`).
    readBack,
    // A read (`readBy`) shows a change like it, never this one: the change carries nothing of the
    // request that sent it, so one like it there may be another till's. None there: not made;
    // one there: it stays "may have been made", said so, until a person looks.
    alike,
    // Nothing tells: a lost answer stays "may have been made" until a person looks.
    none,
};

// A route that changes something at the back office (or reads through POST), declared once with
// how its own evidence is read back.
struct ChangeRoute {
    QByteArray method;
    QString path;    // as docs/backoffice-routes.md writes it: "/tickets/<uuid>/guests"
    Evidence evidence;
    QString readBy;  // the read that tells, with `readBack`: "GET /tickets/<uuid>"
};

// Every route other than a plain read the till sends to the back office.
const QList<ChangeRoute>& changeRoutes();

// The declared route of a request (its path relative to the back office's base, segments
// encoded), none when there is none. A GET or HEAD needs none.
const ChangeRoute* changeRouteOf(const QByteArray& method, const QString& path);

// True for a request that needs a declared route: any method but GET and HEAD.
bool changesSomething(const QByteArray& method);

}  // namespace quenla
