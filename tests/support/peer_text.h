#pragma once

#include "presentation/widgets/common/qml_engine_guard.h"
#include "support/scripted_http_server.h"

#include <QList>
#include <QString>
#include <QStringList>

class QQmlEngine;
class QQuickItem;

namespace quenla::test {

// Markup that a peer, a guest or the back office may put in a text it supplies.
struct PeerMarkup {
    const char* name;
    QString text;
};

// A loopback HTTP peer that hostile texts name in their markup, and the guard of a screen's
// engine as the till sets it, allowing only the peer's "/sentinel/" path. A sentinel picture
// drawn after the screen shows when the engine's loader has done everything asked before it.
class MarkupPeer {
public:
    MarkupPeer();

    // A picture, bold text and a link, each naming the peer.
    QList<PeerMarkup> markups() const;
    // Prepares the engine as the till does, with this peer's guard.
    void guard(QQmlEngine& engine);
    // Draws a sentinel picture under `parent`, waits until the peer has served it and gives what
    // else the engine asked for: the peer's other requests and the loads the guard refused.
    QStringList loadsBeforeSentinel(QQuickItem& parent);

private:
    ScriptedHttpServer _server;
    QmlNetworkGuard _guard;
    int _sentinels = 0;
};

// Visible text items at or under `root` whose text holds `text`: one line for each that draws it
// as markup (a rich, styled or markdown format, or the automatic one and a text that looks like
// markup), and one line when no item shows it at all.
QStringList markupFaults(QQuickItem& root, const QString& text);

}  // namespace quenla::test
