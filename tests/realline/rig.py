"""The real-line rig: a QEMU guest (TCG) running the host's own build in a chroot, with emulated
adapters whose far ends are z417-sim boards on the host.

- Board: a z417-sim on its own pseudo-terminal, which an adapter's chardev joins.
- Guest: boots the kernel and initramfs tests/realline/build-guest.sh made, hands commands to the
  guest's agent (tests/realline/agent.sh) through a shared directory, and plugs and pulls
  adapters over QMP.
- Trace: what the emulated adapters were asked (QEMU's usb_serial_* trace events): the modem
  control, latency timer and baud divisor requests, with their times.
"""
import json
import os
import re
import socket
import subprocess
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# The adapter's vendor requests, as QEMU's trace names them.
REQUEST_MODEM_CONTROL = 0x4001
REQUEST_BAUD_DIVISOR = 0x4003
REQUEST_LATENCY_TIMER = 0x4009
MODEM_DTR_CHANGES = 0x100
MODEM_DTR_LEVEL = 0x1
MODEM_RTS_CHANGES = 0x200
MODEM_RTS_LEVEL = 0x2


class RigError(Exception):
    pass


class Board:
    """z417-sim on a pseudo-terminal; its capture holds every byte the host sent."""

    def __init__(self, build, work, name, extra=()):
        self.name = name
        self.capture = os.path.join(work, f"{name}.wire")
        self.ram = os.path.join(work, f"{name}.ram")
        self.eeprom = os.path.join(work, f"{name}.eeprom")
        self.log = open(os.path.join(work, f"{name}.log"), "w")
        self.proc = subprocess.Popen(
            [os.path.join(build, "sim/z417-sim"), "--capture", self.capture, "--ram", self.ram,
             "--eeprom", self.eeprom, "--idle-timeout", "0", "--no-open-reset", *extra],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.device = self.proc.stdout.readline().strip()
        if not self.device.startswith("/dev/"):
            raise RigError(f"board {name} named no device")
        self.summaries = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.summaries.append(line.rstrip("\n"))

    def wire(self, since=0):
        """The bytes from the host from offset since on (the board writes its capture at its
        own offset, so it is read from a mark, never emptied)."""
        with open(self.capture, "rb") as f:
            f.seek(since)
            return f.read()

    def mark(self):
        return os.path.getsize(self.capture)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


class TraceEvent:
    def __init__(self, when, device, request, value):
        self.when = when
        self.device = device
        self.request = request
        self.value = value


class Trace:
    """QEMU's trace of the emulated adapters, read as it grows."""

    LINE = re.compile(r"@(\d+\.\d+):usb_serial_handle_control dev (\d+:\d+) got control "
                      r"0x([0-9a-f]+), value 0x([0-9a-f]+)")

    def __init__(self, path):
        self.path = path

    def size(self):
        return os.path.getsize(self.path) if os.path.exists(self.path) else 0

    def events(self, since=0, device=None, request=None, until=None):
        with open(self.path, errors="replace") as f:
            f.seek(since)
            text = f.read() if until is None else f.read(until - since)
        found = []
        for match in self.LINE.finditer(text):
            event = TraceEvent(float(match.group(1)), match.group(2), int(match.group(3), 16),
                               int(match.group(4), 16))
            if (device is None or event.device == device) and (
                    request is None or event.request == request):
                found.append(event)
        return found

    @staticmethod
    def modem_changes_of(event):
        """(time, line, level) for each line a modem control request sets."""
        changes = []
        if event.value & MODEM_DTR_CHANGES:
            changes.append((event.when, "dtr", bool(event.value & MODEM_DTR_LEVEL)))
        if event.value & MODEM_RTS_CHANGES:
            changes.append((event.when, "rts", bool(event.value & MODEM_RTS_LEVEL)))
        return changes

    def modem_changes(self, since, device):
        """(time, line, level) for each change of DTR or RTS the adapter was asked for."""
        changes = []
        for event in self.events(since, device, REQUEST_MODEM_CONTROL):
            changes += self.modem_changes_of(event)
        return changes


class Result:
    def __init__(self, rc, out, err):
        self.rc = rc
        self.out = out
        self.err = err

    def __repr__(self):
        return f"exit {self.rc}\n--- stdout\n{self.out}--- stderr\n{self.err}"


class Guest:
    """A TCG guest with the host's root read-only and the agent taking commands."""

    def __init__(self, guest_dir, work, name, chardevs=(), usb=(), uarts=(), memory=768):
        self.work = work
        self.name = name
        self.shared = os.path.join(work, f"{name}.share")
        os.makedirs(self.shared, exist_ok=True)
        self.trace = Trace(os.path.join(work, f"{name}.trace"))
        self.qmp_path = os.path.join(work, f"{name}.qmp")
        self.console = open(os.path.join(work, f"{name}.qemu"), "w")
        self.next = 1
        self.plugged = [chardev_id for chardev_id, _ in usb]
        argv = ["qemu-system-x86_64", "-accel", "tcg", "-m", str(memory), "-smp", "2",
                "-nographic", "-no-reboot", "-net", "none",
                "-kernel", os.path.join(guest_dir, "vmlinuz"),
                "-initrd", os.path.join(guest_dir, "initrd.gz"),
                "-append", f"console=ttyS0 quiet panic=-1 "
                           f"z417.agent={os.path.join(HERE, 'agent.sh')}",
                "-virtfs", "local,path=/,mount_tag=host,security_model=none,readonly=on,"
                           "multidevs=remap",
                "-virtfs", f"local,path={self.shared},mount_tag=out,security_model=none",
                "-device", "qemu-xhci,id=xhci",
                "-qmp", f"unix:{self.qmp_path},server=on,wait=off",
                "-msg", "timestamp=on",
                "-trace", f"usb_serial_*,file={self.trace.path}",
                # A UART given as a device takes the place of the default one: the console's
                # own comes first, as ttyS0.
                "-chardev", f"file,id=console,path={os.path.join(work, name + '.console')}",
                "-device", "isa-serial,chardev=console,index=0"]
        for chardev_id, path in chardevs:
            argv += ["-chardev", f"serial,id={chardev_id},path={path}"]
        for chardev_id, serial in usb:
            argv += ["-device", f"usb-serial,chardev={chardev_id},serial={serial},id=u{chardev_id}"]
        # The console is the first UART (ttyS0); the boards' UARTs follow it.
        for index, chardev_id in enumerate(uarts, start=1):
            argv += ["-device", f"isa-serial,chardev={chardev_id},index={index}"]
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=self.console,
                                     stderr=subprocess.STDOUT)
        try:
            self._wait_for(lambda: os.path.exists(os.path.join(self.shared, "ready")), 120,
                           "the guest's agent to start")
            self._qmp = socket.socket(socket.AF_UNIX)
            self._qmp.connect(self.qmp_path)
            self._qmp_file = self._qmp.makefile("rw")
            self._qmp_file.readline()
            self.qmp("qmp_capabilities")
        except BaseException:
            self.proc.kill()
            self.proc.wait()
            self.console.close()
            raise

    def _wait_for(self, ready, seconds, what):
        deadline = time.monotonic() + seconds
        while not ready():
            if self.proc.poll() is not None:
                raise RigError(f"the guest ended while waiting for {what}; see "
                               f"{self.work}/{self.name}.console and {self.shared}/agent.log")
            if time.monotonic() > deadline:
                raise RigError(f"no {what} within {seconds} s")
            time.sleep(0.02)

    def qmp(self, command, **arguments):
        request = {"execute": command}
        if arguments:
            request["arguments"] = arguments
        self._qmp_file.write(json.dumps(request) + "\n")
        self._qmp_file.flush()
        while True:
            reply = json.loads(self._qmp_file.readline())
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise RigError(f"QMP {command}: {reply['error']}")

    def plug(self, chardev_id, path, serial):
        self.qmp("chardev-add", id=chardev_id,
                 backend={"type": "serial", "data": {"device": path}})
        self.qmp("device_add", driver="usb-serial", chardev=chardev_id, serial=serial,
                 id=f"u{chardev_id}")
        self.plugged.append(chardev_id)

    def pull(self, chardev_id):
        self.qmp("device_del", id=f"u{chardev_id}")
        self.plugged.remove(chardev_id)

    def start(self, script):
        """Hands the agent a bash script; returns its number for finish()."""
        number = self.next
        self.next += 1
        part = os.path.join(self.shared, f"{number}.part")
        with open(part, "w") as f:
            f.write(script)
        os.rename(part, os.path.join(self.shared, f"{number}.sh"))
        return number

    def finish(self, number, seconds=60):
        rc_path = os.path.join(self.shared, f"{number}.rc")
        self._wait_for(lambda: os.path.exists(rc_path), seconds, f"end of command {number}")

        def text(suffix):
            with open(os.path.join(self.shared, f"{number}.{suffix}"), errors="replace") as f:
                return f.read()

        return Result(int(text("rc")), text("out"), text("err"))

    def run(self, script, seconds=60):
        return self.finish(self.start(script), seconds)

    def stop(self):
        open(os.path.join(self.shared, "quit"), "w").close()
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.console.close()


class ResetFollower:
    """A board's reset input wired to one of its adapter's modem lines: follows the adapter's
    modem control requests in QEMU's trace and hands each change of that line to the board's
    reset FIFO (z417-sim --reset-fifo), as the adapter's pin would drive the board's reset."""

    def __init__(self, trace, device, fifo, line):
        self.trace = trace
        self.device = device
        self.line = line
        self.changes = []  # (trace time, level) of each change handed on
        self._fifo = os.open(fifo, os.O_WRONLY)
        self._since = trace.size()
        self._level = None
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._follow, daemon=True)
        self._thread.start()

    def _follow(self):
        while not self._stop.wait(0.002):
            size = self.trace.size()
            if size == self._since:
                continue
            # Only whole lines: QEMU may be half-way through writing the last one.
            with open(self.trace.path, "rb") as f:
                f.seek(self._since)
                chunk = f.read(size - self._since)
            end = chunk.rfind(b"\n") + 1
            events = self.trace.events(self._since, self.device, REQUEST_MODEM_CONTROL,
                                       until=self._since + end)
            self._since += end
            for event in events:
                for when, line, level in self.trace.modem_changes_of(event):
                    if line != self.line or level == self._level:
                        continue
                    self._level = level
                    os.write(self._fifo, f"{line} {1 if level else 0}\n".encode())
                    self.changes.append((when, level))

    def stop(self):
        self._stop.set()
        self._thread.join()
        os.close(self._fifo)
