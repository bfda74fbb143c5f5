#pragma once

#include "data/datasources/remote/payment_method_remote_data_source.h"

namespace quenla::test {

// The back office's list of payment methods: cash, a card through the terminal, a certificate
// and a transfer (no fiscal form).
class FourPaymentMethods final : public PaymentMethodRemoteDataSource {
public:
    QCoro::Task<QList<PaymentMethod>> getPaymentMethods() override {
        co_return QList<PaymentMethod>{{QStringLiteral("cash"), QStringLiteral("Cash"), FiscalForm::cash, false},
                                       {QStringLiteral("card"), QStringLiteral("Card"), FiscalForm::card, true},
                                       {QStringLiteral("certificate"), QStringLiteral("Certificate"), FiscalForm::none, false},
                                       {QStringLiteral("transfer"), QStringLiteral("Transfer"), FiscalForm::none, false}};
    }
};

}  // namespace quenla::test
