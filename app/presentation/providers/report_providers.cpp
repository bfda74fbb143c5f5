#include "presentation/providers/report_providers.h"

#include "core/errors/exceptions.h"
#include "core/utils/logger.h"
#include "presentation/providers/pos_terminal_provider.h"

namespace quenla {

namespace {
const Logger kReportProvidersLog(QStringLiteral("PosTerminal"));
}

QCoro::Task<bool> NoTerminalReports::generateXReport() {
    kReportProvidersLog.error(QStringLiteral("No terminal connected for the X report"));
    co_return false;
}

QCoro::Task<bool> NoTerminalReports::generateTotalReport() {
    kReportProvidersLog.error(QStringLiteral("No terminal connected for the total report"));
    co_return false;
}

void NoXZReportDialog::show(QQuickItem*, bool xReport) {
    Logger(QStringLiteral("ReportsScreen")).info(xReport ? QStringLiteral("No X report dialog") : QStringLiteral("No Z report dialog"));
}

namespace {

// The connected terminal of the terminal state holder, by name.
class HolderTerminalReports final : public TerminalReports {
public:
    explicit HolderTerminalReports(PosTerminalNotifier& holder)
        : _holder(holder),
          _watch(holder.listen([this](const PosTerminalState&, const PosTerminalState& next) { follow(next); })) {
        // Takes over the holder's present state, so that a terminal connected before this object
        // was made shows at once.
        follow(holder.state());
    }
    QCoro::Task<bool> generateXReport() override {
        QCoro::Task<bool> making = _holder.generateXReport();
        const bool made = co_await std::move(making);
        co_return made;
    }
    QCoro::Task<bool> generateTotalReport() override {
        QCoro::Task<bool> making = _holder.generateTotalReport();
        const bool made = co_await std::move(making);
        co_return made;
    }

private:
    // Starts from an empty state each time, so a terminal that disconnects also clears the name.
    void follow(const PosTerminalState& terminals) {
        TerminalReportsState next;
        if (terminals.connectedTerminal) next.connectedTerminal = terminals.connectedTerminal->name;
        setState(next);
    }
    // Not owned: the holder must outlive this object.
    PosTerminalNotifier& _holder;
    // Its callback captures `this`, so the subscription must not outlive the object.
    state::Subscription _watch;
};

}  // namespace

std::shared_ptr<TerminalReports> makeTerminalReports(state::ProviderContainer& container) {
    // Reading the holder's provider may throw where the terminal service is absent. That counts as
    // a normal setup, hence the info level and the fallback. Exceptions not derived from
    // std::exception pass through.
    try {
        // Made after the holder, so released before it.
        return std::make_shared<HolderTerminalReports>(container.read(posTerminalProvider));
    } catch (const std::exception& e) {
        kReportProvidersLog.info(QStringLiteral("No terminal holder - %1").arg(errorText(e)));
        return std::make_shared<NoTerminalReports>();
    }
}

const state::Provider<TerminalReports> terminalReportsProvider{QStringLiteral("terminalReportsProvider"),
                                                                      &makeTerminalReports};
const state::Provider<XZReportOpener> xzReportOpenerProvider{QStringLiteral("xzReportOpenerProvider"),
                                                                    &makeXZReportOpener};

}  // namespace quenla
