/*
 * Looks up the COM port that belongs to a MAC address by running a PowerShell script and reading
 * its output. The wait is asynchronous, so the event loop keeps running during the search. A
 * failed start, a timeout and a bad exit all end as an empty result, never as an exception of
 * their own.
 */
#ifdef _WIN32

#include "services/printing/com_port_finder.h"

#include "core/utils/logger.h"

#include <QCoroProcess>
#include <QProcess>

namespace quenla {

namespace {

constexpr int kSearchLimitMs = 30000;

// PowerShell started directly (no command shell), without profile or prompts.
class PowerShellComPortFinder final : public ComPortFinder {
public:
    QCoro::Task<std::optional<QString>> find(QString macAddress) override {
        const Logger log(QStringLiteral("PrinterConnectionPool"));
        const std::optional<QString> mac = macForSearch(macAddress);
        // Without a usable address no process is started. The script is built from the value
        // macForSearch returned, not from the raw argument.
        if (!mac) co_return std::nullopt;
        QProcess process;
        process.setProgram(QStringLiteral("powershell"));
        process.setArguments({QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
                              comPortSearchScript(*mac)});
        auto run = qCoro(process);
        const bool started = co_await run.start();
        if (!started) {
            log.warning(QStringLiteral("Error finding COM port: %1").arg(process.errorString()));
            co_return std::nullopt;
        }
        const bool finished = co_await run.waitForFinished(std::chrono::milliseconds(kSearchLimitMs));
        if (!finished) {
            // Giving up the wait does not stop the child process, so it is killed before the local
            // QProcess is destroyed.
            process.kill();
            log.warning(QStringLiteral("Error finding COM port: the search took longer than 30 s"));
            co_return std::nullopt;
        }
        // The exit code means something only after a normal exit, so both are checked before the
        // output is read.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) co_return std::nullopt;
        co_return portFromSearchOutput(QString::fromLocal8Bit(process.readAllStandardOutput()));
    }
};

}  // namespace

std::shared_ptr<ComPortFinder> platformComPortFinder() { return std::make_shared<PowerShellComPortFinder>(); }

}  // namespace quenla

#endif
