#pragma once

class QQuickWindow;

namespace quenla {

// Qt 6.4 hands no wheel event to a popup opened over a modal popup (a dialog over the reports
// screen, a sheet over the phone's ticket drawer). The window's wheel events over a scrolling
// view of the topmost popup go to that view instead; elsewhere they pass on untouched.
void routeWheelToTopPopup(QQuickWindow& window);

}  // namespace quenla
