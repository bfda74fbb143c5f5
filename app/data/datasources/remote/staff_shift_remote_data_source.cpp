#include "data/datasources/remote/staff_shift_remote_data_source.h"

#include "core/errors/exceptions.h"
#include "core/utils/json_readers.h"
#include "data/datasources/remote/remote_answer.h"

#include <QJsonArray>
#include <QJsonObject>

namespace quenla {

namespace {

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
    return QStringLiteral("keys [") + element.toObject().keys().join(QStringLiteral(", ")) + u']';
}

}  // namespace

std::exception_ptr StaffShiftRemoteDataSourceImpl::handleRequestError(const ApiError& error) {
    const std::optional<int> status = error.kind() == ApiError::Kind::badResponse ? error.status() : std::nullopt;
    if (status == 401) return std::make_exception_ptr(UnauthorizedException(QStringLiteral("Unauthorized access")));
    if (status == 403)
        return std::make_exception_ptr(
            UnauthorizedException(QStringLiteral("Permission denied - requires open_shift permission")));
    if (!status) {
        switch (error.kind()) {
        case ApiError::Kind::connectTimeout:
        case ApiError::Kind::receiveTimeout:
            return std::make_exception_ptr(TimeoutException(QStringLiteral("Request timeout")));
        case ApiError::Kind::connectionError:
            return std::make_exception_ptr(NetworkException(QStringLiteral("No internet connection")));
        default:
            break;
        }
    }
    QString message;
    if (const auto body = error.responseJson(); body && body->isObject())
        message = remote::jsonValueText(body->toObject().value(QStringLiteral("message")));
    if (message.isEmpty()) message = error.message();
    if (message.isEmpty()) message = QStringLiteral("Server error");
    return std::make_exception_ptr(ServerException(message, error.status()));
}

QCoro::Task<QList<StaffShift>> StaffShiftRemoteDataSourceImpl::getStaffShifts() {
    ApiRequest request;
    request.path = QStringLiteral("/staffShifts");
    const remote::Outcome outcome = co_await remote::send(_client, std::move(request));
    if (outcome.error) {
        remote::logFailure(_log, QStringLiteral("New API"), *outcome.error, false);
        std::rethrow_exception(handleRequestError(*outcome.error));
    }
    co_return remote::read<QList<StaffShift>>(
        _log, outcome, QStringLiteral("Failed to fetch staff shifts"),
        QStringLiteral("Unexpected error occurred while fetching staff shifts"), [this](const ApiResponse& response) {
            const QJsonValue body = response.json();
            QJsonValue listValue = body;
            if (!body.isArray()) {
                const QJsonValue data = asJsonMap(body).value(QStringLiteral("data"));
                listValue = data.isUndefined() ? QJsonValue(QJsonArray()) : data;
            }
            if (!listValue.isArray())
                throw FormatException(QStringLiteral("Expected a list of staff shifts but got ") + jsonTypeName(listValue));
            const QJsonArray list = listValue.toArray();
            QList<StaffShift> read;
            for (const QJsonValue& element : list) {
                try {
                    read.append(StaffShift::fromJson(asJsonMap(element)));
                } catch (const std::exception& e) {
                    _log.error(QStringLiteral("Failed to parse shift: ") + errorText(e));
                    _log.error(QStringLiteral("Raw shift data: ") + describeElement(element));
                }
            }
            QList<StaffShift> open;
            for (const StaffShift& shift : read)
                if (shift.isOpen()) open.append(shift);
            _log.info(QStringLiteral("Parsed %1 shifts, %2 open shifts via New API").arg(read.size()).arg(open.size()));
            return open;
        });
}

QCoro::Task<bool> StaffShiftRemoteDataSourceImpl::closeStaffShift(CloseStaffShiftRequest closeRequest) {
    const remote::Outcome outcome =
        co_await remote::post(_client, QStringLiteral("/staffShifts/close"), QJsonValue(closeRequest.toJson()));
    if (outcome.error) {
        remote::logFailure(_log, QStringLiteral("New API"), *outcome.error, false);
        std::rethrow_exception(handleRequestError(*outcome.error));
    }
    co_return remote::read<bool>(_log, outcome, QStringLiteral("Failed to close staff shift"),
                                 QStringLiteral("Unexpected error occurred while closing staff shift"),
                                 [](const ApiResponse&) { return true; });
}

QCoro::Task<CloseAllShiftsResponse> StaffShiftRemoteDataSourceImpl::closeAllShifts(QString institutionToken) {
    const remote::Outcome outcome =
        co_await remote::send(_client, institutionRequest(QStringLiteral("/staffShifts/close-all"), institutionToken));
    if (outcome.error) {
        _log.error(QStringLiteral("Close all shifts failed - ") + outcome.error->message());
        std::rethrow_exception(handleRequestError(*outcome.error));
    }
    co_return remote::read<CloseAllShiftsResponse>(
        _log, outcome, QStringLiteral("Failed to close all staff shifts"),
        QStringLiteral("Unexpected error occurred while closing all shifts"), [this](const ApiResponse& response) {
            const CloseAllShiftsResponse answer = CloseAllShiftsResponse::fromJson(asJsonMap(response.json()));
            _log.info(QStringLiteral("Closed %1 staff shifts across %2 registers")
                          .arg(answer.closedCount)
                          .arg(answer.cashRegisterIds.size()));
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
    ApiRequest request = institutionRequest(QStringLiteral("/shifts/force-close-fiscal"), institutionToken);
    request.body = QJsonObject{{QStringLiteral("shiftId"), shiftId},
                               {QStringLiteral("cashRegisterId"), cashRegisterId},
                               {QStringLiteral("amount"), amount},
                               {QStringLiteral("comment"), QStringLiteral("Force closed via Force Logout All")}};
    const remote::Outcome outcome = co_await remote::send(_client, std::move(request));
    if (outcome.error) {
        _log.error(QStringLiteral("Force close fiscal shift failed - ") + outcome.error->message());
        std::rethrow_exception(handleRequestError(*outcome.error));
    }
    remote::read<bool>(_log, outcome, QStringLiteral("Failed to close fiscal shift"),
                       QStringLiteral("Unexpected error occurred while closing fiscal shift"),
                       [](const ApiResponse&) { return true; });
    co_return;
}

}  // namespace quenla
