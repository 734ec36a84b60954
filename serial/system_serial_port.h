#pragma once

// The serial port of the system the program is built for, as serial/CMakeLists.txt chooses it:
// CSerialPort on termios, CWin32SerialPort on Windows. Both are the byte link with the same
// DevicePath, IsOpen, Descriptor and LowLatencyActive, which the command line uses.
#include Z417_SYSTEM_SERIAL_PORT_HEADER

using CSystemSerialPort = Z417_SYSTEM_SERIAL_PORT_CLASS;
