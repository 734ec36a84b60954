#include "serial/serial_port.h"
// Placeholder until the termios implementation lands.
