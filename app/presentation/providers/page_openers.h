#pragma once

// The settings, language and help pages, each opened over the window of `host` (they are pages
// of their own, not paths of the router). Tests override the providers with recording openers.

#include "state/provider.h"

#include <memory>

class QQuickItem;

namespace quenla {

class SettingsScreenOpener {
public:
    virtual ~SettingsScreenOpener();
    virtual void show(QQuickItem* host) = 0;
};

class LanguageScreenOpener {
public:
    virtual ~LanguageScreenOpener();
    virtual void show(QQuickItem* host) = 0;
};

class HelpSupportScreenOpener {
public:
    virtual ~HelpSupportScreenOpener();
    virtual void show(QQuickItem* host) = 0;
};

// The pages themselves (presentation/screens/settings).
std::shared_ptr<SettingsScreenOpener> makeSettingsScreenOpener();
std::shared_ptr<LanguageScreenOpener> makeLanguageScreenOpener();
std::shared_ptr<HelpSupportScreenOpener> makeHelpSupportScreenOpener();

extern const state::Provider<SettingsScreenOpener> settingsScreenProvider;
extern const state::Provider<LanguageScreenOpener> languageScreenProvider;
extern const state::Provider<HelpSupportScreenOpener> helpSupportScreenProvider;

}  // namespace quenla
