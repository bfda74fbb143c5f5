/*
 * Puts a rule in front of the writes of a wrapped box. Each write is first described as a BoxWrite
 * and given to check, which counts and throws when the rule picks it, so the wrapped box is not
 * reached and stays as it was. A rewrite is judged when its entries are written, not when it is
 * made or landed.
 */
#include "boxstore/failing_box.h"

namespace quenla::boxstore {

void FailingBox::check(const BoxWrite& write) {
    // Without a rule every write passes; calling an empty std::function would throw
    // std::bad_function_call instead.
    if (_rule && _rule(write)) {
        ++_failed;
        throw BoxStoreError(QStringLiteral("Cannot write box \"%1\": write refused").arg(name()).toStdString());
    }
}

void FailingBox::put(const QString& key, const QJsonObject& value) {
    check({BoxWrite::Kind::Put, {key}});
    _inner->put(key, value);
}

void FailingBox::putAll(const QMap<QString, QJsonObject>& entries) {
    check({BoxWrite::Kind::Put, entries.keys()});
    _inner->putAll(entries);
}

void FailingBox::remove(const QString& key) {
    check({BoxWrite::Kind::Remove, {key}});
    _inner->remove(key);
}

void FailingBox::removeAll(const QStringList& keys) {
    check({BoxWrite::Kind::Remove, keys});
    _inner->removeAll(keys);
}

void FailingBox::clear() {
    check({BoxWrite::Kind::Clear, {}});
    _inner->clear();
}

void FailingBox::apply(const BoxBatch& batch) {
    check({BoxWrite::Kind::Batch, batch.removes + batch.puts.keys()});
    _inner->apply(batch);
}

namespace {

class FailingRewrite final : public Box::Rewrite {
public:
    FailingRewrite(std::shared_ptr<Box::Rewrite> inner, std::function<void(const BoxWrite&)> check)
        : _inner(std::move(inner)), _check(std::move(check)) {}

    void write(QMap<QString, QByteArray> entries) override {
        _check({BoxWrite::Kind::Batch, entries.keys()});
        _inner->write(std::move(entries));
    }
    void land() override { _inner->land(); }

private:
    std::shared_ptr<Box::Rewrite> _inner;
    std::function<void(const BoxWrite&)> _check;
};

}  // namespace

std::shared_ptr<Box::Rewrite> FailingBox::rewrite() {
    // The lambda holds a bare pointer to this box, so the box must outlive the rewrite.
    return std::make_shared<FailingRewrite>(_inner->rewrite(), [this](const BoxWrite& write) { check(write); });
}

}  // namespace quenla::boxstore
