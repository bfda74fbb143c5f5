#include "core/config/app_version.h"

#include "core/config/config.h"

#include <QCoreApplication>

namespace quenla {

namespace {

struct Loaded {
    QString version;
    QString buildNumber;
};

Loaded& loaded() {
    // Read on first use when start-up has not loaded it yet.
    static Loaded values = [] {
        const QString fromProgram = QCoreApplication::applicationVersion();
        return Loaded{fromProgram.isEmpty() ? QString::fromLatin1(config::kAppVersion) : fromProgram,
                      QString::number(config::kBuildNumber)};
    }();
    return values;
}

}  // namespace

void AppVersion::load() { loaded(); }
QString AppVersion::version() { return loaded().version; }
QString AppVersion::buildNumber() { return loaded().buildNumber; }

}  // namespace quenla
