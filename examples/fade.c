// Fades an LED on P1.0 in and out with software PWM. The brightness steps follow a square-law
// curve held in a 4608-entry table of 16-bit duty values (9 KiB of code space), so the program
// runs past 8 KiB on purpose: the loader sends only 0x0000-0x1FFF, and the rest is cut off.
#include <8051.h>

// Duty for step i: i * i / 324, which spans 0 .. 65507 over the 4608 steps.
#define Q(i) ((unsigned int)(((unsigned long)(i) * (unsigned long)(i)) / 324UL))
#define R8(b) Q(b), Q(b + 1), Q(b + 2), Q(b + 3), Q(b + 4), Q(b + 5), Q(b + 6), Q(b + 7)
#define R64(b) \
    R8(b), R8(b + 8), R8(b + 16), R8(b + 24), R8(b + 32), R8(b + 40), R8(b + 48), R8(b + 56)
#define R512(b)                                                                             \
    R64(b), R64(b + 64), R64(b + 128), R64(b + 192), R64(b + 256), R64(b + 320), R64(b + 384), \
        R64(b + 448)

#define STEPS 4608

static __code const unsigned int kDuty[STEPS] = {
    R512(0),    R512(512),  R512(1024), R512(1536), R512(2048),
    R512(2560), R512(3072), R512(3584), R512(4096),
};

// One PWM period of 256 slots; the LED (active low) is on for the duty's high byte of them.
static void Pwm(unsigned char on) {
    unsigned char slot = 0;
    do {
        P1_0 = slot < on ? 0 : 1;
    } while (++slot);
}

void main(void) {
    for (;;) {
        unsigned int i;
        for (i = 0; i < STEPS; i += 8) {
            Pwm((unsigned char)(kDuty[i] >> 8));
        }
        for (i = STEPS; i > 0; i -= 8) {
            Pwm((unsigned char)(kDuty[i - 1] >> 8));
        }
    }
}
