// Blinks an LED on P1.0 about twice a second (11.0592 MHz crystal).
// The LED is wired from the supply through a resistor to P1.0, so a low pin lights it.
#include <8051.h>

// Roughly one millisecond of busy waiting per step at 11.0592 MHz (12 clocks a cycle).
static void DelayMs(unsigned int ms) {
    while (ms--) {
        unsigned char inner = 131;
        while (--inner) {
            __asm__("nop");
        }
    }
}

void main(void) {
    for (;;) {
        P1_0 = 0;  // LED on
        DelayMs(250);
        P1_0 = 1;  // LED off
        DelayMs(250);
    }
}
