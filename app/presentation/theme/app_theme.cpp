/*
 * Holds the light and dark colour sets and decides whether the dark look applies. Theme keeps its
 * own copy of the mode, fed by the holder's listener, or set directly when there is no holder. The
 * system mode is resolved from the application palette each time dark() is asked, so nothing has
 * to be refreshed when the palette changes; the event filter only announces it.
 */
#include "presentation/theme/app_theme.h"

#include "core/errors/entry_guard.h"
#include "presentation/providers/app_container.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace quenla {

// The set is built on the first call and shared afterwards. QColor ignores the alpha of a QRgb and
// makes the colour opaque, so six digits are enough: 0xFF6B00 is red 255, green 107, blue 0.
// Designated initialisers must stay in the order the fields are declared.
const AppThemeColors& AppTheme::lightTheme() {
    static const AppThemeColors colors{
        .accent = QColor(QRgb(0xFF6B00)),
        .onAccent = QColor(QRgb(0x18181B)),
        .secondary = QColor(QRgb(0xD15601)),
        .error = QColor(QRgb(0xC62828)),
        .onError = QColor(QRgb(0xFFFFFF)),
        .background = QColor(QRgb(0xF5F5F5)),
        .surface = QColor(QRgb(0xFFFFFF)),
        .onSurface = QColor(QRgb(0x212121)),
        .titleBar = QColor(QRgb(0xFF6B00)),
        .onTitleBar = QColor(QRgb(0x18181B)),
        .fieldBorder = QColor(QRgb(0x9E9E9E)),
        .muted = QColor(QRgb(0x5F5F5F)),
        .accentText = QColor(QRgb(0xA94700)),
        .positive = QColor(QRgb(0x1B6E20)),
        .onPositive = QColor(QRgb(0xFFFFFF)),
        .warning = QColor(QRgb(0x9A3F00)),
        .onWarning = QColor(QRgb(0xFFFFFF)),
        .info = QColor(QRgb(0x1257A8)),
        .onInfo = QColor(QRgb(0xFFFFFF)),
        .tertiary = QColor(QRgb(0x7B1FA2)),
        .tableFree = QColor(QRgb(0x166534)),
        .tableOccupied = QColor(QRgb(0xA94700)),
        .tableOccupiedOther = QColor(QRgb(0xB91C1C)),
        .tableReserved = QColor(QRgb(0x1D4ED8)),
        .tableDirty = QColor(QRgb(0x4B5563)),
        .tableBar = QColor(QRgb(0x7E22CE)),
    };
    return colors;
}

// Each "on" colour is drawn against its namesake, so change them in pairs. Here the title bar
// shares the surface colour and accentText equals the accent, unlike in the light set.
const AppThemeColors& AppTheme::darkTheme() {
    static const AppThemeColors colors{
        .accent = QColor(QRgb(0xFF925E)),
        .onAccent = QColor(QRgb(0x000000)),
        .secondary = QColor(QRgb(0xFF7931)),
        .error = QColor(QRgb(0xFF8A80)),
        .onError = QColor(QRgb(0x000000)),
        .background = QColor(QRgb(0x121212)),
        .surface = QColor(QRgb(0x1E1E1E)),
        .onSurface = QColor(QRgb(0xFFFFFF)),
        .titleBar = QColor(QRgb(0x1E1E1E)),
        .onTitleBar = QColor(QRgb(0xFFFFFF)),
        .fieldBorder = QColor(QRgb(0x8A8A8A)),
        .muted = QColor(QRgb(0xB3B3B3)),
        .accentText = QColor(QRgb(0xFF925E)),
        .positive = QColor(QRgb(0x81C784)),
        .onPositive = QColor(QRgb(0x000000)),
        .warning = QColor(QRgb(0xFFB74D)),
        .onWarning = QColor(QRgb(0x000000)),
        .info = QColor(QRgb(0x64B5F6)),
        .onInfo = QColor(QRgb(0x000000)),
        .tertiary = QColor(QRgb(0xCE93D8)),
        .tableFree = QColor(QRgb(0x4ADE80)),
        .tableOccupied = QColor(QRgb(0xFF925E)),
        .tableOccupiedOther = QColor(QRgb(0xF87171)),
        .tableReserved = QColor(QRgb(0x60A5FA)),
        .tableDirty = QColor(QRgb(0x9CA3AF)),
        .tableBar = QColor(QRgb(0xC084FC)),
    };
    return colors;
}

bool systemPrefersDark() {
    const QPalette palette = QGuiApplication::palette();
    // A window darker than its text means a dark system: lightness 18 under white text at 255
    // gives true. Equal values count as light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

Theme::Theme(ThemeModeNotifier* holder, QObject* parent) : QObject(parent), _holder(holder) {
    if (_holder) {
        // The current mode is copied first, since the listener serves later changes. The holder is
        // not owned and must outlive this object.
        _mode = _holder->state();
        _subscription = _holder->listen([this](ThemeMode, ThemeMode next) {
            _mode = next;
            emit changed();
        });
    }
    // A filter on the application object sees the events of other objects too, hence the check of
    // `watched` in eventFilter.
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

Theme* Theme::create(QQmlEngine*, QJSEngine*) {
    state::ProviderContainer& container = appContainer();
    ThemeModeNotifier* holder = container.exists(themeModeProvider) ? &container.read(themeModeProvider) : nullptr;
    return new Theme(holder);
}

bool Theme::dark() const {
    switch (_mode) {
        case ThemeMode::dark: return true;
        case ThemeMode::light: return false;
        case ThemeMode::system: return systemPrefersDark();
    }
    return false;
}

void Theme::setMode(int mode) {
    // Checked before the cast, so a number such as -1 or 3 from QML is ignored without a signal.
    if (mode < 0 || mode > 2) return;
    const auto next = static_cast<ThemeMode>(mode);
    if (_holder) {
        // The listener publishes it; a choice that cannot be saved still shows until the next start.
        guardEntry("Theme.setMode", [&] { _holder->setThemeMode(next); });
        return;
    }
    // With no holder there is no listener, so the mode is set and announced here and lasts only as
    // long as this object.
    _mode = next;
    emit changed();
}

bool Theme::eventFilter(QObject* watched, QEvent* event) {
    // With the system mode the look follows the operating system as it changes.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange &&
        _mode == ThemeMode::system)
        emit changed();
    // The event is passed on, not consumed; returning true would withhold it from its receiver.
    return QObject::eventFilter(watched, event);
}

}  // namespace quenla
