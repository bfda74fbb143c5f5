#include "boxstore/box.h"

#include <QJsonDocument>

namespace quenla::boxstore {

QByteArray Box::encode(const QJsonObject& value) {
    QByteArray text = QJsonDocument(value).toJson(QJsonDocument::Compact);
    text.squeeze();  // kept for as long as the box is open
    return text;
}

}  // namespace quenla::boxstore
