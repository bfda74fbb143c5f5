#pragma once

#include <QString>

namespace quenla {

// Links to pages of the product's web site in the language of a locale; the site's base
// address is a deployment setting.
class SiteLinks {
public:
    // The locale text is a language code, or a language and a country joined by "-" or "_".
    static QString privacy(const QString& locale);
    static QString knowledgeBase(const QString& locale);

    // The site's language for a locale text: uk, en, ru or ar; uk for anything else.
    static QString language(const QString& locale);

private:
    static QString url(const QString& page, const QString& locale);
};

}  // namespace quenla
