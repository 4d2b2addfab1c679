"""The look of the figures: panels, colours, axes fitted to the values, titles, legends, marks.

Two looks. The screen look (the default): legends outside the panels, to the right; every figure
names its landscape and run, and figures of the quick schedule or of a run that has not finished
carry a red mark. The paper look (--style paper): a figure of a journal's column width, its
legend below the panels, no text under 7 pt, and no title, mark or footer: what they say stays
in the file's metadata. Either way PDFs embed TrueType fonts.
"""
from collections import namedtuple
import math
import warnings

import matplotlib

matplotlib.use("Agg")  # files only, no display
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402
from matplotlib.text import Text  # noqa: E402
import numpy as np  # noqa: E402

GENES, ESSENTIAL, NEUTRAL = "#1f5fa8", "#c0392b", "0.45"
MARKERS = "osD^vP"
from sweep_tables import QUICK_MARK  # noqa: E402,F401  (the series figures' mark too)
# The layout in inches, fixed so that panels of every figure have one size.
PANEL_WIDTH, PANEL_HEIGHT = 3.3, 2.7
LEFT, MARGIN, LEGEND_WIDTH = 1.15, 0.4, 2.4  # y labels; before the legend; the legend
BOTTOM, FOOTNOTE = 0.7, 0.55  # x labels; the two footnote lines below them
TITLE, MARK = 0.85, 0.4  # the two title lines; the marks below them
GAP_X, GAP_Y = 1.25, 0.55  # between panels (each with its own y labels), between rows
MIN_WIDTH = 9.5  # room for the title line
# A logarithmic axis of a panel without positive values stays logarithmic; the panel says so.
warnings.filterwarnings("ignore", message="Data has no positive values")
# TrueType (Type 42) fonts in PDF and PostScript: matplotlib's Type 3 default fails the font
# checks of many journals.
plt.rcParams.update({"font.size": 11, "axes.titlesize": 12, "legend.fontsize": 11,
                     "pdf.fonttype": 42, "ps.fonttype": 42})
SCREEN_FONTS = {key: plt.rcParams[key] for key in (
    "font.size", "axes.titlesize", "axes.labelsize", "xtick.labelsize", "ytick.labelsize",
    "legend.fontsize", "legend.title_fontsize")}

# The paper look, in inches and points.
PAPER_FONTS = {"font.size": 8, "axes.titlesize": 8, "axes.labelsize": 8, "xtick.labelsize": 7,
               "ytick.labelsize": 7, "legend.fontsize": 7, "legend.title_fontsize": 7}
SMALLEST_TEXT = 7  # points: the least most journals take
PAPER_WIDTH = 7.0  # two columns, when no width is given
P_LEFT, P_RIGHT, P_TOP, P_BOTTOM = 0.8, 0.12, 0.12, 0.45  # y labels; -; -; x labels
P_GAP_SHARED, P_GAP, P_GAP_Y = 0.12, 0.68, 0.22  # between panels: shared y, own y; rows
P_MIN_PANEL = 1.2  # a narrower panel wraps the row
P_LEGEND_COLUMN, P_LEGEND_LINE = 1.7, 0.115  # a legend column's width; a line of it


class Look(namedtuple("Look", "paper width")):
    """paper: the paper look; width: its width in inches (None: the screen look's own)."""


SCREEN = Look(False, None)
_look = SCREEN


def set_look(look):
    """Sets the look of the figures drawn from now on: the paper look's fonts, or the screen's."""
    global _look
    _look = look
    plt.rcParams.update(PAPER_FONTS if look.paper else SCREEN_FONTS)


def current_look():
    return _look


# What a figure draws along its x axis and what its lines are: against c, one line per g (the
# default), or against g, one line per c (--x g).
Layout = namedtuple("Layout", "x line")
BY_C, BY_G = Layout("c", "g"), Layout("g", "c")
X_LABELS = {"c": "selection strength c (N s)", "g": "number of genes g"}
FORMATS = ("png", "pdf", "svg")


def colour(gs, g):
    """Values of the line variable from dark to light: an ordered palette that stays readable
    in grey."""
    k = list(gs).index(g)
    return plt.get_cmap("viridis")(0.85 * k / max(1, len(gs) - 1))


def dodged(gs, g, c):
    """x shifted a little per line, so that equal values stay visible side by side."""
    k = list(gs).index(g) - (len(gs) - 1) / 2
    return np.asarray(c) * 10 ** (0.025 * k)


def marker(gs, g):
    return MARKERS[list(gs).index(g) % len(MARKERS)]


def edge(colour):
    """A dark edge of a marker's colour: a hollow marker of the lightest colour stays visible."""
    r, g, b = matplotlib.colors.to_rgb(colour)
    luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b
    factor = min(1.0, 0.3 / luminance) if luminance > 0 else 1.0
    return (r * factor, g * factor, b * factor)


def _paper_figure(rows, cols, sharey, n):
    """The paper look's panels: as many columns of at least P_MIN_PANEL as the width holds."""
    width = _look.width
    gap_x = P_GAP_SHARED if sharey else P_GAP
    room = width - P_LEFT - P_RIGHT
    while cols > 1 and (room - (cols - 1) * gap_x) / cols < P_MIN_PANEL:
        cols -= 1
    rows = max(rows, math.ceil(n / cols))
    panel_width = (room - (cols - 1) * gap_x) / cols
    panel_height = min(2.2, max(1.1, 0.75 * panel_width))
    titled = sharey  # the panels of a grid carry a title each
    gap_y = P_GAP_Y + (0.2 if titled else 0)
    top = P_TOP + (0.2 if titled else 0)
    height = top + rows * panel_height + (rows - 1) * gap_y + P_BOTTOM
    fig, axes = plt.subplots(rows, cols, figsize=(width, height), sharex=True, sharey=sharey,
                             squeeze=False)
    fig.paper_geometry = (top, P_BOTTOM, height)
    _place(fig, left=P_LEFT, panels=width - P_LEFT - P_RIGHT, top=top, bottom=P_BOTTOM,
           gap_x=gap_x, panel_width=panel_width, gap_y=gap_y, panel_height=panel_height)
    fig.legend_x = None
    flat = list(axes.flat)
    for ax in flat[n:]:
        ax.remove()
    return fig, flat[:n]


def _place(fig, left, panels, top, bottom, gap_x, panel_width, gap_y, panel_height):
    width, height = fig.get_size_inches()
    fig.subplots_adjust(left=left / width, right=(left + panels) / width, bottom=bottom / height,
                        top=1 - top / height, wspace=gap_x / panel_width,
                        hspace=gap_y / panel_height)
    fig.placement = (left, panels, top, bottom, gap_x, panel_width, gap_y, panel_height)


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
    if _look.paper:
        return _paper_figure(rows, cols, True, n)
    fig, axes = _figure(rows, cols, True, marked)
    flat = list(axes.flat)
    for ax in flat[n:]:
        ax.remove()
    return fig, flat[:n]


def panel_row(n, marked):
    """Panels side by side, each with its own y axis (in the paper look wrapped into rows where
    the width holds fewer)."""
    if _look.paper:
        return _paper_figure(1, n, False, n)
    fig, axes = _figure(1, n, False, marked)
    return fig, list(axes.flat)


def label_grid(axes, ylabel):
    if _look.paper:  # one label for the rows of a narrow figure
        fig = axes[0].figure
        fig.supylabel(ylabel, x=0.04 / fig.get_size_inches()[0], ha="left",
                      fontsize=PAPER_FONTS["axes.labelsize"])
        return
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


def g_legend(gs, name="g"):
    handles = [Line2D([], [], color=colour(gs, g), marker=marker(gs, g), lw=1.6, ms=4)
               for g in gs]
    return handles, [f"{name} = {g:g}" for g in gs]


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

# The axis of every column drawn, fixed whatever the values: (scale, sign), sign -1 drawing
# minus the value. A logarithmic axis leaves out values that are not positive (each panel says
# how many); a symmetric-logarithmic one takes every sign.
COLUMN_AXES = {
    "Distance": ("symlog", -1),    # the lag behind the optimum; genes may stand beyond it
    "inactive_frac": ("linear", 1),
    "Ftot": ("log", -1),           # the load
    "FtotDiv": ("log", 1),
    "Phi": ("symlog", 1),
    "PhiSel": ("symlog", 1),
    "PhiMut": ("symlog", -1),      # the fitness lost by mutation
    "NoBene": ("log", 1),
    "MeanSb": ("log", 1),
    "DuplicationRate": ("symlog", 1),
}


def column_axis(column, values, errors=None):
    """The fixed axis of a column; for a symmetric-logarithmic one its linear range from the
    values (within the typical error, where a value's sign is noise)."""
    scale, sign = COLUMN_AXES.get(column, ("linear", 1))
    if scale != "symlog":
        return ValueAxis(scale, sign, None)
    v = values[np.isfinite(values)]
    nonzero = np.abs(v[v != 0])
    linthresh = max(nonzero.min(), nonzero.max() * 1e-4) if len(nonzero) else 1.0
    if errors is not None and (np.asarray(errors) > 0).any():
        errors = np.asarray(errors)
        linthresh = max(linthresh, float(np.median(errors[errors > 0])))
    if column == "DuplicationRate":
        linthresh = 1.0  # whole numbers of copies
    return ValueAxis("symlog", sign, 10 ** math.floor(math.log10(linthresh)))


def hidden_note(ax, axis, values):
    """On a logarithmic axis: how many finite values are not positive, and so not drawn."""
    if axis.scale != "log":
        return
    v = np.asarray(values, dtype=float) * axis.sign
    hidden = int((np.isfinite(v) & (v <= 0)).sum())
    if hidden:
        ax.text(0.02, 0.03, f"{hidden} value{'s' if hidden > 1 else ''} ≤ 0 not shown",
                transform=ax.transAxes, ha="left", va="bottom", fontsize="x-small", color="0.3")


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


def _x_axis(ax, xs, bottom, x):
    ax.set_xscale("log")
    ax.set_xticks(xs)
    ax.set_xticklabels([f"{v:g}" for v in xs])
    ax.xaxis.set_minor_locator(plt.NullLocator())
    if len(xs) > 1:  # room for the outer markers and their error bars
        low, high = math.log10(min(xs)), math.log10(max(xs))
        pad = 0.06 * (high - low)
        ax.set_xlim(10 ** (low - pad), 10 ** (high + pad))
    if bottom:
        ax.set_xlabel(X_LABELS[x])
        ax.tick_params(axis="x", labelbottom=True)
    ax.grid(True, which="major", alpha=0.3)


def provenance(tables):
    """The program, its version and commit, the seeding and the schedule of the figure's runs,
    from their run records."""
    records = [r for r in getattr(tables, "records", [tables.record]) if r is not None]
    if not records:
        return "no run record: program version, seeding and schedule unknown"
    program = records[0]["program"]
    parts = [f"{program['name']} {program['version']} (commit {program['commit']})"]
    seeds = []
    for record in records:
        seeding = record["seeding"]
        if seeding["mode"] == "seed":
            seeds.append(f"--seed {seeding['seed']}")
        elif seeding["mode"] == "replay":
            seeds.append(f"seeds from {seeding['seeds_file']}")
        else:
            seeds.append("fresh seeds")
    parts.append("seeding: " + ", ".join(seeds))
    schedule = records[0]["schedule"]
    divisor = schedule["divisors"]["measure"]
    # A record of a program before --measurements and --settle has neither key.
    measurements = schedule["measurements"] if schedule.get("measurements") is not None else \
        ("512000/min(g, 256)" if divisor == 1 else f"512000/min(g, 256)/{divisor}")
    parts.append(f"schedule: burn-in {schedule['t_intro']}, interval {schedule['t_interval']}, "
                 f"{measurements} measurements" + (", --settle" if schedule.get("settle") else ""))
    return "   ·   ".join(parts)


def verdict_legend(tables, handles, labels):
    """The legend's entries of the marker styles of the verdicts drawn: filled settled, hollow
    still settling, half-filled undecided or without a verdict."""
    handles, labels = list(handles or []), list(labels or [])
    if tables.unsettled:
        handles.append(Line2D([], [], ls="none", marker="o", ms=5, mfc="white", mec="k",
                              mew=1.4))
        labels.append("hollow: still settling\nwhen measured")
    for shown, label in ((tables.undecided, "half-filled: undecided\n(too few measurements)"),
                         (tables.no_verdict, "half-filled: no settling\nverdict recorded")):
        if shown:
            handles.append(Line2D([], [], ls="none", marker="o", ms=5, mfc="k",
                                  mfcalt="white", fillstyle="bottom", mec="k", mew=1.2))
            labels.append(label)
    return handles, labels


def _paper_finish(fig, axes, handles, labels, legend_title):
    """The paper look: one x label under panels side by side, the legend below them, the figure
    taller by its height, and no text under SMALLEST_TEXT."""
    width = fig.get_size_inches()[0]
    left, panels = fig.placement[:2]
    xlabel = None
    if any(ax.get_subplotspec().colspan.start > 0 for ax in axes):
        xlabel = next((ax.get_xlabel() for ax in axes if ax.get_xlabel()), None)
        for ax in axes:
            ax.set_xlabel("")
    legend_height = 0.0
    if handles:
        columns = max(1, min(len(handles), int(width // P_LEGEND_COLUMN)))
        lines = [1 + label.count("\n") for label in labels]
        rows = [max(lines[k:k + columns]) for k in range(0, len(lines), columns)]
        legend_height = (sum(rows) + (1 if legend_title else 0)) * P_LEGEND_LINE + \
            0.05 * len(rows) + 0.1
        _, _, top, bottom, gap_x, panel_width, gap_y, panel_height = fig.placement
        fig.set_size_inches(width, fig.get_size_inches()[1] + legend_height)
        _place(fig, left, panels, top, bottom + legend_height, gap_x, panel_width, gap_y,
               panel_height)
        # Columns fill row by row, as the sizes above are counted.
        order = [k for c in range(columns) for k in range(c, len(handles), columns)]
        fig.legend([handles[k] for k in order], [labels[k] for k in order], loc="lower center",
                   ncol=columns, title=legend_title, frameon=False,
                   bbox_to_anchor=(0.5, 0.02 / fig.get_size_inches()[1]))
    if xlabel:
        fig.text((left + panels / 2) / width, (legend_height + 0.04) / fig.get_size_inches()[1],
                 xlabel, ha="center", va="bottom", fontsize=PAPER_FONTS["axes.labelsize"])
    for text in fig.findobj(Text):
        if text.get_text() and text.get_fontsize() < SMALLEST_TEXT:
            text.set_fontsize(SMALLEST_TEXT)
    return fig


def finish(fig, axes, tables, handles, labels, legend_title=None, layout=BY_C):
    xs = sorted(tables.data[layout.x].unique())
    places = [(ax.get_subplotspec().rowspan.start, ax.get_subplotspec().colspan.start)
              for ax in axes]
    for ax, (row, col) in zip(axes, places):
        lowest = not any(c == col and r > row for r, c in places)
        _x_axis(ax, xs, lowest, layout.x)
    handles, labels = verdict_legend(tables, handles, labels)
    if _look.paper:
        return _paper_finish(fig, axes, handles, labels, legend_title)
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
    fig.text(0.1 / width, 0.32 / height, tables.footnote(), ha="left", va="bottom",
             fontsize="small", color="0.35")
    fig.text(0.1 / width, 0.1 / height, provenance(tables), ha="left", va="bottom",
             fontsize="x-small", color="0.35")
    if handles:
        legend = fig.legend(handles, labels, loc="center left", title=legend_title,
                            bbox_to_anchor=(fig.legend_x, 0.5), frameon=False)
        legend._legend_box.align = "left"
    return fig


def metadata(tables, form):
    """The figure's metadata in the keys its file format knows."""
    notes = [*tables.marks, " ".join(tables.title()), tables.footnote(), provenance(tables),
             *tables.notes()]
    description = "; ".join(notes)
    source = " + ".join(getattr(tables, "tails", [tables.tail]))
    if form == "pdf":
        return {"Title": tables.title()[0], "Subject": description, "Keywords": source,
                "Creator": "wftraits plot_results"}
    if form == "svg":
        return {"Title": tables.title()[0], "Description": description, "Source": source,
                "Creator": "wftraits plot_results", "Date": None}
    return {"Title": tables.title()[0], "Source": source, "Description": description,
            "Software": "wftraits plot_results"}


def save(fig, path, tables):
    """Saves in the format of the path's ending (png, pdf or svg)."""
    form = path.rsplit(".", 1)[-1]
    extra = {"dpi": 300 if _look.paper else 130} if form == "png" else {}
    if form == "pdf":
        extra["metadata"] = {**metadata(tables, form), "CreationDate": None, "ModDate": None}
    else:
        extra["metadata"] = metadata(tables, form)
    fig.savefig(path, format=form, **extra)
