#pragma once

#include "state/provider.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <optional>

class QQuickItem;

namespace quenla {

// One answer to one question: given at most once, so a waiting flow resumes only once.
class OneAnswer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void give(const QVariant& value) {
        if (_given) return;
        _given = true;
        emit given(value);
    }
signals:
    void given(QVariant value);

private:
    bool _given = false;
};

// A message key with its named values.
struct ShiftNotice {
    QString key;
    QHash<QString, QString> params;
    bool operator==(const ShiftNotice&) const = default;
    QString text() const;
};

// The amount rule of the shift dialogs: the message key of a typed amount, empty when valid.
QString amountRuleKey(const QString& text);

// The logic behind one modal dialog; it ends once, with an answer (1 true, 0 false).
class ShiftDialogController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isFinished() const { return _finished; }
    std::optional<bool> answer() const { return _answer; }

    // Applies the money input filters to a typed text.
    Q_INVOKABLE static QString filterMoney(const QString& text);

signals:
    void finished(int answer);

protected:
    void finish(bool answer);

private:
    bool _finished = false;
    std::optional<bool> _answer;
};

// Creates the dialog of `qmlFile` (a file of the Quenla module) over the window of `host`,
// opens it and waits for its controller's answer; nothing when the dialog went away without one.
// `prepare` is called with the controller before the dialog opens.
QCoro::Task<std::optional<bool>> showShiftDialog(QQuickItem* host, QString qmlFile,
                                                 std::function<void(ShiftDialogController&)> prepare);

}  // namespace quenla
