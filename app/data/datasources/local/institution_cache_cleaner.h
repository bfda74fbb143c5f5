#pragma once

#include "core/utils/logger.h"

#include <QString>

namespace quenla::prefs {
class PreferencesStore;
}  // namespace quenla::prefs

namespace quenla {

class BoxStoreService;

// What the cleaner needs of the local ticket store.
class TicketCacheClearing {
public:
    virtual ~TicketCacheClearing() = default;
    // Deletes from "tickets" every ticket that is not waiting to be synchronised.
    virtual void clearTicketsExceptPending() = 0;
};

// Empties the boxes of one institution when the till signs in to another.
class InstitutionCacheCleaner {
public:
    // `preferences`: where the cached booking notes live; none leaves them alone.
    InstitutionCacheCleaner(BoxStoreService& boxes, TicketCacheClearing& tickets, prefs::PreferencesStore* preferences = nullptr)
        : _boxes(boxes), _tickets(tickets), _preferences(preferences) {}

    // True when the mark named another institution and its boxes were emptied. Never throws.
    bool switchToInstitution(qint64 institutionId);
    // Empties "products", "categories", "tables", "floors", "bookings", the cached booking
    // notes and the tickets that are not pending. Never throws.
    void clearForInstitutionSwitch();

private:
    BoxStoreService& _boxes;
    TicketCacheClearing& _tickets;
    prefs::PreferencesStore* _preferences;
    Logger _log{QStringLiteral("InstitutionCacheCleaner")};
};

}  // namespace quenla
