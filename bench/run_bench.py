#!/usr/bin/env python3
"""Benchmarks of z417-loader, printed as tables (not a test; ctest never runs it).

1. Wire ratio: whole downloads through z417-sim --baud B, driven by z417-load and by the desktop
   window (offscreen), wall time from process start to exit against the wire limit
   (protocol bytes both ways x 10 / B + 0.1 s for the stray-byte read).
2. Host cost: CPU time (user + system) of the loader process for the full 8 KiB image at 19200
   baud; callgrind instruction counts for loading the largest HEX files.
3. Reader speed: z417-load --dry-run against srec_cat on the same large files (hyperfine). On the
   file of 1,000,000 overlapping records srec_cat warns about every byte stored again and takes
   minutes, so that row is run once.

usage: bench/run_bench.py BUILD_DIR [--quick]   (--quick: two baud rates, one run each)
"""
import json
import os
import platform
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BAUDS = [9600, 19200, 57600, 115200]


class Sim:
    """z417-sim on a pseudo-terminal, paced at the given rate."""

    def __init__(self, sim, baud, capture, extra=()):
        self.proc = subprocess.Popen(
            [sim, "--baud", str(baud), "--capture", capture, "--once", "--idle-timeout", "60", *extra],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.device = self.proc.stdout.readline().strip()

    def summary(self):
        line = self.proc.stdout.readline().strip()
        self.proc.wait(timeout=30)
        return line

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()


def run_timed(argv, env=None, cwd=None):
    """Runs argv; returns (wall seconds from start to exit, user+system CPU seconds, exit status)."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed ({proc.returncode}):\n{err}")
    return wall, usage.ru_utime + usage.ru_stime


def download(build, front, image, baud, destination, work):
    capture = os.path.join(work, "wire.bin")
    sim = Sim(os.path.join(build, "sim/z417-sim"), baud, capture)
    try:
        if front == "cli":
            argv = [os.path.join(build, "cli/z417-load"), "-q", "-p", sim.device, "-b", str(baud),
                    "-d", destination, image]
            env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
            wall, cpu = run_timed(argv, env=env)
        else:
            config = os.path.join(work, "config")
            os.makedirs(config, exist_ok=True)
            code = 1 if destination == "eeprom" else 2
            with open(os.path.join(config, "z417-loader.INI"), "w") as profile:
                profile.write(f"[Port]\nBaudrate={baud}\nPort={sim.device}\nDestination={code}\n")
            env = dict(os.environ, XDG_CONFIG_HOME=config, QT_QPA_PLATFORM="offscreen")
            wall, cpu = run_timed([os.path.join(build, "bench/z417-bench-window"), image], env=env,
                                  cwd=os.path.join(ROOT, "examples"))
        summary = sim.summary()
    finally:
        sim.stop()
    blocks = int(re.search(r"(\d+) blocks accepted", summary).group(1))
    sent = os.path.getsize(capture)
    replies = blocks + 1  # every accepted block and the sync byte get one reply byte
    limit = (sent + replies) * 10 / baud + 0.1
    return wall, cpu, limit, sent + replies


def wire_ratio(build, images, fronts, bauds, work, repeats):
    print(f"\n## Wire ratio (wall time from process start to exit / wire limit; "
          f"median of {repeats} runs)\n")
    print("| front end | image | baud | bytes both ways | wire limit s | wall s | ratio | CPU ms |")
    print("|---|---|---|---|---|---|---|---|")
    results = {}
    for front in fronts:
        for name, path, destination in images:
            for baud in bauds:
                runs = sorted(download(build, front, path, baud, destination, work)
                              for _ in range(repeats))
                wall, cpu, limit, total = runs[len(runs) // 2]
                results[(front, name, baud)] = (wall, cpu, limit)
                print(f"| {front} | {name} | {baud} | {total} | {limit:.3f} | {wall:.3f} | "
                      f"{wall / limit:.3f} | {cpu * 1000:.0f} |", flush=True)
    return results


def instructions(argv, work):
    out = os.path.join(work, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *argv],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                   env=dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config")))
    with open(out) as f:
        return next(int(l.split()[1]) for l in f if l.startswith(("summary:", "totals:")))


def callgrind(build, files, work):
    print("\n## Instructions to load a HEX file (callgrind, whole process, start-up included)\n")
    print("| file | z417-load --dry-run | srec_cat | srec_cat / ours |")
    print("|---|---|---|---|")
    for name, path in files:
        ours = instructions([os.path.join(build, "cli/z417-load"), "-n", "-q", path], work)
        peer = instructions(["srec_cat", path, "-intel", "-o", "/dev/null", "-binary"], work)
        print(f"| {name} | {ours:,} | {peer:,} | {peer / ours:.1f}x |", flush=True)


def reader_speed(build, files, work):
    print("\n## Reader speed against srec_cat (hyperfine, mean of the runs)\n")
    print("| file | z417-load --dry-run ms | srec_cat ms | srec_cat / ours |")
    print("|---|---|---|---|")
    load = os.path.join(build, "cli/z417-load")
    for name, path, runs in files:
        out = os.path.join(work, "hyperfine.json")
        warmup = "1" if runs > 1 else "0"
        subprocess.run(["hyperfine", "--warmup", warmup, "--runs", str(runs), "--export-json", out,
                        "--style", "none", "-n", "ours", f"{load} -n -q {path}",
                        "-n", "srec_cat", f"srec_cat {path} -intel -o /dev/null -binary"],
                       stdout=subprocess.DEVNULL, check=True,
                       env=dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config")))
        with open(out) as f:
            means = {r["command"]: r["mean"] for r in json.load(f)["results"]}
        print(f"| {name} | {means['ours'] * 1000:.1f} | {means['srec_cat'] * 1000:.1f} | "
              f"{means['srec_cat'] / means['ours']:.1f}x |", flush=True)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    quick = "--quick" in sys.argv[2:]
    work = tempfile.mkdtemp(prefix="z417-bench-")
    try:
        subprocess.run([sys.executable, os.path.join(ROOT, "bench/make_images.py"), work], check=True)
        cpu = platform.processor() or platform.machine()
        try:
            with open("/proc/cpuinfo") as f:
                cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
        except (OSError, StopIteration):
            pass
        print(f"# z417-loader benchmarks\n\nMachine: {cpu}, {os.cpu_count()} cores, "
              f"{platform.system()} {platform.release()}")
        images = [("(a) fade.hex", os.path.join(ROOT, "examples/fade.hex"), "sram"),
                  ("(b) full 8 KiB", os.path.join(work, "full8k.hex"), "sram"),
                  ("(c) empty", os.path.join(work, "empty.hex"), "sram"),
                  ("(d) full 8 KiB, EEPROM", os.path.join(work, "full8k.hex"), "eeprom")]
        fronts = ["cli", "window"]
        if not os.path.exists(os.path.join(build, "bench/z417-bench-window")):
            fronts = ["cli"]
            print("(no desktop build: the window's rows are left out)")
        wire_ratio(build, images, fronts, [19200, 115200] if quick else BAUDS, work, 1 if quick else 3)
        callgrind(build, [("examples/fade.hex", os.path.join(ROOT, "examples/fade.hex")),
                          ("full 64 KiB image", os.path.join(work, "full64k.hex"))], work)
        reader_speed(build, [("full 64 KiB image", os.path.join(work, "full64k.hex"), 10),
                             ("1,000,000 records", os.path.join(work, "overwrite.hex"), 1)],
                     work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
