/*
 * Passes values through unchanged and replaces files by filling a temp file, flushing it and
 * renaming it over the target. A failure before the rename removes the temp file and leaves the
 * old content in place.
 */
#ifndef _WIN32

#include "securestore/value_protection.h"
#include "securestore/secure_store.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenla::securestore {

QByteArray protectValue(const QByteArray& plain) { return plain; }
QByteArray unprotectValue(const QByteArray& protectedBytes) { return protectedBytes; }

namespace {

[[noreturn]] void fail(const char* what, const QString& path) {
    throw SecureStoreError(std::string(what) + " " + QFile::encodeName(path).toStdString() + ": " +
                           std::strerror(errno));
}

}  // namespace

void writeFileAtomically(const QString& path, const QByteArray& content) {
    const QByteArray target = QFile::encodeName(path);
    // A name of its own for every write: two writers never share a temp file.
    QByteArray temp = target + ".XXXXXX";
    // Fills in the X characters of `temp` itself, so the later calls use the real name. The file
    // lies beside the target, since rename() cannot cross file systems.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) fail("cannot create", path);
    qsizetype done = 0;
    while (done < content.size()) {
        // write() may take fewer bytes than asked; the loop goes on from `done`.
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            ::unlink(temp.constData());
            fail("cannot write", path);
        }
        done += n;
    }
    // The content must reach the disk before the rename, or a crash could leave the target name on
    // an incomplete file.
    if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) {
        ::close(fd);
        ::unlink(temp.constData());
        fail("cannot flush", path);
    }
    ::close(fd);
    if (::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        fail("cannot replace", path);
    }
    // Syncing the folder makes the rename itself survive a crash. The new content is already in
    // place, so a folder that cannot be opened is no error.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

}  // namespace quenla::securestore

#endif
