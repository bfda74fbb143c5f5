#pragma once

#include "core/network/api_types.h"

#include <QUrl>

namespace quenla::test {

// The REST client's settings for a back office on loopback.
inline ApiSettings settingsFor(const QUrl& base) {
    QUrl url = base;
    url.setPath(QStringLiteral("/pos-api"));
    return ApiSettings{url, 30000, 30000};
}

}  // namespace quenla::test
