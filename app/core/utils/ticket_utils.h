#pragma once

#include <QString>

#include <optional>

namespace quenla {

class TicketUtils {
public:
    // "T" and the current time in milliseconds since the epoch.
    static QString generateUniqueTicketNumber();
    // The last five digits of a till number "T" + six or more digits; anything else unchanged.
    static QString shortNumber(const QString& number);
    // A ticket number as screens show it: "#" and the short number.
    static QString shownNumber(const QString& number);
    // The uuid a ticket the replay delivered ("pos-sync-…") was made with offline ("offline-…");
    // none for any other uuid.
    static std::optional<QString> madeOfflineUuid(const QString& uuid);
};

// The address to load for an image path of a product, category or modifier.
class ImageAddress {
public:
    static QString build(const std::optional<QString>& path);
    static QString build(const std::optional<QString>& path, const QString& baseAddress);
};

}  // namespace quenla
