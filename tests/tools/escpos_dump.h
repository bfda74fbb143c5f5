#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace quenla::tools {

// A job as readable text: text lines as they print (decoded with the code table in force),
// every command in brackets on a line of its own ("[ESC t 17]", "[raster 384x64]",
// "[QR M 6] data", "[cut]"). A command inside a line ends the text before it.
QString dumpJob(const QByteArray& job);

// The job drawn for review on paper `dots` wide: text in a 12x24 cell per character, pictures
// as sent, QR codes as a labelled square.
QImage drawJob(const QByteArray& job, int dots = 576);

}  // namespace quenla::tools
