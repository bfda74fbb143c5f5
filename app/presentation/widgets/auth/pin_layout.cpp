/*
 * Derives the PIN keypad's sizes and the lock screen's column choice from the space offered, and
 * passes the sizes to QML as a map.
 */
#include "presentation/widgets/auth/pin_layout.h"

#include <algorithm>

namespace quenla {

KeypadMeasures keypadMeasures(double availableWidth, double windowHeight) {
    KeypadMeasures m;
    m.compact = windowHeight < 750;
    m.width = std::clamp(availableWidth, 200.0, 280.0);
    m.gap = m.compact ? 10 : 12;
    // Three keys and two gaps fill the width: 200 with gap 12 gives 58.7, while 280 gives over 85
    // and is cut to 64.
    m.key = std::clamp((m.width - 2 * m.gap) / 3, 52.0, 64.0);
    m.digitSize = std::clamp(0.42 * m.key, 20.0, 26.0);
    m.iconSize = std::clamp(0.34 * m.key, 18.0, 22.0);
    return m;
}

bool useTwoColumns(double width, double height) {
    // 1920 x 1080 passes by ratio (1.5 * 1080 = 1620); 800 x 900 fails both height tests.
    return width >= 720 && (height < 860 || width >= kLockLandscapeRatio * height);
}

QVariantMap PinLayout::keypad(double availableWidth, double windowHeight) const {
    const KeypadMeasures m = keypadMeasures(availableWidth, windowHeight);
    return {{QStringLiteral("compact"), m.compact},     {QStringLiteral("width"), m.width},
            {QStringLiteral("gap"), m.gap},             {QStringLiteral("key"), m.key},
            {QStringLiteral("digitSize"), m.digitSize}, {QStringLiteral("iconSize"), m.iconSize}};
}

}  // namespace quenla
