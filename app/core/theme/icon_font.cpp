/*
 * Turns icon names into characters of the bundled font. The name table and the font are each set
 * up on first use and kept for the rest of the process. Drawing needs both halves: the family from
 * family() and the character from glyph().
 */
#include "core/theme/icon_font.h"

#include "core/utils/logger.h"

#include <QFontDatabase>
#include <QHash>

namespace quenla {

namespace {
const Logger kIconsLog(QStringLiteral("Icons"));

struct Entry {
    const char* name;
    char32_t codepoint;
};

// Generated at build time from the icon font's own name list.
constexpr Entry kEntries[] = {
#include "core/theme/icon_codepoints.inc"
};

const QHash<QString, char32_t>& table() {
    static const QHash<QString, char32_t> names = [] {
        QHash<QString, char32_t> map;
        map.reserve(std::size(kEntries));
        // A name listed twice keeps its last code point, since insert overwrites.
        for (const Entry& entry : kEntries) map.insert(QString::fromLatin1(entry.name), entry.codepoint);
        return map;
    }();
    return names;
}
}  // namespace

QString icon_font::family() {
    // The result is kept even on failure: the error is logged once and later calls return the
    // empty text without another try.
    static const QString name = [] {
        const int id = QFontDatabase::addApplicationFont(kResource);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            kIconsLog.error(QStringLiteral("The icon font could not be loaded"));
            return QString();
        }
        return families.first();
    }();
    return name;
}

std::optional<char32_t> icon_font::codepoint(const QString& name) {
    const auto it = table().constFind(name);
    if (it == table().constEnd()) return std::nullopt;
    return *it;
}

QString Icons::glyph(const QString& name) const {
    if (name.isEmpty()) return {};
    const std::optional<char32_t> point = icon_font::codepoint(name);
    if (!point) {
        kIconsLog.warning(QStringLiteral("Unknown icon: ") + name);
        return {};
    }
    // A code point above U+FFFF becomes two UTF-16 units, so the result can be longer than one
    // QChar.
    return QString::fromUcs4(&*point, 1);
}

}  // namespace quenla
