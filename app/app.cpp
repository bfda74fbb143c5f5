#include "app.h"

#include "core/config/app_version.h"
#include "core/errors/crash_trail.h"
#include "core/localization/localization.h"
#include "core/network/koren_doveriya.h"
#include "core/utils/logger.h"

#include <QLocale>
#include <QQmlEngine>
#include <QQuickView>

namespace quenla {

namespace {

const Logger kLog(QStringLiteral("App"));

// The first supported locale equal in language and country, else in language, else en_US.
QString startLocale(const QLocale& wanted) {
    const QString name = wanted.name();
    if (kSupportedLocales.contains(name)) return name;
    const QString language = name.section(u'_', 0, 0);
    for (const QString& locale : kSupportedLocales) {
        if (locale.section(u'_', 0, 0) == language) return locale;
    }
    return kFallbackLocale;
}

}  // namespace

QUrl rootViewUrl() { return QUrl(QStringLiteral("qrc:/qt/qml/Quenla/RootView.qml")); }

bool startApp(QQuickView& view, const QStringList& arguments) {
    Q_UNUSED(arguments);
    installCrashHandlers();
    doveritKornyam();
    loadTranslations();
    switchLocale(startLocale(QLocale::system()));
    AppVersion::load();

    QQmlEngine& engine = *view.engine();
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    installQmlTranslations(engine);
    installQmlCrashHandler(engine);

    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(rootViewUrl());
    if (view.status() != QQuickView::Ready) {
        kLog.error(QStringLiteral("Root view failed to load"));
        return false;
    }
    return true;
}

}  // namespace quenla
