#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The back office's printout templates: which blocks print, in which order, with which
// switches and texts per language. Reading is lenient: malformed parts fall back or drop out.
namespace quenla {

struct ReceiptTemplateBlock {
    QString id;
    bool enabled = true;
    // Switches; an absent one counts as on.
    QMap<QString, bool> options;
    // Texts by language code ("uk", "en", ...).
    QMap<QString, QString> text;

    bool operator==(const ReceiptTemplateBlock&) const = default;
    // From a map whose "id" is text.
    static ReceiptTemplateBlock fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

struct ReceiptTemplate {
    // "receipt", "fiscal" or "kitchen".
    QString kind;
    QList<ReceiptTemplateBlock> blocks;
    bool isDefault = false;

    bool operator==(const ReceiptTemplate&) const = default;
    static ReceiptTemplate fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    // The built-in template of a kind; an unknown kind has no blocks.
    static ReceiptTemplate builtIn(const QString& kind);

    // The block's own state, else the default template's, else false.
    bool isOn(const QString& blockId) const;
    // The block's switch; true when the block or the switch is absent.
    bool option(const QString& blockId, const QString& key) const;
    // The block's text for a language, as stored; nothing when absent or blank.
    std::optional<QString> text(const QString& blockId, const QString& language) const;
    // Print order: the own blocks, then the default blocks the template lacks.
    QList<ReceiptTemplateBlock> printOrder() const;

private:
    const ReceiptTemplateBlock* findBlock(const QString& blockId) const;
};

struct ReceiptTemplates {
    ReceiptTemplate receipt;
    ReceiptTemplate fiscal;
    ReceiptTemplate kitchen;

    bool operator==(const ReceiptTemplates&) const = default;
    // Any value: a map (or a map under "data"); whatever kind is missing or malformed
    // takes its default.
    static ReceiptTemplates fromJson(const QJsonValue& json);
    QJsonObject toJson() const;
    static ReceiptTemplates builtIn();
};

}  // namespace quenla
