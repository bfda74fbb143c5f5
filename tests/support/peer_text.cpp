/*
 * Detects supplied markup in two ways: by the requests and refused loads it causes, and by the
 * format of the visible text items that hold it. For the first, a test gives the engine its guard,
 * puts one of the sample texts on the screen and then draws a sentinel picture whose arrival ends
 * the wait. The second reads item properties and needs no network.
 */
#include "support/peer_text.h"

#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QTextDocument>

#include <memory>

namespace quenla::test {

namespace {

QByteArray sentinelPicture() {
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A hidden item ends its branch, since its children are hidden with it. Asking for a textFormat
// property leaves out items, such as buttons, that have a text but do not format it themselves.
void collectTexts(QQuickItem* item, const QString& text, QList<QQuickItem*>& out) {
    if (!item->isVisible()) return;
    const QVariant shown = item->property("text");
    if (item->property("textFormat").isValid() && shown.toString().contains(text)) out << item;
    for (QQuickItem* child : item->childItems()) collectTexts(child, text, out);
}

}  // namespace

// The guard's address comes from the server, so _server must stay declared before _guard: members
// are built in the order of declaration.
MarkupPeer::MarkupPeer() : _guard([this] { return QList<QUrl>{QUrl(_server.baseUrl().toString() + QStringLiteral("/sentinel/"))}; }()) {
    _server.setHandler([](const RecordedRequest& r) {
        ScriptedReply reply;
        if (r.path.startsWith(QLatin1String("/sentinel/"))) {
            reply.body = sentinelPicture();
            reply.headers = {{"Content-Type", "image/png"}};
        } else {
            reply.status = 404;
        }
        return reply;
    });
}

QList<PeerMarkup> MarkupPeer::markups() const {
    const QString at = _server.baseUrl().toString();
    return {{"a picture", QStringLiteral("<img src=\"%1/peer.png\">").arg(at)},
            {"bold", QStringLiteral("<b>Bold</b>")},
            {"a link", QStringLiteral("<a href=\"%1/link\">link</a>").arg(at)}};
}

void MarkupPeer::guard(QQmlEngine& engine) { guardQmlEngine(engine, _guard); }

QStringList MarkupPeer::loadsBeforeSentinel(QQuickItem& parent) {
    // Each call asks for a new path, "/sentinel/1.png" and then "/sentinel/2.png", so a picture
    // cached by an earlier call cannot stand in for a fresh request.
    const QString path = QStringLiteral("/sentinel/%1.png").arg(++_sentinels);
    QQmlComponent component(qmlEngine(&parent));
    component.setData(QStringLiteral("import QtQuick\nText { textFormat: Text.RichText; text: '<img src=\"%1%2\">' }\n")
                          .arg(_server.baseUrl().toString(), path)
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/sentinel.qml")));
    // The pointer owns the sentinel; the parent item set below is only its visual parent. The
    // picture therefore leaves the screen on return.
    const std::unique_ptr<QQuickItem> sentinel(qobject_cast<QQuickItem*>(component.create()));
    if (!sentinel) return {QStringLiteral("no sentinel: ") + component.errorString()};
    sentinel->setParentItem(&parent);
    const auto served = [&] {
        for (const RecordedRequest& r : _server.requests())
            if (r.path == path) return true;
        return false;
    };
    if (!QTest::qWaitFor(served, 20000)) return {QStringLiteral("the sentinel was never fetched")};
    QStringList loads;
    for (const RecordedRequest& r : _server.requests())
        if (!r.path.startsWith(QLatin1String("/sentinel/"))) loads << QString::fromLatin1(r.method) + u' ' + r.path;
    if (_guard.refusals() > 0) loads << QStringLiteral("%1 load(s) refused by the guard").arg(_guard.refusals());
    return loads;
}

QStringList markupFaults(QQuickItem& root, const QString& text) {
    QList<QQuickItem*> items;
    collectTexts(&root, text, items);
    // Finding nothing is itself a fault, so a check cannot pass because the text was never shown.
    if (items.isEmpty()) return {QStringLiteral("no visible text shows ") + text};
    QStringList faults;
    for (QQuickItem* item : std::as_const(items)) {
        const int format = item->property("textFormat").toInt();
        const QString shown = item->property("text").toString();
        // StyledText belongs to Qt Quick's own enumeration and has no Qt::TextFormat name, hence
        // the bare 4. With the automatic format the content decides: "<b>Bold</b>" counts as
        // markup, "Bold" does not.
        const bool markup = format == Qt::RichText || format == Qt::MarkdownText || format == 4 /* StyledText */ ||
                            (format == Qt::AutoText && Qt::mightBeRichText(shown));
        if (markup)
            faults << QStringLiteral("%1 \"%2\" draws markup: %3")
                          .arg(QString::fromLatin1(item->metaObject()->className()), item->objectName(), shown);
    }
    return faults;
}

}  // namespace quenla::test
