/*
 * Puts argument checks in front of the ticket repository. Once they pass, an operation starts the
 * repository's task, awaits it and returns its result. Completing and cancelling have one step
 * more: on success they clear the ticket's state in the runner calculator, when one was given. The
 * completion checks sit in a free function so that the payment step can run the same ones ahead of
 * time.
 */
#include "domain/usecases/tickets/ticket_use_cases.h"

#include "domain/tickets/runner_delta_calculator.h"

#include <QStringList>

namespace quenla {

namespace {

bool blank(const QString& text) { return text.trimmed().isEmpty(); }

// Shared by the operations that take a ticket id, so that the refusal reads the same in each.
const QString kTicketIdEmpty = QStringLiteral("Ticket ID cannot be empty");

}  // namespace

QCoro::Task<Result<TicketModel>> GetTicketByIdUseCase::call(QString ticketId) {
    if (blank(ticketId)) co_return std::unexpected(ValidationFailure(kTicketIdEmpty));
    auto task = _repository.getTicketById(ticketId);
    Result<TicketModel> result = co_await std::move(task);
    co_return result;
}

QCoro::Task<Result<TicketModel>> CreateTicketUseCase::call(CreateTicketParams params) {
    // A missing type is told apart from an unknown one, which the list below refuses with its own
    // message.
    if (params.type.isEmpty()) co_return std::unexpected(ValidationFailure(QStringLiteral("Ticket type is required")));
    if (params.ticketNumber.isEmpty())
        co_return std::unexpected(ValidationFailure(QStringLiteral("Ticket number is required")));
    // A ticket cannot be created as qr_service here, though completionCheck accepts that type.
    static const QStringList kTypes{QStringLiteral("in_the_institution"), QStringLiteral("takeaway"),
                                    QStringLiteral("delivery")};
    // Lowered before the lookup, so "Takeaway" passes as "takeaway"; a refusal still quotes the
    // type as it was given.
    const QString type = params.type.toLower();
    if (!kTypes.contains(type))
        co_return std::unexpected(ValidationFailure(QStringLiteral("Invalid ticket type: ") + params.type));
    auto task = _repository.createTicket(type, params.ticketNumber, params.tableId);
    Result<TicketModel> result = co_await std::move(task);
    co_return result;
}

// With several arguments wrong only the first is reported, in the order ticket id, ticket type,
// pay type, discount. It reads nothing but the params, so asking it early changes nothing.
std::optional<Failure> completionCheck(const CompleteTicketParams& params) {
    if (blank(params.ticketId)) return ValidationFailure(kTicketIdEmpty);
    static const QStringList kTypes{QStringLiteral("delivery"), QStringLiteral("takeaway"),
                                    QStringLiteral("in_the_institution"), QStringLiteral("qr_service")};
    // Compared in lower case because the use case lowers the type before sending it; the two must
    // stay in step.
    if (!kTypes.contains(params.ticketType.toLower()))
        return ValidationFailure(QStringLiteral("Invalid ticket type: ") + params.ticketType);
    // There is no list of known pay types here: whatever has visible text passes.
    if (blank(params.payType)) return ValidationFailure(QStringLiteral("Invalid payment type: ") + params.payType);
    // Written so that NaN fails too.
    if (!(params.discountPercent >= 0 && params.discountPercent <= 100))
        return ValidationFailure(QStringLiteral("Discount must be between 0 and 100"));
    return std::nullopt;
}

// The params come by value, so the coroutine keeps its own copy; ticketId is needed again after
// the await.
QCoro::Task<Result<TicketModel>> CompleteTicketUseCase::call(CompleteTicketParams params) {
    // Checked here even if the caller has asked already, so the call does not depend on that.
    if (std::optional<Failure> refused = completionCheck(params)) co_return std::unexpected(std::move(*refused));
    const QString ticketType = params.ticketType.toLower();
    const QString payType = params.payType.toLower();
    auto task = _repository.completeTicket(params.ticketId, ticketType, payType, params.isFiscal, params.payments,
                                           params.discountPercent, params.clientId, params.printTicket,
                                           params.shouldBeFiscalByQueue, params.moneyTaken);
    Result<TicketModel> result = co_await std::move(task);
    // A failed completion leaves the record of what the kitchen had.
    if (result && _runners) _runners->clearTicketState(params.ticketId);
    co_return result;
}

QCoro::Task<Result<void>> DeleteTicketUseCase::call(QString ticketId, DeleteTicketParams params) {
    if (blank(ticketId)) co_return std::unexpected(ValidationFailure(kTicketIdEmpty));
    static const QStringList kReasons{QStringLiteral("guest_left"), QStringLiteral("staff_mistake"),
                                      QStringLiteral("paid"), QStringLiteral("institution_paid")};
    // Letter case counts here, unlike for ticket types: "paid" passes and "Paid" is refused.
    if (!kReasons.contains(params.reason))
        co_return std::unexpected(ValidationFailure(QStringLiteral("Invalid cancel reason: ") + params.reason));
    auto task = _repository.deleteTicket(ticketId, params.comment, params.reason);
    Result<void> result = co_await std::move(task);
    // As with completion, the record goes only once the repository reports success.
    if (result && _runners) _runners->clearTicketState(ticketId);
    co_return result;
}

QCoro::Task<Result<TicketRefundModel>> RefundTicketUseCase::call(RefundTicketParams params) {
    if (blank(params.ticketUuid))
        co_return std::unexpected(ValidationFailure(QStringLiteral("Ticket UUID cannot be empty")));
    if (blank(params.reasonType))
        co_return std::unexpected(ValidationFailure(QStringLiteral("Refund reason type cannot be empty")));
    // A missing product list and an empty one reach the repository alike, as an empty list.
    auto task = _repository.refundTicket(params.ticketUuid, params.reasonType, params.comment,
                                         params.products.value_or(QList<RefundProductPayload>{}), params.refundUuid);
    Result<TicketRefundModel> result = co_await std::move(task);
    co_return result;
}

QCoro::Task<Result<void>> SendToRunnersUseCase::call(QString ticketId, SendToRunnersParams params) {
    if (blank(ticketId)) co_return std::unexpected(ValidationFailure(kTicketIdEmpty));
    // The products go on as an optional, so here, unlike in a refund, a missing list stays
    // distinct from an empty one.
    auto task = _repository.sendToRunners(ticketId, params.comment, params.products);
    Result<void> result = co_await std::move(task);
    co_return result;
}

}  // namespace quenla
