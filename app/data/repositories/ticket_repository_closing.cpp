#include "data/repositories/ticket_repository.h"

namespace quenla {

namespace {
Failure notYet() { return ServerFailure(QStringLiteral("Not available in this build")); }
}  // namespace

QCoro::Task<Result<TicketModel>> TicketRepositoryImpl::completeTicket(QString, QString, QString, bool,
                                                                      std::optional<QList<PaymentLine>>, double,
                                                                      std::optional<qint64>, bool, bool) {
    co_return std::unexpected(notYet());
}
QCoro::Task<Result<void>> TicketRepositoryImpl::deleteTicket(QString, std::optional<QString>, QString) {
    co_return std::unexpected(notYet());
}
QCoro::Task<Result<void>> TicketRepositoryImpl::sendToRunners(QString, std::optional<QString>,
                                                              std::optional<QList<RunnerProductPayload>>) {
    co_return std::unexpected(notYet());
}
QCoro::Task<Result<TicketRefundModel>> TicketRepositoryImpl::refundTicket(QString, QString, std::optional<QString>,
                                                                          QList<RefundProductPayload>,
                                                                          std::optional<QString>) {
    co_return std::unexpected(notYet());
}
QCoro::Task<Result<SplitTicketResponse>> TicketRepositoryImpl::splitTicket(SplitTicketPayload, QString) {
    co_return std::unexpected(notYet());
}
QCoro::Task<Result<void>> TicketRepositoryImpl::openBottle(QString, QString, QString) {
    co_return std::unexpected(notYet());
}
QCoro::Task<Result<bool>> TicketRepositoryImpl::checkExciseStamp(QString, QString) {
    co_return std::unexpected(notYet());
}
QCoro::Task<Result<QList<TicketStaffModel>>> TicketRepositoryImpl::getStaffList() {
    co_return std::unexpected(notYet());
}

}  // namespace quenla
