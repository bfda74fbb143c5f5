#pragma once

#include "support/ui_lateness.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace quenla::bench {

// The longest gap between turns of the event loop (the thread that draws the screens) while it
// runs: a 1 ms timer notes each turn.
class StallWatch : public test::UiLateness {
public:
    StallWatch() : UiLateness(1) {}
    double longestMs() const { return longestGapMs(); }
};

// Runs the loop until `done` holds.
template <class Done>
void runUntil(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

}  // namespace quenla::bench
