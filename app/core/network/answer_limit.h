#pragma once

#include <QtGlobal>

class QNetworkReply;

namespace quenla {

// The answer limit of every transport (deployment setting QUENLA_MAX_ANSWER_BYTES; 0 or less:
// none): an answer that declares a length above it is refused as soon as its headers are in,
// any other as soon as more than that has come.
bool aboveAnswerLimit(qint64 bytes, qint64 maxBytes);
// The reply's headers declare a length above the limit.
bool declaresAboveAnswerLimit(const QNetworkReply& reply, qint64 maxBytes);

}  // namespace quenla
