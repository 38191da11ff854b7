#!/usr/bin/env python3
"""Prints bmp_read_bench's figures as ratios, pixels per second to pixels per
second: read_bmp_picture against decode_bmp_image on the plain forms, and
every other form against the plain form of its picture.
  bench/bmp_read_summary.py build/bench-results/bmp_read.json"""
import json
import math
import sys

path = sys.argv[1] if len(sys.argv) > 1 else "build/bench-results/bmp_read.json"
speed = {}
for b in json.load(open(path))["benchmarks"]:
    if b.get("aggregate_name", "median") == "median":
        speed[b.get("run_name", b["name"])] = b["items_per_second"]


def ratios(form, base):
    r = []
    for name, v in speed.items():
        if name.startswith(form + "/") and base + name[len(form):] in speed:
            r.append(v / speed[base + name[len(form):]])
    return r


def line(label, r):
    gmean = math.exp(sum(math.log(x) for x in r) / len(r))
    print(f"| {label} | {min(r):.2f}x | {gmean:.2f}x | {max(r):.2f}x |")


print("| speed, ratio to its baseline (18 pictures) | min | geo. mean | max |")
print("|---|---|---|---|")
for plain in ("plain8", "plain24", "plain32"):
    line(f"{plain}: read_bmp_picture vs decode_bmp_image", ratios(f"read/kit/{plain}", f"read/today/{plain}"))
forms = sorted({n.split("/")[2] for n in speed if n.startswith("read/kit/") and "/plain" not in n})
for form in forms:
    plain = "plain32" if form.startswith("bitfields32") else "plain24" if form in ("rgb555", "rgb565", "os2-24") else "plain8"
    line(f"{form} vs {plain}", ratios(f"read/kit/{form}", f"read/kit/{plain}"))
