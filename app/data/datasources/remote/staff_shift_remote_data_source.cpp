/*
 * Lists the open staff shifts and closes staff and fiscal shifts through the back office. Each
 * close is split in two: a public method wraps it in a Change for sendChange, and a private one
 * makes a single attempt. They differ in how an unclear result is settled: a single staff shift is
 * looked up in the open list, a fiscal shift in the register list, and closing all is simply sent
 * again. Transport errors share one table of failure texts, and the institution token is passed
 * with each call, not stored.
 */
#include "data/datasources/remote/staff_shift_remote_data_source.h"

#include "core/errors/exceptions.h"
#include "core/network/change_road.h"
#include "core/utils/json_readers.h"
#include "data/datasources/remote/remote_answer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace quenla {

namespace {

// A POST on behalf of an institution, which is named by the token in the header. The body stays
// unset; sendForceClose adds its own, and closing all needs none.
ApiRequest institutionRequest(const QString& path, const QString& institutionToken) {
    ApiRequest request;
    request.method = "POST";
    request.path = path;
    request.headers.set("Institution", institutionToken.toUtf8());
    return request;
}

// What a skipped element held, without its values: a staff shift carries a credential.
QString describeElement(const QJsonValue& element) {
    if (!element.isObject()) return jsonTypeName(element);
    // Only the key names go to the log: {"id": 4, "name": "A"} gives "keys [id, name]".
    return QStringLiteral("keys [") + element.toObject().keys().join(QStringLiteral(", ")) + u']';
}

}  // namespace

const FailureTexts& StaffShiftRemoteDataSourceImpl::failureTexts() {
    static const FailureTexts texts = remote::plainTexts(QStringLiteral("Permission denied - requires open_shift permission"));
    return texts;
}

QCoro::Task<QList<StaffShift>> StaffShiftRemoteDataSourceImpl::getStaffShifts() {
    ApiRequest request;
    request.path = QStringLiteral("/staffShifts");
    const remote::Outcome outcome = co_await remote::send(_client, std::move(request));
    if (outcome.error) {
        remote::logFailure(_log, QStringLiteral("New API"), *outcome.error, false);
        std::rethrow_exception(transportFailure(*outcome.error, failureTexts()));
    }
    co_return remote::read<QList<StaffShift>>(
        _log, outcome, QStringLiteral("Unexpected error occurred while fetching staff shifts"), [this](const ApiResponse& response) {
            const QJsonValue body = response.json();
            QJsonValue listValue = body;
            if (!body.isArray()) {
                // The list may be the body itself or sit under "data". An object without "data"
                // means no shifts, but a null "data" is kept as it is and fails the list check
                // below.
                const QJsonValue data = asJsonMap(body).value(QStringLiteral("data"));
                listValue = data.isUndefined() ? QJsonValue(QJsonArray()) : data;
            }
            if (!listValue.isArray())
                throw FormatException(QStringLiteral("Expected a list of staff shifts but got ") + jsonTypeName(listValue));
            const QJsonArray list = listValue.toArray();
            QList<StaffShift> read;
            for (const QJsonValue& element : list) {
                // Caught per element, so one unreadable shift is logged and skipped while the
                // others still reach the caller.
                try {
                    read.append(StaffShift::fromJson(asJsonMap(element)));
                } catch (const std::exception& e) {
                    _log.error(QStringLiteral("Failed to parse shift: ") + errorText(e));
                    _log.error(QStringLiteral("Raw shift data: ") + describeElement(element));
                }
            }
            // Closed shifts are left out on purpose: closeStaffShift takes a shift's absence from
            // this list to mean that it is closed.
            QList<StaffShift> open;
            for (const StaffShift& shift : read)
                if (shift.isOpen()) open.append(shift);
            _log.info(QStringLiteral("Parsed %1 shifts, %2 open shifts via New API").arg(read.size()).arg(open.size()));
            return open;
        });
}

QCoro::Task<bool> StaffShiftRemoteDataSourceImpl::closeStaffShift(CloseStaffShiftRequest closeRequest) {
    // The open staff shifts tell whether the shift is still open; closed, it may have been closed
    // here or at another till.
    const qint64 id = closeRequest.staffShiftId;
    // Never returns a value. Still in the list means that the close did not take effect, told by
    // nullopt; gone from it means closed, but by whom is unknown, so that is thrown as
    // AlikeThereException. If the list cannot be fetched, that error passes on and nothing is
    // concluded.
    const std::function<QCoro::Task<std::optional<bool>>()> closedThere = [this, id]() -> QCoro::Task<std::optional<bool>> {
        const QList<StaffShift> open = co_await getStaffShifts();
        if (std::any_of(open.cbegin(), open.cend(), [id](const StaffShift& shift) { return shift.id == id; }))
            co_return std::nullopt;
        throw AlikeThereException(QStringLiteral("Staff shift %1 is closed now, here or at another till").arg(id));
    };
    // The shift closed is one the list showed a moment ago: a 404 for it is no refusal. A conflict
    // is most often the shift closed already (by a close of this till whose answer was lost, or at
    // another till): read back the same way; still open, the refusal stands.
    Change<bool> change{QStringLiteral("Staff shift %1 close").arg(id), [this, closeRequest] { return sendClose(closeRequest); },
                        closedThere, HeldThere::aMomentAgo};
    // Sends a 409 through closedThere instead of reporting it at once.
    change.heldWhenRefused = 409;
    co_return co_await sendChange(std::move(change), _log);
}

// One attempt. The result is true or an exception, never false, so a caller has to handle failure
// by catching it.
QCoro::Task<bool> StaffShiftRemoteDataSourceImpl::sendClose(CloseStaffShiftRequest closeRequest) {
    const remote::Outcome outcome =
        co_await remote::post(_client, QStringLiteral("/staffShifts/close"), QJsonValue(closeRequest.toJson()));
    if (outcome.error) {
        remote::logFailure(_log, QStringLiteral("New API"), *outcome.error, false);
        std::rethrow_exception(transportFailure(*outcome.error, failureTexts()));
    }
    co_return remote::read<bool>(_log, outcome, QStringLiteral("Unexpected error occurred while closing staff shift"),
                                 [](const ApiResponse&) { return true; });
}

QCoro::Task<CloseAllShiftsResponse> StaffShiftRemoteDataSourceImpl::closeAllShifts(QString institutionToken) {
    // Sent again it closes what is still open and answers the fiscal shifts left: the repeat tells.
    const std::function<QCoro::Task<CloseAllShiftsResponse>()> send = [this, institutionToken] {
        return sendCloseAll(institutionToken);
    };
    Change<CloseAllShiftsResponse> change = repeatedChange(QStringLiteral("Close of all staff shifts"), send);
    co_return co_await sendChange(std::move(change), _log);
}

// One attempt at closing all. The answer is parsed and logged, then handed on whole, because the
// fiscal shifts it names are not closed by this request and have to be closed one by one with
// forceCloseFiscalShift.
QCoro::Task<CloseAllShiftsResponse> StaffShiftRemoteDataSourceImpl::sendCloseAll(QString institutionToken) {
    const remote::Outcome outcome =
        co_await remote::send(_client, institutionRequest(QStringLiteral("/staffShifts/close-all"), institutionToken));
    if (outcome.error) {
        _log.error(QStringLiteral("Close all shifts failed - ") + outcome.error->message());
        std::rethrow_exception(transportFailure(*outcome.error, failureTexts()));
    }
    co_return remote::read<CloseAllShiftsResponse>(
        _log, outcome, QStringLiteral("Unexpected error occurred while closing all shifts"), [this](const ApiResponse& response) {
            const CloseAllShiftsResponse answer = CloseAllShiftsResponse::fromJson(asJsonMap(response.json()));
            _log.info(QStringLiteral("Closed %1 staff shifts across %2 registers")
                          .arg(answer.closedCount)
                          .arg(answer.cashRegisterIds.size()));
            // Shifts left open on the fiscal side are no failure of the request; they are only
            // noted here at debug level.
            if (answer.hasFiscalShiftsRequiringClosure()) {
                QStringList shifts;
                for (const FiscalShiftInfo& info : answer.fiscalShiftsRequiringClosure) shifts << info.toString();
                _log.debug(QStringLiteral("Fiscal shifts requiring closure: ") + shifts.join(QStringLiteral(", ")));
            }
            return answer;
        });
}

QCoro::Task<void> StaffShiftRemoteDataSourceImpl::forceCloseFiscalShift(qint64 cashRegisterId, QString institutionToken,
                                                                       qint64 shiftId, double amount) {
    // A Change needs a result to carry, and this operation has none, so an empty Made stands for
    // "done".
    const std::function<QCoro::Task<Made>()> send = [this, cashRegisterId, institutionToken, shiftId, amount]() -> QCoro::Task<Made> {
        co_await sendForceClose(cashRegisterId, institutionToken, shiftId, amount);
        co_return Made{};
    };
    // The register list (what the institution alone may read) tells whether the shift is still
    // open on its register; closed, it may have been closed here or at another till. A repeat
    // would be refused as a shift not found.
    const std::function<QCoro::Task<std::optional<Made>>()> closedThere =
        [this, cashRegisterId, institutionToken, shiftId]() -> QCoro::Task<std::optional<Made>> {
        const QList<CashRegister> registers = co_await cashRegisters(institutionToken);
        // Only a register that is in the list can answer the question. If it shows this shift, the
        // close did not take effect; if it shows another shift or none, this one is closed, though
        // perhaps by someone else.
        switch (listingOf(registers, cashRegisterId, shiftId)) {
        case RegisterListing::ours: co_return std::nullopt;
        case RegisterListing::other:
        case RegisterListing::none:
            throw AlikeThereException(QStringLiteral("Fiscal shift %1 is closed now, here or at another till").arg(shiftId));
        // A register missing from the list proves nothing about its shift, so this leaves the
        // switch for the exception below instead of counting as closed.
        case RegisterListing::unlisted: break;
        }
        throw FormatException(QStringLiteral("The register list does not name register %1").arg(cashRegisterId));
    };
    // The shift closed is one the close-all answer named a moment ago: a 404 for it is no refusal.
    Change<Made> change{QStringLiteral("Fiscal shift %1 force close").arg(shiftId), send, closedThere, HeldThere::aMomentAgo};
    co_await sendChange(std::move(change), _log);
}

// Serves as the check in forceCloseFiscalShift. It sends the institution token as the close itself
// does, so it works without any other access.
QCoro::Task<QList<CashRegister>> StaffShiftRemoteDataSourceImpl::cashRegisters(QString institutionToken) {
    ApiRequest request;
    request.path = QStringLiteral("/cashRegisters");
    request.headers.set("Institution", institutionToken.toUtf8());
    const remote::Outcome outcome = co_await remote::send(_client, std::move(request));
    if (outcome.error) std::rethrow_exception(transportFailure(*outcome.error, failureTexts()));
    co_return remote::read<QList<CashRegister>>(_log, outcome, QStringLiteral("Unexpected error occurred while reading the registers"),
                                                [](const ApiResponse& response) { return cashRegistersOf(response.json()); });
}

QCoro::Task<void> StaffShiftRemoteDataSourceImpl::sendForceClose(qint64 cashRegisterId, QString institutionToken, qint64 shiftId,
                                                                double amount) {
    ApiRequest request = institutionRequest(QStringLiteral("/shifts/force-close-fiscal"), institutionToken);
    // Shift and register are both named, and the comment is a fixed text that marks the close as a
    // forced one in the back office.
    request.body = QJsonObject{{QStringLiteral("shiftId"), shiftId},
                               {QStringLiteral("cashRegisterId"), cashRegisterId},
                               {QStringLiteral("amount"), amount},
                               {QStringLiteral("comment"), QStringLiteral("Force closed via Force Logout All")}};
    const remote::Outcome outcome = co_await remote::send(_client, std::move(request));
    if (outcome.error) {
        _log.error(QStringLiteral("Force close fiscal shift failed - ") + outcome.error->message());
        std::rethrow_exception(transportFailure(*outcome.error, failureTexts()));
    }
    // The value is dropped since there is nothing to return; the call still passes the outcome
    // through the same reading step as the other requests.
    remote::read<bool>(_log, outcome, QStringLiteral("Unexpected error occurred while closing fiscal shift"),
                       [](const ApiResponse&) { return true; });
    co_return;
}

}  // namespace quenla
