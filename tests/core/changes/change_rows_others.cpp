// The rows of the rest: shifts and reports, bookings, online orders, tips, certificates,
// the kitchen board.
#include "core/changes/change_roads_support.h"

namespace quenla::test::changes {

QList<ChangeRow> otherRows() { return {}; }

}  // namespace quenla::test::changes
