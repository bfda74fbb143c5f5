#pragma once

#include "boxstore/box_store.h"
#include "core/utils/logger.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QThread;

namespace quenla {

// The boxes of the till, in one folder of the user profile.
class BoxStoreService {
public:
    // Box names, in the order of the migration.
    static const QStringList& boxNames();

    // Where the box folder lives and where the older layout kept its files.
    struct Folders {
        QString appSupport;  // the box folder is a fixed subfolder of it
        QString documents;   // the older layout's folder
    };

    // The system folders of the user profile.
    static Folders systemFolders();

    explicit BoxStoreService(Folders folders = systemFolders());

    // The one instance of the process.
    static BoxStoreService& instance();

    // Prepares the box folder (with the one-time migration); a second call only warns.
    // Throws when the folder cannot be used.
    void init();
    bool isInitialised() const { return _initialised; }
    // Opens every box; throws StateError before init, or the first box that fails.
    void openBoxes();
    // Opens the boxes not yet open one per turn of the event loop, while `context` lives; a box
    // that fails is logged and left to its first use. Nothing before init.
    void openBoxesInTurns(QObject* context);
    // The box, opened here on its first use once the folder is ready (on the thread that made
    // the service: a box's connection stays on its thread). Throws StateError "Box \"<name>\"
    // is not open. Call openBoxes() first." before init or on another thread, or the error of
    // the opening.
    std::shared_ptr<boxstore::Box> getBox(const QString& name) const;

    // The box folder, created when missing, after the migration of the older layout.
    QString storeFolder() const;
    // Copies the box files of the older layout once; gives the number copied.
    static int migrate(const QString& oldFolder, const QString& newFolder);

    // The store itself (tests wrap boxes through it).
    boxstore::BoxStore& store() { return _store; }

private:
    // Opens names from `next` on until one opens, then goes on in the next turn.
    void openInTurn(QPointer<QObject> context, qsizetype next, int failed);

    Folders _folders;
    // Mutable: a read opens its box on first use.
    mutable boxstore::BoxStore _store;
    QThread* _thread;
    bool _initialised = false;
    Logger _log{QStringLiteral("BoxStoreService")};
};

}  // namespace quenla
