#include "core/network/sessiya_oborvana.h"
#include "data/datasources/remote/payment_method_remote_data_source.h"
#include "session/shifts/shift_test_support.h"
#include "support/api_settings.h"
#include "support/backoffice_process.h"
#include "support/task_result.h"

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::BackofficeProcess;

TEST(PaymentMethodsAgainstBackoffice, TheDemoInstitutionsMethods) {
    const QString token = QStringLiteral("payment-methods-test-token");
    BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), token});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    test::LoggedIn tokens(token, 1);
    SessiyaOborvana sessiya;
    ApiClient client(test::settingsFor(backoffice.baseUrl()));
    client.setupAuthInterceptor(tokens, sessiya);
    PaymentMethodRemoteDataSourceImpl source(client);

    const auto got = test::run(source.getPaymentMethods());
    ASSERT_FALSE(got.error);
    const QList<PaymentMethod> methods = got.value.value_or(QList<PaymentMethod>{});
    const QList<PaymentMethod> expected = {
        {QStringLiteral("cash"), QStringLiteral("Готівка"), FiscalForm::cash, false},
        {QStringLiteral("card"), QStringLiteral("Картка"), FiscalForm::card, true},
        {QStringLiteral("certificate"), QStringLiteral("Сертифікат"), FiscalForm::none, false},
        {QStringLiteral("transfer"), QStringLiteral("Переказ"), FiscalForm::none, false},
    };
    EXPECT_EQ(methods, expected);

    // Without a login the refusal reaches the caller as it is.
    ApiClient anonymous(test::settingsFor(backoffice.baseUrl()));
    PaymentMethodRemoteDataSourceImpl refused(anonymous);
    EXPECT_TRUE(test::run(refused.getPaymentMethods()).error);
}

}  // namespace
}  // namespace quenla
