#pragma once

#include "core/utils/logger.h"
#include "data/models/pos_terminal_device.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace quenla {

class BoxStoreService;

// The saved card terminals.
class PosTerminalLocalDataSource {
public:
    virtual ~PosTerminalLocalDataSource() = default;
    // Sorted by id; never fails (unreadable entries are skipped, a failing box gives none).
    [[nodiscard]] virtual QCoro::Task<QList<PosTerminalDevice>> getSavedTerminals() = 0;
    // The three writes log a failure and pass it on.
    [[nodiscard]] virtual QCoro::Task<void> saveTerminal(PosTerminalDevice terminal) = 0;
    [[nodiscard]] virtual QCoro::Task<void> removeTerminal(QString id) = 0;
    [[nodiscard]] virtual QCoro::Task<void> clearAllTerminals() = 0;
};

// The box "pos_terminals": one entry per terminal, keyed by its id, holding its JSON form.
class PosTerminalLocalDataSourceImpl final : public PosTerminalLocalDataSource {
public:
    static constexpr const char* kBoxName = "pos_terminals";

    PosTerminalLocalDataSourceImpl(BoxStoreService& boxes, Logger log = Logger(QStringLiteral("PosTerminalLocalDataSource")))
        : _boxes(boxes), _log(std::move(log)) {}

    QCoro::Task<QList<PosTerminalDevice>> getSavedTerminals() override;
    QCoro::Task<void> saveTerminal(PosTerminalDevice terminal) override;
    QCoro::Task<void> removeTerminal(QString id) override;
    QCoro::Task<void> clearAllTerminals() override;

    // The synchronous steps behind the tasks (the box store writes before it returns).
    QList<PosTerminalDevice> savedTerminals();
    void save(const PosTerminalDevice& terminal);
    void remove(const QString& id);
    void clear();

private:
    BoxStoreService& _boxes;
    Logger _log;
};

}  // namespace quenla
