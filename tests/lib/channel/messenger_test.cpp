/*
 * Runs the two ends of an InProcessLink, host and application, against each other in a single
 * process. A call made through a MethodChannel is encoded, delivered from the event loop, decoded
 * on the other side and handed to the handler there with a Responder; the answer travels back the
 * same way into the caller's callback. Nothing is delivered until events are processed, so
 * letRun() has to come between a call and the checks of its outcome.
 */
#include "channel/messenger.h"
#include "channel/method_channel.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <optional>

namespace quenla::channel {
namespace {

// A call and its reply are separate deliveries, and a handler may start a further call, so several
// passes are made. A pass ends when no events are pending or after about 5 ms.
void letRun() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

const QString kChannel = QStringLiteral("com.quenla.pos/thermal_printer");

TEST(InProcessLink, CallsAndRepliesArriveFromTheEventLoop) {
    InProcessLink link;
    MethodChannel host(link.host(), kChannel);
    MethodChannel app(link.application(), kChannel);
    QStringList seen;
    host.setMethodCallHandler([&](const MethodCall& call, Responder responder) {
        seen << call.method;
        responder.success(call.arguments.toMap().value("n").toInt() + 1);
    });
    std::optional<MethodResult> result;
    app.invokeMethod(QStringLiteral("add"), QVariantMap{{"n", 41}}, [&](const MethodResult& r) { result = r; });
    // Nothing happens inside the call itself.
    EXPECT_TRUE(seen.isEmpty());
    letRun();
    EXPECT_EQ(seen, QStringList{"add"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, MethodResult::Kind::success);
    EXPECT_EQ(result->value, QVariant(42));
}

TEST(InProcessLink, BothSidesCallEachOtherOnOneChannelName) {
    InProcessLink link;
    MethodChannel host(link.host(), kChannel);
    MethodChannel app(link.application(), kChannel);
    QStringList appHeard;
    app.setMethodCallHandler([&](const MethodCall& call, Responder responder) {
        appHeard << call.arguments.toMap().value("message").toString();
        responder.success();
    });
    // The host calls back while it is still answering setup. Both directions use the same channel
    // name, so a message must reach the handler at the opposite end and not the sender's own.
    host.setMethodCallHandler([&](const MethodCall&, Responder responder) {
        host.invokeMethod(QStringLiteral("onLogMessage"), QVariantMap{{"message", "hello"}});
        responder.success(true);
    });
    app.invokeMethod(QStringLiteral("setup"), {});
    letRun();
    EXPECT_EQ(appHeard, QStringList{"hello"});
}

TEST(InProcessLink, UnhandledChannelsLateAndRepeatedRepliesAndErrors) {
    InProcessLink link;
    MethodChannel app(link.application(), kChannel);
    std::optional<MethodResult> result;
    const auto keep = [&](const MethodResult& r) { result = r; };

    // Nobody on the other side.
    app.invokeMethod(QStringLiteral("setup"), {}, keep);
    letRun();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, MethodResult::Kind::notImplemented);

    // A handler that answers later, twice: only the first answer arrives.
    MethodChannel host(link.host(), kChannel);
    std::optional<Responder> pending;
    // Copying the Responder out keeps the call open after the handler returns; returning without
    // an answer sends nothing by itself.
    host.setMethodCallHandler([&](const MethodCall&, Responder responder) { pending = responder; });
    result.reset();
    int answers = 0;
    app.invokeMethod(QStringLiteral("printRawBle"), {}, [&](const MethodResult& r) {
        result = r;
        ++answers;
    });
    letRun();
    ASSERT_TRUE(pending);
    EXPECT_FALSE(result);
    pending->error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Expected map arguments"));
    pending->success(true);
    letRun();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(result->kind, MethodResult::Kind::error);
    EXPECT_EQ(result->message, QStringLiteral("Expected map arguments"));

    // A handler that throws answers an error instead of ending the process.
    host.setMethodCallHandler([](const MethodCall&, Responder) { throw std::runtime_error("broken"); });
    app.invokeMethod(QStringLiteral("x"), {}, keep);
    letRun();
    // Before this call result still held the INVALID_ARGS answer, so the different code also
    // proves that a fresh answer came. The exception's what() text becomes the message.
    EXPECT_EQ(result->code, QStringLiteral("ERROR"));
    EXPECT_EQ(result->message, QStringLiteral("broken"));
}

TEST(InProcessLink, MalformedMessagesAreAnsweredNotFollowed) {
    InProcessLink link;
    MethodChannel host(link.host(), kChannel);
    bool called = false;
    host.setMethodCallHandler([&](const MethodCall&, Responder responder) {
        called = true;
        responder.success();
    });
    // The bytes go in through send(), one level below MethodChannel, because invokeMethod() would
    // write a method name first.
    std::optional<MethodResult> result;
    // A message that begins with an integer has no method name.
    link.application().send(kChannel, QByteArray::fromHex("030100000000"), [&](const QByteArray& reply) {
        result = decodeEnvelope(reply);
    });
    letRun();
    EXPECT_FALSE(called);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, QStringLiteral("DECODE_ERROR"));
    EXPECT_EQ(result->message, QStringLiteral("Failed to decode method call"));

    // A reply that does not decode reaches the caller as an error.
    link.host().setMessageHandler(kChannel, [](const QByteArray&, Messenger::Reply reply) { reply("\x05"); });
    MethodChannel app(link.application(), kChannel);
    // Both halves of this test expect DECODE_ERROR, so without the reset the first answer could
    // pass for the second. The reply byte 05 is neither of the envelope markers 00 and 01.
    result.reset();
    app.invokeMethod(QStringLiteral("setup"), {}, [&](const MethodResult& r) { result = r; });
    letRun();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code, QStringLiteral("DECODE_ERROR"));
}

TEST(InProcessLink, NothingArrivesAfterTheLinkIsGone) {
    bool called = false;
    {
        InProcessLink link;
        MethodChannel host(link.host(), kChannel);
        host.setMethodCallHandler([&](const MethodCall&, Responder) { called = true; });
        MethodChannel(link.application(), kChannel).invokeMethod(QStringLiteral("setup"), {});
    }
    // The call was queued, but no events ran before the block destroyed the link, so the waiting
    // delivery must have been dropped along with it.
    letRun();
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace quenla::channel
