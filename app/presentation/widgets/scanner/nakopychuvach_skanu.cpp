#include "presentation/widgets/scanner/nakopychuvach_skanu.h"

namespace quenla {

std::optional<QString> NakopychuvachSkanu::klavisha(bool kinec, Chas chas, const std::optional<QString>& symvol) {
    // The pause comes first: an end key after a long pause finds nothing to close.
    if (_poperednij && chas - *_poperednij > _maksPauza) _bufer.clear();
    _poperednij = chas;
    if (kinec) {
        const QString kod = _bufer;
        skynuty();
        if (kod.size() >= _minDovzhyna) return kod;
        return std::nullopt;
    }
    if (symvol && symvol->size() == 1 && symvol->at(0).unicode() >= 32) _bufer.append(*symvol);
    return std::nullopt;
}

void NakopychuvachSkanu::skynuty() {
    _bufer.clear();
    _poperednij.reset();
}

}  // namespace quenla
