#pragma once

#include "core/config/config.h"

#include <cmath>

// Bounds of the amounts the till takes and keeps. Amounts are doubles in currency units; the
// bounds are compared in whole cents.
namespace quenla::money {

// The dearest catalogue price, in currency units (deployment setting).
inline constexpr double kMaxPrice = double(config::kMaxPrice);
// 2^53 - 1: the last whole number of cents every double below it still holds exactly.
inline constexpr double kMaxCents = 9007199254740991.0;

// Whole cents, halves away from zero.
inline double cents(double amount) { return std::round(amount * 100.0); }

// An amount of whole cents: a finite amount that the decimal text of its cents gives back
// exactly (12.35 is, 12.345 and 0.001 are not).
inline bool isWholeCents(double amount) { return std::isfinite(amount) && cents(amount) / 100.0 == amount; }

// A price the catalogue takes: a finite amount from 0 to the cap.
inline bool isPrice(double amount) { return std::isfinite(amount) && amount >= 0 && cents(amount) <= kMaxPrice * 100.0; }

// An amount kept to the cent: finite and at most kMaxCents either way.
inline bool fitsInCents(double amount) { return std::isfinite(amount) && std::fabs(cents(amount)) <= kMaxCents; }

}  // namespace quenla::money
