#!/usr/bin/env python3
"""The loader against the least possible host (bench/floor_host.cpp, z417-bench-floor) on the
same paced simulated board: for each case z417-load and the floor load a fresh z417-sim in turns,
each run timed from process start to exit, and the table prints the median of each and their
ratio. Cases: hello and the full 8 KiB program, to SRAM and EEPROM, at 19200, 115200, 460800 and
921600 baud, on a raw line (the simulated board's default) and on one whose settings echo (a
freshly plugged adapter's); then lines with resends (blocks the board leaves unanswered the first
time, so that their replies are waited out and the blocks go again), where the loader's care
for late replies shows what it costs. Not a test; ctest never runs it.

usage: bench/floor_ratio.py BUILD_DIR [--runs N] [--quick]   (--quick: 115200 only, 3 runs)
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BAUDS = [19200, 115200, 460800, 921600]


def timed(argv, env):
    start = time.perf_counter()
    proc = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed ({proc.returncode}):\n{proc.stderr.decode()}")
    return wall


def one_run(build, host, image, destination, baud, sim_extra, env):
    sim = subprocess.Popen([os.path.join(build, "sim/z417-sim"), "--baud", str(baud), "--once",
                            "--idle-timeout", "60", *sim_extra],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        device = sim.stdout.readline().strip()
        if host == "loader":
            argv = [os.path.join(build, "cli/z417-load"), "-q", "-p", device, "-b", str(baud),
                    "-d", destination, image]
        else:
            code = "1" if destination == "eeprom" else "2"
            argv = [os.path.join(build, "bench/z417-bench-floor"), device, str(baud), code, image]
        wall = timed(argv, env)
        summary = sim.stdout.readline()
        if "accepted" not in summary:
            sys.exit(f"{host}: the board did not complete the download: {summary!r}")
        sim.wait(timeout=30)
        return wall
    finally:
        if sim.poll() is None:
            sim.terminate()
            sim.wait()


def case(build, image, destination, baud, sim_extra, runs, env):
    times = {"loader": [], "floor": []}
    for _ in range(runs):
        for host in ("loader", "floor"):  # in turns, so that both see the same machine
            times[host].append(one_run(build, host, image, destination, baud, sim_extra, env))
    loader = statistics.median(times["loader"])
    floor = statistics.median(times["floor"])
    return loader, floor


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    args = sys.argv[2:]
    quick = "--quick" in args
    runs = 3 if quick else 5
    if "--runs" in args:
        runs = int(args[args.index("--runs") + 1])
    bauds = [115200] if quick else BAUDS
    work = tempfile.mkdtemp(prefix="z417-floor-")
    subprocess.run([sys.executable, os.path.join(ROOT, "bench/make_images.py"), work], check=True)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
    programs = [("hello", os.path.join(ROOT, "examples/hello.hex")),
                ("8 KiB", os.path.join(work, "full8k.hex"))]
    print(f"## Loader / least possible host (same paced z417-sim, in turns, median of {runs})\n")
    print("| line | program | destination | baud | loader s | floor s | ratio |")
    print("|---|---|---|---|---|---|---|")
    lines = [("raw", []), ("echoing", ["--line-echoes"])]
    for line, extra in lines:
        for name, image in programs:
            for destination in ("sram", "eeprom"):
                for baud in bauds:
                    loader, floor = case(build, image, destination, baud, extra, runs, env)
                    print(f"| {line} | {name} | {destination} | {baud} | {loader:.3f} | "
                          f"{floor:.3f} | {loader / floor:.3f} |", flush=True)
    # Resends: the board leaves these blocks unanswered their first time (1 = the first block
    # after the sync byte), so the host waits out a reply time and sends each again.
    resends = ["--ignore-block", "2:1", "--ignore-block", "9:1", "--ignore-block", "40:2"]
    print(f"\n## With resends (blocks 2 and 9 once, block 40 twice unanswered; 8 KiB, SRAM, "
          f"median of {runs})\n")
    print("| line | baud | loader s | floor s | ratio |")
    print("|---|---|---|---|---|")
    for line, extra in lines:
        for baud in bauds:
            loader, floor = case(build, programs[1][1], "sram", baud, extra + resends, runs, env)
            print(f"| {line} | {baud} | {loader:.3f} | {floor:.3f} | {loader / floor:.3f} |",
                  flush=True)


if __name__ == "__main__":
    main()
