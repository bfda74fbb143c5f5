#pragma once

#include <QString>

// Every key of the preferences store and the secure store that the till writes.
namespace quenla::storage_keys {

// Preferences.
inline const QString kSessionContextJson = QStringLiteral("session_context_json");
inline const QString kUserId = QStringLiteral("user_id");
inline const QString kShiftId = QStringLiteral("shift_id");
inline const QString kCashRegisterId = QStringLiteral("cash_register_id");
inline const QString kCashRegisterName = QStringLiteral("cash_register_name");
inline const QString kCashRegisterIsFiscal = QStringLiteral("cash_register_is_fiscal");
inline const QString kInstitutionId = QStringLiteral("institution_id");
inline const QString kInstitutionName = QStringLiteral("institution_name");
inline const QString kInstitutionTimezone = QStringLiteral("institution_timezone");
inline const QString kPrivacyPolicyAccepted = QStringLiteral("privacy_policy_accepted");
inline const QString kLocale = QStringLiteral("locale");
inline const QString kAppThemeMode = QStringLiteral("app_theme_mode");
inline const QString kAutoLockEnabled = QStringLiteral("auto_lock_enabled");
inline const QString kAutoLockTimeoutSeconds = QStringLiteral("auto_lock_timeout_seconds");
inline const QString kCategorySortOrder = QStringLiteral("category_sort_order");
inline const QString kProductSortOrder = QStringLiteral("product_sort_order");
inline const QString kPinnedProductIds = QStringLiteral("pinned_product_ids");
inline const QString kRunnerSentProducts = QStringLiteral("runner_sent_products");
// When each ticket of "runner_sent_products" last changed: ticket uuid -> ms since the epoch.
inline const QString kRunnerSentAt = QStringLiteral("runner_sent_at");
inline const QString kReceiptTemplates = QStringLiteral("receipt_templates_v1");
inline const QString kBookingNotesCache = QStringLiteral("booking_notes_cache");
inline const QString kKitchenVolume = QStringLiteral("kuhnya_gromkost");
inline const QString kKitchenWorkshop = QStringLiteral("kuhnya_ceh");
inline const QString kKitchenName = QStringLiteral("kuhnya_imya");
// The register a logout left with its shift open, kept for the next login of the same
// institution: {"institution": SHA-256 hex of its token, "id", "name", "fiscal"}.
inline const QString kHeldRegister = QStringLiteral("held_register");
// The tables tab's zoom last chosen: a scale, or "fit".
inline const QString kTablesZoom = QStringLiteral("tables_zoom");

// Defaults of the preferences that have one.
inline const QString kDefaultInstitutionTimezone = QStringLiteral("UTC");
inline constexpr bool kDefaultAutoLockEnabled = true;
inline constexpr int kDefaultAutoLockTimeoutSeconds = 60;
inline constexpr int kDefaultKitchenVolume = 100;

// Secure store.
inline const QString kAccessToken = QStringLiteral("access_token");
inline const QString kDeviceToken = QStringLiteral("device_token");
inline const QString kInstitutionToken = QStringLiteral("institution_token");
inline const QString kKitchenKey = QStringLiteral("kuhnya_klyuch");
// Followed by the SHA-256 hex of the institution token, "_", register id, "_", staff id.
inline const QString kOfflinePinPrefix = QStringLiteral("quenla_oflajn_pin_");
// Followed by the SHA-256 hex of the institution token.
inline const QString kOfflineAdmissionPrefix = QStringLiteral("quenla_oflajn_dopusk_");
// Wrong offline PINs in a row and the wait they imposed.
inline const QString kOfflinePinAttempts = QStringLiteral("quenla_oflajn_popytki");

}  // namespace quenla::storage_keys
