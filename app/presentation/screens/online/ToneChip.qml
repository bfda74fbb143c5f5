import QtQuick
import Quenla

// A state badge in one of the theme's meaning roles: "warning", "positive", "error", "info",
// "tertiary" or "muted".
StatusBadge {
    property string tone: "muted"
    ink: tone === "warning" ? Theme.warning
       : tone === "positive" ? Theme.positive
       : tone === "error" ? Theme.error
       : tone === "info" ? Theme.info
       : tone === "tertiary" ? Theme.tertiary : Theme.muted
}
