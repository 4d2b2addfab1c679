"""Reading one result set (info, data, stat and seeds files, the standard-error and series files,
the run record) and checking it whole.

A result set is what one run of the program, or one merge, leaves in the result directory under
one tail. Every file is checked completely before a tool uses any of it: text, header, field
counts, numbers, the stat blocks of the points (traits 0 .. G - 1 in order), the pairing of data
records with stat blocks, and the agreement of the files with the run record. A set that is
still being written is read in the lenient mode: its unfinished last line and its last,
unfinished stat block are left out, as is a last stat block whose data record is still to come
(the program writes a point's stat block first), and a data record may lack its stat block.
"""
from collections import namedtuple
import math
import os

from run_record_file import read_run_record
from run_record_merge import first_difference
from tool_frame import MAX_SMALL_BYTES, ResultError, Table, as_written, read_text, split_lines
import wftraits_schema as schema


def describe_point(key):
    return f"g = {key[0]:g}, c = {key[1]:g}"


def _check_count(table, row, name, least):
    x = table.values[row][table.column(name)]
    if not (math.isfinite(x) and x == int(x) and x >= least):
        raise ResultError(f"{table.path}: line {table.line_number(row)}: {name} = {x:g} is not a "
                          f"whole number of at least {least}")
    return int(x)


def _point_key(table, row):
    """(g, c) of a record, checked: g a number of traits, c a selection strength."""
    g = _check_count(table, row, "g", 1)
    c = table.values[row][table.column("c")]
    if not (math.isfinite(c) and c >= 0):
        raise ResultError(f"{table.path}: line {table.line_number(row)}: c = {c:g} is not a "
                          "selection strength")
    return (float(g), c)


def read_info(path):
    table = Table(path, limit=MAX_SMALL_BYTES)
    if len(table.values) != 1:
        raise ResultError(f"{path}: holds {len(table.values)} records instead of one")
    info = dict(zip(table.columns, table.values[0]))
    for name, x in info.items():
        if not math.isfinite(x):
            raise ResultError(f"{path}: {name} = {x:g} is not a finite number")
    if "fit_type" not in info:
        raise ResultError(f"{path}: the header has no column fit_type")
    fit_type = info["fit_type"]
    if fit_type != int(fit_type) or schema.landscape_of(int(fit_type)) is None:
        raise ResultError(f"{path}: fit_type {fit_type:g} names no fitness landscape (the "
                          f"landscapes: {schema.describe_codes()})")
    info["fit_type"] = int(fit_type)
    return table, info


Point = namedtuple("Point", "key g_ess data_row stat_rows")  # stat_rows: range of rows, or None


def read_points(data, stat, fit_type, lenient):
    """The points of a data and a stat table, each stat block checked trait by trait."""
    points = {}
    for row in range(len(data.values)):
        key = _point_key(data, row)
        g_ess = _check_count(data, row, "g_ess", 0)
        if key in points:
            raise ResultError(f"{data.path}: two data records of point {describe_point(key)} "
                              f"(lines {data.line_number(points[key].data_row)} and "
                              f"{data.line_number(row)})")
        points[key] = Point(key, g_ess, row, None)

    blocks = {}
    open_block = None  # (key, g_ess, first row, traits expected)
    for row in range(len(stat.values)):
        key = _point_key(stat, row)
        g_ess = _check_count(stat, row, "g_ess", 0)
        trait = _check_count(stat, row, "i", 0)
        if open_block is None:
            if trait != 0:
                raise ResultError(f"{stat.path}: line {stat.line_number(row)}: trait {trait} of "
                                  f"point {describe_point(key)} begins a block (trait 0 expected: "
                                  "lines deleted?)")
            open_block = (key, g_ess, row, schema.traits_per_point(int(key[0]), fit_type))
        else:
            first_key, first_g_ess, first, expected = open_block
            if (key, g_ess) != (first_key, first_g_ess) or trait != row - first:
                raise ResultError(f"{stat.path}: the stat block of point "
                                  f"{describe_point(first_key)} (from line "
                                  f"{stat.line_number(first)}) is broken at line "
                                  f"{stat.line_number(row)}: {row - first} of {expected} trait "
                                  "records, then another record (lines deleted or repeated?)")
        key, g_ess, first, expected = open_block
        if row - first + 1 == expected:
            if key in blocks:
                raise ResultError(f"{stat.path}: two stat blocks of point {describe_point(key)}")
            blocks[key] = (g_ess, range(first, row + 1))
            open_block = None
    unfinished = None
    if open_block is not None:
        key, _, first, expected = open_block
        unfinished = (f"{stat.path}: the stat block of point {describe_point(key)} holds "
                      f"{len(stat.values) - first} of {expected} trait records")
        if not lenient:
            raise ResultError(unfinished + " (was the run killed?)")
        unfinished += " (still being written): left out"

    last = next(reversed(blocks), None)
    for key, (g_ess, rows) in list(blocks.items()):
        if key not in points:
            # The program writes a point's stat block, then its data record: a set caught (or
            # killed) between the two has one such block, the last.
            if lenient and key == last and unfinished is None:
                unfinished = (f"{stat.path}: the stat block of point {describe_point(key)} has "
                              f"no data record in {data.path} yet (still being written): left out")
                del blocks[key]
                continue
            raise ResultError(f"{stat.path}: point {describe_point(key)} has a stat block but no "
                              f"data record in {data.path}")
        if points[key].g_ess != g_ess:
            raise ResultError(f"{stat.path}: point {describe_point(key)} has g_ess {g_ess}, its "
                              f"data record {points[key].g_ess}")
        points[key] = points[key]._replace(stat_rows=rows)
    if not lenient:
        for key, point in points.items():
            if point.stat_rows is None:
                raise ResultError(f"{data.path}: point {describe_point(key)} has a data record but "
                                  f"no stat block in {stat.path}")
    return points, unfinished


SeedsLine = namedtuple("SeedsLine", "i key g_ess seed line")


def read_seeds(path):
    lines = split_lines(read_text(path, MAX_SMALL_BYTES), path, lenient=False)
    if lines[0] != schema.SEEDS_HEADER:
        raise ResultError(f"{path}: the header is not that of a seeds file")
    seeds = {}
    for n, line in enumerate(lines[1:], start=2):
        fields = line.split("\t")
        try:
            if len(fields) != 5:
                raise ValueError
            i, g, c, g_ess, seed = int(fields[0]), int(fields[1]), float(fields[2]), \
                int(fields[3]), int(fields[4])
            if g < 1 or not (math.isfinite(c) and c >= 0) or g_ess < 0 or seed < 0:
                raise ValueError
        except ValueError:
            raise ResultError(f"{path}: line {n} is malformed")
        if i in seeds:
            raise ResultError(f"{path}: point {i} is listed twice")
        seeds[i] = SeedsLine(i, (float(g), c), g_ess, seed, line)
    keys = [s.key for s in seeds.values()]
    if len(set(keys)) != len(keys):
        raise ResultError(f"{path}: a point is listed twice under different indices")
    return seeds


def _verdicts(entry):
    """The settling verdicts of a point's populations: its own, or (a run of replicates) each
    replicate's; [] when the record gives none."""
    if entry is None:
        return []
    if "settling" in entry:
        return [entry["settling"]]
    return [r["settling"] for r in entry.get("replicates", []) if "settling" in r]


# The verdicts of a point's populations in order, the least first: a point of replicates has
# the least of its replicates' verdicts (settled only if every replicate settled; one still
# settling makes it so; one without a verdict leaves it without one; else one too short to test
# leaves it undecided).
_UNSETTLED, _NO_VERDICT, _UNDECIDED, _SETTLED = range(4)


def _rank(verdict):
    # decided false: series too short to test (records of older programs called such a point
    # settled as well).
    if verdict.get("decided") is False:
        return _UNDECIDED
    return _SETTLED if verdict["settled"] else _UNSETTLED


def _combined(entry):
    if entry is None:
        return _NO_VERDICT
    if "settling" in entry:
        return _rank(entry["settling"])
    replicates = entry.get("replicates") or []
    if not replicates:
        return _NO_VERDICT
    return min(_rank(r["settling"]) if "settling" in r else _NO_VERDICT for r in replicates)


def undecided(entry):
    """Whether the point's verdict decided nothing: its series too short to test (decided false);
    a point of replicates when the least of its replicates' verdicts is undecided."""
    return _combined(entry) == _UNDECIDED


def settled(entry):
    """A point's settling verdict: True, False, or None when its record gives none or the point is
    undecided (neither settled nor still settling). A point of replicates has settled when every
    replicate has, and is still settling when one is."""
    verdict = _combined(entry)
    if verdict in (_NO_VERDICT, _UNDECIDED):
        return None
    return verdict == _SETTLED


def transient_measurements(entry):
    """How many of a point's first measurements its settling verdict counts as transient (of
    replicates: the most of any)."""
    verdicts = _verdicts(entry)
    return max(v["k"] for v in verdicts) if verdicts else None


def replicate_entry(entry, r):
    """A point's run-record entry as a single-population run of replicate r would have it."""
    own = {key: value for key, value in entry.items() if key != "replicates"}
    replicates = entry.get("replicates", [])
    if r < len(replicates):
        own.update({key: value for key, value in replicates[r].items() if key != "replicate"})
    return own


class ResultSet:
    """One tail's files, checked against each other.

    points: (g, c) -> Point for every point with a data record; seeds: index -> SeedsLine;
    entries: (g, c) -> the run record's entry of the point. warnings: what was left out.
    replicates: the populations per point (the record's); with more than one, replicate_sets
    holds each replicate's files read as a set of its own (ReplicateSet), else it is empty.
    """

    def __init__(self, directory, tail, lenient=False, with_seeds=True):
        self.directory, self.tail, self.warnings = directory, tail, []
        self.label = tail
        # The record first: it is rewritten after a point's records are complete, so a point it
        # calls finished has all its records in the files read after it.
        self.record_path = schema.run_record_path(directory, tail)
        self.record = read_run_record(self.record_path)
        self.paths = {kind: schema.result_path(directory, kind, tail)
                      for kind in schema.RESULT_KINDS}
        self.info_table, self.info = read_info(self.paths["info"])
        # The stat file before the data file: a point's stat block is written just before its
        # data record, so every block read but the last has its data record in the data file
        # read after it (in the lenient mode the last may still wait for it).
        self.stat = Table(self.paths["stat"], lenient, schema.STAT_KEYS)
        self.data = Table(self.paths["data"], lenient, schema.DATA_KEYS)
        self.points, unfinished = read_points(self.data, self.stat, self.info["fit_type"], lenient)
        if unfinished:
            self.warnings.append(unfinished)
        self.seeds = read_seeds(self.paths["seeds"]) if with_seeds else None
        self.entries = {}
        if self.record is not None:
            self._check_against_record(lenient)
        if self.seeds is not None:
            self._check_against_seeds()
        self.data_se, self.stat_se = self._read_standard_errors(lenient)
        self.series_path = schema.result_path(directory, schema.SERIES_KIND, tail)
        self.series, self.series_blocks = self._read_series(lenient)
        self.replicates = schema.replicate_count(self.record)
        self.replicate_sets = [ReplicateSet(self, r, lenient) for r in range(self.replicates)] \
            if self.replicates > 1 else []

    @property
    def has_standard_errors(self):
        return self.data_se is not None

    def _path(self, kind):
        return schema.result_path(self.directory, kind, self.tail)

    def _read_standard_errors(self, lenient):
        """The dataSE and stat SE tables, each row checked against its partner; None, None when
        the run wrote none. A set still being written may hold fewer (or more) rows than its
        partner: only the rows of both count."""
        paths = {kind: self._path(kind) for kind in schema.SE_KINDS}
        present = [kind for kind, path in paths.items() if os.path.lexists(path)]
        if not present:
            return None, None
        if len(present) < len(paths):
            missing = next(kind for kind in paths if kind not in present)
            raise ResultError(f"{paths[missing]}: no such file, but {paths[present[0]]} exists "
                              "(standard errors come in both files or in neither)")
        tables = []
        for kind, of in schema.SE_KINDS.items():
            base = getattr(self, of)
            table = Table(paths[kind], lenient, schema.SE_KEYS[kind])
            if table.header != base.header:
                raise ResultError(f"{table.path}: the header is not that of {base.path}")
            if not lenient and len(table.values) != len(base.values):
                raise ResultError(f"{table.path}: {len(table.values)} records, {base.path} "
                                  f"{len(base.values)} (one standard-error record per record)")
            keys = [table.column(key) for key in schema.SE_KEYS[kind]]
            for row in range(min(len(table.values), len(base.values))):
                ours, theirs = table.values[row], base.values[row]
                if [ours[k] for k in keys] != [theirs[k] for k in keys]:
                    raise ResultError(
                        f"{table.path}: line {table.line_number(row)} is of point "
                        f"{describe_point((ours[0], ours[1]))}"
                        + (f", trait {ours[table.column('i')]:g}" if of == "stat" else "")
                        + f", line {base.line_number(row)} of {base.path} of point "
                        f"{describe_point((theirs[0], theirs[1]))}"
                        + (f", trait {theirs[base.column('i')]:g}" if of == "stat" else "")
                        + " (not in the same order?)")
                for k, x in enumerate(ours):
                    if k not in keys and x < 0:
                        raise ResultError(f"{table.path}: line {table.line_number(row)}: "
                                          f"{table.columns[k]} = {x:g} is no standard error")
            tables.append(table)
        return tuple(tables)

    def _read_series(self, lenient):
        """The series table and each point's block of rows (point index -> range), or None, {}.

        The blocks are checked: one per point, its measurements m = 0, 1, ... in order, of
        growing generation, and (with a run record) as many as the point's n_measure."""
        path = self.series_path
        expected = None
        if self.record is not None:  # where older records kept it
            expected = self.record.get("series", self.record["schedule"].get("series"))
        if not os.path.lexists(path):
            if expected and not lenient and any(e["state"] == "finished"
                                                for e in self.record["points"]):
                raise ResultError(f"{path}: no such file, but the run record {self.record_path} "
                                  "says the run wrote its series")
            return None, {}
        if expected is False:
            raise ResultError(f"{path}: the run record {self.record_path} says the run wrote no "
                              "series (a file of an earlier run?)")
        table = Table(path, lenient, ("point", "m", "generation"))
        if table.header != schema.SERIES_HEADER:
            raise ResultError(f"{path}: the header is not that of a series file")
        point, m, generation = (table.column(name) for name in ("point", "m", "generation"))
        blocks, first = {}, None
        for row, values in enumerate(table.values):
            i = values[point]
            if not (math.isfinite(i) and i == int(i) and i >= schema.REFERENCE_INDEX):
                raise ResultError(f"{path}: line {table.line_number(row)}: point = {i:g} is not "
                                  "a point index")
            i = int(i)
            if first is None or i != int(table.values[first][point]):
                if i in blocks:
                    raise ResultError(f"{path}: line {table.line_number(row)}: the measurements "
                                      f"of point {i} are not in one block")
                first = row
                blocks[i] = None
            if values[m] != row - first or (row > first and
                                            not values[generation] > table.values[row - 1][generation]):
                raise ResultError(f"{path}: line {table.line_number(row)}: measurement "
                                  f"{values[m]:g} of point {i} at generation "
                                  f"{values[generation]:g} is out of order (lines deleted or "
                                  "repeated?)")
            blocks[i] = range(first, row + 1)
        by_index = {entry["i"]: entry for entry in self.entries.values()}
        last = next(reversed(blocks), None)
        for i, rows in list(blocks.items()):
            entry = by_index.get(i)
            if entry is None:
                if self.record is not None and not lenient:
                    raise ResultError(f"{path}: point {i} has a series but is not in the run "
                                      f"record {self.record_path}")
                continue
            if len(rows) != entry["n_measure"]:
                if lenient and i == last and len(rows) < entry["n_measure"]:
                    self.warnings.append(f"{path}: the series of point {i} holds {len(rows)} of "
                                         f"{entry['n_measure']} measurements (still being "
                                         "written): left out")
                    del blocks[i]
                    continue
                raise ResultError(f"{path}: point {i} has {len(rows)} measurements, "
                                  f"{entry['n_measure']} in the run record")
        if not lenient and self.record is not None:
            for entry in self.record["points"]:
                if entry["state"] == "finished" and entry["i"] not in blocks:
                    raise ResultError(f"{path}: point {entry['i']} is finished, but has no "
                                      "series")
        return table, blocks

    def finished(self, key):
        return self.points[key].stat_rows is not None

    def _check_against_record(self, lenient):
        record, path = self.record, self.record_path
        for name, (section, key) in schema.INFO_IN_RUN_RECORD.items():
            if name in self.info and key in record[section]:
                recorded = record[section][key]
                if not isinstance(recorded, (int, float)) or \
                        as_written(recorded) != as_written(self.info[name]):
                    raise ResultError(f"{self.paths['info']} and {path} disagree on {name} "
                                      f"({self.info[name]:g} and {recorded}): files of different "
                                      "runs?")
        by_key = {}
        for entry in record["points"]:
            by_key[(as_written(entry["g"]), as_written(entry["c"]))] = entry
        for key, entry in by_key.items():
            point = self.points.get(key)
            if point is not None and point.g_ess != entry["g_ess"]:
                raise ResultError(f"{self.paths['data']} and {path} disagree on g_ess of point "
                                  f"{describe_point(key)}")
            if entry["state"] == "finished" and (point is None or point.stat_rows is None):
                raise ResultError(f"{path}: point {entry['i']} ({describe_point(key)}) is "
                                  "finished, but its records are missing from the result files")
        if not lenient:
            for key in self.points:
                if key not in by_key:
                    raise ResultError(f"{self.paths['data']}: point {describe_point(key)} is not "
                                      f"in the run record {path}")
        self.entries = by_key

    def _check_against_seeds(self):
        by_key = {s.key: s for s in self.seeds.values()}
        for key, point in self.points.items():
            line = by_key.get(key)
            if line is None:
                raise ResultError(f"{self.paths['data']}: point {describe_point(key)} is not in "
                                  f"the seeds file {self.paths['seeds']}")
            if line.g_ess != point.g_ess:
                raise ResultError(f"{self.paths['seeds']} and {self.paths['data']} disagree on "
                                  f"g_ess of point {describe_point(key)}")
            entry = self.entries.get(key)
            if entry is not None and (entry["i"], entry["seed"]) != (line.i, line.seed):
                raise ResultError(f"{self.paths['seeds']} and {self.record_path} disagree on the "
                                  f"index or seed of point {describe_point(key)}")


class ReplicateSet(ResultSet):
    """Replicate r of a run of several populations per point: its files <kind>-r<r>_<tail>, read
    and checked as a run's (the info file and the run record are the run's; each point's entry
    as replicate r's own, replicate_entry), and held to the run: the same finished points, the
    seeds its record gives replicate r (replicate 0 the point's own). In the lenient mode (a run
    still being written) a point whose replicates are written but not yet the run's means is left
    out."""

    def __init__(self, run, r, lenient):
        self.directory, self.tail, self.replicate, self.warnings = run.directory, run.tail, r, []
        self.label = f"{run.tail} (replicate {r})"
        self.record, self.record_path = run.record, run.record_path
        self.info_table, self.info = run.info_table, run.info
        self.paths = {kind: self._path(kind) for kind in schema.REPLICATE_KINDS}
        self.paths["info"] = run.paths["info"]
        for kind in schema.REPLICATE_KINDS:
            if not os.path.lexists(self.paths[kind]):
                raise ResultError(f"{self.paths[kind]}: no such file, but the run record "
                                  f"{run.record_path} says the run has {run.replicates} "
                                  "replicates per point")
        self.stat = Table(self.paths["stat"], lenient, schema.STAT_KEYS)
        self.data = Table(self.paths["data"], lenient, schema.DATA_KEYS)
        self.points, _ = read_points(self.data, self.stat, self.info["fit_type"], lenient)
        self.seeds = read_seeds(self.paths["seeds"])
        self.entries = {key: replicate_entry(entry, r) for key, entry in run.entries.items()}
        self.data_se, self.stat_se = self._read_standard_errors(lenient)
        if self.data_se is None:
            raise ResultError(f"{self.paths['dataSE']}: no such file (every replicate has its "
                              "standard errors)")
        self.series_path, self.series, self.series_blocks = None, None, {}
        self._check_against_run(run, lenient)

    def _path(self, kind):
        return schema.replicate_path(self.directory, kind, self.replicate, self.tail)

    def _check_against_run(self, run, lenient):
        finished = {key for key in run.points if run.finished(key)}
        for key in list(self.points):
            if key in finished:
                continue
            if lenient:  # written before the run's own records
                del self.points[key]
                continue
            raise ResultError(f"{self.paths['data']}: point {describe_point(key)} has records, but "
                              f"none in {run.paths['data']}")
        for key in sorted(finished - set(self.points)):
            raise ResultError(f"{self.paths['data']}: point {describe_point(key)} of "
                              f"{run.paths['data']} has no records of replicate {self.replicate}")
        for key, point in self.points.items():
            if point.g_ess != run.points[key].g_ess or not self.finished(key):
                raise ResultError(f"{self.paths['data']}: point {describe_point(key)} disagrees "
                                  f"with {run.paths['data']} (g_ess, or an unfinished block)")
        by_key = {line.key: line for line in self.seeds.values()}
        for key in self.points:
            line, entry = by_key.get(key), run.entries.get(key)
            seeds = [] if entry is None else entry.get("replicates", [])
            recorded = seeds[self.replicate]["seed"] if self.replicate < len(seeds) else None
            # A record still being written may not yet hold the seeds of a point just finished.
            missing = run.record is not None and recorded is None and not lenient
            if line is None or missing or (recorded is not None and line.seed != recorded) or \
                    (self.replicate == 0 and run.seeds is not None and
                     run.seeds.get(line.i) is not None and run.seeds[line.i].seed != line.seed):
                raise ResultError(f"{self.paths['seeds']}: the seed of point {describe_point(key)} "
                                  f"is not the one {run.record_path} gives replicate "
                                  f"{self.replicate}")


def check_one_experiment(runs, without_records):
    """Refuses runs that are not of one experiment: their run records may differ only in the free
    fields (seeds, seeding, threads, host, times, command line, the points held), their info
    records and headers must be identical. Runs without run records pass only all together and
    only when without_records (then the info records and headers are all that is checked)."""
    first = runs[0]
    for run in runs:
        if (run.record is None) != (first.record is None) or \
                (run.record is None and not without_records):
            missing = run if run.record is None else first
            raise ResultError(f"run {missing.tail} has no run record {missing.record_path} (a run "
                              "of an older program?); runs without run records merge only all "
                              "together, with --without-run-records")
        if run.info_table.lines != first.info_table.lines or \
                run.info_table.header != first.info_table.header:
            raise ResultError(f"the info record of run {run.tail} differs from that of run "
                              f"{first.tail}")
        for kind, table in (("data", run.data), ("stat", run.stat)):
            if table.header != getattr(first, kind).header:
                raise ResultError(f"the {kind} header of run {run.tail} differs from that of run "
                                  f"{first.tail}")
        if run.record is not None:
            difference = first_difference(first.record, run.record, (first.tail, run.tail))
            if difference:
                raise ResultError(f"runs {first.tail} and {run.tail} are not of one experiment: "
                                  f"{difference}")


def check_replicates(runs):
    """Replicates are independent runs of one experiment (or the replicates of runs of several
    populations per point): no point of two of them has one seed."""
    seen = {}
    for run in runs:
        for line in run.seeds.values():
            other = seen.setdefault((line.i, line.seed), run)
            if other is not run:
                raise ResultError(f"runs {other.label} and {run.label} give point {line.i} the "
                                  f"same seed {line.seed}: not independent replicates")


def replicates_of(runs):
    """The independent populations behind runs: each run's replicate sets, or the run itself."""
    return [source for run in runs for source in (run.replicate_sets or [run])]
