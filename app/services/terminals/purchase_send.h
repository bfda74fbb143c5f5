#pragma once

#include "data/models/pos_terminal_device.h"

#include <functional>
#include <utility>

namespace quenla {

// Whether one purchase has gone to its terminal yet, shared by whoever started it and the code
// that writes it: a purchase cancelled before it went is never sent, so its sheet may end at
// once; once it went, only the terminal's verdict ends it (the card may be charged).
class PurchaseSend {
public:
    // Runs as the purchase is marked, before it is written: what must be on disk before the card
    // can be charged is written there. False when it could not be: the purchase never goes.
    void setOnSending(std::function<bool()> onSending) { _onSending = std::move(onSending); }
    // The purchase is about to be written: false when it was cancelled first, or what must be on
    // disk first could not be written (write nothing; `whyNotSent` says which).
    bool markSent() {
        if (_cancelled) return false;
        if (_onSending && !std::exchange(_onSending, {})()) {
            _cancelled = true;
            _notNoted = true;
            return false;
        }
        _sent = true;
        return true;
    }
    // The marker of a purchase that did not go: cancelled, or not noted on disk first.
    const char* whyNotSent() const {
        return _notNoted ? PosTerminalPurchaseResponse::kNotNotedBeforeSend : PosTerminalPurchaseResponse::kCancelledBeforeSend;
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
    bool _notNoted = false;
    std::function<bool()> _onSending;
};

}  // namespace quenla
