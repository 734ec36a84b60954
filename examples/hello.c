// Greets on the serial line at 9600 baud, 8N1, then echoes every character it receives.
// Assumes an 11.0592 MHz crystal: timer 1 in 8-bit auto-reload mode, reload 0xFD.
#include <8051.h>

static void SendChar(char c) {
    SBUF = c;
    while (!TI) {
    }
    TI = 0;
}

static void SendText(const char* text) {
    while (*text) {
        SendChar(*text++);
    }
}

void main(void) {
    SCON = 0x50;  // mode 1: 8 data bits, variable baud rate, receiver on
    TMOD = 0x20;  // timer 1, mode 2 (8-bit auto-reload)
    TH1 = 0xFD;   // 9600 baud at 11.0592 MHz
    TL1 = 0xFD;
    TR1 = 1;

    SendText("Hello from the Z417!\r\nType something; it comes back.\r\n");
    for (;;) {
        while (!RI) {
        }
        RI = 0;
        const char c = SBUF;
        SendChar(c);
        if (c == '\r') {
            SendChar('\n');
        }
    }
}
