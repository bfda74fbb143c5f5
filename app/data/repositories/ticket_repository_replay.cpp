#include "data/repositories/ticket_repository.h"

namespace quenla {

QCoro::Task<Result<int>> TicketRepositoryImpl::syncPendingTickets() {
    co_return std::unexpected(ServerFailure(QStringLiteral("Not available in this build")));
}

}  // namespace quenla
