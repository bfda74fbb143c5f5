#pragma once

#include <QDateTime>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQuickWindow;

namespace quenla {

// Wraps the routed content and reports user input to the auto-lock holder, at most once per
// 5 s. It watches the input of its window (pages and the dialogs over them) and never takes
// an event: everything goes on to the content as if it were not there.
class ActivityDetector : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit ActivityDetector(QQuickItem* parent = nullptr);
    ~ActivityDetector() override;

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QQuickWindow* window);
    bool isUserInput(const QEvent* event) const;
    void _recordActivity();

    QPointer<QQuickWindow> _window;
    std::optional<QDateTime> _lastForwarded;
};

}  // namespace quenla
