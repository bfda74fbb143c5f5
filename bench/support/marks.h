#pragma once

#include <QByteArray>
#include <QFile>

#include <chrono>
#include <cstdio>

namespace quenla::bench {

// The monotonic clock in nanoseconds, the same in every process of the machine.
inline qint64 monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The resident set of this process in KiB, 0 when unreadable.
inline qint64 residentKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// One line "<name> <monotonic ns> <resident KiB>" on stdout, for the start-up driver.
inline void printMark(const char* name, qint64 atNs) {
    std::printf("%s %lld %lld\n", name, static_cast<long long>(atNs), static_cast<long long>(residentKib()));
    std::fflush(stdout);
}

}  // namespace quenla::bench
