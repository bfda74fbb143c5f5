#pragma once

// The kitchen send of the order footer over the ticket store against the demo back office, with
// the runners recorded by raw-TCP fake printers: the bar (workshop 2) and the kitchen (workshop 1).
#include "footer_rig.h"

#include "escpos_dump.h"
#include "presentation/widgets/ticket_panel/order_footer_controller.h"

#include <functional>
#include <memory>
#include <optional>

namespace quenla::test {

template <class T>
std::shared_ptr<T> borrowed(T& object) {
    return std::shared_ptr<T>(std::shared_ptr<void>(), &object);
}

// Text lines of a job, without commands and empty lines.
inline QStringList textOf(const FakePrinter::Job& job) {
    QStringList lines;
    for (const QString& line : tools::dumpJob(job.bytes).split(u'\n'))
        if (!line.isEmpty() && !line.startsWith(u'[')) lines << line;
    return lines;
}

class KitchenSend : public PrintingStoreRig {
protected:
    void SetUp() override {
        PrintingStoreRig::SetUp();
        if (HasFatalFailure()) return;
        bar = &printerFor(2, QStringLiteral("bar"));
        kitchen = &printerFor(1, QStringLiteral("kitchen"));
    }
    // The footer over the open ticket; the prompt answers `comment` (none: cancelled).
    void makeFooter() {
        OrderFooterParts parts;
        parts.store = store.get();
        parts.runners = &runners;
        parts.remote = remote.get();
        parts.printers = printers.get();
        parts.askComment = [this](QString shown) -> QCoro::Task<std::optional<QString>> {
            ++prompts;
            shownInBox << shown;
            if (whilePrompted) whilePrompted();
            std::optional<QString> answer = sendAsShown ? std::optional<QString>(shown) : comment;
            co_return answer;
        };
        footer = std::make_unique<OrderFooterController>(std::move(parts));
        footer->setHasType(true);
        footer->setHasLines(!linesOf().isEmpty());
    }
    void tap() {
        footer->setHasLines(!linesOf().isEmpty());
        ASSERT_TRUE(finish(footer->sendToRunners()));
        EXPECT_FALSE(footer->sending());
    }
    int historyAsks() {
        int asks = 0;
        for (const QString& r : requests(false))
            if (r.startsWith(QStringLiteral("GET ")) && r.endsWith(QStringLiteral("/runners/sent"))) ++asks;
        return asks;
    }
    void TearDown() override {
        footer.reset();
        PrintingStoreRig::TearDown();
    }

    FakePrinter* bar = nullptr;
    FakePrinter* kitchen = nullptr;
    std::optional<QString> comment = QString();
    // The prompt is answered with what its box showed, as a tap on "Send" without typing.
    bool sendAsShown = false;
    // What the cashier does to the ticket while the comment prompt is open.
    std::function<void()> whilePrompted;
    int prompts = 0;
    // What the comment box held when it opened, each time.
    QStringList shownInBox;
    std::unique_ptr<OrderFooterController> footer;
    NoticeLog notices;
};

}  // namespace quenla::test
