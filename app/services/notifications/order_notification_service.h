#pragma once

#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "services/audio/audio_out.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace quenla {

// The new-order alert: a two-note chime built once at start-up and played from memory. Alerts
// asked for within 1500 ms (on the app clock) of the one given are dropped.
class OrderNotificationService {
public:
    OrderNotificationService() = default;
    OrderNotificationService(const OrderNotificationService&) = delete;
    OrderNotificationService& operator=(const OrderNotificationService&) = delete;

    // The one of the process.
    static OrderNotificationService& instance();

    // Takes the process's sound output and builds the chime, each only once.
    void initialize();
    // One alert unless the guard is set; before initialize nothing plays. Never throws.
    void notifyNewOrder();

    bool isGuarded() const { return _guard; }
    bool isInitialized() const { return _tone.has_value(); }

    // The chime as a WAV file: 22050 Hz, mono, 16 bits; 880 Hz for 120 ms, 80 ms of silence,
    // 1046.5 Hz for 120 ms (14156 bytes).
    static QByteArray generateNotificationTone();

private:
    static constexpr int kGuardMs = 1500;

    Logger _log{QStringLiteral("OrderNotificationService")};
    AudioOut* _player = nullptr;
    std::optional<QByteArray> _tone;
    bool _guard = false;
    std::unique_ptr<AppTimer> _guardTimer;
};

}  // namespace quenla
