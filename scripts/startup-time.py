#!/usr/bin/env python3
"""Seconds from `bash scripts/run.sh` to the first quotes painted in the terminal's list,
and from there to the first price change in it.

    scripts/startup-time.py [--first] [--later N] [--built DIR] [--demo DIR] [--watch S]

Starts run.sh with free ports of its own, a private home, runtime and
settings folders and a demo folder of its own (under build/startup-time/
unless --demo names one), watches the quote list's paint record (the
terminal writes it to $DV_TEST_PAINT_DIR/quotelist) until a row shows a
price, prints the seconds, then watches for the first painted price that
differs from the first prices painted (the simulator steps every 5 s) and
prints the seconds from the paint to it; --watch S goes on watching S more
seconds and prints the seconds between the changes. Then it ends the run
(a run with no change within 60 s of the paint fails). --first empties the demo folder
before the first run, so it is a first run: demo data, chat server and all;
then --later N (default 3) later runs over the same folder. --built DIR
skips run.sh's build step (DV_RUN_BUILT). Needs a display: run it under
xvfb-run -a -s '-screen 0 1600x1000x24'. Standard library only.
"""

import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PORT_VARIABLES = ["DV_LOCAL_QUOTE_PORT", "DV_LOCAL_BROKER_PORT", "DV_FUR_LOGIN_PORT", "DV_FUR_REQUEST_PORT",
                  "DV_FUR_MONITOR_PORT", "DV_CHAT_PORT", "DV_CDB_PORT", "DV_DEMO_WEB_PORT", "DV_SMTP_PORT"]
# A price cell: digits, a point, two to four decimals.
PRICE = re.compile(r"^\d+\.\d{2,4}$")
LIMIT_SECONDS = 120
CHANGE_LIMIT_SECONDS = 60


def free_ports(count):
    sockets, ports = [], []
    while len(ports) < count:
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        sockets.append(s)
        if port not in ports:
            ports.append(port)
    for s in sockets:
        s.close()
    return ports


def painted_prices(record):
    """The quote list's paint record as {row's first cell: its 现价}, rows with a price only."""
    try:
        with open(record, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except (OSError, UnicodeDecodeError):
        return {}
    titles = next((line.split("\t")[1:] for line in lines if line.startswith("header\t")), None)
    column = titles.index("现价") if titles and "现价" in titles else None
    prices = {}
    for line in lines:
        if not line.startswith("row\t"):
            continue
        cells = line.split("\t")[1:]
        if not cells:
            continue
        if column is None:
            shown = [c for c in cells if PRICE.match(c)]
            if shown:
                prices[cells[0]] = "\t".join(shown)
        elif column < len(cells) and PRICE.match(cells[column]):
            prices[cells[0]] = cells[column]
    return prices


def changed(first, now):
    """Whether a row painted at first shows another price now."""
    return any(key in now and now[key] != price for key, price in first.items())


def one_run(env, paints, log, watch):
    """(seconds to painted quotes, seconds from them to the first price change, gaps between later changes)."""
    record = os.path.join(paints, "quotelist")
    if os.path.exists(record):
        os.remove(record)
    start = time.monotonic()
    run = subprocess.Popen(["bash", "scripts/run.sh"], cwd=ROOT, env=env, stdout=log, stderr=subprocess.STDOUT,
                           stdin=subprocess.DEVNULL, start_new_session=True)
    painted = change = None
    gaps = []
    try:
        first = {}
        while time.monotonic() - start < LIMIT_SECONDS:
            first = painted_prices(record)
            if first:
                painted = time.monotonic() - start
                break
            if run.poll() is not None:
                break
            time.sleep(0.05)
        if painted is not None:
            last, last_at = first, None
            while run.poll() is None:
                now = time.monotonic() - start
                if change is None and now - painted > CHANGE_LIMIT_SECONDS:
                    break
                if change is not None and now - painted - change > watch:
                    break
                prices = painted_prices(record)
                if prices and changed(last, prices):
                    if change is None:
                        change = now - painted
                    else:
                        gaps.append(now - last_at)
                    last, last_at = prices, now
                time.sleep(0.05)
    finally:
        # run.sh stops its servers when it ends; the terminal goes with its group.
        try:
            os.killpg(run.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            run.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()
    return painted, change, gaps


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--first", action="store_true", help="a first run before the later ones")
    parser.add_argument("--later", type=int, default=3, help="later runs (default 3)")
    parser.add_argument("--built", help="the build folder to run, skipping run.sh's build")
    parser.add_argument("--demo", help="the demo folder (default build/startup-time/demo)")
    parser.add_argument("--watch", type=float, default=0,
                        help="seconds to go on watching after the first price change (default 0)")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        raise SystemExit("startup-time.py: no display; run it under xvfb-run")

    base = os.path.join(ROOT, "build", "startup-time")
    demo = os.path.abspath(args.demo) if args.demo else os.path.join(base, "demo")
    # The run log stays under build/startup-time/ wherever the demo folder is.
    os.makedirs(base, exist_ok=True)
    os.makedirs(os.path.dirname(demo), exist_ok=True)
    private = tempfile.mkdtemp(prefix="startup-time-")
    try:
        env = dict(os.environ)
        for name in ("home", "runtime", "config", "data", "cache", "paints"):
            os.makedirs(os.path.join(private, name), mode=0o700)
        env.update({"HOME": f"{private}/home", "XDG_RUNTIME_DIR": f"{private}/runtime",
                    "XDG_CONFIG_HOME": f"{private}/config", "XDG_DATA_HOME": f"{private}/data",
                    "XDG_CACHE_HOME": f"{private}/cache", "DV_TEST_PAINT_DIR": f"{private}/paints",
                    "DV_RUN_DEMO": demo, "DV_CHANNEL_TAG": f"startup-time-{os.getpid()}"})
        env.update(zip(PORT_VARIABLES, map(str, free_ports(len(PORT_VARIABLES)))))
        if args.built:
            env["DV_RUN_BUILT"] = os.path.abspath(args.built)
        runs = []
        if args.first:
            shutil.rmtree(demo, ignore_errors=True)
            for stale in (demo + ".stamp",):
                if os.path.exists(stale):
                    os.remove(stale)
            runs.append("first")
        runs += ["later"] * args.later
        failed = False
        with open(os.path.join(base, "run.log"), "w") as log:
            for kind in runs:
                painted, change, gaps = one_run(env, env["DV_TEST_PAINT_DIR"], log, args.watch)
                log.flush()
                if painted is None:
                    print(f"{kind} run: no quotes within {LIMIT_SECONDS} s (see {base}/run.log)")
                    failed = True
                elif change is None:
                    print(f"{kind} run: quotes painted after {painted:.1f} s, "
                          f"no price change within {CHANGE_LIMIT_SECONDS} s of them (see {base}/run.log)")
                    failed = True
                else:
                    line = f"{kind} run: quotes painted after {painted:.1f} s, first price change {change:.1f} s later"
                    if gaps:
                        line += ", then changes " + " ".join(f"{g:.1f}" for g in gaps) + " s apart"
                    print(line, flush=True)
        return 1 if failed else 0
    finally:
        shutil.rmtree(private, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
