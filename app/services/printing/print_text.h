#pragma once

#include "core/utils/logger.h"

#include "escpos/generator.h"

#include <QString>

namespace quenla {

// Small pieces shared by the printed documents (receipts, runners, reports).

// The log of everything the printer service prints.
const Logger& printerServiceLog();

escpos::Styles styled(escpos::Align align, bool bold = false, int width = 1, int height = 1);
// Width and height both `size`.
escpos::Styles scaled(escpos::Align align, bool bold, int size);

QString twoDigits(int value);
QString trimmedEnd(const QString& text);

}  // namespace quenla
