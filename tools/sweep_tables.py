"""The swept points of a result set as tables for the figures, and what the figures say about them.

The reference point (c = 0) is left out: it has no place on a logarithmic c axis. Each record
carries M, its point's number of measurements from the run record, for the standard errors of
runs without standard-error files, and its point's settling verdict. Runs of one experiment that
differ only in their seeds combine as replicates: their mean and its standard error.
"""
import numpy as np
import pandas as pd

from result_set import settled, undecided
from tool_frame import ResultError, as_written
from tail_locks import incomplete_mark
import wftraits_schema as schema

QUICK_MARK = "quick schedule: not at steady state"

DATA_NEEDED = ("Ftot", "FtotDiv", "Phi", "PhiSel", "PhiMut", "NoBene", "MeanSb",
               "DuplicationRate")
STAT_NEEDED = ("Gamma", "Distance", "inactive_frac")
SETTLING_NOTE = "hollow: still settling when measured"
UNDECIDED_NOTE = "half-filled: undecided, too few measurements to test whether it had settled"
NO_VERDICT_NOTE = "half-filled: no settling verdict in the run record"
# A point's settling verdict as a number, ordered so that the least of a point's replicates is
# the verdict of their mean: one still settling marks it, then one untested, then settled.
UNSETTLED, NO_VERDICT, UNDECIDED, SETTLED = 0.0, 0.25, 0.5, 1.0


def verdict_code(entry, with_verdicts=False):
    """The verdict of a point's run-record entry. A verdict that says it decided nothing (its
    series too short to test) is undecided whatever its settled says. Where the record gives
    verdicts (with_verdicts), a point it gives none (a record mended without one) is not known
    to have settled, and counts as still settling."""
    if undecided(entry):
        return UNDECIDED
    ok = settled(entry)
    if ok is None:
        return UNSETTLED if with_verdicts and entry is not None else NO_VERDICT
    return SETTLED if ok else UNSETTLED


def _frame(table, needed, rows=None):
    for name in needed:
        if name not in table.columns:
            raise ResultError(f"{table.path}: the header has no column {name}")
    values = table.values if rows is None else [table.values[r] for r in rows]
    return pd.DataFrame(values, columns=table.columns, dtype=float)


def _se_frame(table, rows, index):
    """The standard errors of the rows of a data or stat table, on the frame's index; NaN where a
    set still being written has no standard error yet."""
    values = [table.values[r] if r < len(table.values) else [np.nan] * len(table.columns)
              for r in rows]
    return pd.DataFrame(values, columns=table.columns, index=index, dtype=float)


def run_frames(results):
    """The data and stat frames of one run (finished points only in stat), each record with M, its
    point's number of measurements, and settled, its settling verdict (verdict_code); and the
    frames of their standard errors (None without standard-error files)."""
    complete = sorted(row for point in results.points.values() if point.stat_rows is not None
                      for row in point.stat_rows)
    # A record whose program gives verdicts: a point it gives none (a record mended without
    # one) is not known to have settled, and is drawn as still settling.
    def has_verdict(entry):
        return settled(entry) is not None or undecided(entry)

    with_verdicts = results.record is not None and any(
        has_verdict(e) for e in results.record["points"])
    for entry in results.entries.values():
        if with_verdicts and entry["state"] == "finished" and not has_verdict(entry):
            results.warnings.append(f"point {entry['i']} has no settling verdict in the run "
                                    "record: drawn as still settling")
    data = _frame(results.data, DATA_NEEDED)
    stat = _frame(results.stat, STAT_NEEDED, complete)
    stat.index = complete
    for frame in (data, stat):
        entries = [results.entries.get((as_written(g), as_written(c)))
                   for g, c in zip(frame["g"], frame["c"])]
        frame["M"] = [np.nan if e is None else e["n_measure"] for e in entries]
        frame["settled"] = [verdict_code(e, with_verdicts) for e in entries]
    data_se = stat_se = None
    if results.has_standard_errors:
        data_se = _se_frame(results.data_se, range(len(data)), data.index)
        stat_se = _se_frame(results.stat_se, complete, stat.index)
    return data, stat, data_se, stat_se


def combine_replicates(frames, keys):
    """Per record (one point, or one trait of a point): the mean over the replicates and its
    standard error (sample standard deviation / sqrt(n)); only records of every replicate."""
    n = len(frames)
    whole = pd.concat(frames, ignore_index=True)
    grouped = whole.groupby(list(keys), sort=False)
    count = grouped.size()
    mean = grouped.mean()
    se = grouped.std(ddof=1) / np.sqrt(n)
    settled_all = grouped["settled"].min()  # one replicate still settling marks the mean
    mean["settled"] = settled_all
    keep = count[count == n].index
    mean, se = mean.loc[keep].reset_index(), se.loc[keep].reset_index()
    return mean, se, len(count) - len(keep)


class SweepTables:
    """The swept points of one run, or the means over replicates of one experiment.

    errors: "batch" (the run's standard-error files), "var" (sqrt(Var / M) from the Var columns
    and the run record's M, for runs of a program before standard-error files), "replicates"
    (between-replicate standard errors) or None (no run record: no error bars).
    """

    def __init__(self, runs):
        first = runs[0]
        info, record = first.info, first.record
        self.tails = list(dict.fromkeys(run.tail for run in runs))  # a run's replicates: one tail
        self.replicates = len(runs)
        self.tail, self.info, self.record = first.tail, info, record
        self.fit_type = info["fit_type"]
        self.landscape = schema.LANDSCAPES[self.fit_type]
        self.warnings = []
        frames = [run_frames(run) for run in runs]
        if len(runs) == 1:
            data, stat, self.data_se, self.stat_se = frames[0]
            self.errors = "batch" if first.has_standard_errors else \
                ("var" if record is not None else None)
        else:
            data, self.data_se, dropped = combine_replicates([f[0] for f in frames],
                                                              schema.DATA_KEYS)
            stat, self.stat_se, _ = combine_replicates([f[1] for f in frames], schema.STAT_KEYS)
            self.errors = "replicates"
            if dropped:
                self.warnings.append(f"{dropped} points have not finished in every replicate: "
                                     "left out")
        if not (data["c"] > 0).any():
            raise ResultError("nothing to plot: only the reference point" if (data["c"] == 0).any()
                              else "nothing to plot: no point has finished yet")
        self.data = data[data["c"] > 0]
        self.stat = stat[stat["c"] > 0]
        self.have_errors = self.errors is not None
        self.quick = any(run.record and run.record["schedule"]["quick"] for run in runs)
        # The marks above the figures: a quick schedule, runs that have not finished.
        incomplete = [incomplete_mark(run) for run in runs]
        self.marks = ([QUICK_MARK] if self.quick else []) + \
            sorted({mark for mark in incomplete if mark})
        self.duplication = self.landscape.duplication and (
            record is None or record["answers"]["dupRate"] != 0)
        self.has_essential = bool((self.stat["g_ess"] > 0).any())
        self.unsettled = bool((self.data["settled"] == UNSETTLED).any())
        self.undecided = bool((self.data["settled"] == UNDECIDED).any())
        self.no_verdict = bool((self.data["settled"] == NO_VERDICT).any())
        # Whether every gene has its optimum in one place (the trait value minus the distance).
        offset = (self.stat["Gamma"] - self.stat["Distance"]).to_numpy()
        offset = offset[np.isfinite(offset)]
        spread = np.ptp(offset) if len(offset) else 0.0
        self.uniform_optimum = spread <= 1e-4 * (1 + np.abs(offset).max(initial=0))
        self.optimum = float(np.median(offset)) if len(offset) else 0.0
        # Optima that never move: the distance varies over time exactly as the trait value.
        self.fixed_optimum = self.uniform_optimum and info.get("v") == 0

    @staticmethod
    def g_values(frame):
        return sorted(frame["g"].unique())

    def _variance(self, rows, column):
        if column == "inactive_frac":  # a fraction of measurements: a mean of 0/1 indicators
            p = rows[column].to_numpy(dtype=float)
            return p * (1 - p)
        if column == "Distance" and self.fixed_optimum:
            column = "Gamma"
        if column + "Var" not in rows.columns:
            return None
        return np.clip(rows[column + "Var"].to_numpy(dtype=float), 0, None)

    def _errors_of(self, rows, column):
        """The standard errors of the records' column from the standard-error frames, or None."""
        se = self.data_se if "i" not in rows.columns else self.stat_se
        if column not in se.columns:
            return None
        return np.clip(se.loc[rows.index, column].to_numpy(dtype=float), 0, None)

    def standard_errors(self, rows, column):
        """Per record: the standard error of its time average (0 where it is unknown)."""
        if self.errors in ("batch", "replicates"):
            se = self._errors_of(rows, column)
        else:
            variance = self._variance(rows, column)
            if variance is None:
                return None
            se = np.sqrt(variance / rows["M"].to_numpy(dtype=float))
        return None if se is None else np.where(np.isfinite(se), se, 0.0)

    def standard_error(self, genes, column):
        """The standard error of one gene's time average, typical of a group of genes."""
        if self.errors in ("batch", "replicates"):
            errors = self._errors_of(genes, column)
            finite = errors[np.isfinite(errors)] if errors is not None else []
            se = np.sqrt(np.mean(finite ** 2)) if len(finite) else np.nan
            return float(se) if np.isfinite(se) else 0.0
        variance = self._variance(genes, column)
        if variance is None:
            return 0.0
        finite = variance[np.isfinite(variance)]
        se = np.sqrt(finite.mean() / genes["M"].mean()) if len(finite) else np.nan
        return float(se) if np.isfinite(se) else 0.0

    def title(self):
        info = self.info
        first = f"fitness landscape: {self.landscape.name} (fit_type {self.fit_type})"
        shown = ["N", "L", "mu"] + (["fracEss"] if self.fit_type == 13 else [])
        second = ", ".join(f"{name} = {info[name]:g}" for name in shown if name in info)
        if self.landscape.duplication and self.record is not None:
            second += f", dupRate = {self.record['answers']['dupRate']:g}"
        runs = self.tail if self.replicates == 1 else \
            f"{' + '.join(self.tails)} ({self.replicates} replicates)"
        return first, f"{second}   ·   {runs}"

    def footnote(self):
        errors = {
            "batch": "bars: standard error of each time average (batch means)",
            "var": "bars: standard error of each time average (measurements taken as "
                   "independent: the run has no standard-error files)",
            "replicates": f"points: mean over {self.replicates} replicates, bars: its standard "
                          "error between the replicates",
            None: "no run record: the number of measurements is unknown, so no error bars",
        }[self.errors]
        return f"{errors}   ·   the reference point (c = 0) is not shown"

    def notes(self):
        """What the figure's description says beyond its title and footnote."""
        return [note for shown, note in ((self.unsettled, SETTLING_NOTE),
                                         (self.undecided, UNDECIDED_NOTE),
                                         (self.no_verdict, NO_VERDICT_NOTE)) if shown]
