"""The look of the figures: panels, colours, axes fitted to the values, titles, legends, marks.

Legends sit outside the panels, to the right; every figure names its landscape and run, and
figures of the quick schedule or of a run that has not finished carry a red mark.
"""
from collections import namedtuple
import math

import matplotlib

matplotlib.use("Agg")  # files only, no display
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402
import numpy as np  # noqa: E402

GENES, ESSENTIAL, NEUTRAL = "#1f5fa8", "#c0392b", "0.45"
MARKERS = "osD^vP"
from sweep_tables import QUICK_MARK  # noqa: E402,F401  (the series figures' mark too)
# The layout in inches, fixed so that panels of every figure have one size.
PANEL_WIDTH, PANEL_HEIGHT = 3.3, 2.7
LEFT, MARGIN, LEGEND_WIDTH = 1.15, 0.4, 2.4  # y labels; before the legend; the legend
BOTTOM, FOOTNOTE = 0.7, 0.35  # x labels; the footnote line below them
TITLE, MARK = 0.85, 0.4  # the two title lines; the marks below them
GAP_X, GAP_Y = 1.25, 0.55  # between panels (each with its own y labels), between rows
MIN_WIDTH = 9.5  # room for the title line
plt.rcParams.update({"font.size": 11, "axes.titlesize": 12, "legend.fontsize": 11})


def colour(gs, g):
    """Numbers of traits from dark to light: an ordered palette that stays readable in grey."""
    k = list(gs).index(g)
    return plt.get_cmap("viridis")(0.85 * k / max(1, len(gs) - 1))


def dodged(gs, g, c):
    """c shifted a little per number of traits, so that equal values stay visible side by side."""
    k = list(gs).index(g) - (len(gs) - 1) / 2
    return np.asarray(c) * 10 ** (0.025 * k)


def marker(gs, g):
    return MARKERS[list(gs).index(g) % len(MARKERS)]


def _figure(rows, cols, sharey, marked):
    gap_x = 0.35 if sharey else GAP_X  # shared y: no labels between the panels
    panel_width = max(PANEL_WIDTH, (MIN_WIDTH - LEFT - MARGIN - LEGEND_WIDTH
                                    - (cols - 1) * gap_x) / cols)
    panels = cols * panel_width + (cols - 1) * gap_x
    width = LEFT + panels + MARGIN + LEGEND_WIDTH
    top = TITLE + (MARK if marked else 0) + 0.3
    bottom = BOTTOM + FOOTNOTE
    height = top + rows * PANEL_HEIGHT + (rows - 1) * GAP_Y + bottom
    fig, axes = plt.subplots(rows, cols, figsize=(width, height), sharex=True, sharey=sharey,
                             squeeze=False)
    fig.subplots_adjust(left=LEFT / width, right=(LEFT + panels) / width, bottom=bottom / height,
                        top=1 - top / height, wspace=gap_x / panel_width,
                        hspace=GAP_Y / PANEL_HEIGHT)
    fig.legend_x = (LEFT + panels + MARGIN) / width
    return fig, axes


def panel_grid(n, marked):
    """Small multiples, one panel per number of traits, sharing both axes."""
    cols = min(3, n)
    rows = math.ceil(n / cols)
    fig, axes = _figure(rows, cols, True, marked)
    flat = list(axes.flat)
    for ax in flat[n:]:
        ax.remove()
    return fig, flat[:n]


def panel_row(n, marked):
    fig, axes = _figure(1, n, False, marked)
    return fig, list(axes.flat)


def label_grid(axes, ylabel):
    for ax in axes:
        if ax.get_subplotspec().is_first_col():
            ax.set_ylabel(ylabel)


def unique_legend(axes):
    handles, labels = [], []
    for ax in axes:
        for handle, label in zip(*ax.get_legend_handles_labels()):
            if label not in labels:
                handles.append(handle)
                labels.append(label)
    return handles, labels


def g_legend(gs):
    handles = [Line2D([], [], color=colour(gs, g), marker=marker(gs, g), lw=1.6, ms=4)
               for g in gs]
    return handles, [f"g = {g:g}" for g in gs]


def add_line_styles(handles, labels, styles):
    extra = [Line2D([], [], color="k", ls=ls, lw=1.4) for ls, _ in styles]
    return handles + extra, labels + [label for _, label in styles]


def add_band(handles, labels, label):
    return handles + [Patch(color="0.5", alpha=0.3, lw=0)], labels + [label]


class ValueAxis(namedtuple("ValueAxis", "scale sign linthresh")):
    """A y scale; sign -1 draws the magnitudes of values that are all negative."""

    def apply(self, ax):
        if self.scale == "symlog":
            ax.set_yscale("symlog", linthresh=self.linthresh)
            ax.axhline(0, color="k", lw=0.6)
        elif self.scale == "log":
            ax.set_yscale("log")


LINEAR = ValueAxis("linear", 1, None)


def value_axis(values, errors=None):
    """An axis for values spanning decades: logarithmic, of the magnitudes when all are negative,
    or symmetric-logarithmic when signs differ (linear within the typical error, where a value's
    sign is noise); linear otherwise."""
    v = values[np.isfinite(values)]
    if not len(v):
        return LINEAR
    if (v > 0).all() or (v < 0).all():
        magnitude = np.abs(v)
        if magnitude.max() / magnitude.min() >= 30:
            return ValueAxis("log", 1 if v[0] > 0 else -1, None)
        return LINEAR
    nonzero = np.abs(v[v != 0])
    if len(nonzero) and nonzero.max() / nonzero.min() >= 100:
        linthresh = max(nonzero.min(), nonzero.max() * 1e-4)
        if errors is not None and (errors > 0).any():
            linthresh = max(linthresh, float(np.median(errors[errors > 0])))
        return ValueAxis("symlog", 1, 10 ** math.floor(math.log10(linthresh)))
    return LINEAR


def _c_axis(ax, cs, bottom):
    ax.set_xscale("log")
    ax.set_xticks(cs)
    ax.set_xticklabels([f"{c:g}" for c in cs])
    ax.xaxis.set_minor_locator(plt.NullLocator())
    if bottom:
        ax.set_xlabel("selection strength c (N s)")
        ax.tick_params(axis="x", labelbottom=True)
    ax.grid(True, which="major", alpha=0.3)


def finish(fig, axes, tables, handles, labels, legend_title=None):
    cs = sorted(tables.data["c"].unique())
    places = [(ax.get_subplotspec().rowspan.start, ax.get_subplotspec().colspan.start)
              for ax in axes]
    for ax, (row, col) in zip(axes, places):
        lowest = not any(c == col and r > row for r, c in places)
        _c_axis(ax, cs, lowest)
    width, height = fig.get_size_inches()
    first, second = tables.title()
    fig.text(0.5, 1 - 0.2 / height, first, ha="center", va="top", fontsize="large",
             weight="bold")
    fig.text(0.5, 1 - 0.52 / height, second, ha="center", va="top", fontsize="medium")
    if tables.marks:
        fig.text(0.5, 1 - (TITLE + 0.05) / height, "   ·   ".join(tables.marks), ha="center",
                 va="top",
                 fontsize="large", weight="bold", color="white",
                 bbox=dict(boxstyle="round,pad=0.3", fc="#c0392b", ec="none"))
    fig.text(0.1 / width, 0.12 / height, tables.footnote(), ha="left", va="bottom",
             fontsize="small", color="0.35")
    if tables.unsettled:
        handles = list(handles or []) + [Line2D([], [], ls="none", marker="o", ms=5, mfc="white",
                                                mec="k", mew=1.4)]
        labels = list(labels or []) + ["hollow: still settling\nwhen measured"]
    if handles:
        legend = fig.legend(handles, labels, loc="center left", title=legend_title,
                            bbox_to_anchor=(fig.legend_x, 0.5), frameon=False)
        legend._legend_box.align = "left"
    return fig


def save(fig, path, tables):
    notes = [*tables.marks, " ".join(tables.title()), tables.footnote(), *tables.notes()]
    fig.savefig(path, dpi=130, metadata={"Title": tables.title()[0], "Source": tables.tail,
                                         "Description": "; ".join(notes)})
