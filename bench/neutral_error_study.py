#!/usr/bin/python3
"""How honest are the standard errors of the statSE_ and dataSE_ files? A study run by hand.

    bench/neutral_error_study.py --wftraits build/wftraits [--runs 36] [--jobs 6] [--N 50]
                                 [--g 256] [--measurements 2000] [--schedule settle|default]
                                 [--baseline OTHER_WFTRAITS] [--workdir DIR] [--seed 1]
                                 [--landscapes 0,1,2]

Runs independent single-point sweeps (one population each, seeds SEED, SEED + 1, ...) at g
traits, in three landscapes that take turns (quadratic at c = 20 and at c = 0.2, folding with 10 %
essential genes and duplication at c = 2; --landscapes picks some of them by number), and
reports:

- the neutral trait 0: its mean Gamma0 has an exact expectation, L / 2 + L / 2 * mean_m
  exp(-t_m mu / N) over the generations t_m of the measurements (mutation alone moves it, from L
  at the founding towards L / 2 with the time constant N / mu). The rms of (Gamma0 - E) / SE over
  the runs should be near 1 (0.8-1.25 for some 30 runs);
- every other column: the standard deviation of the replicates' means over the rms of their
  reported standard errors, pooled over the traits of one landscape that share a selection
  strength (exchangeable traits), for the selected traits and for trait 0, and per data column
  (0.9-1.1 for an honest error).

A small N with the default mu keeps the relaxation time N / mu at 100 measurement intervals
(the default interval is N / mu / L), as in the default sweep at N = 1000. The measurements
start from a settled population: after a burn-in of ten relaxation times (--schedule burn-in,
the default here), or after --settle (--schedule settle), whose stopping rule ends the settling
in a window where the series do not move and so favours starts near the steady mean: the
time averages of such runs scatter less than a stationary series' (about 0.8 of it for Gamma0
here), which the errors, made for the stationary series, do not know. --schedule default runs
the default burn-in and reports the bias of Gamma0 that the founding transient leaves.
--baseline gives another build of the program, run on the same seeds (its means are the
same), whose errors are reported alongside.
"""
import argparse
import concurrent.futures
import json
import math
import os
import subprocess
import sys
import tempfile

LANDSCAPES = [
    ("quadratic, c = 20", ["--fit-type", "0"], "20"),
    ("quadratic, c = 0.2", ["--fit-type", "0"], "0.2"),
    ("folding, 10 % essential, duplication, c = 2",
     ["--fit-type", "13", "--dup-rate", "-1", "--frac-ess", "0.1"], "2"),
]
MU, L = 0.025, 100


def records(path):
    with open(path) as f:
        lines = [line.rstrip("\n").split("\t") for line in f]
    header = lines[0]
    return [dict(zip(header, row)) for row in lines[1:]]


def run_one(program, workdir, tail, seed, landscape, args):
    command = [program, "-f", tail, "--overwrite", "--N", str(args.N), "--g", "0",
               "--g-list", str(args.g), "--c-list", landscape[2], "--points", "0",
               "--measurements", str(args.measurements), "--seed", str(seed)] + landscape[1]
    if args.schedule == "settle":
        command.append("--settle")
    elif args.schedule == "burn-in":
        command += ["--burn-in", str(round(10 * args.N / MU))]
    env = dict(os.environ, OMP_NUM_THREADS="1")
    done = subprocess.run(command, cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{done.stderr}")
    base = os.path.join(workdir, "steadystate")
    with open(os.path.join(base, f"run_{tail}.json")) as f:
        point = json.load(f)["points"][0]
    return {
        "point": point,
        "data": records(os.path.join(base, f"data_{tail}"))[0],
        "dataSE": records(os.path.join(base, f"dataSE_{tail}"))[0],
        "stat": records(os.path.join(base, f"stat_{tail}")),
        "statSE": records(os.path.join(base, f"statSE_{tail}")),
    }


def expected_gamma0(point, N):
    """E[Gamma0]: the founding value L relaxes towards L / 2 by exp(-t mu / N)."""
    start = point["t_intro"] + point.get("settle_generations", 0)
    interval, M = point["t_interval"], point["n_measure"]
    decay = sum(math.exp(-(start + interval * (m + 1)) * MU / N) for m in range(M)) / M
    return L / 2 + L / 2 * decay


def rms(values):
    return math.sqrt(sum(v * v for v in values) / len(values))


def pooled_ratios(runs, kind):
    """Per column, sqrt(sum of replicate variances / sum of mean squared errors) over the
    exchangeable traits (same landscape, same c_i, trait 0 apart) of runs of one landscape."""
    by_class = {}
    for run in runs:
        for row, se in zip(run[kind], run[kind + "SE"]):
            trait = int(row["i"])
            key = "neutral" if trait == 0 else f"selected c_i = {row['c_i']}"
            by_class.setdefault(key, {}).setdefault(trait, []).append((row, se))
    out = {}
    for key, traits in by_class.items():
        columns = [c for c in next(iter(traits.values()))[0][0]
                   if c not in ("g", "c", "g_ess", "i", "c_i") and not c.startswith("_")]
        for column in columns:
            variance = squares = 0.0
            for reps in traits.values():
                values = [float(r[column]) for r, _ in reps]
                if len(values) < 2:
                    continue
                if key == "neutral" and column in ("Gamma", "Distance"):
                    # Each run's own expectation differs by its settling time.
                    values = [v - run_expectation for v, run_expectation in
                              zip(values, [r["_E"] for r, _ in reps])]
                mean = sum(values) / len(values)
                variance += sum((v - mean) ** 2 for v in values) / (len(values) - 1)
                squares += sum(float(s[column]) ** 2 for _, s in reps) / len(reps)
            if squares > 0:
                out[(key, column)] = math.sqrt(variance / squares)
    return out


def data_ratios(runs):
    out = {}
    columns = [c for c in runs[0]["data"] if c not in ("g", "c", "g_ess", "CPUTimeSec")]
    for column in columns:
        values = [float(r["data"][column]) for r in runs]
        errors = [float(r["dataSE"][column]) for r in runs]
        if not all(math.isfinite(v) for v in values + errors):
            continue
        mean = sum(values) / len(values)
        variance = sum((v - mean) ** 2 for v in values) / (len(values) - 1)
        squares = sum(e * e for e in errors) / len(errors)
        if squares > 0:
            out[column] = (variance, squares)
    return out


def study(program, args, workdir, label):
    jobs = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for k in range(args.runs):
            landscape = LANDSCAPES[args.landscapes[k % len(args.landscapes)]]
            tail = f"{label}_{k}.csv"
            jobs.append((landscape, pool.submit(run_one, program, workdir, tail, args.seed + k,
                                                landscape, args)))
        results = [(landscape, job.result()) for landscape, job in jobs]
    for _, run in results:
        run["_E"] = expected_gamma0(run["point"], args.N)
        for row in run["stat"]:
            row["_E"] = run["_E"]
    return results


def report(results, args, label):
    print(f"\n== {label}: {len(results)} runs, N = {args.N}, g = {args.g}, "
          f"{args.measurements} measurements, schedule {args.schedule} ==")
    z, bias = [], []
    for landscape, run in results:
        gamma0 = float(run["stat"][0]["Gamma"])
        se = float(run["statSE"][0]["Gamma"])
        z.append((gamma0 - run["_E"]) / se)
        bias.append(gamma0 - run["_E"])
    unsettled = sum(1 for _, r in results if not r["point"]["settling"]["settled"])
    limit = sum(1 for _, r in results if r["point"].get("settle_limit_reached"))
    print(f"flagged unsettled after measuring: {unsettled}; --settle limit reached: {limit}")
    n = len(z)
    # A 95 % interval for the rms of n standard normals, from chi-square's normal approximation.
    half = 1.96 * math.sqrt(2.0 / n) / 2
    print(f"Gamma0: rms (Gamma0 - E) / SE = {rms(z):.3f} (an honest error gives 1 +- {half:.2f}),"
          f" |z| > 2 in {sum(1 for v in z if abs(v) > 2)} of {n}, largest |z| "
          f"{max(abs(v) for v in z):.2f}")
    print(f"Gamma0 - E: mean {sum(bias) / n:+.3f}, rms {rms(bias):.3f}; mean E "
          f"{sum(r['_E'] for _, r in results) / n:.4f}, mean Gamma0 "
          f"{sum(float(r['stat'][0]['Gamma']) for _, r in results) / n:.4f}")
    selected_all = []
    for name, _, _ in LANDSCAPES:
        runs = [r for landscape, r in results if landscape[0] == name]
        if len(runs) < 2:
            continue
        ratios = pooled_ratios(runs, "stat")
        print(f"  {name} ({len(runs)} replicates): SD of replicate means / rms SE")
        for key in sorted({k for k, _ in ratios}):
            cells = [f"{c} {v:.2f}" for (k, c), v in ratios.items() if k == key]
            print(f"    {key}: " + ", ".join(cells))
            if key != "neutral":
                selected_all += [v for (k, _), v in ratios.items() if k == key]
    if selected_all:
        print(f"selected traits, every column and landscape: ratio {min(selected_all):.2f} to "
              f"{max(selected_all):.2f}, rms {rms(selected_all):.3f}")
    # The data columns, one value per run: pooled over the landscapes.
    pooled = {}
    for name, _, _ in LANDSCAPES:
        runs = [r for landscape, r in results if landscape[0] == name]
        if len(runs) < 2:
            continue
        for column, (v, s) in data_ratios(runs).items():
            a, b = pooled.get(column, (0.0, 0.0))
            pooled[column] = (a + v, b + s)
    print("data columns, pooled over the landscapes: " +
          ", ".join(f"{c} {math.sqrt(v / s):.2f}" for c, (v, s) in pooled.items()))
    return z


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--wftraits", required=True)
    parser.add_argument("--baseline")
    parser.add_argument("--runs", type=int, default=36)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--N", type=int, default=50)
    parser.add_argument("--g", type=int, default=256)
    parser.add_argument("--measurements", type=int, default=2000)
    parser.add_argument("--schedule", choices=("burn-in", "settle", "default"),
                        default="burn-in")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--workdir")
    parser.add_argument("--landscapes", default="0,1,2",
                        type=lambda text: [int(k) for k in text.split(",")],
                        help="the landscapes to take turns, by number (0, 1 and 2 above)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        workdir = args.workdir or scratch
        os.makedirs(os.path.join(workdir, "steadystate"), exist_ok=True)
        tau = args.N / MU
        print(f"relaxation time of the neutral trait N / mu = {tau:g} generations")
        report(study(os.path.abspath(args.wftraits), args, workdir, "study"), args,
               args.wftraits)
        if args.baseline:
            report(study(os.path.abspath(args.baseline), args, workdir, "baseline"), args,
                   args.baseline)


if __name__ == "__main__":
    main()
