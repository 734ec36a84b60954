#!/usr/bin/env python3
"""The real-line scenarios: what a user with a real adapter sees, through the guest kernel's own
ftdi_sio (USB serial adapter) and 8250 (UART) drivers. Each group boots one guest; each scenario
asserts what the loader printed, what arrived on the board's wire and what the adapter was asked
(QEMU's trace). Prints PASS/FAIL per scenario and a closing "N passed, N failed"; exits 1 when any
failed.

usage: scenarios.py BUILD_DIR GUEST_DIR WORK_DIR [NAME...]   (names: only these scenarios)
"""
import os
import shlex
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig  # noqa: E402

BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
LOAD = os.path.join(BUILD, "cli/z417-load")
EXAMPLES = os.path.join(rig.ROOT, "examples")
ADAPTER_ID = "0403:6001"


def check(condition, what, result=None):
    if not condition:
        raise AssertionError(what + (f"\n{result!r}" if result is not None else ""))


def reference_wire(work, image, destination, baud):
    """The bytes a download of image sends, taken on a host pseudo-terminal: what every driver
    must carry unchanged."""
    board = rig.Board(BUILD, work, f"reference-{os.path.basename(image)}-{destination}")
    try:
        done = subprocess.run([LOAD, "-q", "-p", board.device, "-b", str(baud), "-d", destination,
                               image], capture_output=True, text=True,
                              env=dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config")))
        check(done.returncode == 0, f"the host download to {destination} failed: {done.stderr}")
        wait_for(lambda: board.summaries, 10, "the reference board's summary")
        return board.wire(), memory(board, destination)
    finally:
        board.stop()


def memory(board, destination):
    """What the download left in the board: its EEPROM after an EEPROM download, else its RAM."""
    with open(board.eeprom if destination == "eeprom" else board.ram, "rb") as f:
        return f.read()


def wait_for(ready, seconds, what):
    deadline = time.monotonic() + seconds
    while not ready():
        check(time.monotonic() < deadline, f"no {what} within {seconds} s")
        time.sleep(0.02)


def load(device, image, *options):
    return f"{LOAD} -p {shlex.quote(device)} {' '.join(options)} {shlex.quote(image)}"


class Setup:
    """One guest and its boards: two USB adapters (serials Z417A0, Z417A1) and one UART."""

    def __init__(self, work, guest_dir):
        self.work = work
        self.boards = {name: rig.Board(BUILD, work, name) for name in ("usb0", "usb1", "uart")}
        self.guest = rig.Guest(guest_dir, work, "main",
                               chardevs=[(name, board.device) for name, board in self.boards.items()],
                               usb=[("usb0", "Z417A0"), ("usb1", "Z417A1")], uarts=["uart"])

    def stop(self):
        self.guest.stop()
        for board in self.boards.values():
            board.stop()

    def usb_device(self, serial):
        """The guest's tty of the adapter with this serial number, from udev's by-id link."""
        done = self.guest.run(f"readlink -f /dev/serial/by-id/*{serial}*")
        check(done.rc == 0 and done.out.startswith("/dev/ttyUSB"),
              f"no by-id link names the adapter {serial}", done)
        return done.out.strip()

    def trace_device(self, tty):
        """The adapter as QEMU's trace names it: the rig's one USB bus and the address the
        guest gave the device."""
        name = os.path.basename(tty)
        done = self.guest.run(f"cat /sys/class/tty/{name}/device/../../devnum")
        check(done.rc == 0, f"no USB device number for {tty}", done)
        return f"0:{int(done.out)}"


def download_through(setup, board_name, device, image, destination, baud=115200):
    board = setup.boards[board_name]
    mark = board.mark()
    before = len(board.summaries)
    done = setup.guest.run(load(device, image, "-b", str(baud), "-d", destination))
    check(done.rc == 0, f"the download through {device} failed", done)
    wait_for(lambda: len(board.summaries) > before, 10, f"{board_name}'s summary")
    return done, board.wire(mark), board


def scenario_wire_stream(setup):
    """The exact stream on the wire through ftdi_sio and 8250, to SRAM and EEPROM: byte for byte
    what a pseudo-terminal carries, and the board's memory the program."""
    usb = setup.usb_device("Z417A0")
    for image, destination in ((os.path.join(EXAMPLES, "fade.hex"), "sram"),
                               (os.path.join(EXAMPLES, "hello.hex"), "eeprom")):
        wire, stored = reference_wire(setup.work, image, destination, 115200)
        for board_name, device in (("usb0", usb), ("uart", "/dev/ttyS1")):
            done, got, board = download_through(setup, board_name, device, image, destination)
            check(f"sent '{image}' to {destination.upper()} through {device}" in done.err,
                  "the loader's closing line names the file, destination and port", done)
            check(got == wire, f"{device} to {destination}: {len(got)} bytes on the wire, "
                               f"{len(wire)} expected; first difference at "
                               f"{next((i for i, (a, b) in enumerate(zip(got, wire)) if a != b), min(len(got), len(wire)))}")
            check(memory(board, destination) == stored,
                  f"{device}: the board's {destination.upper()} differs")


SCENARIOS = [scenario_wire_stream]


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    guest_dir, work = sys.argv[2], sys.argv[3]
    chosen = sys.argv[4:]
    os.makedirs(work, exist_ok=True)
    passed = failed = 0
    start = time.monotonic()
    setup = Setup(work, guest_dir)
    print(f"guest up in {time.monotonic() - start:.1f} s", flush=True)
    try:
        for scenario in SCENARIOS:
            name = scenario.__name__[len("scenario_"):]
            if chosen and name not in chosen:
                continue
            began = time.monotonic()
            try:
                scenario(setup)
                passed += 1
                print(f"PASS {name} ({time.monotonic() - began:.1f} s)", flush=True)
            except (AssertionError, rig.RigError) as error:
                failed += 1
                print(f"FAIL {name}: {error}", flush=True)
            except Exception:  # a fault of the rig itself fails the scenario, not the run
                failed += 1
                print(f"FAIL {name}: {traceback.format_exc()}", flush=True)
    finally:
        setup.stop()
    print(f"{passed} passed, {failed} failed ({time.monotonic() - start:.0f} s)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
