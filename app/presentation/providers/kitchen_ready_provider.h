#pragma once

#include "data/models/kitchen_ready_event.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QObject;

namespace quenla {

class WebSocketService;

struct KitchenReadyState {
    // Grows by one with every event, so that an event equal to the one before is told as well.
    quint64 number = 0;
    // The latest event; none before the first.
    std::optional<KitchenReadyEvent> event;
    bool operator==(const KitchenReadyState&) const = default;
};

// The kitchen-ready notices of the push channel. Each listener is told of every event once, in
// the order they arrived, also of an event that arrives while listeners are being told. The
// events are also kept until a screen takes them to tell the staff, so those that came while no
// screen listened (the till locked) are told when one shows again.
class KitchenReadyNotifier : public state::StateNotifier<KitchenReadyState> {
public:
    // Kept untold at most; the oldest go first.
    static constexpr qsizetype kUntoldKept = 20;

    explicit KitchenReadyNotifier(WebSocketService& channel);
    ~KitchenReadyNotifier() override;

    // The events nobody has told yet, in arrival order; they are told from now on.
    QList<KitchenReadyEvent> takeUntold();

private:
    void arrived(const KitchenReadyEvent& event);

    std::unique_ptr<QObject> _receiver;
    QList<KitchenReadyEvent> _waiting;
    QList<KitchenReadyEvent> _untold;
    bool _telling = false;
};

// Over the push channel of webSocketServiceProvider.
extern const state::Provider<KitchenReadyNotifier> kitchenReadyProvider;

// The notice text of an event: the table template when it names a table, else the number
// template when it has a ticket number, else the plain one. {table}, {number} and {items} are
// filled in one pass; what they insert is not searched again and any other braces stay.
QString readyText(const KitchenReadyEvent& event, const QString& plainTemplate, const QString& weightUnit,
                    const QString& numberTemplate, const QString& tableTemplate);

}  // namespace quenla
