#pragma once

// A kitchen send whose answer got lost, read back from what the back office lists as sent to
// the kitchen (GET "/tickets/<uuid>/runners/sent"). That list names no send: its lines are
// compared by the fields it publishes (ticket line, product, quantity, workshop, modifiers),
// against the list read just before the send.

#include "data/datasources/remote/ticket_remote_data_source.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quenla::kitchen {

// The line as the list shows it: every published field, modifiers in any order.
QString lineKey(const QJsonObject& listed);
QString lineKey(const RunnerProductPayload& line);

enum class Seen {
    there,     // every line of the send came after the list read before it
    notThere,  // none of them did
    unknown,   // some did, the list shrank, or there is no list from before
};

// Whether the send of `lines` (lines of quantity 0 are never sent) shows on `after` and was not
// on `before`, the list read just before the send (none: it could not be read).
Seen sendSeen(const std::optional<QList<QJsonObject>>& before, const QList<QJsonObject>& after,
              const QList<RunnerProductPayload>& lines);

// `owed` without what `went` brought to the kitchen: the quantities of the same ticket line,
// product, workshop and modifiers are added up on each side and taken off; a line of `went`
// that `owed` lacks is owed back (negative). Lines that come to 0 leave.
QList<RunnerProductPayload> without(const QList<RunnerProductPayload>& owed, const QList<RunnerProductPayload>& went);

// Lines of quantity 0 are never sent.
QList<RunnerProductPayload> sendable(const QList<RunnerProductPayload>& lines);
// The same lines, in the same order, whatever their modifiers' order.
bool sameSend(const QList<RunnerProductPayload>& a, const QList<RunnerProductPayload>& b);

// Stored runner lines: {"uuid", "productId", "quantity", "workShop", "modifiers": [{"uuid",
// "modifierId", "quantity"}]}. Reading throws FormatException on a line of another shape.
QJsonArray toJson(const QList<RunnerProductPayload>& lines);
RunnerProductPayload lineFromJson(const QJsonObject& stored);
QList<RunnerProductPayload> linesFromJson(const QJsonValue& stored);

}  // namespace quenla::kitchen
