#pragma once

// What the reports screen uses of the card terminal and of the X/Z report dialog. Both are small
// interfaces with harmless defaults (no terminal, no dialog) until those parts are wired in.

#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class QQuickItem;

namespace quenla {

struct TerminalReportsState {
    // The connected card terminal's name; none while no terminal is connected.
    std::optional<QString> connectedTerminal;
    bool operator==(const TerminalReportsState&) const = default;
};

// The card terminal's own reports.
class TerminalReports : public state::StateNotifier<TerminalReportsState> {
public:
    TerminalReports() : StateNotifier(TerminalReportsState{}) {}
    // The terminal's X balance; false when it was not made. Never throws.
    virtual QCoro::Task<bool> generateXReport() = 0;
    // The terminal's total report; false when it was not made. Never throws.
    virtual QCoro::Task<bool> generateTotalReport() = 0;
};

// No terminal: nothing connected, every report fails.
class NoTerminalReports final : public TerminalReports {
public:
    QCoro::Task<bool> generateXReport() override;
    QCoro::Task<bool> generateTotalReport() override;
};

// Opens the X or the Z report dialog of the current shift over the window of `host`.
class XZReportOpener {
public:
    virtual ~XZReportOpener() = default;
    virtual void show(QQuickItem* host, bool xReport) = 0;
};

// Opens nothing.
class NoXZReportDialog final : public XZReportOpener {
public:
    void show(QQuickItem* host, bool xReport) override;
};

// The terminal state holder's reports; no terminal where the process has no terminal service.
std::shared_ptr<TerminalReports> makeTerminalReports(state::ProviderContainer& container);
// The X and Z report dialog of the current shift (presentation/screens/reports).
std::shared_ptr<XZReportOpener> makeXZReportOpener(state::ProviderContainer& container);

extern const state::Provider<TerminalReports> terminalReportsProvider;

extern const state::Provider<XZReportOpener> xzReportOpenerProvider;

}  // namespace quenla
