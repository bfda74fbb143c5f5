#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace quenla {

// The one icon set of the till: the Material Design icon font, bundled in the resources.
namespace icon_font {
inline const QString kResource = QStringLiteral(":/qt/qml/Quenla/assets/fonts/MaterialIcons-Regular.ttf");
// Adds the bundled font to the application's fonts once; its family name, or the empty text
// when it could not be read.
QString family();
// The code point of an icon by its name in the set ("visibility", "lock"), or nothing.
std::optional<char32_t> codepoint(const QString& name);
}  // namespace icon_font

// Icons for QML: the `Icon` item of the kit draws Icons.glyph(name) in Icons.family.
class Icons : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString family READ family CONSTANT)
public:
    using QObject::QObject;
    static Icons* create(QQmlEngine*, QJSEngine*) { return new Icons; }

    QString family() const { return icon_font::family(); }
    // The glyph of a named icon; an unknown name is logged and draws nothing.
    Q_INVOKABLE QString glyph(const QString& name) const;
};

}  // namespace quenla
