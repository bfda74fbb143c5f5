// ticket_replay_run [--now=ISO] [--kill-at-write=N] [--report] BOXES URL ACCESS_TOKEN INSTITUTION_TOKEN
//                   CASH_REGISTER [KILL_BEFORE]
// Replays the pending tickets kept in the box folder BOXES against the back office at URL, as
// the till would, and prints "synced <n>" (after a line "refused <text>" for each refusal
// of the back office) or "failed <message>". Tests run it as a child
// process so that they can kill it in the middle of a replay. With KILL_BEFORE it kills
// itself (SIGKILL) just before its first write of a key that begins with it: "BOX/PREFIX",
// or a prefix of a "sync_queue" key; with --kill-at-write just before its Nth write to any
// box (saying on standard error which). With --now its clock starts at that moment (UTC), so that runs of a test can be
// minutes apart. With --report it also prints, before "synced", what is left, as the sync
// status holder (the sync sheet's) has it: "cannot-go <uuid>\t<number>\t<lines refused: 0|1>\t
// <reason>" for each sale named as one that cannot go and "pending-count <n>"; then "pending
// <uuid>" for each ticket still pending, and "writes <n>".
#include "core/network/api_client.h"
#include "core/network/network_info_service.h"
#include "core/network/session_cut_off.h"
#include "core/network/token_provider.h"
#include "core/utils/clock.h"
#include "data/datasources/local/ticket_local_data_source.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/repositories/ticket_repository.h"
#include "data/datasources/local/box_store_service.h"
#include "presentation/providers/sync_provider.h"

#include "boxstore/failing_box.h"

#include "backoffice_link.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QJsonObject>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <memory>

#include <unistd.h>

using namespace quenla;

namespace {

// The system clock moved to another moment; timers and time-outs run as usual.
class ShiftedClock final : public Clock {
public:
    ShiftedClock(Clock& system, qint64 offsetMs) : _system(system), _offsetMs(offsetMs) {}
    QDateTime now() const override { return _system.now().addMSecs(_offsetMs); }
    std::unique_ptr<AppTimer> createTimer() override { return _system.createTimer(); }
    qint64 steadyMs() const override { return _system.steadyMs(); }

private:
    Clock& _system;
    qint64 _offsetMs;
};

class WiredConnection final : public ConnectivitySource {
public:
    QList<ConnectionKind> currentKinds() override { return {ConnectionKind::Ethernet}; }
};

struct Outcome {
    std::optional<Result<int>> result;
    QString error;
};

QCoro::Task<Outcome> replay(TicketRepository& repo) {
    Outcome outcome;
    try {
        auto task = repo.syncPendingTickets();
        outcome.result = co_await std::move(task);
    } catch (const std::exception& error) {
        outcome.error = QString::fromUtf8(error.what());
    }
    co_return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    std::unique_ptr<ShiftedClock> shifted;
    // Gone before the clock it installed.
    struct SystemClockBack {
        ~SystemClockBack() { setAppClock(nullptr); }
    } clockBack;
    int killAtWrite = 0;
    bool report = false;
    for (qsizetype k = 1; k < args.size();) {
        if (args.at(k).startsWith(QLatin1String("--kill-at-write="))) {
            killAtWrite = args.at(k).mid(16).toInt();
            if (killAtWrite <= 0) {
                std::fprintf(stderr, "bad %s\n", qPrintable(args.at(k)));
                return 2;
            }
            args.removeAt(k);
        } else if (args.at(k) == QLatin1String("--report")) {
            report = true;
            args.removeAt(k);
        } else {
            ++k;
        }
    }
    for (qsizetype k = 1; k < args.size(); ++k) {
        if (!args.at(k).startsWith(QLatin1String("--now="))) continue;
        const QDateTime now = QDateTime::fromString(args.at(k).mid(6), Qt::ISODateWithMs);
        if (!now.isValid()) {
            std::fprintf(stderr, "bad --now: %s\n", qPrintable(args.at(k)));
            return 2;
        }
        shifted = std::make_unique<ShiftedClock>(appClock(), appClock().now().msecsTo(now));
        setAppClock(shifted.get());
        args.removeAt(k);
        break;
    }
    if (args.size() != 6 && args.size() != 7) {
        std::fprintf(stderr, "usage: ticket_replay_run [--now=ISO] [--kill-at-write=N] [--report] BOXES URL ACCESS_TOKEN "
                             "INSTITUTION_TOKEN CASH_REGISTER [KILL_BEFORE]\n");
        return 2;
    }
    const QDir folder(args.at(1));
    BoxStoreService boxes({folder.filePath(QStringLiteral("support")), folder.filePath(QStringLiteral("documents"))});
    boxes.init();
    boxes.openBoxes();
    if (args.size() == 7) {
        // "BOX/PREFIX", or a prefix of a "sync_queue" key.
        const qsizetype slash = args.at(6).indexOf(QLatin1Char('/'));
        const QString box = slash < 0 ? QStringLiteral("sync_queue") : args.at(6).left(slash);
        const QString prefix = args.at(6).mid(slash + 1);
        const auto rule = [prefix](const boxstore::BoxWrite& write) {
            for (const QString& key : write.keys)
                if (key.startsWith(prefix)) ::kill(::getpid(), SIGKILL);
            return false;
        };
        boxes.store().replaceOpenBox(box, std::make_shared<boxstore::FailingBox>(boxes.getBox(box), rule));
    }
    // Every write to any box counts; the Nth is never made (its box and keys go to standard
    // error first).
    int writes = 0;
    for (const QString& name : BoxStoreService::boxNames()) {
        const std::shared_ptr<boxstore::Box> inner = boxes.getBox(name);
        if (!inner) continue;
        const auto counting = [&writes, killAtWrite, name](const boxstore::BoxWrite& write) {
            if (++writes == killAtWrite) {
                std::fprintf(stderr, "killed before write %d: %s %s\n", writes, qPrintable(name),
                             qPrintable(write.keys.join(QLatin1Char(' '))));
                std::fflush(stderr);
                ::kill(::getpid(), SIGKILL);
            }
            return false;
        };
        boxes.store().replaceOpenBox(name, std::make_shared<boxstore::FailingBox>(inner, counting));
    }
    TicketLocalDataSource local(boxes);
    OperationQueueBox queue(boxes);
    NetworkInfoService network(std::make_unique<WiredConnection>());
    network.init();

    tools::BackofficeLink link(args.at(2), args.at(3), args.at(4), args.at(5).toLongLong());
    TicketRepositoryImpl repo(link.owner, local, network, queue, link.remote);
    const Outcome outcome = QCoro::waitFor(replay(repo));
    if (!outcome.result) {
        std::printf("failed %s\n", qPrintable(outcome.error));
        return 1;
    }
    if (!*outcome.result) {
        std::printf("failed %s\n", qPrintable(outcome.result->error().toString()));
        return 1;
    }
    for (const QString& refusal : repo.refusals()) std::printf("refused %s\n", qPrintable(refusal));
    if (report) {
        // What the sync sheet and the close-shift dialog list, from the holder they read.
        SyncNotifier sync(network, repo);
        QCoro::waitFor(sync.refreshPendingCount());
        for (const SaleThatCannotGoView& sale : sync.state().cannotGo) {
            QString reason = sale.reason;
            reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
            std::printf("cannot-go %s\t%s\t%d\t%s\n", qPrintable(sale.ticketUuid), qPrintable(sale.number),
                        sale.canGoWithout ? 1 : 0, qPrintable(reason));
        }
        std::printf("pending-count %d\n", sync.state().pendingCount);
        sync.dispose();
        for (const TicketModel& ticket : local.getPendingSyncTickets()) std::printf("pending %s\n", qPrintable(ticket.uuid));
        std::printf("writes %d\n", writes);
    }
    std::printf("synced %d\n", **outcome.result);
    boxes.store().closeAll();
    return 0;
}
