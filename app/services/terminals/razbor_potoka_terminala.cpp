#include "services/terminals/razbor_potoka_terminala.h"

#include "core/utils/strict_utf8.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace quenla {

RazborPotoka razobratPotokTerminala(QByteArrayView bytes) {
    RazborPotoka out;
    int depth = 0;
    bool inString = false;
    bool escape = false;
    qsizetype start = -1;
    qsizetype consumed = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (depth == 0) {
            if (c == '{') {
                depth = 1;
                start = i;
                inString = false;
                escape = false;
            } else {
                consumed = i + 1;
            }
            continue;
        }
        if (inString) {
            if (escape) escape = false;
            else if (c == '\\') escape = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (depth == 1) {
                const QByteArrayView object = bytes.sliced(start, i - start + 1);
                if (const auto text = strictUtf8(object)) {
                    QJsonParseError error{};
                    QJsonDocument::fromJson(object.toByteArray(), &error);
                    if (error.error == QJsonParseError::NoError) out.teksty.append(*text);
                }
                start = -1;
                consumed = i + 1;
            }
            --depth;
        }
    }
    out.ostatok = bytes.sliced(consumed).toByteArray();
    return out;
}

}  // namespace quenla
