"""The swept points of a result set as tables for the figures, and what the figures say about them.

The reference point (c = 0) is left out: it has no place on a logarithmic c axis. Each record
carries M, its point's number of measurements from the run record, for the standard errors.
"""
import numpy as np
import pandas as pd

from result_files import ResultError, as_written
import wftraits_schema as schema

DATA_NEEDED = ("Ftot", "FtotDiv", "Phi", "PhiSel", "PhiMut", "NoBene", "MeanSb",
               "DuplicationRate")
STAT_NEEDED = ("Gamma", "Distance", "inactive_frac")


def _frame(table, needed, rows=None):
    for name in needed:
        if name not in table.columns:
            raise ResultError(f"{table.path}: the header has no column {name}")
    values = table.values if rows is None else [table.values[r] for r in rows]
    return pd.DataFrame(values, columns=table.columns, dtype=float)


class SweepTables:
    def __init__(self, results):
        info, record = results.info, results.record
        self.tail, self.info, self.record = results.tail, info, record
        self.fit_type = info["fit_type"]
        self.landscape = schema.LANDSCAPES[self.fit_type]
        complete = [row for point in results.points.values() if point.stat_rows is not None
                    for row in point.stat_rows]
        data = _frame(results.data, DATA_NEEDED)
        stat = _frame(results.stat, STAT_NEEDED, sorted(complete))
        measurements = {key: entry["n_measure"] for key, entry in results.entries.items()}
        for frame in (data, stat):
            frame["M"] = [measurements.get((as_written(g), as_written(c)), np.nan)
                          for g, c in zip(frame["g"], frame["c"])]
        if not (data["c"] > 0).any():
            raise ResultError("nothing to plot: only the reference point" if (data["c"] == 0).any()
                              else "nothing to plot: no point has finished yet")
        self.data = data[data["c"] > 0]
        self.stat = stat[stat["c"] > 0]
        self.have_errors = record is not None
        self.quick = bool(record and record["schedule"]["quick"])
        self.duplication = self.landscape.duplication and (
            record is None or record["answers"]["dupRate"] != 0)
        self.has_essential = bool((self.stat["g_ess"] > 0).any())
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

    def standard_errors(self, rows, column):
        """Per record: the standard error of its time average (0 where it is unknown)."""
        variance = self._variance(rows, column)
        if variance is None:
            return None
        se = np.sqrt(variance / rows["M"].to_numpy(dtype=float))
        return np.where(np.isfinite(se), se, 0.0)

    def standard_error(self, genes, column):
        """The standard error of one gene's time average, typical of a group of genes."""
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
        return first, f"{second}   ·   {self.tail}"

    def footnote(self):
        errors = ("bars: standard error of each time average (measurements taken as independent)"
                  if self.have_errors else
                  "no run record: the number of measurements is unknown, so no error bars")
        return f"{errors}   ·   the reference point (c = 0) is not shown"
