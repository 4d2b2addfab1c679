#!/usr/bin/python3
"""Two runs of one grid side by side: each point's key figures with their standard errors.

    bench/compare_runs.py --dir steadystate --a default.csv --b research.csv

For every point both runs hold (matched by g and c), prints Ftot, the neutral trait's Gamma (i =
0) and the mean Distance of the selected traits, each as value +- standard error from the data,
stat and standard-error files of each tail, the ratio of the errors (b over a) and the z of
their difference. The selected traits' mean distance takes the error of a mean of independent
traits, sqrt(sum SE^2) / (G - 1). The run records give each point's settling verdict (for a point
of replicates: whether every replicate had settled). Used for the research run of
docs/steady_state.md; run by hand.
"""
import argparse
import json
import math
import os


def table(path):
    with open(path) as f:
        lines = [line.rstrip("\n").split("\t") for line in f]
    return [dict(zip(lines[0], row)) for row in lines[1:]]


def key(row):
    return (row["g"], row["c"])


def figures(folder, tail):
    data = {key(r): r for r in table(os.path.join(folder, f"data_{tail}"))}
    data_se = {key(r): r for r in table(os.path.join(folder, f"dataSE_{tail}"))}
    stat, stat_se = {}, {}
    for rows, into in ((table(os.path.join(folder, f"stat_{tail}")), stat),
                       (table(os.path.join(folder, f"statSE_{tail}")), stat_se)):
        for r in rows:
            into.setdefault(key(r), []).append(r)
    with open(os.path.join(folder, f"run_{tail}.json")) as f:
        record = json.load(f)
    verdicts = {}
    for p in record["points"]:
        g, c = p["g"], p["c"]
        name = (f"{g:g}", f"{c:g}")
        # A point of replicates has settled when every replicate has.
        replicates = p.get("replicates") or [p]
        settled = [r.get("settling", {}).get("settled") for r in replicates]
        verdicts[name] = None if None in settled else all(settled)
    out = {}
    for k, row in data.items():
        traits, errors = stat[k], stat_se[k]
        selected = [(float(t["Distance"]), float(e["Distance"]))
                    for t, e in zip(traits, errors) if t["i"] != "0"]
        n = max(1, len(selected))
        out[k] = {
            "Ftot": (float(row["Ftot"]), float(data_se[k]["Ftot"])),
            "Gamma0": (float(traits[0]["Gamma"]), float(errors[0]["Gamma"])),
            "Distance": (sum(v for v, _ in selected) / n,
                         math.sqrt(sum(e * e for _, e in selected)) / n),
            "settled": verdicts.get(k),
        }
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dir", default="steadystate")
    parser.add_argument("--a", required=True, help="the tail of the first run")
    parser.add_argument("--b", required=True, help="the tail of the second run")
    args = parser.parse_args()
    a, b = figures(args.dir, args.a), figures(args.dir, args.b)
    print("g\tc\tcolumn\ta\ta_SE\tb\tb_SE\tSE b/a\tz\tsettled a/b")
    for k in sorted(set(a) & set(b), key=lambda k: (float(k[0]), -float(k[1]))):
        for column in ("Ftot", "Gamma0", "Distance"):
            (va, ea), (vb, eb) = a[k][column], b[k][column]
            spread = math.hypot(ea, eb)
            z = (vb - va) / spread if spread > 0 else float("nan")
            ratio = eb / ea if ea > 0 else float("nan")
            print(f"{k[0]}\t{k[1]}\t{column}\t{va:.6g}\t{ea:.3g}\t{vb:.6g}\t{eb:.3g}\t"
                  f"{ratio:.2f}\t{z:+.2f}\t{a[k]['settled']}/{b[k]['settled']}")


if __name__ == "__main__":
    main()
