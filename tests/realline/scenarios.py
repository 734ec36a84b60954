#!/usr/bin/env python3
"""The real-line scenarios: what a user with a real adapter sees, through the guest kernel's own
ftdi_sio (USB serial adapter) and 8250 (UART) drivers. Each group boots one guest; each scenario
asserts what the loader printed, what arrived on the board's wire and what the adapter was asked
(QEMU's trace). Prints PASS/FAIL per scenario and a closing "N passed, N failed"; exits 1 when any
failed.

usage: scenarios.py BUILD_DIR GUEST_DIR WORK_DIR [NAME...]   (names: only these scenarios,
       among them those of KNOWN_DEFECTS, which show a defect not mended yet)
"""
import json
import os
import re
import shlex
import shutil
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
        try:
            self.guest = rig.Guest(
                guest_dir, work, "main",
                chardevs=[(name, board.device) for name, board in self.boards.items()],
                usb=[("usb0", "Z417A0"), ("usb1", "Z417A1")], uarts=["uart"])
        except BaseException:
            for board in self.boards.values():
                board.stop()
            raise

        self.notes = []
        self.extra_boards = []
        self.followers = []

    def stop(self):
        for follower in self.followers:
            follower.stop()
        self.guest.stop()
        for board in list(self.boards.values()) + self.extra_boards:
            board.stop()

    def usb_device(self, serial):
        """The guest's tty of the adapter with this serial number, from udev's by-id link."""
        done = self.guest.run(f"readlink -f /dev/serial/by-id/*{serial}*")
        check(done.rc == 0 and done.out.startswith("/dev/ttyUSB"),
              f"no by-id link names the adapter {serial}", done)
        return done.out.strip()

    def trace_device(self, tty):
        """The adapter as QEMU's trace names it: the one asked to raise its lines when the guest
        opens tty."""
        since = self.guest.trace.size()
        done = self.guest.run(f"stty -F {tty} >/dev/null")
        check(done.rc == 0, f"cannot open {tty}", done)
        devices = set()

        def seen():
            devices.update(event.device for event in
                           self.guest.trace.events(since, request=rig.REQUEST_MODEM_CONTROL))
            return devices

        wait_for(seen, 5, f"the trace of {tty}'s opening")
        check(len(devices) == 1, f"opening {tty} reached the adapters {devices}")
        return devices.pop()

    def trace_changes(self, since, adapter):
        """The modem line changes asked of adapter since the mark, once the close's are in."""
        changes = []

        def closed():
            changes[:] = self.guest.trace.modem_changes(since, adapter)
            return len(changes) >= 2 and not changes[-1][2] and not changes[-2][2]

        wait_for(closed, 5, "the close's modem requests in the trace")
        return changes

    def modem_requests(self, since, adapter):
        """(time, {line: level}) for each modem control request asked of adapter since the
        mark, once the close's (both lines dropped) is in."""
        requests = []

        def closed():
            requests[:] = []
            for event in self.guest.trace.events(since, adapter, rig.REQUEST_MODEM_CONTROL):
                asked = {}
                if event.value & rig.MODEM_DTR_CHANGES:
                    asked["dtr"] = bool(event.value & rig.MODEM_DTR_LEVEL)
                if event.value & rig.MODEM_RTS_CHANGES:
                    asked["rts"] = bool(event.value & rig.MODEM_RTS_LEVEL)
                requests.append((event.when, asked))
            return len(requests) >= 2 and requests[-1][1] == {"dtr": False, "rts": False}

        wait_for(closed, 5, "the close's modem requests in the trace")
        return requests

    def rates_set(self, since, adapter):
        """The rates the adapter was set to since the mark, as QEMU decoded its divisors."""
        with open(self.guest.trace.path, errors="replace") as f:
            f.seek(since)
            return [int(rate) for rate in re.findall(
                rf"usb_serial_set_baud dev {adapter} baud rate (\d+)", f.read())]

    def latency_timer(self, adapter):
        """The adapter's latency timer as last set, from the whole trace."""
        timers = self.guest.trace.events(0, adapter, rig.REQUEST_LATENCY_TIMER)
        return timers[-1].value if timers else None

    def replug(self, name, serial):
        """Plugs a pulled adapter in again on the same board and waits for its link."""
        deadline = time.monotonic() + 10
        while True:
            try:
                self.guest.qmp("device_add", driver="usb-serial", chardev=name, serial=serial,
                               id=f"u{name}")
                self.guest.plugged.append(name)
                break
            except rig.RigError:  # the pulled device may not be gone yet
                check(time.monotonic() < deadline, f"cannot plug {name} in again")
                time.sleep(0.1)
        wait_for(lambda: self.guest.run(f"ls /dev/serial/by-id/ | grep -c {serial}").out.strip()
                 == "1", 20, f"the link of {serial}")


def download_through(setup, board_name, device, image, destination, *options, baud=115200):
    board = setup.boards[board_name]
    mark = board.mark()
    before = len(board.summaries)
    done = setup.guest.run(load(device, image, "-b", str(baud), "-d", destination, *options))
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


def scenario_list_ports(setup):
    """--list-ports names each adapter by its USB id, product and serial number and the driver
    that serves it, the UART as a built-in one; --json gives the same as fields; -p describes
    the one port; the window's Setup dialog lists each adapter by product, id and serial."""
    done = setup.guest.run(f"{LOAD} --list-ports")
    check(done.rc == 0, "--list-ports failed", done)
    lines = {line.split()[0]: line for line in done.out.splitlines() if line.strip()}
    for serial in ("Z417A0", "Z417A1"):
        tty = setup.usb_device(serial)
        line = lines.get(tty, "")
        for part in (f"USB {ADAPTER_ID}", "QEMU USB SERIAL", f"serial {serial}", "driver ftdi_sio"):
            check(part in line, f"the line of {tty} lacks '{part}'", done)
    check("built-in UART 16550A" in lines.get("/dev/ttyS1", ""), "the UART is not listed", done)
    done = setup.guest.run(f"{LOAD} --list-ports --json")
    ports = {port["device"]: port for port in json.loads(done.out)}
    tty = setup.usb_device("Z417A1")
    want = {"kind": "usb", "vid": "0403", "pid": "6001", "product": "QEMU USB SERIAL",
            "serial_number": "Z417A1", "driver": "ftdi_sio"}
    got = {key: ports.get(tty, {}).get(key) for key in want}
    check(got == want, f"--json describes {tty} as {got}", done)
    done = setup.guest.run(f"{LOAD} --list-ports -p {tty}")
    check(done.rc == 0 and done.out.count("\n") == 1 and "serial Z417A1" in done.out,
          "--list-ports -p does not describe that port alone", done)
    setup_ports = os.path.join(BUILD, "tests/realline/z417-setup-ports")
    if not os.path.exists(setup_ports):
        setup.notes.append("no desktop build: the Setup dialog's port list was not checked")
        return
    done = setup.guest.run(f"QT_QPA_PLATFORM=offscreen {setup_ports}")
    check(done.rc == 0, "the Setup dialog's port list", done)
    entries = dict(line.split("\t")[::-1] for line in done.out.splitlines())
    for serial in ("Z417A0", "Z417A1"):
        tty = setup.usb_device(serial)
        want = f"{os.path.basename(tty)} - QEMU USB SERIAL ({ADAPTER_ID}) {serial}"
        check(entries.get(tty) == want, f"Setup lists {tty} as {entries.get(tty)!r}", done)


def scenario_port_names(setup):
    """usb:VID:PID, serial:NUMBER and the /dev/serial/by-id link each open the one adapter they
    name (the stream arrives at that adapter's board); usb:VID:PID with two such adapters is
    refused, naming both; with one pulled, it names the one left."""
    image = os.path.join(EXAMPLES, "blink.hex")
    wire, _ = reference_wire(setup.work, image, "sram", 115200)
    links = setup.guest.run("ls /dev/serial/by-id/")
    check(links.rc == 0, "no /dev/serial/by-id", links)
    by_id = {serial: "/dev/serial/by-id/" + next(
        (name for name in links.out.split() if serial in name), "?") for serial in ("Z417A0",
                                                                                    "Z417A1")}
    for name, board_name in ((f"serial:Z417A1", "usb1"), (by_id["Z417A0"], "usb0"),
                             (by_id["Z417A1"], "usb1")):
        _, got, _ = download_through(setup, board_name, name, image, "sram")
        check(got == wire, f"-p {name}: {len(got)} bytes at {board_name}, {len(wire)} expected")
    done = setup.guest.run(load(f"usb:{ADAPTER_ID}", image))
    check(done.rc == 1 and "2 serial ports match" in done.err and "Z417A0" in done.err and
          "Z417A1" in done.err, f"usb:{ADAPTER_ID} with two such adapters", done)
    setup.guest.pull("usb1")
    try:
        wait_for(lambda: setup.guest.run(f"ls /dev/serial/by-id/ | grep -c Z417A1").out.strip()
                 == "0", 20, "the pulled adapter's link to go")
        _, got, _ = download_through(setup, "usb0", f"usb:{ADAPTER_ID}", image, "sram")
        check(got == wire, f"usb:{ADAPTER_ID}: {len(got)} bytes at usb0, {len(wire)} expected")
    finally:
        setup.replug("usb1", "Z417A1")


def scenario_exclusive_use(setup):
    """While a download holds the adapter (run as a user of the dialout group, as users do): a
    second loader is refused, naming the holder's process; another program cannot open it
    (exclusive use); its lock file under /run/lock holds the loader's process number; once the
    loader ends the lock is gone and the port opens again."""
    tty = setup.usb_device("Z417A0")
    lock = "/run/lock/LCK.." + os.path.basename(tty)
    user = "setpriv --reuid=65534 --regid=dialout --clear-groups env HOME=/tmp/u XDG_CONFIG_HOME=/tmp/u"
    other = "setpriv --reuid=65533 --regid=dialout --clear-groups env HOME=/tmp/u XDG_CONFIG_HOME=/tmp/u"
    image = os.path.join(EXAMPLES, "blink.hex")
    done = setup.guest.run(f"""
mkdir -p -m 777 /tmp/u
{user} {load(tty, image, '--monitor', '--timeout', '4')} >/tmp/holder.out 2>&1 &
holder=$!
while kill -0 $holder 2>/dev/null && ! grep -q "monitoring" /tmp/holder.out; do sleep 0.05; done
echo "lock: $(cat {lock} 2>&1 | tr -d ' ')"
echo "holder: $holder"
{other} {load(tty, image)} >/tmp/second.out 2>&1; echo "second loader: $?"
{other} timeout 2 bash -c 'exec 3<>"$1" && echo "other program: opened"' _ {tty} 2>/tmp/other.err
grep -q "Device or resource busy" /tmp/other.err && echo "other program: busy"
wait $holder; echo "holder ended: $?"
[ -e {lock} ] && echo "lock after: left" || echo "lock after: gone"
{user} {load(tty, image, '-q')}; echo "again: $?"
echo ---; cat /tmp/second.out; echo ---; cat /tmp/holder.out
""", seconds=60)
    report = dict(line.split(": ", 1) for line in done.out.split("---")[0].splitlines()
                  if ": " in line)
    holder = report.get("holder")
    check(report.get("lock") == holder, "the lock file does not hold the loader's process", done)
    check(report.get("second loader") == "1" and
          f"in use by process {holder} (z417-load)" in done.out, "the second loader", done)
    check(report.get("other program") == "busy",
          "another program opened the adapter while the loader held it", done)
    check(report.get("holder ended") == "0" and report.get("lock after") == "gone" and
          report.get("again") == "0", "after the loader ended", done)


def scenario_rates(setup):
    """A rate the UART cannot make (250000, 1000000: its clock makes 115200 at most) is refused
    with its reason and nothing is sent; the USB adapter makes both exactly (its divisor, as
    QEMU decodes it, gives the very rate) and the download goes through."""
    image = os.path.join(EXAMPLES, "blink.hex")
    tty = setup.usb_device("Z417A0")
    adapter = setup.trace_device(tty)
    for rate in (250000, 1000000):
        board = setup.boards["uart"]
        mark = board.mark()
        done = setup.guest.run(load("/dev/ttyS1", image, "-b", str(rate)))
        check(done.rc == 1 and f"the driver of /dev/ttyS1 refused the line settings ({rate} baud"
              in done.err, f"{rate} baud on the UART", done)
        check(board.wire(mark) == b"", f"{rate} baud on the UART: bytes were sent")
        since = setup.guest.trace.size()
        _, got, _ = download_through(setup, "usb0", tty, image, "sram", baud=rate)
        rates = setup.rates_set(since, adapter)
        check(rate in rates, f"{rate} baud on the adapter: it was set to {rates}")


def requests_summary(requests):
    return ", ".join(f"{when:.4f}: " + " ".join(f"{name}={'on' if level else 'off'}"
                                              for name, level in asked.items())
                     for when, asked in requests)


def modem_summary(changes):
    return ", ".join(f"{line}={'on' if level else 'off'}@{when:.4f}" for when, line, level in
                     changes)


def scenario_reset_pulse(setup):
    """--reset dtr|rts, both polarities: the adapter is asked for one pulse of that line to the
    chosen level (assert: on, clear: off) and back, as wide as --reset-width within a few ms in
    QEMU's trace (the guest's requests reach QEMU through an emulated CPU and controller, which
    a busy machine delays by some ms: the bounds take that, a pulse not timed at all or timed in
    other units falls outside); before the pulse the line is only ever at its idle level; the
    other line is left alone; the download then succeeds."""
    image = os.path.join(EXAMPLES, "blink.hex")
    tty = setup.usb_device("Z417A0")
    adapter = setup.trace_device(tty)
    width_ms = 60
    widths = []
    for line in ("dtr", "rts"):
        for polarity, pulse_level in (("assert", True), ("clear", False)):
            since = setup.guest.trace.size()
            download_through(setup, "usb0", tty, image, "sram", "--reset", line,
                             "--reset-polarity", polarity, "--reset-width", str(width_ms))
            requests = setup.modem_requests(since, adapter)
            what = f"--reset {line} --reset-polarity {polarity}: {requests_summary(requests)}"
            # The open raises both lines and the close drops both (the driver's, not ours);
            # between them the loader's own requests.
            check(requests[0][1] == {"dtr": True, "rts": True}, f"the open; {what}")
            levels = dict(requests[0][1])
            transitions = []
            for when, asked in requests[1:-1]:
                for name, level in asked.items():
                    if levels[name] != level:
                        transitions.append((when, name, level))
                        levels[name] = level
            mine = [change for change in transitions if change[1] == line]
            starts = [i for i, change in enumerate(mine) if change[2] == pulse_level]
            check(starts and starts[-1] + 2 == len(mine), f"no pulse that ends; {what}")
            width = (mine[-1][0] - mine[-2][0]) * 1000
            widths.append(f"{line} {polarity} {width:.1f}")
            check(width_ms - 5 <= width <= width_ms + 20, f"a pulse of {width:.1f} ms; {what}")
            others = [change for change in transitions if change[1] != line]
            check(len(others) <= 1, f"the other line changed more than once; {what}")
            check(len(starts) == 1, f"before the pulse the board saw its reset level already; "
                                    f"{what}")
    setup.notes.append(f"reset pulses of {width_ms} ms asked, in the trace (ms): " +
                       ", ".join(widths))


def scenario_low_latency(setup):
    """The loader asks the driver for low-latency mode while it holds the adapter (the latency
    timer at 1 ms) and puts the found mode back at close: the timer's value before, and a port
    the user had set to low latency stays so."""
    image = os.path.join(EXAMPLES, "blink.hex")
    tty = setup.usb_device("Z417A0")
    adapter = setup.trace_device(tty)
    # setserial -G prints the port's settings as the arguments that would set them again.
    settings = "setserial -G "
    for found in ("off", "on"):
        done = setup.guest.run(f"setserial {tty} {'' if found == 'on' else '^'}low_latency")
        check(done.rc == 0, "cannot set the port's low-latency flag", done)
        before = setup.latency_timer(adapter)
        since = setup.guest.trace.size()
        download_through(setup, "usb0", tty, image, "sram")
        timers = [event.value for event in
                  setup.guest.trace.events(since, adapter, rig.REQUEST_LATENCY_TIMER)]
        if found == "off":
            check(timers and timers[0] == 1, f"found off: latency timer requests {timers}")
            check(timers[-1] == before, f"found off: the timer was {before}, left at {timers}")
        else:
            check(before == 1 and all(timer == 1 for timer in timers),
                  f"found on: the timer was {before}, then set to {timers}")
        done = setup.guest.run(settings + tty)
        left = "on" if " low_latency" in done.out else "off"
        check(done.rc == 0 and left == found, f"found {found}, left {left}", done)
    setup.guest.run(f"setserial {tty} ^low_latency")


def scenario_lines_at_close(setup):
    """What the board sees of DTR and RTS at close: with the line's settings saying hang up on
    close (as a freshly plugged adapter's do) the driver drops both; the loader keeps the
    setting as it found it, so the next opener finds it too."""
    image = os.path.join(EXAMPLES, "blink.hex")
    tty = setup.usb_device("Z417A0")
    adapter = setup.trace_device(tty)
    since = setup.guest.trace.size()
    download_through(setup, "usb0", tty, image, "sram")
    changes = setup.trace_changes(since, adapter)
    check([(line, level) for _, line, level in changes[-2:]] == [("dtr", False), ("rts", False)],
          f"at close: {modem_summary(changes)}")
    done = setup.guest.run(f"stty -F {tty} -a")
    check(" hupcl" in done.out and "-hupcl" not in done.out, "hang up on close was dropped", done)


def scenario_station(setup):
    """The station (--wait --ports usb) loads four adapters plugged in one after another, each
    once, and when one is pulled mid-download it records that board as failed with the device
    gone and goes on; Ctrl-C then ends it at once with the count of boards loaded and failed
    and exit status 1; the report holds one record per board."""
    for name in list(setup.guest.plugged):
        setup.guest.pull(name)
    wait_for(lambda: setup.guest.run("ls /dev/ttyUSB* 2>/dev/null | wc -l").out.strip() == "0",
             20, "the adapters to go")
    image = os.path.join(setup.guest.shared, "full8k.hex")
    subprocess.run([sys.executable, os.path.join(rig.ROOT, "bench/make_images.py"),
                    setup.guest.shared], check=True)
    for name in ("full64k.hex", "overwrite.hex", "empty.hex"):
        os.remove(os.path.join(setup.guest.shared, name))
    guest_image = "/run/out/full8k.hex"
    # The last board takes its bytes at 19200 baud, so that it is pulled mid-download.
    boards = [rig.Board(BUILD, setup.work, f"station{i}",
                        ("--baud", "19200") if i == 3 else ()) for i in range(4)]
    setup.extra_boards += boards
    report = "/run/out/station.jsonl"
    # With job control on, the station in the background takes Ctrl-C's signal as it does in
    # the foreground of a terminal (a shell without it would have it ignore SIGINT).
    station = setup.guest.run(f"""
set -m
{LOAD} --wait --ports usb --report {report} -b 115200 {guest_image} \
    >/run/out/station.out 2>/run/out/station.err </dev/null &
echo $! >/run/out/station.pid
while ! grep -q . /run/out/station.err; do sleep 0.05; done
""")
    check(station.rc == 0, "the station did not start", station)
    err_path = os.path.join(setup.guest.shared, "station.err")
    for i, board in enumerate(boards):
        setup.guest.plug(f"st{i}", board.device, f"Z417S{i}")
        if i < 3:
            wait_for(lambda: board.summaries, 60, f"station board {i}'s download")
        else:
            wait_for(lambda: board.mark() > 2000, 60, "the last board's download to be under way")
            setup.guest.pull(f"st{i}")
    wait_for(lambda: "Z417S3" in open(err_path, errors="replace").read() or
             open(err_path, errors="replace").read().count("\n") >= 5, 30, "the pulled board's line")
    time.sleep(1)
    stopped = setup.guest.run("""
kill -INT $(cat /run/out/station.pid)
for i in $(seq 100); do kill -0 $(cat /run/out/station.pid) 2>/dev/null || break; sleep 0.1; done
kill -0 $(cat /run/out/station.pid) 2>/dev/null && echo "still running"
cat /run/out/station.err
""", seconds=60)
    check("still running" not in stopped.out, "the station did not end on Ctrl-C", stopped)
    check("station stopped: 3 boards loaded, 1 failed" in stopped.out,
          "the station's closing count", stopped)
    check(all(len(board.summaries) == 1 for board in boards[:3]),
          "a board was loaded more than once: " + str([b.summaries for b in boards]))
    with open(os.path.join(setup.guest.shared, "station.jsonl")) as f:
        records = [json.loads(line) for line in f if line.strip()]
    check(len(records) == 4, f"{len(records)} records for 4 boards: {records}")
    by_serial = {record["serial_number"]: record for record in records}
    check(sorted(by_serial) == [f"Z417S{i}" for i in range(4)],
          f"the records name the boards {sorted(by_serial)}")
    wire, _ = reference_wire(setup.work, image, "sram", 115200)
    for i, board in enumerate(boards[:3]):
        record = by_serial[f"Z417S{i}"]
        # Both ways: the bytes sent and one reply to the sync byte and to each block.
        check(record["outcome"] == "success" and
              record["wire_bytes"] == len(wire) + record["transmissions"] + 1,
              f"board {i}'s record: {record}")
        check(board.wire() == wire, f"board {i}: the stream on its wire differs")
    pulled = by_serial["Z417S3"]
    check(pulled["outcome"] != "success" and "went away" in pulled["reason"] and
          pulled["wire_bytes"] < len(wire), f"the pulled board's record: {pulled}")


def scenario_reset_runs_again(setup):
    """Boards whose reset follows a modem line of their adapter, each wiring in turn: DTR or
    RTS, held in reset while the line is on (reset with --reset-polarity assert) or off (clear),
    the reset input fed from the adapter's requests in QEMU's trace. With a program running
    that has talked on the line, --reset LINE --reset-polarity P holds the board in reset for
    the pulse, its program stopped before the next dialogue, and releases it; the download is
    taken at the first try, sync byte and blocks each sent once, and the new program runs. A
    board held in reset while its line is off is set not to hang up on close, so that its
    program survives the close; with hang-up on close the driver drops both lines at close,
    which holds such a board in reset after every download (told as a note)."""
    image = os.path.join(EXAMPLES, "hello.hex")
    for index, (line, polarity) in enumerate((("dtr", "clear"), ("dtr", "assert"),
                                              ("rts", "clear"), ("rts", "assert"))):
        reset_on = polarity == "assert"
        name = f"resettable-{line}-{polarity}"
        fifo = os.path.join(setup.work, f"{name}.fifo")
        os.mkfifo(fifo, 0o600)
        board = rig.Board(BUILD, setup.work, name,
                          ("--run", "-v", "--reset-fifo", fifo, "--reset-line", line,
                           "--reset-level", "high" if reset_on else "low"))
        setup.extra_boards.append(board)
        serial = f"Z417R{index}"
        setup.guest.plug(f"rst{index}", board.device, serial)
        wait_for(lambda: setup.guest.run(f"ls /dev/serial/by-id/ | grep -c {serial}").out.strip()
                 == "1", 20, f"the adapter of {name}")
        tty = setup.usb_device(serial)
        adapter = setup.trace_device(tty)
        follower = rig.ResetFollower(setup.guest.trace, adapter, fifo, line)
        setup.followers.append(follower)
        log_path = os.path.join(setup.work, f"{name}.log")

        def log():
            with open(log_path, errors="replace") as f:
                return f.read()

        reset = ("--reset", line, "--reset-polarity", polarity, "--reset-width", "50")
        hupcl = "hupcl" if reset_on else "-hupcl"
        done = setup.guest.run(f"stty -F {tty} {hupcl} && " + load(tty, image, "-b", "9600",
                                                                    *reset))
        check(done.rc == 0, f"{name}: the first download", done)
        wait_for(lambda: "running the program" in log(), 20, f"{name}: the program to run")
        time.sleep(0.3)
        check(follower.changes and follower.changes[-1][1] != reset_on,
              f"{name}: held in reset after the first download: {follower.changes}")
        mark = len(log())
        changes = len(follower.changes)
        done = setup.guest.run(load(tty, image, "-b", "9600", "-v", *reset))
        check(done.rc == 0, f"{name}: the download with the reset pulse", done)
        wait_for(lambda: "running the program" in log()[mark:], 20, f"{name}: the new program")
        after = log()[mark:]
        held = f"program stopped ('{line} {1 if reset_on else 0}': held in reset)"
        check(0 <= after.find(held) < after.rfind("out of reset") < after.find("sync byte ->"),
              f"{name}: the board's log after the pulse: {after}\n"
              f"{line} handed on: {follower.changes[changes:]}")
        check(done.err.count("-> sync byte") == 1, f"{name}: the sync byte went again", done)
        sent = [text for text in done.err.splitlines() if text.startswith("-> ")]
        check(len(sent) == len(set(sent)), f"{name}: a block was sent again", done)
        if reset_on:
            continue
        mark = len(log())
        done = setup.guest.run(f"stty -F {tty} hupcl && " + load(tty, image, "-b", "9600",
                                                                  *reset))
        check(done.rc == 0, f"{name}: the download with hang-up on close", done)
        wait_for(lambda: "running the program" in log()[mark:], 20, f"{name}: the program")
        time.sleep(0.3)
        if "held in reset" in log()[mark:].split("running the program", 1)[1]:
            setup.notes.append(
                f"with hang-up on close (a freshly plugged adapter's setting), the driver's "
                f"drop of {line.upper()} at close holds a board whose reset follows "
                f"{line.upper()} off in reset: the program just loaded to SRAM is stopped")

def scenario_pulled_mid_download(setup):
    """An adapter pulled in the middle of a plain download: the loader ends at once with exit
    status 1, says the device went away and at which block, and leaves no lock file behind."""
    board = rig.Board(BUILD, setup.work, "pulled", ("--baud", "19200"))
    setup.extra_boards.append(board)
    setup.guest.plug("cut", board.device, "Z417C0")
    wait_for(lambda: setup.guest.run("ls /dev/serial/by-id/ | grep -c Z417C0").out.strip() == "1",
             20, "the adapter to be pulled")
    tty = setup.usb_device("Z417C0")
    subprocess.run([sys.executable, os.path.join(rig.ROOT, "bench/make_images.py"),
                    os.path.join(setup.work, "images")], check=True)
    shutil.copy(os.path.join(setup.work, "images", "full8k.hex"), setup.guest.shared)
    number = setup.guest.start(f"""
{load(tty, "/run/out/full8k.hex", "-b", "19200")}
echo "exit: $?"
[ -e /run/lock/LCK..{os.path.basename(tty)} ] && echo "lock: left" || echo "lock: gone"
""")
    wait_for(lambda: board.mark() > 2000, 60, "the download to be under way")
    setup.guest.pull("cut")
    pulled = time.monotonic()
    done = setup.guest.finish(number, seconds=30)
    ended = time.monotonic() - pulled
    check("exit: 1" in done.out and "lock: gone" in done.out, "after the pull", done)
    check("went away while the data block" in done.err, "the loader's words", done)
    check(ended < 10, f"the loader ended {ended:.1f} s after the pull", done)


def scenario_lines_left_as_found(setup):
    """On a line set not to hang up on close, DTR and RTS are left at close as the loader found
    them (both raised by the opening before it), though the download clears RTS meanwhile."""
    image = os.path.join(EXAMPLES, "blink.hex")
    done = setup.guest.run(f"""
stty -F /dev/ttyS1 -hupcl
grep '^1:' /proc/tty/driver/serial | grep -o '[A-Z|]*$'
{load('/dev/ttyS1', image, '-q')} >/dev/null
grep '^1:' /proc/tty/driver/serial | grep -o '[A-Z|]*$'
stty -F /dev/ttyS1 hupcl
""")
    lines = done.out.split()
    check(len(lines) == 2 and lines[0] == lines[1],
          f"the UART's modem lines before and after the loader: {lines}", done)


def scenario_monitor_keeps_reset_idle(setup):
    """The monitor at a rate of its own sets the line up again after the download: a reset line
    whose idle level is not the default (DTR off with --reset-polarity assert, RTS on with
    clear) stays at its idle level until the close, instead of holding the board in reset while
    the program is watched."""
    image = os.path.join(EXAMPLES, "blink.hex")
    tty = setup.usb_device("Z417A0")
    adapter = setup.trace_device(tty)
    for line, polarity, pulse_level in (("dtr", "assert", True), ("rts", "clear", False)):
        since = setup.guest.trace.size()
        download_through(setup, "usb0", tty, image, "sram", "--reset", line,
                         "--reset-polarity", polarity, "--monitor", "--monitor-baud", "9600",
                         "--timeout", "1")
        requests = setup.modem_requests(since, adapter)
        what = f"--reset {line} --reset-polarity {polarity}: {requests_summary(requests)}"
        levels = dict(requests[0][1])
        mine = []
        for when, asked in requests[1:-1]:
            if line in asked and levels[line] != asked[line]:
                mine.append(asked[line])
                levels[line] = asked[line]
        # To the idle level at set-up, the pulse and back; nothing after it until the close.
        check(mine[-2:] == [pulse_level, not pulse_level] and mine.count(pulse_level) == 1,
              f"the reset line after the download, with the monitor at 9600; {what}")


def scenario_after_download(setup):
    """--after on a board whose reset follows DTR, held in reset while DTR is off, on an adapter
    set to hang up on close (a freshly plugged adapter's setting). --after leave: no DTR drop at
    close in QEMU's trace, the board is not reset after the download and its program keeps
    running after the loader has ended, and the line is left set not to hang up on close.
    --after reset: after the final header the loader pulses DTR once more (its -v trace), the
    board is reset by it and, with no DTR drop at close, is not put back in reset (a simulated
    board comes out of reset into its bootstrap loader)."""
    image = os.path.join(EXAMPLES, "hello.hex")
    name = "after-dtr"
    fifo = os.path.join(setup.work, f"{name}.fifo")
    os.mkfifo(fifo, 0o600)
    board = rig.Board(BUILD, setup.work, name, ("--run", "-v", "--reset-fifo", fifo,
                                                "--reset-line", "dtr", "--reset-level", "low"))
    setup.extra_boards.append(board)
    serial = "Z417F0"
    setup.guest.plug("aft0", board.device, serial)
    wait_for(lambda: setup.guest.run(f"ls /dev/serial/by-id/ | grep -c {serial}").out.strip()
             == "1", 20, f"the adapter of {name}")
    tty = setup.usb_device(serial)
    adapter = setup.trace_device(tty)
    follower = rig.ResetFollower(setup.guest.trace, adapter, fifo, "dtr")
    setup.followers.append(follower)
    log_path = os.path.join(setup.work, f"{name}.log")

    def log():
        with open(log_path, errors="replace") as f:
            return f.read()

    reset = ("-b", "9600", "-v", "--reset", "dtr", "--reset-polarity", "clear",
             "--reset-width", "50")
    mark = len(log())
    since = setup.guest.trace.size()
    done = setup.guest.run(f"stty -F {tty} hupcl && " + load(tty, image, *reset, "--after",
                                                              "leave"))
    check(done.rc == 0, "--after leave: the download", done)
    wait_for(lambda: "running the program" in log()[mark:], 20, "--after leave: the program")
    # Long enough for a drop at close to reach the board through QEMU's trace and the follower.
    time.sleep(0.5)
    changes = setup.guest.trace.modem_changes(since, adapter)
    dtr = [level for _, line, level in changes if line == "dtr"]
    ran = log()[mark:].split("running the program", 1)[1]
    check("held in reset" not in ran,
          f"--after leave: the board was reset after the download: {ran}\n"
          f"trace: {modem_summary(changes)}")
    check(dtr and dtr[-1] and follower.changes[-1][1],
          f"--after leave: DTR dropped at close: {modem_summary(changes)}")
    check("kept at close" in done.err, "--after leave: the loader's trace", done)
    left = setup.guest.run(f"stty -F {tty} -a")
    check(" -hupcl" in left.out, "--after leave: hang-up on close left set", left)
    mark = len(log())
    done = setup.guest.run(f"stty -F {tty} hupcl && " + load(tty, image, *reset, "--after",
                                                              "reset"))
    check(done.rc == 0, "--after reset: the download", done)
    trace = done.err.splitlines()
    last_block = max(i for i, text in enumerate(trace) if text.startswith("-> "))
    tail = [text for text in trace[last_block + 1:] if text in ("DTR on", "DTR off")]
    check(tail == ["DTR on", "DTR off", "DTR on"],
          f"--after reset: the loader's lines after the final header: {tail}", done)
    wait_for(lambda: "out of reset" in log()[mark:].split("running the program", 1)[-1], 20,
             "--after reset: the board reset after the download")
    time.sleep(0.5)
    after_load = log()[mark:].split("running the program", 1)[1]
    check(0 <= after_load.find("held in reset") < after_load.rfind("out of reset") and
          after_load.count("held in reset") == 1,
          f"--after reset: the board's log after the download: {after_load}")
    setup.guest.run(f"stty -F {tty} hupcl")


SCENARIOS = [scenario_wire_stream, scenario_list_ports, scenario_port_names,
             scenario_exclusive_use, scenario_rates, scenario_reset_pulse, scenario_low_latency,
             scenario_lines_at_close, scenario_lines_left_as_found, scenario_reset_runs_again,
             scenario_pulled_mid_download, scenario_monitor_keeps_reset_idle,
             scenario_after_download,
             # Last: it pulls every adapter plugged before it.
             scenario_station]
# Scenarios that show a defect not mended yet; they run only when named.
KNOWN_DEFECTS = []


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    guest_dir, work = sys.argv[2], sys.argv[3]
    chosen = sys.argv[4:]
    os.makedirs(work, exist_ok=True)
    passed = failed = 0
    start = time.monotonic()
    scenarios = [scenario for scenario in SCENARIOS + KNOWN_DEFECTS
                 if scenario.__name__[len("scenario_"):] in chosen] if chosen else SCENARIOS
    try:
        setup = Setup(work, guest_dir)
    except (rig.RigError, OSError) as error:
        print(f"FAIL the guest did not start: {error}")
        print(f"0 passed, {len(scenarios)} failed")
        return 1
    print(f"guest up in {time.monotonic() - start:.1f} s", flush=True)
    try:
        for scenario in scenarios:
            name = scenario.__name__[len("scenario_"):]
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
    for note in setup.notes:
        print(f"NOTE {note}")
    print(f"{passed} passed, {failed} failed ({time.monotonic() - start:.0f} s)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
