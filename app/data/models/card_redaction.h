#pragma once

#include <QJsonValue>
#include <QString>

namespace quenla {

// Card data fit for a log or debug line, at any depth of objects and arrays: a "pan" keeps its
// last 4 digits ("****3333"); track data, the holder, the expiry and the terminal's receipt
// are left out. Keys compare without regard to case.
QJsonValue redactCardData(const QJsonValue& value);
// The redacted value as compact JSON text.
QString cardSafeText(const QJsonValue& value);

}  // namespace quenla
