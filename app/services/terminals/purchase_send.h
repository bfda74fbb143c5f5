#pragma once

#include <functional>
#include <utility>

namespace quenla {

// Whether one purchase has gone to its terminal yet, shared by whoever started it and the code
// that writes it: a purchase cancelled before it went is never sent, so its sheet may end at
// once; once it went, only the terminal's verdict ends it (the card may be charged).
class PurchaseSend {
public:
    // Runs as the purchase is marked, before it is written: what must be on disk before the card
    // can be charged is written there.
    void setOnSending(std::function<void()> onSending) { _onSending = std::move(onSending); }
    // The purchase is about to be written: false when it was cancelled first (write nothing).
    bool markSent() {
        if (_cancelled) return false;
        _sent = true;
        if (_onSending) std::exchange(_onSending, {})();
        return true;
    }
    // The cashier cancels: true when the purchase had not gone yet and now never will.
    bool cancelUnsent() {
        if (_sent) return false;
        _cancelled = true;
        return true;
    }
    bool sent() const { return _sent; }
    bool cancelled() const { return _cancelled; }

private:
    bool _sent = false;
    bool _cancelled = false;
    std::function<void()> _onSending;
};

}  // namespace quenla
