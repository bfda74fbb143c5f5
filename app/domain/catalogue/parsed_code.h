#pragma once

#include "data/models/product_model.h"

#include <QList>
#include <QString>

#include <optional>

// What a keyboard-wedge scanner (or the search field) typed, told apart: a catalogue product
// code, a guest card number, a customer QR code, or nothing known. Pure functions, no requests.
namespace quenla {

enum class CodeKind { product, guestCard, appCustomer, unknown };

// "CodeKind.product", ...
QString toString(CodeKind kind);

struct ParsedCode {
    CodeKind kind = CodeKind::unknown;
    QString code;                        // cleaned, and re-typed in Latin when that was needed
    std::optional<ProductModel> product;  // present exactly when kind is product

    bool operator==(const ParsedCode&) const = default;
};

// `products` is the whole loaded catalogue, closed and unavailable products included.
ParsedCode parseCode(const QString& text, const QList<ProductModel>& products);

// Control characters (U+0000..U+001F, U+007F) removed, then blanks trimmed at both ends.
QString cleanCode(const QString& text);

// Text typed under a Ukrainian or Russian layout re-typed with the US keys at the same places;
// text without Cyrillic comes back unchanged.
QString codeInLatin(const QString& text);

// The first product whose code matches: digits-only codes compare without leading zeros,
// others without case. An empty code matches nothing.
std::optional<ProductModel> productByCode(const QString& code, const QList<ProductModel>& products);

// Exactly 10 ASCII digits whose last one is the Luhn check digit of the first nine.
bool isCardNumber(const QString& text);

// "QNC1.<lower-case uuid>.<10 digits>.<22 of A-Z a-z 0-9 _ ->", the whole text.
bool isCustomerQr(const QString& text);

// The Luhn check digit (0..9) of a string of decimal digits.
int luhnCheckDigit(const QString& digits);

}  // namespace quenla
