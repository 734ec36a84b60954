#!/usr/bin/env python3
"""What a record costs: z417-load --ports with the full 8 KiB image to four paced simulated boards
(z417-sim --baud 115200) at 115200 baud, without --report, with a JSON Lines report and with a
CSV report. The three runs take turns, each round starting with the next of them, so that a busy
moment of the machine, or being first, falls on all of them alike. Prints each one's median,
fastest and slowest wall time (loader start to exit), the median's ratio to the run without a
report, and one board's wire limit for scale. Every board's capture is checked to hold the whole
plan (and any block that went again after a late reply), and every report to hold one success
record per board. Not a test; ctest never runs it.

usage: bench/report_cost.py BUILD_DIR [--quick]   (--quick: 3 rounds, not 9)
"""
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import multi_board  # noqa: E402

BOARDS = 4


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    rounds = 3 if "--quick" in sys.argv else 9
    with tempfile.TemporaryDirectory(prefix="z417-report-") as work:
        subprocess.run([sys.executable, os.path.join(multi_board.ROOT, "bench/make_images.py"),
                        work], check=True)
        image = os.path.join(work, "full8k.hex")
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
        load = os.path.join(build, "cli/z417-load")
        limit, sent = multi_board.wire_limit(load, image, env)
        kinds = {"no report": None, "--report .jsonl": "boards.jsonl",
                 "--report .csv": "boards.csv"}
        walls = {kind: [] for kind in kinds}
        order = list(kinds.items())
        for round_number in range(rounds):
            # Each round starts with another kind, so that no kind always runs first.
            shift = round_number % len(order)
            for kind, name in order[shift:] + order[:shift]:
                extra = ()
                if name:
                    report = os.path.join(work, name)
                    if os.path.exists(report):
                        os.remove(report)
                    extra = ("--report", report, "--operator", "bench")
                wall, _, _ = multi_board.run(build, image, BOARDS, work, env, sent, extra,
                                               resends_ok=True)
                if name:
                    with open(report, encoding="utf-8") as records:
                        text = records.read()
                    if text.count("success") != BOARDS:
                        sys.exit(f"{report}: not {BOARDS} success records:\n{text}")
                walls[kind].append(wall)
        print(f"{BOARDS} boards, full 8 KiB image at {multi_board.BAUD} baud, one board's wire "
              f"limit {limit:.3f} s; {os.cpu_count()} cores; median of {rounds} rounds")
        print(f"{'run':>16}  {'wall s':>7}  {'vs none':>7}  {'min s':>6}  {'max s':>6}")
        base = statistics.median(walls["no report"])
        for kind, values in walls.items():
            median = statistics.median(values)
            print(f"{kind:>16}  {median:>7.3f}  {median / base:>7.3f}  {min(values):>6.3f}  "
                  f"{max(values):>6.3f}")


if __name__ == "__main__":
    main()
