#pragma once

#include "boxstore/box.h"

#include <QHash>

#include <functional>
#include <memory>

namespace quenla::boxstore {

// Boxes kept as SQLite files (WAL, full sync) in one folder, one file per box. The folder is
// made 0700 and the files 0600. An entry that cannot be read is moved to the quarantine table
// of its file and left out; a file that is not a database is moved aside as
// "<file>.damaged-<UTC time>" and the box starts empty. Each of them is told to the notice.
class BoxStore {
public:
    using Notice = std::function<void(const QString&)>;

    BoxStore() = default;
    ~BoxStore();
    BoxStore(const BoxStore&) = delete;
    BoxStore& operator=(const BoxStore&) = delete;

    // The folder that holds the box files; created when missing. Throws BoxStoreError.
    void init(const QString& folder);
    bool isInitialised() const { return !_folder.isEmpty(); }
    const QString& folder() const { return _folder; }

    // The file name of a box: its name in lower case with the store's extension.
    static QString fileName(const QString& boxName);

    // Opens the box (or gives it when already open). Throws BoxStoreError for a folder that
    // was not given, a name that is empty or a file that cannot be opened or read.
    std::shared_ptr<Box> openBox(const QString& name);
    bool isOpen(const QString& name) const { return _boxes.contains(name); }
    // The open box, or nullptr.
    std::shared_ptr<Box> box(const QString& name) const { return _boxes.value(name); }

    void setNotice(Notice notice) { _notice = std::move(notice); }

    // Puts another box in place of an open one (tests wrap a box to fail chosen writes).
    void replaceOpenBox(const QString& name, std::shared_ptr<Box> box);

    // Closes every box; a later openBox reads the files again.
    void closeAll();

private:
    QString _folder;
    Notice _notice;
    QHash<QString, std::shared_ptr<Box>> _boxes;
};

}  // namespace quenla::boxstore
