#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace quenla::test {

// The process time zone for one test ("Etc/GMT-2" is two hours east of UTC).
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) : _had(qEnvironmentVariableIsSet("TZ")), _old(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedZone() {
        if (_had) qputenv("TZ", _old);
        else qunsetenv("TZ");
        tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    bool _had;
    QByteArray _old;
};

}  // namespace quenla::test
