#!/usr/bin/env python3
"""Prints the fleet benchmark's table: each night, today's behaviour against the new one.

usage: report.py RESULTS CLIENTS DELTAS

RESULTS/<mode>-<night>/ holds fleet.json and thin.json (run_clients.py) and access.log (nginx's
lines of that night: status, body bytes, method, target, ...). DELTAS is "yes" or "pending" (the
releases were published without deltas).
"""
import collections
import json
import os
import sys

NIGHTS = {1: "1 nothing new", 2: "2 a 2 % release", 3: "3 three releases behind"}


def load(results, mode, night):
    folder = os.path.join(results, "%s-%d" % (mode, night))
    fleet = json.load(open(os.path.join(folder, "fleet.json")))
    thin = json.load(open(os.path.join(folder, "thin.json")))
    served, answers = 0, collections.Counter()
    for line in open(os.path.join(folder, "access.log")):
        fields = line.rstrip("\n").split("\t")
        served += int(fields[1])
        target = fields[3].rsplit("/", 1)[-1]
        kind = "delta" if target.endswith(".delta") else "package" if target.endswith(".7z") else None
        if kind:
            answers["%s %s" % (kind, fields[0])] += 1
    clients = fleet["clients"] + thin["clients"]
    return {
        "bytes": served,
        "fleet": fleet["wall_seconds"],
        "thin": thin["clients"][0]["seconds"],
        "updater": max(c["updater_peak_kib"] for c in clients),
        "7zip": max(c["7zip_peak_kib"] for c in clients),
        "tree": max(c["tree_peak_kib"] for c in clients),
        "answers": answers,
    }


def size(n):
    for unit, scale in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if n >= scale:
            return "%.1f %s" % (n / scale, unit)
    return "%d B" % n


def main():
    results, clients, deltas = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    print()
    print("Fleet: %d clients at once on a shared link, then 1 alone on a thin link; bytes are all %d clients'."
          % (clients, clients + 1))
    row = "%-24s %11s %11s %9s %8s | %8s %8s | %8s %8s %8s %6s"
    print(row % ("night", "bytes today", "bytes new", "new/today", "goal", "fleet", "fleet", "thin", "thin",
                 "speed-up", "goal"))
    print(row % ("", "", "", "", "", "today s", "new s", "today s", "new s", "", ""))
    verdicts = []
    peaks = {"today": [], "new": []}
    for night, name in NIGHTS.items():
        today, new = load(results, "today", night), load(results, "new", night)
        peaks["today"].append(today)
        peaks["new"].append(new)
        share = new["bytes"] / today["bytes"] if today["bytes"] else 0.0
        speedup = today["thin"] / new["thin"] if new["thin"] else 0.0
        bytes_goal = {1: 0.01, 2: 0.10}.get(night)
        speed_goal = 5.0 if night == 2 else None
        print(row % (name, size(today["bytes"]), size(new["bytes"]), "%.2f %%" % (100 * share),
                     "<= %d %%" % round(100 * bytes_goal) if bytes_goal else "-", "%.1f" % today["fleet"],
                     "%.1f" % new["fleet"], "%.1f" % today["thin"], "%.1f" % new["thin"], "%.1fx" % speedup,
                     ">= 5x" if speed_goal else "-"))
        if bytes_goal:
            verdicts.append(("night %d bytes %.2f %% of today's (goal <= %d %%)" % (night, 100 * share,
                             round(100 * bytes_goal)), share <= bytes_goal))
        if speed_goal:
            verdicts.append(("night %d thin link %.1fx faster (goal >= 5x)" % (night, speedup), speedup >= speed_goal))
    print()
    print("What the server answered for the package and deltas, per night (new behaviour):")
    for night, name in NIGHTS.items():
        answers = peaks["new"][night - 1]["answers"]
        print("  %-24s %s" % (name, ", ".join("%s x%d" % (k, v) for k, v in sorted(answers.items())) or "-"))
    print()
    for mode in ("today", "new"):
        updater = max(n["updater"] for n in peaks[mode]) / 1024
        sevenzip = max(n["7zip"] for n in peaks[mode]) / 1024
        tree = max(n["tree"] for n in peaks[mode]) / 1024
        print("peak memory per client, %-5s: updater %.1f MiB, 7-Zip %.1f MiB, process tree %.1f MiB"
              % (mode, updater, sevenzip, tree))
    updater_new = max(n["updater"] for n in peaks["new"]) / 1024
    verdicts.append(("updater's peak %.1f MiB per client (goal < 64 MiB)" % updater_new, updater_new < 64))
    print()
    for text, met in verdicts:
        pending = deltas != "yes" and text.startswith("night 2")
        print("%-7s %s" % ("pending" if pending else "met" if met else "MISS", text))
    if deltas != "yes":
        print("deltas PENDING: scripts/publish-release was not there, the releases were published as packages only")


if __name__ == "__main__":
    main()
