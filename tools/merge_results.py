#!/usr/bin/python3
"""Merge the result sets of several runs of one sweep into one set.

    tools/merge_results.py TAIL... --into TAIL [--dir steadystate] [--force]
                           [--without-run-records]

Each TAIL names a run's files <dir>/info_TAIL, data_TAIL, stat_TAIL, seeds_TAIL and its run
record <dir>/run_TAIL.json. Every file is checked whole first, and the runs must be of one
experiment: their run records may differ only in seeds, seeding, thread count, host, times,
command line and the points they hold, and their info records and headers must be identical.
A point may come from one run only. The merged set holds one header per file and the points'
records in the order of their point index (-1, the reference point, first), and a merged run
record. All files are written under temporary names first and then renamed, so a failure
leaves the directory as it was. An existing set under the --into tail is replaced only with
--force.

Runs of a program that wrote no run records merge only with --without-run-records: then the
info records and headers are all that is checked, and the merged set has no run record.
"""
import argparse
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches
from result_files import ResultError, ResultSet, describe_point  # noqa: E402
from run_record_merge import merge_run_records, first_difference  # noqa: E402
import wftraits_schema as schema  # noqa: E402
from atomic_files import replace_files  # noqa: E402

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
    names = [schema.result_path(directory, kind, into) for kind in schema.RESULT_KINDS]
    names.append(schema.run_record_path(directory, into))
    return [name for name in names if os.path.lexists(name)]


def check_same_experiment(tails, runs, without_records):
    first_tail, first = tails[0], runs[0]
    for tail, run in zip(tails, runs):
        if (run.record is None) != (first.record is None) or \
                (run.record is None and not without_records):
            missing = run if run.record is None else first
            raise ResultError(f"run {missing.tail} has no run record {missing.record_path} (a run "
                              "of an older program?); runs without run records merge only all "
                              "together, with --without-run-records")
        if run.info_table.lines != first.info_table.lines or \
                run.info_table.header != first.info_table.header:
            raise ResultError(f"the info record of run {tail} differs from that of run "
                              f"{first_tail}")
        for kind, table in (("data", run.data), ("stat", run.stat)):
            if table.header != getattr(first, kind).header:
                raise ResultError(f"the {kind} header of run {tail} differs from that of run "
                                  f"{first_tail}")
        if run.record is not None:
            difference = first_difference(first.record, run.record, (first_tail, tail))
            if difference:
                raise ResultError(f"runs {first_tail} and {tail} are not of one experiment: "
                                  f"{difference}")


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


def merged_texts(runs, held, into, argv, with_record):
    first = runs[0]
    order = sorted(held)
    data, stat, seeds = [first.data.header], [first.stat.header], [schema.SEEDS_HEADER]
    for i in order:
        _, run, key = held[i]
        point = run.points[key]
        data.append(run.data.lines[point.data_row])
        stat.extend(run.stat.lines[row] for row in point.stat_rows)
        seeds.append(run.seeds[i].line)
    texts = {
        schema.result_path(first.directory, "info", into):
            "\n".join([first.info_table.header, *first.info_table.lines]) + "\n",
        schema.result_path(first.directory, "data", into): "\n".join(data) + "\n",
        schema.result_path(first.directory, "stat", into): "\n".join(stat) + "\n",
        schema.result_path(first.directory, "seeds", into): "\n".join(seeds) + "\n",
    }
    if with_record:
        entries = [run.entries[key] for _, run, key in (held[i] for i in order)]
        texts[schema.run_record_path(first.directory, into)] = merge_run_records(
            [run.record for run in runs], entries, into, argv)
    return texts


def merge(directory, tails, into, force, without_records, argv):
    check_tails(tails, into)
    if not os.path.isdir(directory):
        raise ResultError(f"{directory} is not a directory")
    existing = existing_set_files(directory, into)
    if existing and not force:
        raise ResultError(f"{existing[0]} exists: the set {into} is there already (replace it "
                          "with --force)")
    runs = [ResultSet(directory, tail) for tail in tails]
    check_same_experiment(tails, runs, without_records)
    held, warnings = collect_points(tails, runs)
    if not held:
        raise ResultError("the runs hold no finished point")
    with_record = runs[0].record is not None
    texts = merged_texts(runs, held, into, argv, with_record)
    stale = [name for name in existing if name not in texts]
    replace_files(directory, texts, stale)
    return len(held), warnings


class ArgumentParser(argparse.ArgumentParser):
    def error(self, message):
        raise ResultError(message)


def main(argv):
    parser = ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tails", nargs="+", metavar="TAIL", help="file-name tails of the runs")
    parser.add_argument("--into", required=True, metavar="TAIL",
                        help="file-name tail of the merged set")
    parser.add_argument("--dir", default="steadystate", help="directory of the result files")
    parser.add_argument("--force", action="store_true",
                        help="replace an existing set under the --into tail")
    parser.add_argument("--without-run-records", action="store_true",
                        help="merge runs that have no run record (checking only the info "
                             "records and headers)")
    try:
        args = parser.parse_args(argv)
        n, warnings = merge(args.dir, args.tails, args.into, args.force,
                            args.without_run_records, [sys.argv[0], *argv])
    except ResultError as e:
        print(f"Error in {TOOL}: {e}", file=sys.stderr)
        return 1
    except Exception as e:  # a fault of this tool: still one line, never a traceback
        print(f"Error in {TOOL}: unexpected failure ({type(e).__name__}: {e})", file=sys.stderr)
        return 1
    for warning in warnings:
        print(f"Warning in {TOOL}: {warning}", file=sys.stderr)
    print(f"merged {n} points from {len(args.tails)} runs into "
          f"{schema.result_path(args.dir, '*', args.into)}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
