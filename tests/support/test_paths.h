#pragma once

#include <QString>

namespace quenla::test {

// Folders of this checkout. They are compiled into one generated file, so that no other compile
// line holds an absolute path and clones in other folders share the compiler cache.
QString sourceDir();  // the project's source folder
QString simDir();     // the demo back office, sim/backoffice

}  // namespace quenla::test
