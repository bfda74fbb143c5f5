#pragma once

#include "core/errors/failures.h"

#include <QString>

#include <exception>

namespace quenla {

// What an error shows: a message key to translate, or the error's own text as it stands.
struct ShownFailure {
    QString value;
    bool isKey = true;
    bool operator==(const ShownFailure&) const = default;
};

// The rule cascade over an error's text form (or a failure's message).
ShownFailure parseFailure(const QString& text);

// The text shown to the user for any error; never throws.
QString failureMessage(const Failure& failure);
// The same for a refusal the back office answered: where the rules know no better text than
// "the action failed", the back office's own words, without our label.
QString backOfficeRefusalText(const Failure& failure);
QString failureMessage(const std::exception& error);
QString failureMessage(const std::exception_ptr& error);
QString failureMessage(const QString& text);

}  // namespace quenla
