/*
 * Puts a signed-in session, a real window and scriptable fakes around the shift dialogs, so that
 * tests can drive them without a back office, a printer or a person. DialogRig overrides the
 * providers the dialogs read and installs its container as the process's own; a test logs in, sets
 * the fakes, starts the dialog inside Running and finds its controller in the item tree. Running
 * turns the event loop while it waits for the dialog's task. The container, the message handler,
 * the warning list and the toast are shared by the whole process, so one rig has to be gone before
 * the next is built.
 */
#pragma once

#include "session_rig.h"

#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "data/datasources/remote/staff_shift_remote_data_source.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/update_provider.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "services/printing/print_wait.h"
#include "presentation/providers/staff_shifts_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/screens/shift/close_shift_controller.h"
#include "presentation/screens/shift/open_shift_controller.h"
#include "presentation/screens/shift/staff_shifts_controller.h"
#include "presentation/widgets/common/toast_notification.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace quenla::test {

// Filled by the message handler below, which Qt takes as a plain function pointer and which
// therefore cannot capture a rig. A new DialogRig empties the list, and its destructor fails the
// test if anything is left in it.
inline QStringList gDialogWarnings;
inline void collectDialogWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Keeps warnings and worse that mention a qrc: address, as messages about the loaded QML do.
    // The rest are dropped and not passed on to the handler installed before.
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        if (message.contains(QStringLiteral("qrc:"))) gDialogWarnings << message;
}

// A ticket list in memory. The plain load leaves the state as the test put it; the strict refresh
// can replace the list or report failure, so tickets can appear between showing the dialog and
// closing the shift.
class FakeTickets final : public TicketListSource {
public:
    void set(QList<TicketBrief> tickets, bool loading = false) { setState({std::move(tickets), loading, {}}); }
    QCoro::Task<void> loadTickets() override {
        // Counted before the throw, so a failed load still shows as one load.
        ++loads;
        if (failLoad) throw std::runtime_error("tickets unreadable");
        co_return;
    }
    QCoro::Task<bool> refreshTicketsStrict() override {
        ++strictLoads;
        // An unset afterStrict keeps the tickets, while a set but empty list empties them; either
        // way the loading flag goes down. With strictOk false the state is not touched.
        if (strictOk) setState({afterStrict.value_or(state().tickets), false, {}});
        co_return strictOk;
    }
    std::optional<QList<TicketBrief>> afterStrict;
    bool strictOk = true;
    bool failLoad = false;
    int loads = 0;
    int strictLoads = 0;
};

// A queue of unsent sales. The last field of its state lists the sales that cannot go: set()
// empties that list, while a refresh with afterRefresh carries it over.
class FakeSync final : public PendingSyncSource {
public:
    void set(int pending) { setState({false, true, pending, std::nullopt, {}, {}}); }
    void put(PendingSyncState next) { setState(std::move(next)); }
    QCoro::Task<void> refreshPendingCount() override {
        ++refreshes;
        if (failRefresh) throw std::runtime_error("queue unreadable");
        if (afterRefresh) setState({false, true, *afterRefresh, std::nullopt, {}, state().cannotGo});
        co_return;
    }
    QCoro::Task<bool> syncNow() override {
        if (failSync) throw std::runtime_error("sync refused");
        co_return syncResult;
    }
    // A person's choice takes the sale off the list; set aside, it leaves the count too.
    bool sendWithoutRefusedLines(const QString& ticketUuid) override { return choose(ticketUuid, false); }
    bool setAsideForAPerson(const QString& ticketUuid, const QString& reason) override {
        // Noted before the sale is looked up, so the reason is kept even when no sale has this
        // uuid.
        asideReasons << reason;
        return choose(ticketUuid, true);
    }
    // Serves both choices. With one sale listed and a count of 1, setting it aside leaves a count
    // of 0, while sending it without its refused lines empties the list and leaves the count at 1,
    // because the sale still has to go.
    bool choose(const QString& ticketUuid, bool aside) {
        PendingSyncState next = state();
        const qsizetype before = next.cannotGo.size();
        // Setting aside takes the sale with this uuid whatever its flags; sending without lines
        // takes it only if canGoWithout is set. If nothing was removed, the state and the chosen
        // list stay as they were and the answer is false.
        next.cannotGo.removeIf([&](const SaleThatCannotGoView& s) { return s.ticketUuid == ticketUuid && (aside || s.canGoWithout); });
        if (next.cannotGo.size() == before) return false;
        if (aside) next.pendingCount -= 1;
        chosen << ticketUuid;
        setState(std::move(next));
        return true;
    }
    QStringList chosen;
    QStringList asideReasons;
    std::optional<int> afterRefresh;
    bool syncResult = true;
    bool failRefresh = false;
    bool failSync = false;
    int refreshes = 0;
};

// The update holder without a server: it never checks; a test puts the state it shows. A
// download and a restart only count themselves.
class ShownUpdate final : public UpdateNotifier {
public:
    // The counters are made first and handed on, because the callbacks given to the base class
    // must count into the same integers that the public members show.
    ShownUpdate() : ShownUpdate(std::make_shared<int>(0), std::make_shared<int>(0)) {}
    void put(UpdateState next) { setState(std::move(next)); }
    const std::shared_ptr<int> installs;
    const std::shared_ptr<int> restarts;

private:
    // The base is initialised before the members, so counting() has its copies of both pointers
    // before they are moved into installs and restarts.
    ShownUpdate(std::shared_ptr<int> downloads, std::shared_ptr<int> replaced)
        : UpdateNotifier(counting(downloads, replaced)), installs(std::move(downloads)), restarts(std::move(replaced)) {}
    static Options counting(std::shared_ptr<int> downloads, std::shared_ptr<int> replaced) {
        Options options;
        // The lambda is no coroutine itself. A coroutine lambda would reach its capture through
        // the lambda object, whereas counted() takes the pointer by value and keeps it in its own
        // frame.
        options.download = [downloads](AvailableUpdate, ProgressReport) -> QCoro::Task<QString> { return counted(downloads); };
        options.replace = [replaced](const AvailableUpdate&, const QString&) { ++*replaced; };
        return options;
    }
    static QCoro::Task<QString> counted(std::shared_ptr<int> count) {
        ++*count;
        co_return QStringLiteral("archive.zip");
    }
};

class FakePrinter final : public ReceiptPrinter {
public:
    bool isConnected() const override { return connected; }
    QCoro::Task<bool> printRawBytes(QByteArray bytes) override {
        // Recorded whatever the result, so printed lists the attempts, including those reported as
        // failed.
        printed << bytes;
        co_return result;
    }
    // While `reconnecting`, a wait ends with reconnected() or when its limit passes.
    QCoro::Task<bool> waitUntilReady(int limitMs) override {
        ++waits;
        if (reconnecting) {
            // An empty result means the limit passed first; connected then keeps its earlier value
            // and is returned as the answer.
            const std::optional<bool> back = co_await _back.wait(limitMs);
            if (back) connected = *back;
        }
        co_return connected;
    }
    void reconnected(bool up) { _back.settle(up); }
    bool connected = true;
    bool result = true;
    bool reconnecting = false;
    int waits = 0;
    QList<QByteArray> printed;

private:
    quenla::Latch _back;
};

// Names the shift report it was asked for; with `real`, builds the till's own printout.
class FakeReceipts final : public ReportReceiptBuilder {
public:
    QCoro::Task<QByteArray> buildShiftReportReceipt(ShiftSalesSummary row, QString institution, bool xReport,
                                                    QString locale) override {
        // Without `real` the bytes are short enough to compare: the Z report of shift 55 becomes
        // Z55, its X report X55.
        if (real) co_return co_await ReportPrintouts().buildShiftReportReceipt(row, institution, xReport, locale);
        co_return QByteArray(xReport ? "X" : "Z") + QByteArray::number(row.shiftId);
    }
    bool real = false;
    QCoro::Task<QByteArray> buildSalesReportReceipt(QDateTime end, QString institution, QString locale, SalesReport report,
                                                    QDateTime start, std::optional<qint64> shiftId) override {
        if (real) co_return co_await ReportPrintouts().buildSalesReportReceipt(end, institution, locale, report, start, shiftId);
        co_return QByteArray("SALES");
    }
};

class FakeReportsScreen final : public ReportsScreenOpener {
public:
    void show(QQuickItem*) override { ++shown; }
    int shown = 0;
};

// The session rig with every holder the shift dialogs read, a window to show them in, and the
// container installed as the process's own.
struct DialogRig : SessionRig {
    // With a ticket store, the dialogs read its list through the app's own provider.
    // `signedIn` makes the login state holder (default: nobody has typed a PIN).
    using SignedIn = std::function<std::shared_ptr<AuthNotifier>(AuthService&)>;
    // The fakes are members, so they exist before this body runs. Providers are overridden before
    // the window and its QML come up, so nothing there reads one that is still to be replaced.
    explicit DialogRig(QSize size = {1280, 720}, bool dark = false, TicketNotifier* ticketStore = nullptr,
                       SignedIn signedIn = {}) {
        // The store stays the caller's and has to outlive the rig.
        if (ticketStore) container.overrideWith(ticketProvider, detail::borrowed(*ticketStore));
        overrides(ticketStore == nullptr, signedIn);
        // Emptied before the handler goes in, and both before the engine gets any QML, so the list
        // covers this rig's life from its first load on.
        gDialogWarnings.clear();
        _previous = qInstallMessageHandler(collectDialogWarnings);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(size);
        QQmlComponent component(view.engine());
        component.setData(dark ? "import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n"
                                 "Component.onCompleted: Theme.setMode(2) }\n"
                               : "import QtQuick\nimport Quenla\nRectangle { color: Theme.background }\n",
                          QUrl(QStringLiteral("qrc:/host.qml")));
        // The host item that tests pass to the show functions. The unique_ptr owns it;
        // setParentItem() only places it in the window's scene.
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        root->setParentItem(view.contentItem());
        root->setSize(size);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        // There is one toast for the process, so a message left by an earlier test could otherwise
        // be read by toast().
        ToastNotification::dismiss();
    }
    ~DialogRig() {
        // The order matters: the scene comes to rest and the host is deleted while the handler
        // still listens, so a warning raised by that teardown is caught too. The warnings are
        // judged last.
        EXPECT_TRUE(test::waitStill(view));
        root.reset();
        qInstallMessageHandler(_previous);
        setAppContainer(nullptr);
        EXPECT_TRUE(gDialogWarnings.isEmpty()) << gDialogWarnings.join(u'\n').toStdString();
    }

    // Starts a session on a register (fiscal or not) with these legal entities and shift.
    void login(bool fiscal, std::optional<QList<LegalEntity>> entities, std::optional<Shift> shift = std::nullopt,
               bool openShiftRight = true, qint64 userId = 2) {
        // Unset entities mean that no list was received, which the dialogs treat differently from
        // an empty list. The default user id 2 makes the shift of staff member 2 the cashier's own
        // in the staff shifts tests.
        SessionCashRegister cashRegister = kassa();
        cashRegister.isFiscal = fiscal;
        PinLoginResponse answer = loginAnswer(userId, "acc-1", std::move(shift));
        answer.user.role.openShift = openShiftRight;
        runVoid(holder().initializeSession(cashRegister, institution(), std::move(entities), answer));
    }

    template <class C>
    C* controller() {
        // A finished controller may still be in the tree while another dialog is up, so finished
        // ones are passed over. Null means that no dialog of this kind is active.
        const auto all = view.contentItem()->findChildren<C*>();
        for (C* c : all)
            if (!c->isFinished()) return c;
        return nullptr;
    }
    QQuickItem* item(const QString& name) const { return find(view.contentItem(), name); }
    static QQuickItem* find(QQuickItem* from, const QString& name) { return test::findShown(from, name); }
    void shot(const QString& name) {
        // Without the variable there is not even the wait for the scene to settle, so a test that
        // depends on a settled scene waits for it itself.
        if (qEnvironmentVariable("QUENLA_SCREENSHOT_DIR").isEmpty()) return;
        EXPECT_TRUE(test::waitStill(view));
        test::saveScreenshot(view, name);
    }
    // The requests to a path, in order.
    QList<RecordedRequest> requestsTo(const QString& path) const {
        // Compared by the end of the path and with case, so /shifts/close does not pick up
        // /staffShifts/close.
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server.requests())
            if (r.path.endsWith(path)) out << r;
        return out;
    }
    static QString toast() { return ToastNotification::instance().shown() ? ToastNotification::instance().message() : QString(); }

    OpenShiftUseCase openUseCase{shifts};
    CloseShiftUseCase closeUseCase{shifts};
    StaffShiftRemoteDataSourceImpl staffShifts{auth.api};
    std::shared_ptr<FakeTickets> tickets = std::make_shared<FakeTickets>();
    std::shared_ptr<FakeSync> sync = std::make_shared<FakeSync>();
    std::shared_ptr<FakePrinter> printer = std::make_shared<FakePrinter>();
    std::shared_ptr<FakeReceipts> receipts = std::make_shared<FakeReceipts>();
    std::shared_ptr<ShownUpdate> update = std::make_shared<ShownUpdate>();
    std::shared_ptr<FakeReportsScreen> reports = std::make_shared<FakeReportsScreen>();
    std::shared_ptr<SimpleLoginState> loginState = std::make_shared<SimpleLoginState>();
    QQuickView view;
    std::unique_ptr<QQuickItem> root;

private:
    void overrides(bool fakeTickets, const SignedIn& signedIn) {
        holder();
        container.overrideWith(shiftProvider, std::make_shared<ShiftNotifier>(openUseCase, closeUseCase, shifts, holder(),
                                                                              registerListOf(auth.auth)));
        // With a real store the list provider is left alone, so it still reads through
        // ticketProvider, which the constructor has overridden.
        if (fakeTickets) container.overrideWith(ticketListProvider, std::static_pointer_cast<TicketListSource>(tickets));
        container.overrideWith(pendingSyncProvider, std::static_pointer_cast<PendingSyncSource>(sync));
        container.overrideWith(receiptPrinterProvider, std::static_pointer_cast<ReceiptPrinter>(printer));
        container.overrideWith(updateProvider, std::static_pointer_cast<UpdateNotifier>(update));
        container.overrideWith(reportReceiptProvider, std::static_pointer_cast<ReportReceiptBuilder>(receipts));
        container.overrideWith(reportsScreenProvider, std::static_pointer_cast<ReportsScreenOpener>(reports));
        container.overrideWith(shiftClientProvider, detail::borrowed<SessionRemoteDataSource>(shifts));
        container.overrideWith(staffShiftDataSourceProvider, detail::borrowed<StaffShiftRemoteDataSource>(staffShifts));
        loginState->set(false, true);
        container.overrideWith(loginStateProvider, std::static_pointer_cast<LoginStateSource>(loginState));
        container.overrideWith(authProvider, signedIn ? signedIn(auth.auth) : std::make_shared<AuthNotifier>(auth.auth));
        setAppContainer(&container);
    }
    QtMessageHandler _previous = nullptr;
};

// Runs a dialog's task to its end, catching what it throws.
template <class T>
struct Running {
    // A QCoro task runs at once up to its first suspension, which is why tests can look up the
    // controller right after making a Running. The task returned by run() is dropped; that does
    // not cancel it.
    explicit Running(QCoro::Task<T> task) : got(std::make_shared<Got<T>>()) { run(std::move(task)); }
    QCoro::Task<void> run(QCoro::Task<T> task) {
        // The coroutine holds its own copies of the shared pointers, so a task that ends after
        // Running is gone still writes to live memory.
        auto target = got;
        auto flag = done;
        try {
            target->value = co_await std::move(task);
        } catch (...) {
            // A throw also counts as the end: wait() returns true and value stays empty. For a
            // dialog answering optional<bool>, the outer optional says that the task returned and
            // the inner one is its answer.
            target->error = std::current_exception();
        }
        *flag = true;
    }
    bool wait(int ms = 5000) { return QTest::qWaitFor([this] { return *done; }, ms); }
    std::shared_ptr<Got<T>> got;
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
};

template <>
struct Running<void> {
    explicit Running(QCoro::Task<void> task) { run(std::move(task)); }
    QCoro::Task<void> run(QCoro::Task<void> task) {
        auto flag = done;
        // Nothing is caught here. A task that throws leaves the flag down, so true from wait()
        // also means that it did not throw.
        co_await std::move(task);
        *flag = true;
    }
    bool wait(int ms = 5000) { return QTest::qWaitFor([this] { return *done; }, ms); }
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
};

}  // namespace quenla::test
