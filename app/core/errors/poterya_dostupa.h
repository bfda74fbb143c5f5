#pragma once

#include "core/errors/exceptions.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace quenla {

// Why a staff member lost access to the till, as the back office reports it on 403.
enum class PoteryaDostupa { neAktiven, ozhidaet, zablokirovan, netPravaVhoda };

// The reason of an answer: only status 403 with {"message": 2..5} (a whole number or its text).
std::optional<PoteryaDostupa> poteryaDostupa(std::optional<int> status,
                                             const std::optional<QJsonValue>& body);

// The message key shown for a reason.
QString klyuchPoteri(PoteryaDostupa reason);

// "PoteryaDostupa.<name>".
QString toString(PoteryaDostupa reason);

// A PIN login refused for one of the reasons above; never turned into a failure.
class DostupZakrytException : public AppException {
public:
    explicit DostupZakrytException(PoteryaDostupa reason)
        : AppException(quenla::toString(reason)), _reason(reason) {}
    PoteryaDostupa reason() const { return _reason; }
    QString typeName() const override { return QStringLiteral("DostupZakrytException"); }

private:
    PoteryaDostupa _reason;
};

}  // namespace quenla
