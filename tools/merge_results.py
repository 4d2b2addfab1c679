#!/usr/bin/python3
"""Merge the result files of several runs of one sweep into one set.

    tools/merge_results.py TAIL... --into TAIL [--dir steadystate]

Each TAIL names a run's files <dir>/info_TAIL, data_TAIL, stat_TAIL and seeds_TAIL. The info
records must be identical. The merged files hold one header each and the points' records in
the order of their point index (-1, the reference point, first); a point found in more than
one run is refused. Points are matched to their data and stat records through the g and c
columns of the seeds file.
"""
import argparse
import os
import sys

SEEDS_HEADER = "i\tg\tc\tg_ess\tseed"


class MergeError(Exception):
    pass


def read_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()
    except OSError as e:
        raise MergeError(f"cannot read {path}: {e.strerror}")


def read_run(directory, tail):
    paths = {kind: os.path.join(directory, f"{kind}_{tail}") for kind in ("info", "data", "stat", "seeds")}
    run = {kind: read_lines(path) for kind, path in paths.items()}
    run["paths"] = paths
    for kind in ("info", "data", "stat", "seeds"):
        if not run[kind]:
            raise MergeError(f"{paths[kind]} is empty")
    if len(run["info"]) != 2:
        raise MergeError(f"{paths['info']} must hold a header and one record")
    if run["seeds"][0] != SEEDS_HEADER:
        raise MergeError(f"{paths['seeds']} does not begin with the seeds header")
    points = {}
    for n, line in enumerate(run["seeds"][1:], start=2):
        fields = line.split("\t")
        try:
            i = int(fields[0])
        except ValueError:
            raise MergeError(f"line {n} of {paths['seeds']} is malformed")
        if len(fields) != 5:
            raise MergeError(f"line {n} of {paths['seeds']} is malformed")
        key = (fields[1], fields[2])
        if i in points:
            raise MergeError(f"point {i} appears twice in {paths['seeds']}")
        points[i] = {"key": key, "seeds": line}
    by_key = {p["key"]: i for i, p in points.items()}
    for n, line in enumerate(run["data"][1:], start=2):
        fields = line.split("\t")
        key = (fields[0], fields[1]) if len(fields) > 1 else None
        if len(fields) != 20 or key not in by_key:
            raise MergeError(f"line {n} of {paths['data']} is malformed or belongs to no recorded point")
        points[by_key[key]]["data"] = line
    for n, line in enumerate(run["stat"][1:], start=2):
        fields = line.split("\t")
        key = (fields[0], fields[1]) if len(fields) > 1 else None
        if len(fields) != 17 or key not in by_key:
            raise MergeError(f"line {n} of {paths['stat']} is malformed or belongs to no recorded point")
        points[by_key[key]].setdefault("stat", []).append(line)
    for i, p in points.items():
        if "data" not in p or "stat" not in p:
            raise MergeError(f"point {i} of run {tail} has no data or stat records (did the run finish?)")
    run["points"] = points
    return run


def merge(directory, tails, into):
    if into in tails:
        raise MergeError(f"the merged set {into} must not be one of the runs merged")
    runs = [read_run(directory, tail) for tail in tails]
    first = runs[0]
    merged = {}
    for tail, run in zip(tails, runs):
        if run["info"] != first["info"]:
            raise MergeError(f"the info record of run {tail} differs from that of run {tails[0]}")
        for kind in ("data", "stat"):
            if run[kind][0] != first[kind][0]:
                raise MergeError(f"the {kind} header of run {tail} differs from that of run {tails[0]}")
        for i, p in run["points"].items():
            if i in merged:
                raise MergeError(f"point {i} is present in run {merged[i][0]} and in run {tail}")
            merged[i] = (tail, p)
    order = sorted(merged)
    out = {
        "info": first["info"],
        "data": [first["data"][0]] + [merged[i][1]["data"] for i in order],
        "stat": [first["stat"][0]] + [line for i in order for line in merged[i][1]["stat"]],
        "seeds": [SEEDS_HEADER] + [merged[i][1]["seeds"] for i in order],
    }
    for kind, lines in out.items():
        with open(os.path.join(directory, f"{kind}_{into}"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
    return len(order)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tails", nargs="+", metavar="TAIL", help="file-name tails of the runs to merge")
    parser.add_argument("--into", required=True, metavar="TAIL", help="file-name tail of the merged set")
    parser.add_argument("--dir", default="steadystate", help="directory of the result files")
    args = parser.parse_args(argv)
    try:
        n = merge(args.dir, args.tails, args.into)
    except MergeError as e:
        print(f"Error in merge_results: {e}", file=sys.stderr)
        return 1
    print(f"merged {n} points from {len(args.tails)} runs into {args.dir}/*_{args.into}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
