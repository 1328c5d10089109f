#pragma once

class QObject;

namespace novaro::kit {

// Registers (once) the accessibility interfaces of the kit's widgets: a loading
// button reports itself busy, placeholder blocks are hidden from assistive
// technology, a clickable card is a button.
void installKitAccessibility();

// Tells assistive technology that a widget's busy state changed.
void notifyBusyChanged(QObject* object);

}  // namespace novaro::kit
