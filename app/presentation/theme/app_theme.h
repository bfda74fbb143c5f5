#pragma once

#include "core/theme/theme_mode.h"
#include "state/state_notifier.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace quenla {

// The colours of one look, by role. Every colour drawn as text or as a glyph (onSurface, muted,
// accentText, error, positive, warning, info, tertiary) keeps a contrast of at least 4.5:1 against surface
// and background; on<Role> keeps it against the filled role.
struct AppThemeColors {
    QColor accent;
    QColor onAccent;
    QColor secondary;
    QColor error;
    QColor onError;
    QColor background;
    QColor surface;
    QColor onSurface;
    QColor titleBar;
    QColor onTitleBar;
    QColor fieldBorder;
    QColor muted;       // hints, secondary lines and glyphs
    QColor accentText;  // text drawn in the accent colour on surface or background
    QColor positive;
    QColor onPositive;
    QColor warning;
    QColor onWarning;
    QColor info;
    QColor onInfo;
    QColor tertiary;  // a third hue beside accent and info (purple), for text and glyphs
    // Table states on the floor plan, for text, glyphs and dots: free, occupied by this register,
    // occupied from another, reserved, dirty, and bars.
    QColor tableFree;
    QColor tableOccupied;
    QColor tableOccupiedOther;
    QColor tableReserved;
    QColor tableDirty;
    QColor tableBar;
    bool operator==(const AppThemeColors&) const = default;
};

struct AppTheme {
    static const AppThemeColors& lightTheme();
    static const AppThemeColors& darkTheme();
};

// True when the operating system's palette is dark.
bool systemPrefersDark();

// The theme for QML: the colours of the look in use and the theme mode that picks it.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int mode READ mode NOTIFY changed)
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY changed)
    Q_PROPERTY(QColor titleBar READ titleBar NOTIFY changed)
    Q_PROPERTY(QColor onTitleBar READ onTitleBar NOTIFY changed)
    Q_PROPERTY(QColor fieldBorder READ fieldBorder NOTIFY changed)
    Q_PROPERTY(QColor onError READ onError NOTIFY changed)
    Q_PROPERTY(QColor muted READ muted NOTIFY changed)
    Q_PROPERTY(QColor accentText READ accentText NOTIFY changed)
    Q_PROPERTY(QColor positive READ positive NOTIFY changed)
    Q_PROPERTY(QColor onPositive READ onPositive NOTIFY changed)
    Q_PROPERTY(QColor warning READ warning NOTIFY changed)
    Q_PROPERTY(QColor onWarning READ onWarning NOTIFY changed)
    Q_PROPERTY(QColor info READ info NOTIFY changed)
    Q_PROPERTY(QColor onInfo READ onInfo NOTIFY changed)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
    Q_PROPERTY(QColor tableFree READ tableFree NOTIFY changed)
    Q_PROPERTY(QColor tableOccupied READ tableOccupied NOTIFY changed)
    Q_PROPERTY(QColor tableOccupiedOther READ tableOccupiedOther NOTIFY changed)
    Q_PROPERTY(QColor tableReserved READ tableReserved NOTIFY changed)
    Q_PROPERTY(QColor tableDirty READ tableDirty NOTIFY changed)
    Q_PROPERTY(QColor tableBar READ tableBar NOTIFY changed)
    // The log panel: dark in both looks, each colour at least 4.5:1 on logBackground.
    Q_PROPERTY(QColor logBackground READ logBackground CONSTANT)
    Q_PROPERTY(QColor logTime READ logTime CONSTANT)
    Q_PROPERTY(QColor logText READ logText CONSTANT)
    Q_PROPERTY(QColor logError READ logError CONSTANT)
    Q_PROPERTY(QColor logWarning READ logWarning CONSTANT)
    Q_PROPERTY(QColor logSuccess READ logSuccess CONSTANT)
    Q_PROPERTY(QColor logProgress READ logProgress CONSTANT)
    Q_PROPERTY(QColor logInfo READ logInfo CONSTANT)
    Q_PROPERTY(int cardRadius READ cardRadius CONSTANT)
    Q_PROPERTY(int controlRadius READ controlRadius CONSTANT)
    Q_PROPERTY(int animationMs READ animationMs CONSTANT)
    Q_PROPERTY(int touchTarget READ touchTarget CONSTANT)
public:
    // Follows the process's theme-mode holder when start-up made one, else stays light.
    explicit Theme(ThemeModeNotifier* holder, QObject* parent = nullptr);
    static Theme* create(QQmlEngine*, QJSEngine*);

    int mode() const { return static_cast<int>(_mode); }
    bool dark() const;
    Q_INVOKABLE void setMode(int mode);

    QColor accent() const { return colors().accent; }
    QColor onAccent() const { return colors().onAccent; }
    QColor secondary() const { return colors().secondary; }
    QColor error() const { return colors().error; }
    QColor background() const { return colors().background; }
    QColor surface() const { return colors().surface; }
    QColor onSurface() const { return colors().onSurface; }
    QColor titleBar() const { return colors().titleBar; }
    QColor onTitleBar() const { return colors().onTitleBar; }
    QColor fieldBorder() const { return colors().fieldBorder; }
    QColor onError() const { return colors().onError; }
    QColor muted() const { return colors().muted; }
    QColor accentText() const { return colors().accentText; }
    QColor positive() const { return colors().positive; }
    QColor onPositive() const { return colors().onPositive; }
    QColor warning() const { return colors().warning; }
    QColor onWarning() const { return colors().onWarning; }
    QColor info() const { return colors().info; }
    QColor onInfo() const { return colors().onInfo; }
    QColor tertiary() const { return colors().tertiary; }
    QColor tableFree() const { return colors().tableFree; }
    QColor tableOccupied() const { return colors().tableOccupied; }
    QColor tableOccupiedOther() const { return colors().tableOccupiedOther; }
    QColor tableReserved() const { return colors().tableReserved; }
    QColor tableDirty() const { return colors().tableDirty; }
    QColor tableBar() const { return colors().tableBar; }
    static QColor logBackground() { return QColor(QRgb(0x212121)); }
    static QColor logTime() { return QColor(QRgb(0x9E9E9E)); }
    static QColor logText() { return QColor(QRgb(0xE0E0E0)); }
    static QColor logError() { return QColor(QRgb(0xE57373)); }
    static QColor logWarning() { return QColor(QRgb(0xFFB74D)); }
    static QColor logSuccess() { return QColor(QRgb(0x81C784)); }
    static QColor logProgress() { return QColor(QRgb(0x64B5F6)); }
    static QColor logInfo() { return QColor(QRgb(0x4DD0E1)); }
    int cardRadius() const { return 12; }
    int controlRadius() const { return 8; }
    int animationMs() const { return 200; }
    // The smallest side of what a finger taps: a control's tap area is at least this square.
    int touchTarget() const { return 44; }

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const AppThemeColors& colors() const { return dark() ? AppTheme::darkTheme() : AppTheme::lightTheme(); }

    ThemeModeNotifier* _holder;
    ThemeMode _mode = ThemeMode::light;
    state::Subscription _subscription;
};

}  // namespace quenla
