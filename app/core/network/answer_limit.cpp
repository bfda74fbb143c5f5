/*
 * Compares byte counts with the limit; an answer without a readable Content-Length passes here and
 * is left to the count of bytes received.
 */
#include "core/network/answer_limit.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace quenla {

bool aboveAnswerLimit(qint64 bytes, qint64 maxBytes) { return maxBytes > 0 && bytes > maxBytes; }

bool declaresAboveAnswerLimit(const QNetworkReply& reply, qint64 maxBytes) {
    bool known = false;
    const qint64 declared = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    return known && aboveAnswerLimit(declared, maxBytes);
}

}  // namespace quenla
