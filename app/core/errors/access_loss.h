#pragma once

#include "core/errors/exceptions.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace quenla {

// Why a staff member lost access to the till: the account states the back office reports on
// 403, a login it ended (its renewal refused), and a shift it holds no more (its register
// listed with another shift or none).
enum class AccessLoss { notActive, waiting, blocked, noLoginRight, loginEnded, shiftGone };

// The reason of an answer: only status 403 with {"message": 2..5} (a whole number or its text).
std::optional<AccessLoss> accessLoss(std::optional<int> status,
                                     const std::optional<QJsonValue>& body);

// The message key shown for a reason.
QString accessLossKey(AccessLoss reason);

// "PoteryaDostupa.<name>".
QString toString(AccessLoss reason);

// A PIN login refused for one of the reasons above; never turned into a failure.
class AccessClosedException : public AppException {
public:
    explicit AccessClosedException(AccessLoss reason)
        : AppException(quenla::toString(reason)), _reason(reason) {}
    AccessLoss reason() const { return _reason; }
    QString typeName() const override { return QStringLiteral("DostupZakrytException"); }

private:
    AccessLoss _reason;
};

}  // namespace quenla
