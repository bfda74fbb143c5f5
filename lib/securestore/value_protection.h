#pragma once

#include <QByteArray>
#include <QString>

namespace quenla::securestore {

// Windows: DPAPI for the current user. Elsewhere the bytes pass unchanged and the file's
// mode (0600) is the protection.
QByteArray protectValue(const QByteArray& plain);
// Throws SecureStoreError when the bytes cannot be unprotected.
QByteArray unprotectValue(const QByteArray& protectedBytes);

// Writes the whole file so that a reader sees either the old or the new content; on POSIX
// the file is created with mode 0600 from the start, through a temp file of a unique name
// "<path>.XXXXXX". Throws SecureStoreError.
void writeFileAtomically(const QString& path, const QByteArray& content);

}  // namespace quenla::securestore
