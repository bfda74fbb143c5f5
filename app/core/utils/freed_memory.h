#pragma once

#include <QtGlobal>

namespace quenla {

// Lists of at least this many entries let go are worth handing their pages back for.
inline constexpr qsizetype kLargeRelease = 200;

// After a list of `released` entries was let go, asks the allocator to hand its free pages back
// to the system: once the views let go of their items too, on a worker, one ask at a time. Below
// `kLargeRelease`, or where the allocator cannot, nothing.
void returnFreedMemory(qsizetype released);

}  // namespace quenla
