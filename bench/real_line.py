#!/usr/bin/env python3
"""The real driver: the full 8 KiB program to SRAM through the guest kernel's own ftdi_sio (USB
serial adapter) at 115200 and 460800 baud and through its 8250 (UART) at 115200, in the QEMU
guest of the real-line tests (tests/realline/), each line's far end a simulated board paced at
that rate (z417-sim --baud). Prints, per line and rate, the wall time of z417-load from process
start to exit and that of the least possible host on the same board through the same driver in
the same guest, and their ratio.

The least possible host is the project's own (bench/least_host.cpp, z417-bench-least-host): it
opens the raw line, reads stray bytes for 100 ms, sends the sync byte and then each block the
loader sent (read back from the board's capture), each after the reply to the one before, and
closes; nothing else. Both run from the host's root, which the guest keeps in its page cache as any
machine does for a program run before. Both are timed in the guest from process start to exit;
loader and least host runs alternate, and each figure is the median of five. Not a test; ctest
never runs it.

usage: bench/real_line.py BUILD_DIR GUEST_DIR [--quick]   (--quick: one run of each)
       (bench/run_real_line.sh builds both and runs it)
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LINES = [("usb115", "ftdi_sio", 115200), ("usb460", "ftdi_sio", 460800),
         ("uart115", "8250", 115200)]


def timed(argv):
    """The wall time of argv from process start to exit."""
    start = time.perf_counter()
    done = subprocess.run(argv, capture_output=True, text=True)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed:\n{done.stderr}")
    return wall


def guest_main(build, device, rate, image, capture, repeats):
    """In the guest: alternating runs on one line; prints the walls as JSON."""
    loader = [os.path.join(build, "cli/z417-load"), "-q", "-p", device, "-b", str(rate), image]
    least = [os.path.join(build, "bench/z417-bench-least-host"), str(rate), capture, device]
    walls = {"loader": [], "least": []}
    for _ in range(repeats):
        walls["loader"].append(timed(loader))
        walls["least"].append(timed(least))
    print(json.dumps(walls))


def host_main(build, guest_dir, quick):
    sys.path.insert(0, os.path.join(ROOT, "tests/realline"))
    import rig
    repeats = 1 if quick else 5
    work = tempfile.mkdtemp(prefix="z417-bench-real-")
    boards = {}
    guest = None
    try:
        boards = {name: rig.Board(build, work, name, ("--baud", str(rate)))
                  for name, _, rate in LINES}
        guest = rig.Guest(guest_dir, work, "bench",
                          chardevs=[(name, board.device) for name, board in boards.items()],
                          usb=[(name, f"Z417{name.upper()}") for name, driver, _ in LINES
                               if driver == "ftdi_sio"],
                          uarts=[name for name, driver, _ in LINES if driver == "8250"])
        subprocess.run([sys.executable, os.path.join(HERE, "make_images.py"), guest.shared],
                       check=True)
        load = os.path.join(build, "cli/z417-load")
        cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo")
                    if l.startswith("model name")), "?")
        print(f"# The real driver: full 8 KiB to SRAM, z417-load / least possible host, "
              f"median of {repeats}\n\nHost: {cpu}, {os.cpu_count()} cores; guest: QEMU TCG, "
              f"2 CPUs\n")
        print("| line | driver | baud | z417-load ms | least possible host ms | ratio |")
        print("|---|---|---|---|---|---|")
        uart = 1
        for name, driver, rate in LINES:
            if driver == "ftdi_sio":
                found = guest.run(f"readlink -f /dev/serial/by-id/*Z417{name.upper()}*")
                device = found.out.strip()
            else:
                device = f"/dev/ttyS{uart}"
                uart += 1
            # The first download gives the blocks the least host sends; it is not counted.
            first = guest.run(f"{load} -q -p {device} -b {rate} /run/out/full8k.hex")
            if first.rc != 0:
                sys.exit(f"the first download through {device} failed: {first}")
            time.sleep(0.5)
            shutil.copy(boards[name].capture, os.path.join(guest.shared, f"{name}.wire"))
            done = guest.run(f"python3 {os.path.abspath(__file__)} --guest {build} {device} {rate}"
                             f" /run/out/full8k.hex /run/out/{name}.wire {repeats}",
                             seconds=600)
            if done.rc != 0:
                sys.exit(f"the runs through {device} failed: {done}")
            walls = json.loads(done.out)
            ours = statistics.median(walls["loader"])
            least = statistics.median(walls["least"])
            print(f"| {device} | {driver} | {rate} | {ours * 1000:.0f} | {least * 1000:.0f} | "
                  f"{ours / least:.3f} |", flush=True)
    finally:
        if guest:
            guest.stop()
        for board in boards.values():
            board.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--guest":
        build, device, rate, image, capture, repeats = sys.argv[2:8]
        guest_main(build, device, int(rate), image, capture, int(repeats))
    elif len(sys.argv) >= 3:
        host_main(os.path.abspath(sys.argv[1]), sys.argv[2], "--quick" in sys.argv[3:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
