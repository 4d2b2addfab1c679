#!/usr/bin/python3
"""Merge the result sets of several runs of one sweep into one set.

    tools/merge_results.py TAIL... --into TAIL [--dir steadystate] [--force]
                           [--without-run-records] [--without-standard-errors]

Each TAIL names a run's files <dir>/info_TAIL, data_TAIL, stat_TAIL, seeds_TAIL, its
standard errors dataSE_TAIL and statSE_TAIL, its series_TAIL (runs with --series) and its run
record <dir>/run_TAIL.json. Every file is checked whole first, and the runs must be of one
experiment: their run records may differ only in seeds, seeding, thread count, host, times,
command line and the points they hold, and their info records and headers must be identical.
A point may come from one run only. The merged set holds one header per file and the points'
records in the order of their point index (-1, the reference point, first) in every file (the
standard errors row for row with the data and stat records, the series point by point), and a
merged run record. All files are written under temporary names first and then renamed, so a failure
leaves the directory as it was. An existing set under the --into tail is replaced only with
--force.

A run still going holds the lock <dir>/.lock_TAIL of its tail: a merge of it, or into it, is
refused. While merging, the tool holds the lock of the --into tail (a run started on it meanwhile
is refused) and a shared lock on the runs merged (no run starts on them).

Runs made with --replicates R > 1 merge only with runs of the same R (the run records tell); the
merged set holds each replicate's files <kind>-r<r>_TAIL as well, the point's records of every
replicate from the run that holds the point.

Runs of a program that wrote no run records merge only with --without-run-records: then the
info records and headers are all that is checked, and the merged set has no run record. Likewise
runs of a program that wrote no standard-error files merge with runs that have them only with
--without-standard-errors, into a set without standard errors (with a warning). Series merge
only when every run has one.
"""
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches
from tool_frame import ResultError, ToolArgumentParser, Outcome, run_tool  # noqa: E402
from result_set import ResultSet, describe_point, check_one_experiment  # noqa: E402
from run_record_merge import merge_run_records  # noqa: E402
import wftraits_schema as schema  # noqa: E402
from atomic_files import replace_files  # noqa: E402
from tail_locks import SourceLocks, TailLock, live_run  # noqa: E402

TOOL = "merge_results"


def check_tails(tails, into):
    for tail in [*tails, into]:
        if not schema.is_plain_tail(tail):
            raise ResultError(f"the tail {tail!r} is not a plain file-name part (no path "
                              "separators; the files live in --dir)")
    if len(set(tails)) != len(tails):
        raise ResultError("a run is named twice")
    if into in tails:
        raise ResultError(f"the merged set {into} must not be one of the runs merged")


def existing_set_files(directory, into):
    kinds = [*schema.RESULT_KINDS, *schema.SE_KINDS, schema.SERIES_KIND]
    names = [schema.result_path(directory, kind, into) for kind in kinds]
    names.append(schema.run_record_path(directory, into))
    return [name for name in names if os.path.lexists(name)] + \
        schema.replicate_files(directory, into)


def check_optional_files(runs, without_standard_errors):
    """Whether the merged set has standard-error files and series; warnings.

    Standard errors: all runs have them or none; a mix (runs of a program from before they were
    written next to later ones) is refused, or with --without-standard-errors merged without any.
    Series: all runs or none; the series is not a setting of the results, so the files tell."""
    warnings = []
    with_se = [run for run in runs if run.has_standard_errors]
    if with_se and len(with_se) < len(runs):
        without = next(run for run in runs if not run.has_standard_errors)
        if not without_standard_errors:
            raise ResultError(f"run {with_se[0].tail} has standard-error files (dataSE, statSE) "
                              f"and run {without.tail} has none (a run of an older program?); "
                              "merge them without standard errors with "
                              "--without-standard-errors")
        warnings.append(f"run {without.tail} has no standard-error files: the merged set has none "
                        f"(those of {', '.join(run.tail for run in with_se)} are left out)")
    with_series = [run for run in runs if run.series is not None]
    if with_series and len(with_series) < len(runs):
        without = next(run for run in runs if run.series is None)
        raise ResultError(f"run {with_series[0].tail} has a series file and run {without.tail} "
                          "has none: runs with and without --series do not merge")
    return bool(with_se) and len(with_se) == len(runs), bool(with_series), warnings


def collect_points(tails, runs):
    """Index -> (tail, run, key) of every point with records; warnings for points left out."""
    held, warnings = {}, []
    point_of, index_of = {}, {}  # one grid: an index names one point in every run, and back
    for tail, run in zip(tails, runs):
        for line in run.seeds.values():
            if point_of.setdefault(line.i, (line.key, tail))[0] != line.key or \
                    index_of.setdefault(line.key, (line.i, tail))[0] != line.i:
                other = point_of[line.i][1] if point_of[line.i][0] != line.key \
                    else index_of[line.key][1]
                raise ResultError(f"runs {other} and {tail} number their points differently "
                                  f"(point {line.i}, {describe_point(line.key)}): not one grid")
        by_key = {line.key: line for line in run.seeds.values()}
        for key in run.points:
            i = by_key[key].i
            if i in held:
                raise ResultError(f"point {i} ({describe_point(key)}) is present in run "
                                  f"{held[i][0]} and in run {tail}")
            held[i] = (tail, run, key)
        unfinished = [line.i for line in run.seeds.values() if line.key not in run.points]
        if unfinished:
            warnings.append(f"points {', '.join(map(str, sorted(unfinished)))} of run {tail} were "
                            "started but have no records: left out")
    return held, warnings


def merged_texts(runs, held, into, argv, with_record, with_se, with_series):
    first = runs[0]
    order = sorted(held)
    files = {"data": [first.data.header], "stat": [first.stat.header],
             "seeds": [schema.SEEDS_HEADER]}
    if with_se:
        files.update(dataSE=[first.data_se.header], statSE=[first.stat_se.header])
    if with_series:
        files[schema.SERIES_KIND] = [schema.SERIES_HEADER]
    for i in order:  # every file in the order of the points' indices
        _, run, key = held[i]
        point = run.points[key]
        files["data"].append(run.data.lines[point.data_row])
        files["stat"].extend(run.stat.lines[row] for row in point.stat_rows)
        files["seeds"].append(run.seeds[i].line)
        if with_se:  # row for row with the data and stat files
            files["dataSE"].append(run.data_se.lines[point.data_row])
            files["statSE"].extend(run.stat_se.lines[row] for row in point.stat_rows)
        if with_series and i in run.series_blocks:
            files[schema.SERIES_KIND].extend(run.series.lines[row]
                                             for row in run.series_blocks[i])
    for r, replicate in enumerate(first.replicate_sets):  # every replicate in the same order
        kinds = {"data": [replicate.data.header], "stat": [replicate.stat.header],
                 "dataSE": [replicate.data_se.header], "statSE": [replicate.stat_se.header],
                 "seeds": [schema.SEEDS_HEADER]}
        for i in order:
            _, run, key = held[i]
            own = run.replicate_sets[r]
            point = own.points[key]
            kinds["data"].append(own.data.lines[point.data_row])
            kinds["stat"].extend(own.stat.lines[row] for row in point.stat_rows)
            kinds["dataSE"].append(own.data_se.lines[point.data_row])
            kinds["statSE"].extend(own.stat_se.lines[row] for row in point.stat_rows)
            kinds["seeds"].append(own.seeds[i].line)
        for kind, lines in kinds.items():
            files[(kind, r)] = lines
    texts = {schema.result_path(first.directory, "info", into):
             "\n".join([first.info_table.header, *first.info_table.lines]) + "\n"}
    for kind, lines in files.items():
        path = schema.replicate_path(first.directory, *kind, into) if isinstance(kind, tuple) \
            else schema.result_path(first.directory, kind, into)
        texts[path] = "\n".join(lines) + "\n"
    if with_record:
        entries = [run.entries[key] for _, run, key in (held[i] for i in order)]
        texts[schema.run_record_path(first.directory, into)] = merge_run_records(
            [run.record for run in runs], entries, into, argv)
    return texts


def merge(directory, tails, into, force, without_records, argv, without_standard_errors=False):
    check_tails(tails, into)
    if not os.path.isdir(directory):
        raise ResultError(f"{directory} is not a directory")
    pid = live_run(directory, into)
    if pid is not None:
        raise ResultError(f"the tail {into} is in use by a run that is still going (pid {pid}, "
                          f"lock {schema.lock_path(directory, into)}); wait for it or stop it; "
                          "nothing was changed")
    sources = SourceLocks(directory, tails)  # no run starts on them while they are read
    try:
        return _merge_locked(directory, tails, into, force, without_records, argv,
                             without_standard_errors)
    finally:
        sources.release()


def _merge_locked(directory, tails, into, force, without_records, argv, without_standard_errors):
    existing = existing_set_files(directory, into)
    if existing and not force:
        raise ResultError(f"{existing[0]} exists: the set {into} is there already (replace it "
                          "with --force)")
    runs = [ResultSet(directory, tail) for tail in tails]
    check_one_experiment(runs, without_records)
    with_se, with_series, warnings = check_optional_files(runs, without_standard_errors)
    held, left_out = collect_points(tails, runs)
    warnings += left_out
    if not held:
        raise ResultError("the runs hold no finished point")
    with_record = runs[0].record is not None
    texts = merged_texts(runs, held, into, argv, with_record, with_se, with_series)
    lock = TailLock(directory, into)  # as a run of the tail takes it: none starts meanwhile
    written = False
    try:
        existing = existing_set_files(directory, into)  # again, now that no run can add any
        if existing and not force:
            raise ResultError(f"{existing[0]} exists: the set {into} is there already (replace "
                              "it with --force)")
        stale = [name for name in existing if name not in texts]
        replace_files(directory, texts, stale)
        written = True
    finally:
        lock.release(written)
    return len(held), warnings


def main(argv):
    parser = ToolArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tails", nargs="+", metavar="TAIL", help="file-name tails of the runs")
    parser.add_argument("--into", required=True, metavar="TAIL",
                        help="file-name tail of the merged set")
    parser.add_argument("--dir", default="steadystate", help="directory of the result files")
    parser.add_argument("--force", action="store_true",
                        help="replace an existing set under the --into tail")
    parser.add_argument("--without-run-records", action="store_true",
                        help="merge runs that have no run record (checking only the info "
                             "records and headers)")
    parser.add_argument("--without-standard-errors", action="store_true",
                        help="merge runs with and without standard-error files into a set "
                             "without them")

    def action():
        args = parser.parse_args(argv)
        n, warnings = merge(args.dir, args.tails, args.into, args.force,
                            args.without_run_records, [sys.argv[0], *argv],
                            args.without_standard_errors)
        return Outcome(warnings, [f"merged {n} points from {len(args.tails)} runs into "
                                  f"{schema.result_path(args.dir, '*', args.into)}"], [])
    return run_tool(TOOL, action)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
