/*
 * Protects values with DPAPI and writes files through QSaveFile. Both directions of the protection
 * share run(), which copies the result out of the buffer Windows allocated and then wipes and
 * frees that buffer.
 */
#ifdef _WIN32

#include "securestore/value_protection.h"
#include "securestore/secure_store.h"

#include <QSaveFile>

#include <windows.h>
#include <dpapi.h>

namespace quenla::securestore {

namespace {

QByteArray run(const QByteArray& input, bool protect) {
    // The blob type wants a non-const pointer, but the input is only read.
    DATA_BLOB in{DWORD(input.size()), reinterpret_cast<BYTE*>(const_cast<char*>(input.constData()))};
    DATA_BLOB out{0, nullptr};
    // With the user interface forbidden, a call that would need a prompt fails instead.
    const BOOL ok = protect
        ? CryptProtectData(&in, L"quenla", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
        : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    if (!ok) throw SecureStoreError(protect ? "DPAPI protection failed" : "DPAPI unprotection failed");
    QByteArray result(reinterpret_cast<const char*>(out.pbData), qsizetype(out.cbData));
    // Wiped after the copy and before the release, so the value does not linger in freed memory.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}

}  // namespace

QByteArray protectValue(const QByteArray& plain) { return run(plain, true); }
QByteArray unprotectValue(const QByteArray& protectedBytes) { return run(protectedBytes, false); }

void writeFileAtomically(const QString& path, const QByteArray& content) {
    QSaveFile file(path);
    // The target changes only in commit(); after a failed or short write the old file remains.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw SecureStoreError("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

}  // namespace quenla::securestore

#endif
