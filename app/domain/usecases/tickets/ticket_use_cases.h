#pragma once

#include "core/errors/failures.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/models/payment_line.h"
#include "data/models/ticket_model.h"
#include "data/repositories/ticket_repository.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// The ticket operations the ticket state holder calls. Each checks its arguments in a fixed
// order, answers a ValidationFailure without calling the repository when one is wrong, and
// otherwise passes the repository's result on unchanged.
namespace quenla {

class RunnerDeltaCalculator;


class GetTicketByIdUseCase {
public:
    explicit GetTicketByIdUseCase(TicketRepository& repository) : _repository(repository) {}
    [[nodiscard]] QCoro::Task<Result<TicketModel>> call(QString ticketId);

private:
    TicketRepository& _repository;
};

class GetTicketsUseCase {
public:
    explicit GetTicketsUseCase(TicketRepository& repository) : _repository(repository) {}
    [[nodiscard]] QCoro::Task<Result<QList<TicketModel>>> call() { return _repository.getTickets(); }

private:
    TicketRepository& _repository;
};

class GetPendingSyncCountUseCase {
public:
    explicit GetPendingSyncCountUseCase(TicketRepository& repository) : _repository(repository) {}
    [[nodiscard]] QCoro::Task<Result<int>> call() { return _repository.getPendingSyncCount(); }

private:
    TicketRepository& _repository;
};

// Named arguments: every member has a default, so callers name only what they give.
struct CreateTicketParams {
    QString type{};
    QString ticketNumber{};
    std::optional<qint64> tableId{};
};

class CreateTicketUseCase {
public:
    explicit CreateTicketUseCase(TicketRepository& repository) : _repository(repository) {}
    // The type reaches the repository in lower case.
    [[nodiscard]] QCoro::Task<Result<TicketModel>> call(CreateTicketParams params);

private:
    TicketRepository& _repository;
};

struct CompleteTicketParams {
    QString ticketId{};
    QString ticketType{};
    QString payType{};
    bool isFiscal = false;
    std::optional<QList<PaymentLine>> payments{};
    double discountPercent = 0.0;
    bool shouldBeFiscalByQueue = true;
    bool printTicket = true;
    std::optional<qint64> clientId{};
    // Money was taken here for it (a card charged on a terminal, a certificate hold): the
    // completion is owed from now on.
    bool moneyTaken = false;
};

// What CompleteTicketUseCase refuses before it calls the repository, checked in its order: the
// first failure, or nothing when the completion may go to the repository. The payment step asks
// it before any certificate hold or card charge, so that nothing is taken for a completion that
// would then be refused.
std::optional<Failure> completionCheck(const CompleteTicketParams& params);

class CompleteTicketUseCase {
public:
    // `runners`, when given, forgets what the kitchen had of a ticket once it is completed.
    explicit CompleteTicketUseCase(TicketRepository& repository, RunnerDeltaCalculator* runners = nullptr)
        : _repository(repository), _runners(runners) {}
    // Ticket type and pay type reach the repository in lower case.
    [[nodiscard]] QCoro::Task<Result<TicketModel>> call(CompleteTicketParams params);

private:
    TicketRepository& _repository;
    RunnerDeltaCalculator* _runners;
};

struct DeleteTicketParams {
    std::optional<QString> comment{};
    QString reason = QStringLiteral("staff_mistake");
};

class DeleteTicketUseCase {
public:
    // `runners`, when given, forgets what the kitchen had of a ticket once it is cancelled.
    explicit DeleteTicketUseCase(TicketRepository& repository, RunnerDeltaCalculator* runners = nullptr)
        : _repository(repository), _runners(runners) {}
    // Cancels the ticket; the reason must be written exactly as the back office names it.
    [[nodiscard]] QCoro::Task<Result<void>> call(QString ticketId, DeleteTicketParams params = {});

private:
    TicketRepository& _repository;
    RunnerDeltaCalculator* _runners;
};

struct RefundTicketParams {
    QString ticketUuid{};
    QString reasonType{};
    std::optional<QString> comment{};
    std::optional<QList<RefundProductPayload>> products{};
    std::optional<QString> refundUuid{};
};

class RefundTicketUseCase {
public:
    explicit RefundTicketUseCase(TicketRepository& repository) : _repository(repository) {}
    [[nodiscard]] QCoro::Task<Result<TicketRefundModel>> call(RefundTicketParams params);

private:
    TicketRepository& _repository;
};

struct SendToRunnersParams {
    std::optional<QString> comment{};
    std::optional<QList<RunnerProductPayload>> products{};
};

class SendToRunnersUseCase {
public:
    explicit SendToRunnersUseCase(TicketRepository& repository) : _repository(repository) {}
    [[nodiscard]] QCoro::Task<Result<void>> call(QString ticketId, SendToRunnersParams params = {});

private:
    TicketRepository& _repository;
};

class SyncPendingTicketsUseCase {
public:
    explicit SyncPendingTicketsUseCase(TicketRepository& repository) : _repository(repository) {}
    // The count the replay reports.
    [[nodiscard]] QCoro::Task<Result<int>> call() { return _repository.syncPendingTickets(); }

private:
    TicketRepository& _repository;
};

}  // namespace quenla
