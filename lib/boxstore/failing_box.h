#pragma once

#include "boxstore/box.h"

#include <atomic>
#include <functional>
#include <memory>

namespace quenla::boxstore {

// One write as a FailingBox sees it.
struct BoxWrite {
    enum class Kind { Put, Remove, Clear, Batch };
    Kind kind;
    QStringList keys;  // empty for Clear; for Batch the removed keys, then the put ones
};

// Wraps a box and fails the writes a rule picks, as a disk failure would: BoxStoreError and
// nothing changed. Reads and the other writes pass through. A rewrite is a Batch of its keys,
// judged where it is written (any thread).
class FailingBox final : public Box {
public:
    using Rule = std::function<bool(const BoxWrite&)>;

    explicit FailingBox(std::shared_ptr<Box> inner, Rule rule = {})
        : _inner(std::move(inner)), _rule(std::move(rule)) {}

    void setRule(Rule rule) { _rule = std::move(rule); }
    int failedWrites() const { return _failed.load(); }

    QString name() const override { return _inner->name(); }
    std::optional<QJsonObject> get(const QString& key) const override { return _inner->get(key); }
    bool contains(const QString& key) const override { return _inner->contains(key); }
    QStringList keys() const override { return _inner->keys(); }
    QStringList keysWithPrefix(const QString& prefix) const override { return _inner->keysWithPrefix(prefix); }
    QList<QJsonObject> values() const override { return _inner->values(); }
    QList<QByteArray> encodedValues() const override { return _inner->encodedValues(); }
    EncodedReader encodedReader() const override { return _inner->encodedReader(); }
    std::optional<QByteArray> encodedValue(const QString& key) const override { return _inner->encodedValue(key); }
    qsizetype size() const override { return _inner->size(); }

    void put(const QString& key, const QJsonObject& value) override;
    void putAll(const QMap<QString, QJsonObject>& entries) override;
    void remove(const QString& key) override;
    void removeAll(const QStringList& keys) override;
    void clear() override;
    void apply(const BoxBatch& batch) override;
    std::shared_ptr<Rewrite> rewrite() override;

private:
    void check(const BoxWrite& write);

    std::shared_ptr<Box> _inner;
    Rule _rule;
    std::atomic<int> _failed = 0;
};

}  // namespace quenla::boxstore
