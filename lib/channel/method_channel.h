#pragma once

#include "channel/codec.h"
#include "channel/messenger.h"

#include <functional>
#include <memory>

namespace quenla::channel {

// Answers one incoming call, once; later answers are ignored.
class Responder {
public:
    explicit Responder(Messenger::Reply reply);
    void success(const QVariant& value = {});
    void error(const QString& code, const QString& message, const QVariant& details = {});
    void notImplemented();

private:
    void send(const QByteArray& bytes);
    std::shared_ptr<Messenger::Reply> _reply;
};

// Method calls over one named channel of a messenger, in the standard codec.
class MethodChannel {
public:
    using ResultCallback = std::function<void(const MethodResult& result)>;
    using CallHandler = std::function<void(const MethodCall& call, Responder responder)>;

    MethodChannel(Messenger& messenger, QString name) : _messenger(messenger), _name(std::move(name)) {}

    const QString& name() const { return _name; }

    // The callback gets the answer; a reply that does not decode arrives as the error
    // "DECODE_ERROR". Arguments the codec cannot write throw CodecError here.
    void invokeMethod(const QString& method, const QVariant& arguments, ResultCallback callback = {});

    // Incoming calls. One that does not decode is answered with the error "DECODE_ERROR"
    // "Failed to decode method call"; an exception of the handler becomes the error "ERROR".
    // An empty handler removes it.
    void setMethodCallHandler(CallHandler handler);

private:
    Messenger& _messenger;
    QString _name;
};

}  // namespace quenla::channel
