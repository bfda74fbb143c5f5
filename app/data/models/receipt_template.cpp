/*
 * Reads, writes and queries the printout templates, with built-in block lists behind them as the
 * fallback. ReceiptTemplates::fromJson picks the object for each of the three kinds and passes it
 * down to the template and block readers, or takes the built-in template when there is none.
 * Fallback also happens later, at query time: isOn and printOrder look up the built-in list by
 * kind for blocks the template lacks. Those answers thus depend on kind being set correctly, and
 * the stored blocks need not be complete.
 */
#include "data/models/receipt_template.h"

#include "core/utils/outside_text.h"
#include "data/models/json_fields.h"

#include <QJsonArray>
#include <QSet>

namespace quenla {

namespace {

struct DefaultBlock {
    const char* id;
    bool enabled;
};

// The order matters: it is the print order of the built-in template, and printOrder appends
// missing blocks in it. Blocks that are off by default, such as "custom_header", are listed too,
// so they keep a place in that order.
constexpr DefaultBlock kReceiptBlocks[] = {
    {"header", true},  {"custom_header", false}, {"info", true},   {"items", true},
    {"totals", true},  {"total", true},          {"payment", true}, {"client", true},
    {"qr", true},      {"footer", true},         {"branding", true},
};
constexpr DefaultBlock kFiscalBlocks[] = {
    {"custom_header", false}, {"legal_header", true}, {"check_number", true},     {"items", true},
    {"totals", true},         {"to_pay", true},       {"payment", true},          {"datetime", true},
    {"fiscal_qr", true},      {"register_cashier", true}, {"client", true},       {"footer", false},
    {"branding", true},
};
constexpr DefaultBlock kKitchenBlocks[] = {
    {"header", true}, {"ticket_info", true}, {"comment", true}, {"items", true}, {"count", true}, {"footer", false},
};

// The array size is deduced, so the lists can differ in length. options and text stay empty, which
// makes option() answer true and text() nothing for these blocks.
template <size_t N>
QList<ReceiptTemplateBlock> blocksOf(const DefaultBlock (&list)[N]) {
    QList<ReceiptTemplateBlock> blocks;
    for (const DefaultBlock& block : list) blocks.append({QString::fromLatin1(block.id), block.enabled, {}, {}});
    return blocks;
}

// Each string serves both as a template's kind and as its member name in the ReceiptTemplates
// JSON, so changing one affects reading and writing alike.
const QString kReceipt = QStringLiteral("receipt");
const QString kFiscal = QStringLiteral("fiscal");
const QString kKitchen = QStringLiteral("kitchen");

}  // namespace

ReceiptTemplateBlock ReceiptTemplateBlock::fromJson(const QJsonObject& json) {
    ReceiptTemplateBlock block;
    block.id = json::read(json, "id", json::text).value_or(QString());
    // Just a literal false turns a block off. A missing value, null, 0 or the text "false" leaves
    // it on.
    block.enabled = json.value(QStringLiteral("enabled")) != QJsonValue(false);
    const QJsonValue options = json.value(QStringLiteral("options"));
    if (options.isObject()) {
        // The loop needs this named copy, since begin and end must come from the same object.
        // Values that are not bool are skipped, so option() later reports those switches as on.
        const QJsonObject map = options.toObject();
        for (auto it = map.begin(); it != map.end(); ++it)
            if (it.value().isBool()) block.options.insert(it.key(), it.value().toBool());
    }
    const QJsonValue texts = json.value(QStringLiteral("text"));
    if (texts.isObject()) {
        const QJsonObject map = texts.toObject();
        for (auto it = map.begin(); it != map.end(); ++it)
            if (it.value().isString()) block.text.insert(outsideText(it.key()), json::words(it.value(), it.key()));
    }
    return block;
}

QJsonObject ReceiptTemplateBlock::toJson() const {
    QJsonObject json{{QStringLiteral("id"), id}, {QStringLiteral("enabled"), enabled}};
    // Empty maps are left out; fromJson reads their absence back as empty maps.
    if (!options.isEmpty()) {
        QJsonObject map;
        for (auto it = options.begin(); it != options.end(); ++it) map.insert(it.key(), it.value());
        json.insert(QStringLiteral("options"), map);
    }
    if (!text.isEmpty()) {
        QJsonObject map;
        for (auto it = text.begin(); it != text.end(); ++it) map.insert(it.key(), it.value());
        json.insert(QStringLiteral("text"), map);
    }
    return json;
}

ReceiptTemplate ReceiptTemplate::fromJson(const QJsonObject& json) {
    ReceiptTemplate result;
    const QJsonValue kind = json.value(QStringLiteral("kind"));
    result.kind = kind.isString() ? json::text(kind, QStringLiteral("kind")) : QString();
    const QJsonValue blocks = json.value(QStringLiteral("blocks"));
    if (blocks.isArray()) {
        QSet<QString> seen;
        for (const QJsonValue& element : blocks.toArray()) {
            if (!element.isObject()) continue;
            const QJsonValue id = element.toObject().value(QStringLiteral("id"));
            // The first block with a given id wins and later ones are dropped, which keeps
            // findBlock unambiguous. Entries without a text id are skipped here, before the block
            // reader sees them.
            if (!id.isString() || seen.contains(json::text(id, QStringLiteral("id")))) continue;
            seen.insert(json::text(id, QStringLiteral("id")));
            result.blocks.append(ReceiptTemplateBlock::fromJson(element.toObject()));
        }
    }
    // The opposite default to a block's enabled: anything but a literal true gives false.
    result.isDefault = json.value(QStringLiteral("isDefault")) == QJsonValue(true);
    return result;
}

QJsonObject ReceiptTemplate::toJson() const {
    QJsonArray list;
    for (const ReceiptTemplateBlock& block : blocks) list.append(block.toJson());
    return {{QStringLiteral("kind"), kind}, {QStringLiteral("isDefault"), isDefault}, {QStringLiteral("blocks"), list}};
}

ReceiptTemplate ReceiptTemplate::builtIn(const QString& kind) {
    ReceiptTemplate result{kind, {}, true};
    if (kind == kReceipt) result.blocks = blocksOf(kReceiptBlocks);
    else if (kind == kFiscal) result.blocks = blocksOf(kFiscalBlocks);
    else if (kind == kKitchen) result.blocks = blocksOf(kKitchenBlocks);
    return result;
}

// The pointer leads into this template's own list, so it is valid just while the template lives
// and blocks is not changed.
const ReceiptTemplateBlock* ReceiptTemplate::findBlock(const QString& blockId) const {
    for (const ReceiptTemplateBlock& block : blocks)
        if (block.id == blockId) return &block;
    return nullptr;
}

bool ReceiptTemplate::isOn(const QString& blockId) const {
    if (const ReceiptTemplateBlock* block = findBlock(blockId)) return block->enabled;
    // Held in a local because findBlock returns a pointer into it, which would dangle after a
    // temporary was gone. A stored "qr" that is off never gets here; a receipt template without
    // "footer" gets true from the defaults, and one without "custom_header" gets false.
    const ReceiptTemplate defaults = builtIn(kind);
    const ReceiptTemplateBlock* block = defaults.findBlock(blockId);
    return block && block->enabled;
}

bool ReceiptTemplate::option(const QString& blockId, const QString& key) const {
    const ReceiptTemplateBlock* block = findBlock(blockId);
    return !block || block->options.value(key, true);
}

std::optional<QString> ReceiptTemplate::text(const QString& blockId, const QString& language) const {
    const ReceiptTemplateBlock* block = findBlock(blockId);
    if (!block) return std::nullopt;
    const auto found = block->text.constFind(language);
    // Trimming serves the blank test alone: "  Thanks " is returned with its spaces.
    if (found == block->text.constEnd() || found->trimmed().isEmpty()) return std::nullopt;
    return *found;
}

// A receipt template holding qr and header gives qr, header, custom_header, info, items and so on
// to branding. Blocks that are off are included, so the caller still has to check their state.
QList<ReceiptTemplateBlock> ReceiptTemplate::printOrder() const {
    QList<ReceiptTemplateBlock> order = blocks;
    for (const ReceiptTemplateBlock& block : builtIn(kind).blocks)
        if (!findBlock(block.id)) order.append(block);
    return order;
}

ReceiptTemplates ReceiptTemplates::fromJson(const QJsonValue& json) {
    QJsonObject top;
    if (json.isObject()) {
        top = json.toObject();
        const QJsonValue data = top.value(QStringLiteral("data"));
        // Once "data" is an object it replaces the top level, and kinds next to it are ignored.
        if (data.isObject()) top = data.toObject();
    }
    const auto read = [&top](const QString& kind) {
        const QJsonValue member = top.value(kind);
        if (!member.isObject()) return ReceiptTemplate::builtIn(kind);
        QJsonObject map = member.toObject();
        // The member name overrides whatever kind the object states, so a wrong or missing one
        // cannot break the fallback in isOn and printOrder. An object without blocks stays empty
        // here and gets its blocks from that fallback.
        map.insert(QStringLiteral("kind"), kind);
        return ReceiptTemplate::fromJson(map);
    };
    // Positional, in the member order receipt, fiscal, kitchen; the three share one type, so a
    // swap would compile.
    return {read(kReceipt), read(kFiscal), read(kKitchen)};
}

QJsonObject ReceiptTemplates::toJson() const {
    return {{kReceipt, receipt.toJson()}, {kFiscal, fiscal.toJson()}, {kKitchen, kitchen.toJson()}};
}

ReceiptTemplates ReceiptTemplates::builtIn() {
    return {ReceiptTemplate::builtIn(kReceipt), ReceiptTemplate::builtIn(kFiscal),
            ReceiptTemplate::builtIn(kKitchen)};
}

}  // namespace quenla
