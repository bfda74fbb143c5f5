#pragma once

// A window in one look over a container of the test's own, for the certificate and tips
// dialogs and the tips button; any QML warning fails the test.

#include "core/localization/localization.h"
#include "presentation/providers/app_container.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quenla::test {

inline QStringList& dialogScreenWarnings() {
    static QStringList warnings;
    return warnings;
}

inline void collectDialogScreenWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) dialogScreenWarnings() << message;
}

struct DialogScreen {
    // `prepare` overrides providers before anything is created.
    DialogScreen(QSize size, bool dark, const QByteArray& content = {},
                 const std::function<void(state::ProviderContainer&)>& prepare = {}) {
        dialogScreenWarnings().clear();
        _previous = qInstallMessageHandler(collectDialogScreenWarnings);
        if (prepare) prepare(container);
        setAppContainer(&container);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.resize(size);
        mirrorLikeTheRootView(view);
        QQmlComponent component(view.engine());
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n") + content +
                              (dark ? "\nComponent.onCompleted: Theme.setMode(2) }\n" : "\nComponent.onCompleted: Theme.setMode(1) }\n"),
                          QUrl(QStringLiteral("qrc:/payment_dialog_host.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (root) {
            root->setParentItem(view.contentItem());
            root->setSize(size);
        }
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    ~DialogScreen() {
        // What the window still had to lay out or draw runs first: a warning it gives is seen.
        EXPECT_TRUE(waitFrame(view));
        delete dialog;
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qInstallMessageHandler(_previous);
        setAppContainer(nullptr);
        EXPECT_TRUE(dialogScreenWarnings().isEmpty()) << dialogScreenWarnings().join(u'\n').toStdString();
    }
    DialogScreen(const DialogScreen&) = delete;
    DialogScreen& operator=(const DialogScreen&) = delete;

    QQuickItem* item(const QString& name) const { return findShown(view.contentItem(), name); }
    QString textOf(const QString& name) const {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<not shown>");
    }
    // Creates a dialog of the module over the window; its controller comes back.
    template <class C>
    C* openDialog(const char* file, const std::function<void(C&)>& prepare = {}) {
        QQmlComponent component(view.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quenla/") + QLatin1String(file)));
        dialog = component.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(view.contentItem())}});
        EXPECT_TRUE(dialog) << component.errorString().toStdString();
        if (!dialog) return nullptr;
        auto* controller = dialog->findChild<C*>();
        EXPECT_TRUE(controller);
        if (controller && prepare) prepare(*controller);
        QMetaObject::invokeMethod(dialog, "open");
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 20000));
        return controller;
    }
    void click(const QString& name) {
        QQuickItem* target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        QTest::mouseClick(&view, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    // Types text into the focused field, one key per character (any script).
    void type(const QString& text) {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QGuiApplication::sendEvent(&view, &press);
            QGuiApplication::sendEvent(&view, &release);
        }
    }
    // Checked, then saved where QUENLA_SCREENSHOT_DIR is set.
    void inspect(const QString& name) {
        EXPECT_TRUE(waitStill(view)) << name.toStdString();
        const QStringList faults = contrastFaults(view) + boundsFaults(view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        saveScreenshot(view, name);
    }

    state::ProviderContainer container;
    QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
    QQuickView view;
    std::unique_ptr<QQuickItem> root;
    QObject* dialog = nullptr;

private:
    QtMessageHandler _previous = nullptr;
};

}  // namespace quenla::test
