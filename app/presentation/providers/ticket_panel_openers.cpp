/*
 * Registers the providers that supply the printers dialog opener and the card-payment sheet opener
 * through their make functions, and defines the destructors of both interfaces.
 */
#include "presentation/providers/ticket_panel_openers.h"

namespace quenla {

PrinterConnectOpener::~PrinterConnectOpener() = default;
CardPaymentOpener::~CardPaymentOpener() = default;

const state::Provider<PrinterConnectOpener> printerConnectProvider{
    QStringLiteral("printerConnectProvider"), [](state::ProviderContainer&) { return makePrinterConnectOpener(); }};
const state::Provider<CardPaymentOpener> cardPaymentProvider{
    QStringLiteral("cardPaymentProvider"), [](state::ProviderContainer&) { return makeCardPaymentOpener(); }};

}  // namespace quenla
