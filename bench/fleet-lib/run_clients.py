#!/usr/bin/env python3
"""Runs the full update of several client installations at once and measures each.

usage: run_clients.py COMMANDS_FOLDER RESULT_JSON PROGRAM_FOLDER...

Starts `PROGRAM_FOLDER/VexaUpdate --run full` for every folder at the same moment, each from a
working folder of its own (PROGRAM_FOLDER + ".run", made when missing) with COMMANDS_FOLDER first
on PATH (the stand-ins for NET, TASKKILL and SC), and waits for all. Writes RESULT_JSON: the wall
time of the whole set and, per client, its time, exit code, the peak memory of its process tree
(the kernel's maximum resident size of the updater and every program it waited for) and, sampled
from /proc every 20 ms, the peak of the updater's own process and of the 7-Zip it ran.
Each run's output goes to PROGRAM_FOLDER + ".run/out" and ".run/err".
"""
import json
import os
import subprocess
import sys
import threading
import time


def peak_kib(pid):
    """The process's peak resident size so far (VmHWM), or None once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def sample(folders, peaks, done):
    """Keeps the highest VmHWM seen per (client, program name) for programs under the clients."""
    while not done.is_set():
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            pid = int(entry)
            try:
                exe = os.readlink("/proc/%d/exe" % pid)
            except OSError:
                continue
            for i, folder in enumerate(folders):
                if exe.startswith(folder + "/"):
                    kib = peak_kib(pid)
                    if kib is not None:
                        key = (i, os.path.basename(exe))
                        peaks[key] = max(peaks.get(key, 0), kib)
                    break
        time.sleep(0.02)


def main():
    commands, result_path, folders = sys.argv[1], sys.argv[2], [os.path.realpath(f) for f in sys.argv[3:]]
    env = dict(os.environ, PATH=commands + ":" + os.environ["PATH"])
    peaks, done = {}, threading.Event()
    sampler = threading.Thread(target=sample, args=(folders, peaks, done), daemon=True)
    sampler.start()
    started = time.monotonic()
    running = {}
    for i, folder in enumerate(folders):
        run = folder + ".run"
        os.makedirs(run, exist_ok=True)
        with open(os.path.join(run, "out"), "wb") as out, open(os.path.join(run, "err"), "wb") as err:
            child = subprocess.Popen([os.path.join(folder, "VexaUpdate"), "--run", "full"], cwd=run, env=env,
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        running[child.pid] = i
    clients = [None] * len(folders)
    while running:
        pid, status, usage = os.wait4(-1, 0)
        if pid not in running:
            continue
        i = running.pop(pid)
        clients[i] = {
            "folder": folders[i],
            "seconds": round(time.monotonic() - started, 3),
            "exit": os.waitstatus_to_exitcode(status),
            "tree_peak_kib": usage.ru_maxrss,
        }
    wall = time.monotonic() - started
    done.set()
    sampler.join()
    for i, client in enumerate(clients):
        client["updater_peak_kib"] = peaks.get((i, "VexaUpdate"), 0)
        client["7zip_peak_kib"] = peaks.get((i, "7zz"), 0)
    with open(result_path, "w") as f:
        json.dump({"wall_seconds": round(wall, 3), "clients": clients}, f, indent=1)


if __name__ == "__main__":
    main()
