/*
 * Sends print jobs to a USB printer through its kernel device file. connect looks the file up by
 * USB ids and keeps only its path; send opens and closes it for each job, so it needs a successful
 * connect first. A running send shares its Sending record with cancelSend, which sets the flag
 * that ends the loop and wakes a wait.
 */
#include "services/printing/linux_usb_printer_connector.h"

#ifndef _WIN32

#include "services/printing/print_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace quenla {

namespace {

// A sysfs id file holds four hex digits ("04b8").
std::optional<uint> hexFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    // The text ends in a line feed, hence the trim. "04b8" gives 1208; anything that is not hex
    // counts as no id.
    const uint value = QString::fromLatin1(file.readAll()).trimmed().toUInt(&ok, 16);
    return ok ? std::optional<uint>(value) : std::nullopt;
}

}  // namespace

QString LinuxUsbPrinterConnector::findDevice(const UsbIds& ids) const {
    bool vendorOk = false;
    bool productOk = false;
    // The printer's ids are decimal text: "1208" matches the sysfs value "04b8".
    const uint vendor = ids.vendorId.toUInt(&vendorOk);
    const uint product = ids.productId.toUInt(&productOk);
    if (!vendorOk || !productOk) return {};
    const QDir classes(_classFolder);
    // Sorted by name, so among printers with equal ids the same one wins each time.
    for (const QString& name : classes.entryList({QStringLiteral("lp*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // "device" is the USB interface; the ids sit on the USB device above it.
        const QString interfaceDir = QFileInfo(classes.filePath(name + QStringLiteral("/device"))).canonicalFilePath();
        if (interfaceDir.isEmpty()) continue;
        for (const QString& dir : {interfaceDir, QFileInfo(interfaceDir).path()}) {
            const auto v = hexFile(dir + QStringLiteral("/idVendor"));
            const auto p = hexFile(dir + QStringLiteral("/idProduct"));
            if (v && p) {
                if (*v == vendor && *p == product) return QDir(_deviceFolder).filePath(name);
                // This level had ids, but of another printer; going higher would leave the device.
                break;
            }
        }
    }
    return {};
}

QCoro::Task<bool> LinuxUsbPrinterConnector::connect(QString, UsbIds ids) {
    // A failed search also clears the path of an earlier connection.
    _connected = findDevice(ids);
    co_return !_connected.isEmpty();
}

QCoro::Task<void> LinuxUsbPrinterConnector::disconnect() {
    _connected.clear();
    co_return;
}

void LinuxUsbPrinterConnector::cancelSend() {
    const std::shared_ptr<Sending> sending = _sending;
    if (!sending) return;
    // Set before the wake-up, so the resumed loop finds it.
    sending->cancelled = true;
    if (sending->waiting) sending->waiting->settle(false);
}

QCoro::Task<bool> LinuxUsbPrinterConnector::send(QByteArray bytes) {
    if (_connected.isEmpty()) co_return false;
    const QByteArray path = QFile::encodeName(_connected);
    const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) co_return false;
    // The deleter runs even for a null pointer, so every co_return closes the descriptor.
    auto closer = std::shared_ptr<void>(nullptr, [fd](void*) { ::close(fd); });
    const auto sending = std::make_shared<Sending>();
    _sending = sending;
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        if (sending->cancelled) co_return false;
        const ssize_t n = ::write(fd, bytes.constData() + offset, size_t(bytes.size() - offset));
        if (n > 0) {
            // The device may take only part of the bytes; the next write starts after them.
            offset += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) co_return false;
        // The device is busy: wait until it takes more.
        QSocketNotifier notifier(qintptr(fd), QSocketNotifier::Write);
        auto latch = std::make_shared<Latch>();
        QObject::connect(&notifier, &QSocketNotifier::activated, latch->signal(), [latch] { latch->settle(true); });
        notifier.setEnabled(true);
        sending->waiting = latch;
        co_await latch->wait(-1);
        sending->waiting.reset();
    }
    co_return !sending->cancelled;
}

std::shared_ptr<UsbPrinterConnector> platformUsbPrinterConnector() {
    return std::make_shared<LinuxUsbPrinterConnector>();
}

}  // namespace quenla

#endif
