#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace quenla {

// Collects the key presses of one burst from a keyboard-wedge scanner. A burst ends with an end
// key (Enter, keypad Enter, Tab); a pause longer than `maksPauza` between two keys starts over.
class NakopychuvachSkanu {
public:
    using Chas = std::chrono::microseconds;

    explicit NakopychuvachSkanu(Chas maksPauza = std::chrono::milliseconds(60), int minDovzhyna = 4)
        : _maksPauza(maksPauza), _minDovzhyna(minDovzhyna) {}

    // One key-down event. The complete code when an end key closes a burst of at least
    // `minDovzhyna` characters; otherwise none.
    std::optional<QString> klavisha(bool kinec, Chas chas, const std::optional<QString>& symvol);
    // Empties the buffer and forgets the previous key's time.
    void skynuty();

    Chas maksPauza() const { return _maksPauza; }
    int minDovzhyna() const { return _minDovzhyna; }

private:
    Chas _maksPauza;
    int _minDovzhyna;
    QString _bufer;
    std::optional<Chas> _poperednij;
};

}  // namespace quenla
