/*
 * Compares the institution signing in with the mark left in the metadata box, empties the cached
 * data when they differ, then writes the new mark. Each storage step has its own try, so one that
 * fails is logged and the next still runs.
 */
#include "data/datasources/local/institution_cache_cleaner.h"

#include "core/constants/storage_keys.h"
#include "core/errors/exceptions.h"
#include "data/datasources/local/box_store_service.h"
#include "prefs/preferences_store.h"

#include <QJsonObject>

#include <optional>

namespace quenla {

namespace {

const QString kMetadata = QStringLiteral("metadata");
const QString kMarkKey = QStringLiteral("cache_institution_id");

}  // namespace

bool InstitutionCacheCleaner::switchToInstitution(qint64 institutionId) {
    // Stays empty when the mark is missing, is not a whole number or cannot be read. The switch
    // then counts as no change: nothing is cleared and the mark is written.
    std::optional<qint64> mark;
    try {
        const auto stored = _boxes.getBox(kMetadata)->get(kMarkKey);
        // Only a whole number counts; QJsonValue cannot tell 12 from 12.0, so both do.
        if (stored && stored->value(QStringLiteral("id")).isDouble()) {
            const double id = stored->value(QStringLiteral("id")).toDouble();
            // 12.0 survives the trip through qint64 and is taken; 12.5 comes back as 12, differs
            // and is ignored.
            if (id == double(qint64(id))) mark = qint64(id);
        }
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("Error reading institution mark - ") + errorText(error));
    }

    const bool changed = mark.has_value() && *mark != institutionId;
    if (changed) clearForInstitutionSwitch();

    // Written after the clearing: if the program stops halfway, the old mark is still there and
    // the next switch clears again.
    try {
        _boxes.getBox(kMetadata)->put(kMarkKey, QJsonObject{{QStringLiteral("id"), institutionId}});
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("Error writing institution mark - ") + errorText(error));
    }
    return changed;
}

// Does not look at the mark, so a direct call clears whatever institution is current and leaves
// the mark as it was.
void InstitutionCacheCleaner::clearForInstitutionSwitch() {
    _log.info(QStringLiteral("Clearing the cache of the previous institution"));
    static const QStringList boxes = {QStringLiteral("products"), QStringLiteral("categories"),
                                      QStringLiteral("tables"), QStringLiteral("floors"),
                                      QStringLiteral("bookings")};
    // The try sits inside the loop, so a box that fails does not keep the ones after it from being
    // emptied.
    for (const QString& name : boxes) {
        try {
            _boxes.getBox(name)->clear();
        } catch (const std::exception& error) {
            _log.error(QStringLiteral("Error clearing box \"") + name + QStringLiteral("\" - ") + errorText(error));
        }
    }
    // The guest notes of the previous institution's bookings.
    if (_preferences) {
        try {
            _preferences->remove(storage_keys::kBookingNotesCache);
        } catch (const std::exception& error) {
            _log.error(QStringLiteral("Error clearing booking notes - ") + errorText(error));
        }
    }
    try {
        _tickets.clearTicketsExceptPending();
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("Error clearing tickets - ") + errorText(error));
    }
    _log.info(QStringLiteral("Cache of the previous institution cleared"));
}

}  // namespace quenla
