#pragma once

#include "state/provider.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quenla {

// The path "/permissions": asks for nothing and, after its first frame, goes on to the privacy policy.
class PermissionsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit PermissionsController(QObject* parent = nullptr);
    PermissionsController(state::ProviderContainer& container, QObject* parent = nullptr);

private:
    state::ProviderContainer& _container;
};

}  // namespace quenla
