#pragma once

#include "presentation/widgets/scanner/nakopychuvach_skanu.h"

#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QKeyEvent;

namespace quenla {

// Wraps the home screen's content and listens to every key press of the application for the
// bursts a keyboard-wedge scanner types. A complete code is consumed and told by `skanovano`;
// everything else passes on. While a text field has the focus or a dialog lies over the page,
// keys are left alone and the burst starts over.
class SkanerKlaviatury : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The longest pause between two keys of one code, in milliseconds.
    Q_PROPERTY(int maksPauza READ maksPauza WRITE setMaksPauza NOTIFY nastrojkyChanged)
    // The shortest code.
    Q_PROPERTY(int minDovzhyna READ minDovzhyna WRITE setMinDovzhyna NOTIFY nastrojkyChanged)
public:
    explicit SkanerKlaviatury(QQuickItem* parent = nullptr);
    ~SkanerKlaviatury() override;

    int maksPauza() const { return _maksPauzaMs; }
    void setMaksPauza(int ms);
    int minDovzhyna() const { return _minDovzhyna; }
    void setMinDovzhyna(int length);

    // True while an editable text has the input focus.
    static bool _kursorVPoli();

signals:
    void nastrojkyChanged();
    // A complete code.
    void skanovano(const QString& kod);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when the event was consumed.
    bool _klavisha(QObject* receiver, QKeyEvent* event);
    // Nothing lies over the page: no open popup in this item's window.
    bool _verkhnyaStorinka(QObject* receiver) const;
    NakopychuvachSkanu& nakopychuvach();

    int _maksPauzaMs = 60;
    int _minDovzhyna = 4;
    std::optional<NakopychuvachSkanu> _nakopychuvach;
};

}  // namespace quenla
