#include "presentation/widgets/scanner/scan_buffer.h"

namespace quenla {

std::optional<QString> ScanBuffer::press(bool isEnd, Time time, const std::optional<QString>& text) {
    // The pause comes first: an end key after a long pause finds nothing to close.
    if (_previous && time - *_previous > _maxPause) _buffer.clear();
    _previous = time;
    if (isEnd) {
        const QString code = _buffer;
        reset();
        if (code.size() >= _minLength) return code;
        return std::nullopt;
    }
    if (text && text->size() == 1 && text->at(0).unicode() >= 32) _buffer.append(*text);
    return std::nullopt;
}

void ScanBuffer::reset() {
    _buffer.clear();
    _previous.reset();
}

}  // namespace quenla
