#!/usr/bin/python3
"""Tables of the means over replicate runs of one experiment and their standard errors.

    tools/replicate_table.py TAIL TAIL... --into NAME [--dir steadystate] [--force]
                             [--without-run-records]

The TAILs name runs of one experiment that differ only in their seeds (checked as
merge_results.py checks the runs it merges; no point may have one seed in two runs). A run made
with --replicates R > 1 counts as its R replicates, read from its files <kind>-r<r>_TAIL: one
such TAIL alone is a set of replicates, and several pool their replicates. Writes
<dir>/replicates_data_NAME, one row per point, and <dir>/replicates_stat_NAME, one row per trait
of a point, each in the order of the point index: the key columns (g, c, g_ess; and i, c_i),
n, the number of replicates, then for every other column of the data or stat file its mean over
the replicates and, in the column <name>_SE, the standard error of that mean (the replicates'
sample standard deviation / sqrt(n)). Only points finished in every replicate have rows; the
others are named in a warning. An existing table under NAME is replaced only with --force.
"""
import math
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches
from tool_frame import ResultError, ToolArgumentParser, Outcome, run_tool  # noqa: E402
from result_set import (ResultSet, check_one_experiment, check_replicates,  # noqa: E402
                        replicates_of)
import wftraits_schema as schema  # noqa: E402
from atomic_files import replace_files  # noqa: E402

TOOL = "replicate_table"
KEYS = {"data": ("g", "c", "g_ess"), "stat": ("g", "c", "g_ess", "i", "c_i")}


def table_path(directory, kind, name):
    return os.path.join(directory, f"replicates_{kind}_{name}")


def mean_and_error(values):
    n = len(values)
    mean = sum(values) / n
    variance = sum((x - mean) ** 2 for x in values) / (n - 1)
    return mean, math.sqrt(variance / n)


def rows_of(run, kind, key):
    """The point's records of one kind in a run (one data record, or its stat block)."""
    point = run.points[key]
    table = getattr(run, kind)
    rows = [point.data_row] if kind == "data" else list(point.stat_rows)
    return table, [table.values[r] for r in rows]


def replicate_text(runs, kind, order):
    table = getattr(runs[0], kind)
    keys = [table.column(name) for name in KEYS[kind]]
    others = [k for k in range(len(table.columns)) if k not in keys]
    header = [*KEYS[kind], "n"] + [name for k in others
                                   for name in (table.columns[k], f"{table.columns[k]}_SE")]
    lines = ["\t".join(header)]
    for key in order:
        blocks = [rows_of(run, kind, key)[1] for run in runs]
        for records in zip(*blocks):
            fields = [f"{records[0][k]:g}" for k in keys] + [str(len(runs))]
            for k in others:
                mean, se = mean_and_error([record[k] for record in records])
                fields += [f"{mean:.6g}", f"{se:.6g}"]
            lines.append("\t".join(fields))
    return "\n".join(lines) + "\n"


def tabulate(directory, tails, name, force, without_records):
    for tail in [*tails, name]:
        if not schema.is_plain_tail(tail):
            raise ResultError(f"the tail {tail!r} is not a plain file-name part (no path "
                              "separators; the files live in --dir)")
    if len(set(tails)) != len(tails):
        raise ResultError("a run is named twice")
    if not os.path.isdir(directory):
        raise ResultError(f"{directory} is not a directory")
    paths = {kind: table_path(directory, kind, name) for kind in KEYS}
    existing = [path for path in paths.values() if os.path.lexists(path)]
    if existing and not force:
        raise ResultError(f"{existing[0]} exists (replace it with --force)")
    runs = [ResultSet(directory, tail) for tail in tails]
    if len(tails) < 2 and runs[0].replicates < 2:
        raise ResultError("one run is no set of replicates: name two or more, or a run made "
                          "with --replicates")
    check_one_experiment(runs, without_records)
    runs = replicates_of(runs)
    check_replicates(runs)
    index = {line.key: line.i for run in runs for line in run.seeds.values()}
    everywhere = set.intersection(*(set(run.points) for run in runs))
    order = sorted(everywhere, key=lambda key: index[key])
    if not order:
        raise ResultError("no point has finished in every replicate")
    warnings = []
    partial = sorted({index[key] for run in runs for key in run.points} - {index[k] for k in order})
    if partial:
        warnings.append(f"points {', '.join(map(str, partial))} have not finished in every "
                        "replicate: left out")
    for run in runs[1:]:
        for kind in KEYS:  # the stat blocks of a point hold the same traits in every replicate
            for key in order:
                ours, theirs = rows_of(run, kind, key)[1], rows_of(runs[0], kind, key)[1]
                if len(ours) != len(theirs):
                    raise ResultError(f"runs {runs[0].label} and {run.label} hold different traits "
                                      f"for point {index[key]}")
    texts = {paths[kind]: replicate_text(runs, kind, order) for kind in KEYS}
    replace_files(directory, texts)
    return len(order), len(runs), warnings, list(paths.values())


def main(argv):
    parser = ToolArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tails", nargs="+", metavar="TAIL", help="file-name tails of the replicates")
    parser.add_argument("--into", required=True, metavar="NAME", help="name of the tables")
    parser.add_argument("--dir", default="steadystate", help="directory of the result files")
    parser.add_argument("--force", action="store_true", help="replace existing tables")
    parser.add_argument("--without-run-records", action="store_true",
                        help="replicates without run records (checking only the info records "
                             "and headers)")

    def action():
        args = parser.parse_args(argv)
        n, replicates, warnings, written = tabulate(args.dir, args.tails, args.into, args.force,
                                                    args.without_run_records)
        return Outcome(warnings, [f"{n} points of {replicates} replicates"], written)
    return run_tool(TOOL, action)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
