/*
 * Puts the system's numeric error code, as decimal text, into the exception message.
 */
#include "services/printing/serial_port_link.h"

namespace quenla {

SerialPortError SerialPortError::withCode(unsigned long code) {
    return SerialPortError("Open port failed, error code is " + std::to_string(code));
}

}  // namespace quenla
