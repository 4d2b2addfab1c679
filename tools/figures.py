"""The five figures of a sweep, drawn from its tables (see plot_results.py for what they show)."""
import numpy as np

import figure_style as style  # sets the file-only backend before pyplot loads
import matplotlib.pyplot as plt
from sweep_tables import NO_VERDICT, UNDECIDED, UNSETTLED


def gene_summary(rows, column, tables, x="c"):
    """Per value of x: mean over the genes of a class, their range, a gene's standard error, and
    the point's settling verdict (sweep_tables.verdict_code)."""
    out = []
    for c, group in rows.groupby(x):
        values = group[column].to_numpy(dtype=float)
        finite = values[np.isfinite(values)]
        if not len(finite):
            continue
        se = tables.standard_error(group, column)
        out.append((c, finite.mean(), finite.min(), finite.max(), se,
                    float(group["settled"].min())))
    return np.array(out, dtype=float).reshape(-1, 6)


def mark_unsettled(ax, x, y, settled, colour, marker, ms):
    """Hollow markers over the points still settling when they were measured, half-filled ones
    over those undecided or without a verdict; both with a dark edge of the line's colour."""
    settled = np.asarray(settled)
    x, y = np.asarray(x), np.asarray(y)
    hollow = settled == UNSETTLED
    if hollow.any():
        ax.plot(x[hollow], y[hollow], ls="none", marker=marker, ms=ms + 1, mfc="white",
                mec=style.edge(colour), mew=1.4, zorder=5)
    half = (settled == UNDECIDED) | (settled == NO_VERDICT)
    if half.any():
        ax.plot(x[half], y[half], ls="none", marker=marker, ms=ms + 2, mfc=colour,
                mfcalt="white", fillstyle="bottom", mec=style.edge(colour), mew=0.9, zorder=5)


def plot_traits(tables, layout=style.BY_C):
    """How far selection holds the genes from their optimum, one panel per g (or per c).

    The distance, not the trait value: strongly selected genes lag their optimum by less than
    the 6 digits of a trait value resolve, and on a logarithmic axis the lag's fall with c shows.
    """
    gs = sorted(tables.stat[layout.line].unique())
    fig, axes = style.panel_grid(len(gs), bool(tables.marks))
    distances = tables.stat["Distance"].to_numpy(dtype=float)
    axis = style.column_axis("Distance", distances,
                             tables.standard_errors(tables.stat, "Distance"))
    drawn = 0
    for ax, g in zip(axes, gs):
        rows = tables.stat[tables.stat[layout.line] == g]
        g_ess = int(rows["g_ess"].max())
        for label, genes, colour, line in (
                ("non-essential genes", rows[rows["i"] > rows["g_ess"]], style.GENES, "-"),
                ("essential genes", rows[(rows["i"] >= 1) & (rows["i"] <= rows["g_ess"])],
                 style.ESSENTIAL, "--"),
                ("neutral trait 0", rows[rows["i"] == 0], style.NEUTRAL, ":")):
            summary = gene_summary(genes, "Distance", tables, layout.x)
            if not len(summary):
                continue
            c, mean, low, high, se, settled = summary.T
            style.hidden_note(ax, axis, mean)
            if len(genes) > len(summary):  # more than one gene per point: show their range
                ax.fill_between(c, low * axis.sign, high * axis.sign, color=colour, alpha=0.18,
                                lw=0)
            ax.errorbar(c, mean * axis.sign, yerr=se if tables.have_errors else None, fmt=line,
                        marker="o", ms=3.5, color=colour, capsize=2, lw=1.6, label=label)
            mark_unsettled(ax, c, mean * axis.sign, settled, colour, "o", 3.5)
            drawn += 1
        axis.apply(ax)
        if layout.line == "g":
            ax.set_title(f"g = {g:g}" + (f", {g_ess} essential" if g_ess else ""),
                         fontsize="medium")
        else:
            ax.set_title(f"c = {g:g}", fontsize="medium")
    style.label_grid(axes, "lag behind the optimum:\noptimum − mean trait value"
                     if axis.sign < 0 else "distance to the optimum:\nmean trait value − optimum")
    handles, labels = style.unique_legend(axes)
    handles, labels = style.add_band(handles, labels, "range over the genes")
    title = f"optimum at {tables.optimum:g}" if tables.uniform_optimum else None
    return style.finish(fig, axes, tables, handles, labels, title, layout), drawn


def plot_inactive(tables, layout=style.BY_C):
    fig, axes = style.panel_row(1, bool(tables.marks))
    ax = axes[0]
    drawn = 0
    gs = sorted(tables.stat[layout.line].unique())
    for g in gs:
        rows = tables.stat[tables.stat[layout.line] == g]
        for genes, line in ((rows[rows["i"] > rows["g_ess"]], "-"),
                            (rows[(rows["i"] >= 1) & (rows["i"] <= rows["g_ess"])], "--")):
            summary = gene_summary(genes, "inactive_frac", tables, layout.x)
            if not len(summary):
                continue
            c, mean, _, _, se, settled = summary.T
            ax.errorbar(style.dodged(gs, g, c), mean, yerr=se if tables.have_errors else None,
                        fmt=line,
                        marker=style.marker(gs, g), ms=4, color=style.colour(gs, g), capsize=2,
                        lw=1.6)
            mark_unsettled(ax, style.dodged(gs, g, c), mean, settled, style.colour(gs, g),
                           style.marker(gs, g), 4)
            drawn += 1
    ax.set_ylim(-0.03, 1.03)
    ax.set_ylabel("fraction of measurements with the mean\ntrait beyond its optimum")
    handles, labels = style.g_legend(gs, layout.line)
    if tables.has_essential:
        handles, labels = style.add_line_styles(handles, labels, (("-", "non-essential genes"),
                                                                 ("--", "essential genes")))
    return style.finish(fig, axes, tables, handles, labels, layout=layout), drawn


# Panels of data-file columns: (column, label, label when all values are negative and the
# magnitude is drawn).
FITNESS = (("Ftot", "mean log-fitness Ftot", "load: minus the mean log-fitness, −Ftot"),
           ("FtotDiv", "variance of log-fitness FtotDiv", None))
FLUX = (("Phi", "total fitness flux Phi\nper generation", None),
        ("PhiSel", "flux by selection and\nrecombination PhiSel", None),
        ("PhiMut", "flux by mutation and\nduplication PhiMut", "fitness lost by mutation\nper "
                                                             "generation, −PhiMut"))
MUTATIONS = (("NoBene", "beneficial mutations\nper generation NoBene", None),
             ("MeanSb", "mean gain of a beneficial\nmutation MeanSb", None),
             ("DuplicationRate", "gene copies per generation\nDuplicationRate", None))


def plot_data_columns(tables, panels, layout=style.BY_C):
    fig, axes = style.panel_row(len(panels), bool(tables.marks))
    gs = sorted(tables.data[layout.line].unique())
    drawn = 0
    for ax, (column, label, flipped_label) in zip(axes, panels):
        values = tables.data[column].to_numpy(dtype=float)
        axis = style.column_axis(column, values, tables.standard_errors(tables.data, column))
        style.hidden_note(ax, axis, values)
        panel_drawn = 0
        for g in gs:
            rows = tables.data[tables.data[layout.line] == g].sort_values(layout.x)
            y = rows[column].to_numpy(dtype=float) * axis.sign
            keep = np.isfinite(y)
            if not keep.any():
                continue
            se = tables.standard_errors(rows, column) if tables.have_errors else None
            ax.errorbar(rows[layout.x].to_numpy()[keep], y[keep],
                        yerr=None if se is None else se[keep], fmt="-",
                        marker=style.marker(gs, g), ms=4, color=style.colour(gs, g), capsize=2,
                        lw=1.6)
            mark_unsettled(ax, rows[layout.x].to_numpy()[keep], y[keep],
                           rows["settled"].to_numpy()[keep], style.colour(gs, g),
                           style.marker(gs, g), 4)
            panel_drawn += 1
        axis.apply(ax)
        ax.set_ylabel(flipped_label if axis.sign < 0 and flipped_label else
                      ("−" + label if axis.sign < 0 else label))
        finite = values[np.isfinite(values)]
        if axis.scale == "log" and panel_drawn and not (finite * axis.sign > 0).any():
            ax.set_yscale("linear")  # nothing a logarithmic axis could show: say so below
        if not panel_drawn or not finite.any():
            note = f"{column} is 0 at every point" if panel_drawn else f"no value of {column}"
            ax.text(0.5, 0.9, note, transform=ax.transAxes, ha="center", va="top",
                    color="0.25", bbox=dict(fc="white", ec="0.7", boxstyle="round"))
        drawn += panel_drawn
    handles, labels = style.g_legend(gs, layout.line)
    return style.finish(fig, axes, tables, handles, labels, layout=layout), drawn


def draw_all(tables, x="c"):
    """Figure name -> (figure, number of lines drawn); nothing is saved yet. x: "c" draws
    against the selection strength, one line (or panel) per g; "g" against the number of
    genes, one per c."""
    layout = style.BY_G if x == "g" else style.BY_C
    mutations = MUTATIONS if tables.duplication else MUTATIONS[:2]
    return {
        "traits": plot_traits(tables, layout),
        "inactive": plot_inactive(tables, layout),
        "fitness": plot_data_columns(tables, FITNESS, layout),
        "flux": plot_data_columns(tables, FLUX, layout),
        "mutations": plot_data_columns(tables, mutations, layout),
    }


def close_all(figures):
    for fig, _ in figures.values():
        plt.close(fig)
