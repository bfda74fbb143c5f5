#pragma once

#include "boxstore/box_store.h"
#include "core/utils/logger.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace quenla {

// The ten boxes of the till, in one folder of the user profile.
class BoxStoreService {
public:
    // Box names, in the order of the migration.
    static const QStringList& boxNames();

    // Where the box folder lives and where the older layout kept its files.
    struct Papki {
        QString appSupport;  // the box folder is a fixed subfolder of it
        QString documents;   // the older layout's folder
    };

    // The system folders of the user profile.
    static Papki sistemnyePapki();

    explicit BoxStoreService(Papki papki = sistemnyePapki());

    // The one instance of the process.
    static BoxStoreService& instance();

    // Prepares the box folder (with the one-time migration); a second call only warns.
    // Throws when the folder cannot be used.
    void init();
    bool isInitialised() const { return _initialised; }
    // Opens the ten boxes; throws StateError before init, or the first box that fails.
    void openBoxes();
    // The open box; throws StateError "Box \"<name>\" is not open. Call openBoxes() first."
    std::shared_ptr<boxstore::Box> getBox(const QString& name) const;

    // The box folder, created when missing, after the migration of the older layout.
    QString papkaHranilishcha() const;
    // Copies the box files of the older layout once; gives the number copied.
    static int perevezti(const QString& oldFolder, const QString& newFolder);

    // The store itself (tests wrap boxes through it).
    boxstore::BoxStore& store() { return _store; }

private:
    Papki _papki;
    boxstore::BoxStore _store;
    bool _initialised = false;
    Logger _log{QStringLiteral("BoxStoreService")};
};

}  // namespace quenla
