#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quenla::tools {

// Names of the sample printouts, in order.
QStringList sampleNames();

// The bytes of one sample; throws std::invalid_argument for an unknown name. Call
// useSampleSetting() first: samples are built with a fixed clock and locale.
QByteArray buildSample(const QString& name);

// Fixes the clock (2026-03-14 12:30:00, Kyiv) and the locale (uk_UA) for the whole process.
void useSampleSetting();

}  // namespace quenla::tools
