"""A point's measurements one by one (series_<tail>): whether it had settled when it was measured.

One figure per point, three panels against the generation: the mean log-fitness Ftot, the mean
value of the selected traits and their distance to the optimum. The first k measurements, those
the run record's settling verdict counts as transient, are shaded. A quick schedule and a run that
has not finished are marked, and the footer and metadata name the program, the seeding and the
schedule, as in the sweep's figures.
"""
import os
from types import SimpleNamespace

import numpy as np

import figure_style as style  # sets the file-only backend before pyplot loads
import matplotlib.pyplot as plt
from matplotlib.patches import Patch
from matplotlib.ticker import FuncFormatter, MaxNLocator
import wftraits_schema as schema
from result_set import settled, transient_measurements, undecided
from tail_locks import incomplete_mark

PANELS = (("Ftot", "mean log-fitness Ftot"),
          ("GammaSelected", "mean value of the\nselected traits"),
          ("DistanceSelected", "distance of the selected\ntraits to the optimum"))
TRANSIENT = "#e6a23c"


def point_name(i):
    return "reference" if i == schema.REFERENCE_INDEX else f"p{i}"


def shaded(entry):
    """How many of the first measurements the figure shades as transient."""
    return 0 if undecided(entry) else (transient_measurements(entry) or 0)


def verdict(entry):
    """What the run record says of the point's settling, in words."""
    if undecided(entry):
        return (f"undecided: {entry['n_measure']} measurements are too few to test whether it "
                "had settled")
    ok = settled(entry)
    if ok is None:
        return "no settling verdict in the run record"
    k = shaded(entry)
    transient = (f"the first {k} of {entry['n_measure']} measurements shaded as transient" if k
                 else "no measurement counted as transient")
    unsettled = entry["settling"]["unsettled_series"]
    return (f"settled; {transient}" if ok else
            f"still settling when measured ({', '.join(unsettled) or 'no series named'}); "
            f"{transient}")


def generation_axis(ax, generation):
    """Generations in thousands or millions, a few ticks: long counts side by side run into one
    another."""
    top = float(np.nanmax(np.abs(generation))) if len(generation) else 0.0
    scale, unit = (1e6, "millions") if top >= 1e7 else ((1e3, "thousands") if top >= 1e4 else
                                                        (1, None))
    ax.xaxis.set_major_locator(MaxNLocator(nbins=4, integer=True))
    ax.xaxis.set_major_formatter(FuncFormatter(lambda v, _: f"{v / scale:g}"))
    ax.set_xlabel("generation since founding" + (f" ({unit})" if unit else ""))


def plot_point(results, i, entry):
    """The figure of point i: (figure, description)."""
    table = results.series
    rows = [table.values[r] for r in results.series_blocks[i]]
    values = {name: np.array([row[table.column(name)] for row in rows], dtype=float)
              for name in ("generation", *(column for column, _ in PANELS))}
    generation = values["generation"]
    k = shaded(entry)
    quick = bool(results.record and results.record["schedule"]["quick"])
    marks = ([style.QUICK_MARK] if quick else []) + [mark for mark in [incomplete_mark(results)]
                                                      if mark]
    height = 5.1 if marks else 4.7
    fig, axes = plt.subplots(1, len(PANELS), figsize=(13, height), squeeze=False)
    fig.subplots_adjust(left=0.08, right=0.98, top=1 - (1.2 if marks else 0.95) / height,
                        bottom=1.05 / height, wspace=0.45)
    for ax, (column, label) in zip(axes[0], PANELS):
        y = values[column]
        keep = np.isfinite(y)
        if k:  # the transient: from the first measurement to the k-th
            end = generation[k] if k < len(generation) else generation[-1]
            ax.axvspan(generation[0], end, color=TRANSIENT, alpha=0.25, lw=0)
        ax.plot(generation[keep], y[keep], color=style.GENES, lw=1.0, marker=".", ms=3)
        if not keep.any():
            ax.text(0.5, 0.5, f"no value of {column}", transform=ax.transAxes, ha="center",
                    color="0.25")
        generation_axis(ax, generation)
        ax.set_ylabel(label)
        ax.grid(True, alpha=0.3)
    key = next(key for key, e in results.entries.items() if e is entry) if entry else None
    where = f"point {i}" + (f": g = {key[0]:g}, c = {key[1]:g}" if key else "")
    landscape = schema.LANDSCAPES[results.info["fit_type"]].name
    fig.text(0.5, 0.97, f"{where}   ·   {landscape} (fit_type {results.info['fit_type']})   ·   "
             f"{results.tail}", ha="center", va="top", fontsize="large", weight="bold")
    words = verdict(entry)
    fig.text(0.5, 1 - 0.5 / height, words, ha="center", va="top",
             color="#c0392b" if settled(entry) is False and not undecided(entry) else "0.2")
    if k:
        fig.legend([Patch(color=TRANSIENT, alpha=0.4, lw=0)], ["transient (settling.k)"],
                   loc="lower right", frameon=False)
    if marks:
        fig.text(0.5, 1 - 0.8 / height, "   ·   ".join(marks), ha="center", va="top",
                 weight="bold", color="white",
                 bbox=dict(boxstyle="round,pad=0.3", fc="#c0392b", ec="none"))
    footer = style.provenance(SimpleNamespace(record=results.record))
    fig.text(0.1 / 13, 0.1 / height, footer, ha="left", va="bottom", fontsize="x-small",
             color="0.35")
    description = "; ".join(marks + [where, words, footer])
    return fig, description


def draw_series(results, out, stem):
    """Writes one figure per point with a series (none left out); the paths written."""
    written = []
    entries = {e["i"]: e for e in results.entries.values()}
    for i in results.series_blocks:
        fig, description = plot_point(results, i, entries.get(i))
        name = f"series_{stem}_{point_name(i)}.png" if stem else f"series_{point_name(i)}.png"
        path = os.path.join(out, name)
        try:
            fig.savefig(path, dpi=110, metadata={"Title": f"series of point {i}",
                                                 "Source": results.tail,
                                                 "Description": description,
                                                 "Software": "wftraits plot_results"})
        finally:
            plt.close(fig)
        written.append(path)
    return written
