#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quenla {

// A token as it may appear in a log line: "[<length> chars]", or "NULL" when absent.
QString maskedToken(const std::optional<QString>& token);

// A request path or address with the segment after "/institutions/" (the institution
// token) replaced by "***".
QString maskedPath(const QString& path);

// A header value fit for a log line: "Authorization" (any case) as "Bearer [MASKED]",
// "Institution" and "x-device-token" as their length, other headers unchanged.
QString maskedHeader(const QByteArray& name, const QByteArray& value);

}  // namespace quenla
