#pragma once

// The language page: one row per supported locale with its flag, native name and English
// description. A choice switches every text on screen, then is kept in the locale holder, then
// says so in the new language. The page stays open.

#include "presentation/widgets/common/shift_dialog_base.h"

#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quenla {

class LanguageScreenController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
    // One map per supported locale, in the till's own order: locale, flag, name, description.
    Q_PROPERTY(QVariantList rows READ rows CONSTANT)
public:
    explicit LanguageScreenController(QObject* parent = nullptr);

    void bind(state::ProviderContainer& container, QQuickItem* host);

    static QVariantList rows();
    // The flag of a language: its emoji where the computer has a font for it, else the
    // country's two letters (so a box never stands in for it).
    static QString flag(const QString& locale);
    // The row of `rowLocale` is selected while the texts are in its language, whatever the country.
    Q_INVOKABLE static bool isSelected(const QString& currentLocale, const QString& rowLocale);

    // The current locale (language and country) changes nothing; any other switches, keeps
    // and tells.
    Q_INVOKABLE void select(const QString& locale);
    Q_INVOKABLE void close();

private:
    state::ProviderContainer* _container = nullptr;
    QPointer<QQuickItem> _host;
};

QCoro::Task<void> showLanguageScreen(QQuickItem* host);

}  // namespace quenla
