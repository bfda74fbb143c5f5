#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace quenla {

// The measures of the PIN keypad, in logical pixels.
struct KeypadMeasures {
    bool compact = false;   // the window is less than 750 high
    double width = 0;       // the width the keypad takes, 200 ... 280
    double gap = 0;         // between keys and rows
    double key = 0;         // key diameter, 52 ... 64
    double digitSize = 0;   // 20 ... 26
    double iconSize = 0;    // 18 ... 22
    bool operator==(const KeypadMeasures&) const = default;
};

KeypadMeasures keypadMeasures(double availableWidth, double windowHeight);

// The lock layout puts its two groups side by side when the offered space is at least 720 wide
// and either less than 860 high or a landscape desk screen (at least 1.5 times as wide as high):
// a full-HD monitor is high enough to stack them, but the stacked form is the phone's.
bool useTwoColumns(double width, double height);

inline constexpr double kLockLandscapeRatio = 1.5;

inline constexpr double kLockColumnMaxWidth = 340;
inline constexpr double kLockColumnGap = 64;

// The measures for QML.
class PinLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double columnMaxWidth READ columnMaxWidth CONSTANT)
    Q_PROPERTY(double columnGap READ columnGap CONSTANT)
public:
    using QObject::QObject;
    static PinLayout* create(QQmlEngine*, QJSEngine*) { return new PinLayout; }

    double columnMaxWidth() const { return kLockColumnMaxWidth; }
    double columnGap() const { return kLockColumnGap; }
    // {compact, width, gap, key, digitSize, iconSize}
    Q_INVOKABLE QVariantMap keypad(double availableWidth, double windowHeight) const;
    Q_INVOKABLE bool twoColumns(double width, double height) const { return useTwoColumns(width, height); }
};

}  // namespace quenla
