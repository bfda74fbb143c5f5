#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace quenla {

// Collects the key presses of one burst from a keyboard-wedge scanner. A burst ends with an end
// key (Enter, keypad Enter, Tab); a pause longer than `maxPause` between two keys starts over.
class ScanBuffer {
public:
    using Time = std::chrono::microseconds;

    explicit ScanBuffer(Time maxPause = std::chrono::milliseconds(60), int minLength = 4)
        : _maxPause(maxPause), _minLength(minLength) {}

    // One key-down event. The complete code when an end key closes a burst of at least
    // `minLength` characters; otherwise none.
    std::optional<QString> press(bool isEnd, Time time, const std::optional<QString>& text);
    // Empties the buffer and forgets the previous key's time.
    void reset();

    Time maxPause() const { return _maxPause; }
    int minLength() const { return _minLength; }

private:
    Time _maxPause;
    int _minLength;
    QString _buffer;
    std::optional<Time> _previous;
};

}  // namespace quenla
