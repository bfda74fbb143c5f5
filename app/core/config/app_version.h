#pragma once

#include <QString>

namespace quenla {

// The program's version and build number, read once at start; the version goes into the
// "client-version" header of every request.
class AppVersion {
public:
    static void load();
    static QString version();
    static QString buildNumber();
};

}  // namespace quenla
