#pragma once

// The settings page: the theme, the language card, the auto-lock and its idle time, the about
// card and the reset. It keeps nothing of its own: it shows the theme, locale and auto-lock
// holders and changes them, so a change holds in the whole till and after a restart.

#include "presentation/widgets/common/shift_dialog_base.h"
#include "state/state_notifier.h"

#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace quenla {

class SettingsScreenController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
    // The chosen mode as Theme.mode counts it: 0 system, 1 light, 2 dark.
    Q_PROPERTY(int themeMode READ themeMode NOTIFY changed)
    // The native name of the chosen language.
    Q_PROPERTY(QString languageName READ languageName NOTIFY changed)
    Q_PROPERTY(bool autoLockEnabled READ autoLockEnabled NOTIFY changed)
    // One map per idle-time choice, in their fixed order: seconds, labelKey, selected.
    Q_PROPERTY(QVariantList timeoutChips READ timeoutChips NOTIFY changed)
    // The information box's sentence, naming the chosen time (one minute for any other time).
    Q_PROPERTY(QString autoLockInfo READ autoLockInfo NOTIFY changed)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString buildNumber READ buildNumber CONSTANT)
    // The reset question is shown.
    Q_PROPERTY(bool resetAsked READ resetAsked NOTIFY changed)
public:
    explicit SettingsScreenController(QObject* parent = nullptr);
    ~SettingsScreenController() override;

    // Watches the holders; `host` is an item of the window the language page opens over.
    void bind(state::ProviderContainer& container, QQuickItem* host);

    int themeMode() const;
    QString languageName() const;
    bool autoLockEnabled() const;
    QVariantList timeoutChips() const;
    QString autoLockInfo() const;
    QString version() const;
    QString buildNumber() const;
    bool resetAsked() const { return _resetAsked; }

    // Each writes again and tells again when the choice is the current one.
    Q_INVOKABLE void chooseTheme(int mode);
    Q_INVOKABLE void setAutoLockEnabled(bool enabled);
    Q_INVOKABLE void chooseTimeout(int seconds);
    Q_INVOKABLE void openLanguage();
    Q_INVOKABLE void askReset();
    // Yes: light theme, auto-lock on with 60 s; the language stays. No (or dismissed): nothing.
    Q_INVOKABLE void answerReset(bool reset);
    Q_INVOKABLE void close();

signals:
    void changed();

private:
    state::ProviderContainer* _container = nullptr;
    QPointer<QQuickItem> _host;
    bool _resetAsked = false;
    std::vector<state::Subscription> _watches;
};

// Shows the settings page over the window of `host` until it is closed.
QCoro::Task<void> showSettingsScreen(QQuickItem* host);

}  // namespace quenla
