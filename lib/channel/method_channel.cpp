/*
 * Turns method calls and their results into bytes and back on top of a messenger. invokeMethod()
 * encodes a call and wraps the callback so that the reply is decoded first. At the receiving end,
 * setMethodCallHandler() decodes the call and gives the handler a Responder, which encodes the
 * answer.
 */
#include "channel/method_channel.h"

#include <exception>

namespace quenla::channel {

Responder::Responder(Messenger::Reply reply) : _reply(std::make_shared<Messenger::Reply>(std::move(reply))) {}

void Responder::send(const QByteArray& bytes) {
    if (!*_reply) return;
    // Emptied before the call, so an answer made from inside reply finds nothing left to send.
    // Copies of a Responder share _reply, so the first answer through any copy counts.
    const Messenger::Reply reply = std::move(*_reply);
    *_reply = nullptr;
    reply(bytes);
}

void Responder::success(const QVariant& value) {
    QByteArray bytes;
    try {
        bytes = encodeSuccessEnvelope(value);
    } catch (const CodecError& e) {
        bytes = encodeErrorEnvelope(QStringLiteral("ENCODE_ERROR"), QString::fromUtf8(e.what()));
    }
    send(bytes);
}

void Responder::error(const QString& code, const QString& message, const QVariant& details) {
    QByteArray bytes;
    try {
        bytes = encodeErrorEnvelope(code, message, details);
    } catch (const CodecError&) {
        // The details may be what the codec cannot write, so the code and message go out without
        // them.
        bytes = encodeErrorEnvelope(code, message);
    }
    send(bytes);
}

// InProcessLink sends the same empty bytes for a channel without a handler, so the caller cannot
// tell the two cases apart.
void Responder::notImplemented() { send({}); }

void MethodChannel::invokeMethod(const QString& method, const QVariant& arguments, ResultCallback callback) {
    const QByteArray message = encodeMethodCall({method, arguments});
    Messenger::Reply onReply;
    if (callback) {
        onReply = [callback](const QByteArray& reply) {
            MethodResult result;
            try {
                result = decodeEnvelope(reply);
            } catch (const CodecError& e) {
                result = MethodResult::error(QStringLiteral("DECODE_ERROR"),
                                             QStringLiteral("Failed to decode reply: ") + QString::fromUtf8(e.what()));
            }
            // Outside the try block, so a CodecError thrown by the callback is not taken for a bad
            // reply.
            callback(result);
        };
    }
    _messenger.send(_name, message, onReply);
}

void MethodChannel::setMethodCallHandler(CallHandler handler) {
    if (!handler) {
        _messenger.setMessageHandler(_name, {});
        return;
    }
    _messenger.setMessageHandler(_name, [handler](const QByteArray& message, Messenger::Reply reply) {
        Responder responder(std::move(reply));
        const std::optional<MethodCall> call = decodeMethodCall(message);
        if (!call) {
            responder.error(QStringLiteral("DECODE_ERROR"), QStringLiteral("Failed to decode method call"));
            return;
        }
        try {
            handler(*call, responder);
        } catch (const std::exception& e) {
            // Dropped if the handler answered before it threw, as its copy of the responder shares
            // the same reply.
            responder.error(QStringLiteral("ERROR"), QString::fromUtf8(e.what()));
        } catch (...) {
            responder.error(QStringLiteral("ERROR"), QStringLiteral("unknown error"));
        }
    });
}

}  // namespace quenla::channel
