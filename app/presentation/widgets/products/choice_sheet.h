#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QQuickItem;

namespace quenla {

// The logic behind a sheet that collects a choice. A confirmed choice is handed to the caller
// once, in a later turn of the event loop after the sheet has closed; a sheet closed in any
// other way (its close button, a swipe, a tap outside) hands over nothing.
class ChoiceSheetController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool confirmed READ confirmed NOTIFY confirmedChanged)
public:
    using QObject::QObject;

    bool confirmed() const { return _confirmed; }
    bool isClosed() const { return _closed; }

    // The sheet has closed (its onClosed); a confirmed choice is handed over after this.
    Q_INVOKABLE void sheetClosed();

signals:
    // The sheet should close itself.
    void closeRequested();
    void confirmedChanged();
    // The sheet has closed.
    void ended();

protected:
    // Keeps the hand-over and asks the sheet to close; a second confirmation is ignored.
    void confirmWith(std::function<void()> handOver);

private:
    std::function<void()> _handOver;
    bool _confirmed = false;
    bool _closed = false;
};

// The address QML shows the picture of a product or modifier from (the image cache); empty
// without a picture.
QString cachedImageUrl(const std::optional<QString>& path);

// Creates the sheet of `qmlFile` (a file of the Quenla module) over the window of `host`, lets
// `prepare` set up its controller, opens it and completes when it has closed (or went away).
QCoro::Task<void> showChoiceSheet(QQuickItem* host, QString qmlFile, std::function<void(ChoiceSheetController&)> prepare);

}  // namespace quenla
