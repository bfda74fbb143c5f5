/*
 * Wires the settings, language and help page openers to providers, each of which calls the
 * matching factory function. The interfaces' virtual destructors are defined here out of line, so
 * an opener can be deleted through its base class.
 */
#include "presentation/providers/page_openers.h"

namespace quenla {

SettingsScreenOpener::~SettingsScreenOpener() = default;
LanguageScreenOpener::~LanguageScreenOpener() = default;
HelpSupportScreenOpener::~HelpSupportScreenOpener() = default;

const state::Provider<SettingsScreenOpener> settingsScreenProvider{
    QStringLiteral("settingsScreenProvider"), [](state::ProviderContainer&) { return makeSettingsScreenOpener(); }};
const state::Provider<LanguageScreenOpener> languageScreenProvider{
    QStringLiteral("languageScreenProvider"), [](state::ProviderContainer&) { return makeLanguageScreenOpener(); }};
const state::Provider<HelpSupportScreenOpener> helpSupportScreenProvider{
    QStringLiteral("helpSupportScreenProvider"), [](state::ProviderContainer&) { return makeHelpSupportScreenOpener(); }};

}  // namespace quenla
