#!/usr/bin/env python3
"""Several boards at once: z417-load --ports with the full 8 KiB image to 1, 2, 4, 8, 16 and 32
paced simulated boards (z417-sim --baud 115200) at 115200 baud. Prints, per board count, the wall
time of the loader process from start to exit over one board's wire limit (the dry run's wire
time: protocol bytes both ways x 10 / baud + 0.1 s stray-byte read) and over the least possible
host's on as many fresh boards of the same kind, the loader's CPU time (user + system) in all and
per board, and the simulators' CPU per board, which shares the same cores.

The least possible host is bench/least_host.cpp, one thread per board: it opens the raw line,
reads stray bytes for 100 ms, sends the sync byte and then each block the loader sent (read back
from the first board's capture), each after the reply to the one before, and closes; nothing
else.
Loader and least host runs alternate, and each figure is the median of five. Every board's
capture is checked to hold the whole plan. Not a test; ctest never runs it.

usage: bench/multi_board.py BUILD_DIR [--quick] [--boards N,N,...] [--least-host PROGRAM]
       (--quick: one run of each per count, not five; --least-host: the host's program when
       BUILD_DIR has none, as a build of an older loader)
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BAUD = 115200
COUNTS = [1, 2, 4, 8, 16, 32]


def wire_limit(load, image, env):
    out = subprocess.run([load, "-n", "-b", str(BAUD), image], env=env, capture_output=True,
                         text=True, check=True).stderr
    seconds = float(re.search(r"= ([0-9.]+) s", out).group(1))
    sent = int(re.search(r"Wire: (\d+) bytes to the target", out).group(1))
    return seconds, sent


def start_boards(build, count, work):
    sims, captures = [], []
    for i in range(count):
        capture = os.path.join(work, f"wire{i}.bin")
        if os.path.exists(capture):
            os.remove(capture)
        sim = subprocess.Popen([os.path.join(build, "sim/z417-sim"), "--baud", str(BAUD),
                                "--capture", capture, "--idle-timeout", "60"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        sims.append((sim, sim.stdout.readline().strip()))
        captures.append(capture)
    return sims, captures


def stop_boards(sims):
    for sim, _ in sims:
        sim.stdout.readline()  # the dialogue's summary, once the board has it all
    sim_cpu = 0.0
    for sim, _ in sims:
        sim.terminate()
        _, _, sim_usage = os.wait4(sim.pid, 0)
        sim_cpu += sim_usage.ru_utime + sim_usage.ru_stime
    return sim_cpu


def least_host(build, host, count, work, wire):
    sims, _ = start_boards(build, count, work)
    argv = [host, str(BAUD), wire,
            *(device for _, device in sims)]
    start = time.perf_counter()
    host = subprocess.run(argv, capture_output=True, text=True)
    wall = time.perf_counter() - start
    stop_boards(sims)
    if host.returncode != 0:
        sys.exit(f"the least possible host failed with {count} boards:\n{host.stderr}")
    return wall


def run(build, image, count, work, env, expected_sent, extra=(), resends_ok=False):
    sims, captures = start_boards(build, count, work)
    argv = [os.path.join(build, "cli/z417-load"), "-q", "-b", str(BAUD),
            "--ports", ",".join(device for _, device in sims), *extra, image]
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    sim_cpu = stop_boards(sims)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"z417-load failed with {count} boards:\n{err}")
    for capture in captures:
        size = os.path.getsize(capture)
        # A block that went again after a late reply on a busy machine adds its bytes.
        if size != expected_sent and not (resends_ok and size > expected_sent):
            sys.exit(f"{capture}: {size} bytes, not {expected_sent}")
    return wall, usage.ru_utime + usage.ru_stime, sim_cpu


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    repeats = 1 if "--quick" in sys.argv else 5
    counts = COUNTS
    host = os.path.join(build, "bench/z417-bench-least-host")
    if "--least-host" in sys.argv:
        host = sys.argv[sys.argv.index("--least-host") + 1]
    if "--boards" in sys.argv:
        counts = [int(n) for n in sys.argv[sys.argv.index("--boards") + 1].split(",")]
    with tempfile.TemporaryDirectory(prefix="z417-multi-") as work:
        subprocess.run([sys.executable, os.path.join(ROOT, "bench/make_images.py"), work],
                       check=True)
        image = os.path.join(work, "full8k.hex")
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
        load = os.path.join(build, "cli/z417-load")
        limit, sent = wire_limit(load, image, env)
        print(f"Full 8 KiB image at {BAUD} baud, one board's wire limit {limit:.3f} s; "
              f"{os.cpu_count()} cores; median of {repeats}")
        print(f"{'boards':>6}  {'wall s':>7}  {'wall/limit':>10}  {'least host s':>12}  "
              f"{'wall/least host':>15}  {'loader CPU ms':>13}  {'CPU/board ms':>12}  "
              f"{'sim CPU/board ms':>16}")
        wire = os.path.join(work, "wire.bin")
        for count in counts:
            runs, hosts = [], []
            for _ in range(repeats):
                runs.append(run(build, image, count, work, env, sent))
                if not os.path.exists(wire):
                    os.rename(os.path.join(work, "wire0.bin"), wire)
                hosts.append(least_host(build, host, count, work, wire))
            wall = statistics.median(r[0] for r in runs)
            cpu = statistics.median(r[1] for r in runs)
            sim_cpu = statistics.median(r[2] for r in runs) / count
            host_wall = statistics.median(hosts)
            print(f"{count:>6}  {wall:>7.3f}  {wall / limit:>10.3f}  {host_wall:>12.3f}  "
                  f"{wall / host_wall:>15.3f}  {cpu * 1000:>13.1f}  {cpu * 1000 / count:>12.1f}  "
                  f"{sim_cpu * 1000:>16.1f}")


if __name__ == "__main__":
    main()
