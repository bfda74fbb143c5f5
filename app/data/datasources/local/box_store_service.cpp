/*
 * Opens the till's named local stores in one folder and hands them out by name. init comes first:
 * it makes the folder, copies stores over from the documents folder if the new one has none, and
 * starts the underlying store. After that the boxes can be opened all at once, one per turn of the
 * event loop, or singly on first use through getBox. These ways mix, since each first looks for a
 * box already open.
 */
#include "data/datasources/local/box_store_service.h"

#include <QCoreApplication>

#include "core/errors/exceptions.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace quenla {

namespace {

const QString kBoxFolder = QStringLiteral("quenla_boxes");

}  // namespace

// The migration and both ways of opening ahead walk this list, so a box left out of it is neither
// copied nor opened before its first use.
const QStringList& BoxStoreService::boxNames() {
    static const QStringList names = {
        QStringLiteral("products"), QStringLiteral("categories"), QStringLiteral("tickets"),
        QStringLiteral("tables"),   QStringLiteral("floors"),     QStringLiteral("bookings"),
        QStringLiteral("sync_queue"), QStringLiteral("metadata"), QStringLiteral("pos_terminals"),
        QStringLiteral("printers"), QStringLiteral("qr_deferred_additions"),
        QStringLiteral("payments_taken"), QStringLiteral("unsettled")};
    return names;
}

BoxStoreService::Folders BoxStoreService::systemFolders() {
    return {QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)};
}

BoxStoreService::BoxStoreService(Folders folders) : _folders(std::move(folders)), _thread(QThread::currentThread()) {}

BoxStoreService& BoxStoreService::instance() {
    static BoxStoreService service;
    // A static, so the closing routine is registered once, however often instance() is called.
    static const bool closesWithTheApplication = [] {
        // Boxes close while Qt Sql still exists; static destruction comes too late for it.
        qAddPostRoutine([] { BoxStoreService::instance().store().closeAll(); });
        return true;
    }();
    Q_UNUSED(closesWithTheApplication);
    return service;
}

QString BoxStoreService::storeFolder() const {
    const QString folder = QDir(_folders.appSupport).filePath(kBoxFolder);
    // This failure stops init; one in the move below is only logged, and init goes on with
    // whatever the folder holds.
    if (!QDir().mkpath(folder)) throw CacheException(QStringLiteral("Cannot create the box folder ") + folder);
    try {
        if (!_folders.documents.isEmpty()) {
            const int count = migrate(_folders.documents, folder);
            if (count > 0)
                _log.info(QStringLiteral("Till stores moved to ") + folder + QStringLiteral(": ") +
                          QString::number(count));
        }
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("The earlier till stores were not moved: ") + errorText(error));
    }
    return folder;
}

int BoxStoreService::migrate(const QString& oldFolder, const QString& newFolder) {
    Logger log(QStringLiteral("BoxStoreService"));
    const QDir from(oldFolder);
    const QDir to(newFolder);
    // A single known store in the new folder ends the move before anything is copied, so stores
    // already in use are not mixed with older ones.
    for (const QString& name : boxNames())
        if (QFile::exists(to.filePath(boxstore::BoxStore::fileName(name)))) return 0;
    int count = 0;
    for (const QString& name : boxNames()) {
        const QString file = boxstore::BoxStore::fileName(name);
        if (!QFile::exists(from.filePath(file))) continue;
        QFile source(from.filePath(file));
        // A copy: the old file stays in place. One that fails is left out of the count, and the
        // others still follow.
        if (!source.copy(to.filePath(file))) {
            log.warning(QStringLiteral("Box ") + name + QStringLiteral(" not moved: ") + source.errorString());
            continue;
        }
        ++count;
    }
    return count;
}

void BoxStoreService::init() {
    if (_initialised) {
        _log.warning(QStringLiteral("Already initialised"));
        return;
    }
    try {
        _log.info(QStringLiteral("Initializing"));
        const QString folder = storeFolder();
        // Set before the store starts, so that notices given while it does reach the log too.
        _store.setNotice([log = _log](const QString& text) { log.warning(text); });
        _store.init(folder.isEmpty() ? QDir::current().filePath(kBoxFolder) : folder);
        // Reached only when the store has started; after an exception init can be called again.
        _initialised = true;
        _log.info(QStringLiteral("Initialized in ") + _store.folder());
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("Initialization error - ") + errorText(error));
        throw;
    }
}

void BoxStoreService::openBoxes() {
    if (!_initialised)
        throw StateError(QStringLiteral("BoxStoreService is not initialised. Call init() first."));
    try {
        _log.info(QStringLiteral("Opening boxes"));
        for (const QString& name : boxNames()) {
            if (_store.isOpen(name)) {
                _log.debug(QStringLiteral("Box ") + name + QStringLiteral(" already open"));
                continue;
            }
            _log.debug(QStringLiteral("Opening box ") + name);
            // The first failure ends the loop and is thrown on. Boxes opened before it stay open,
            // and a further call passes over them.
            _store.openBox(name);
        }
        _log.info(QStringLiteral("All boxes open"));
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("Error opening boxes - ") + errorText(error));
        throw;
    }
}

void BoxStoreService::openBoxesInTurns(QObject* context) {
    if (!_initialised || !context) return;
    QTimer::singleShot(0, context, [this, guard = QPointer<QObject>(context)] { openInTurn(guard, 0, 0); });
}

void BoxStoreService::openInTurn(QPointer<QObject> context, qsizetype next, int failed) {
    if (!context || !_initialised) return;
    const QStringList& names = boxNames();
    // One successful opening per turn. Boxes that are already open, or that fail, take no turn of
    // their own: with 0 and 1 open, the first turn opens 2 and queues a turn starting at 3.
    for (; next < names.size(); ++next) {
        const QString& name = names[next];
        if (_store.isOpen(name)) continue;
        try {
            _store.openBox(name);
        } catch (const std::exception& error) {
            ++failed;
            _log.error(QStringLiteral("Box ") + name + QStringLiteral(" did not open, left to its first use - ") +
                       errorText(error));
            continue;
        }
        QTimer::singleShot(0, context, [this, context, next, failed] { openInTurn(context, next + 1, failed); });
        return;
    }
    if (failed == 0) _log.info(QStringLiteral("All boxes open"));
}

std::shared_ptr<boxstore::Box> BoxStoreService::getBox(const QString& name) const {
    if (auto box = _store.box(name)) return box;
    // An open box is returned on any thread, but opening one is kept to the thread that
    // constructed the service; elsewhere, or before init, a closed box is an error.
    if (!_initialised || QThread::currentThread() != _thread)
        throw StateError(QStringLiteral("Box \"") + name + QStringLiteral("\" is not open. Call openBoxes() first."));
    _log.debug(QStringLiteral("Opening box ") + name + QStringLiteral(" on its first use"));
    return _store.openBox(name);
}

}  // namespace quenla
