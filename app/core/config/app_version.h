#pragma once

#include <QString>

namespace quenla {

// The program's version and build number, read once at start.
class AppVersion {
public:
    static void load();
    static const QString& version();
    static const QString& buildNumber();
};

}  // namespace quenla
