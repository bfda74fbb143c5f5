#include "core/config/app_version.h"

#include "core/config/config.h"

#include <QCoreApplication>

namespace quenla {

namespace {
QString& versionText() {
    static QString text;
    return text;
}
QString& buildText() {
    static QString text;
    return text;
}
}  // namespace

void AppVersion::load() {
    versionText() = QString::fromLatin1(config::kAppVersion);
    buildText() = QString::number(config::kBuildNumber);
    if (QCoreApplication::instance()) QCoreApplication::setApplicationVersion(versionText());
}

const QString& AppVersion::version() { return versionText(); }
const QString& AppVersion::buildNumber() { return buildText(); }

}  // namespace quenla
