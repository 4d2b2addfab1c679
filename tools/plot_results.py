#!/usr/bin/python3
"""Figures from the result files of a sweep.

    tools/plot_results.py [-f TAIL] [--dir steadystate] [--out FOLDER]

Reads <dir>/info_TAIL, data_TAIL and stat_TAIL (TAIL as the program takes it: ".csv" when no
-f is given) and writes PNG figures next to them, or into FOLDER:

  traits_*.png      mean trait value (Gamma) and distance to the optimum against c, per g:
                    non-essential genes (mean over the genes, their spread as a band),
                    essential genes and the neutral trait 0 apart
  inactive_*.png    fraction of measurements with the mean trait beyond its optimum
  fitness_*.png     mean and variance of log-fitness (Ftot, FtotDiv) against c
  flux_*.png        fitness flux per generation: total, selection and mutation parts
  mutations_*.png   beneficial mutations per generation, their mean effect, duplications

A sweep still running is fine: only the points finished so far are drawn, and an unfinished last
line is left out. Undefined values (MeanSb without beneficial mutations) are skipped. The
reference point (c = 0) has no place on the logarithmic c axis and is left out of the figures.
"""
import argparse
import math
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

INFO_COLUMNS = ["N", "L", "mu", "rho", "VarEstar", "EstarBar", "duplicationEdge", "v",
                "EffectDist", "fit_type", "fracEss"]
DATA_COLUMNS = ["g", "c", "g_ess", "CovF1F2", "CovG1G2", "Ftot", "FtotVar", "FtotDiv",
                "FtotDivVar", "Phi", "PhiVar", "PhiSel", "PhiSelVar", "PhiMut", "PhiMutVar",
                "NoBene", "MeanSb", "SbSq", "DuplicationRate", "CPUTimeSec"]
STAT_COLUMNS = ["g", "c", "g_ess", "i", "c_i", "Gamma", "GammaVar", "Delta", "DeltaVar", "F",
                "FVar", "FDiv", "FDivVar", "Distance", "DistanceSq", "DLambdaSq", "inactive_frac"]
LANDSCAPES = {0: "quadratic", 1: "folding", 2: "quadratic, drawn strengths", 3: "exp. approx.",
              5: "step", 13: "folding, exp. essential genes", 15: "step, pushed-back essential"}


class ResultError(Exception):
    pass


def read_table(path, columns):
    """A result file as a table; an unfinished last line (no line end yet) is left out."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise ResultError(f"{path}: cannot read it ({e.strerror})")
    lines = text.split("\n")
    if lines and lines[-1] != "":
        lines = lines[:-1]  # still being written
    lines = [line for line in lines if line != ""]
    if not lines:
        raise ResultError(f"{path}: the file is empty")
    header = [name.strip() for name in lines[0].split("\t")]
    if header[2:] != columns[2:] or len(header) != len(columns):
        raise ResultError(f"{path}: the header is not that of a {os.path.basename(path).split('_')[0]} file")
    rows = []
    for n, line in enumerate(lines[1:], start=2):
        fields = line.split("\t")
        if len(fields) != len(columns):
            raise ResultError(f"{path}: line {n} has {len(fields)} fields instead of {len(columns)}")
        try:
            rows.append([float(x) for x in fields])
        except ValueError:
            raise ResultError(f"{path}: line {n} holds a field that is not a number")
    return pd.DataFrame(rows, columns=columns)


def read_results(directory, tail):
    info = read_table(os.path.join(directory, f"info_{tail}"), INFO_COLUMNS)
    if len(info) != 1:
        raise ResultError(f"{os.path.join(directory, 'info_' + tail)}: expected one record")
    data = read_table(os.path.join(directory, f"data_{tail}"), DATA_COLUMNS)
    stat = read_table(os.path.join(directory, f"stat_{tail}"), STAT_COLUMNS)
    # Stat blocks of a point that is still being written are left out.
    complete = stat.groupby(["g", "c"])["i"].transform("count") == stat["g"] + 1 + (
        1 if int(info["fit_type"][0]) == 15 else 0)
    return info.iloc[0], data, stat[complete]


def title_of(info):
    fit_type = int(info["fit_type"])
    landscape = LANDSCAPES.get(fit_type, "undefined landscape")
    return (f"N = {info['N']:g}, L = {info['L']:g}, mu = {info['mu']:g}, "
            f"fit_type = {fit_type} ({landscape}), fracEss = {info['fracEss']:g}")


def colours(gs):
    cmap = plt.get_cmap("viridis")
    return {g: cmap(k / max(1, len(gs) - 1)) for k, g in enumerate(gs)}


def finish(fig, axes, info, path):
    for ax in axes:
        ax.set_xscale("log")
        ax.set_xlabel("selection strength c (population-scaled)")
        ax.grid(True, which="both", alpha=0.3)
    handles, labels = axes[0].get_legend_handles_labels()
    if handles:
        fig.legend(handles, labels, loc="center right", fontsize="small")
    fig.suptitle(title_of(info), fontsize="medium")
    fig.tight_layout(rect=(0, 0, 0.85, 0.95))
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return path


def gene_classes(stat):
    """Per point and c: the neutral trait 0, the essential genes and the others, as rows."""
    neutral = stat[stat["i"] == 0]
    essential = stat[(stat["i"] >= 1) & (stat["i"] <= stat["g_ess"])]
    others = stat[stat["i"] > stat["g_ess"]]
    return neutral, essential, others


def plot_traits(info, stat, path):
    fig, axes = plt.subplots(1, 2, figsize=(11, 4.5))
    stat = stat[stat["c"] > 0]
    neutral, essential, others = gene_classes(stat)
    gs = sorted(stat["g"].unique())
    col = colours(gs)
    for ax, column, label in ((axes[0], "Gamma", "mean trait value Gamma (mutational steps)"),
                              (axes[1], "Distance", "mean trait value minus optimum")):
        for g in gs:
            rows = others[others["g"] == g].groupby("c")[column]
            mean = rows.mean()
            if len(mean):
                ax.plot(mean.index, mean.values, "-o", color=col[g], ms=3, label=f"g = {g:g}")
                ax.fill_between(mean.index, rows.min().values, rows.max().values, color=col[g],
                                alpha=0.2, lw=0)
            ess = essential[essential["g"] == g].groupby("c")[column].mean()
            if len(ess):
                ax.plot(ess.index, ess.values, "--", color=col[g], lw=1)
            zero = neutral[neutral["g"] == g].set_index("c")[column].sort_index()
            if len(zero):
                ax.plot(zero.index, zero.values, ":", color=col[g], lw=1)
        ax.set_ylabel(label)
    axes[0].plot([], [], "k-", label="non-essential genes\n(band: range over genes)")
    axes[0].plot([], [], "k--", label="essential genes")
    axes[0].plot([], [], "k:", label="neutral trait 0")
    return finish(fig, axes, info, path)


def plot_inactive(info, stat, path):
    fig, axes = plt.subplots(1, 1, figsize=(7, 4.5))
    stat = stat[stat["c"] > 0]
    _, _, others = gene_classes(stat)
    gs = sorted(stat["g"].unique())
    col = colours(gs)
    for g in gs:
        frac = others[others["g"] == g].groupby("c")["inactive_frac"].mean()
        if len(frac):
            axes.plot(frac.index, frac.values, "-o", color=col[g], ms=3, label=f"g = {g:g}")
    axes.set_ylabel("fraction of measurements with the mean\ntrait beyond its optimum (inactive)")
    axes.set_ylim(-0.02, 1.02)
    return finish(fig, [axes], info, path)


def plot_data_columns(info, data, panels, path):
    data = data[data["c"] > 0]
    fig, axes = plt.subplots(1, len(panels), figsize=(5 * len(panels), 4.5))
    axes = np.atleast_1d(axes)
    gs = sorted(data["g"].unique())
    col = colours(gs)
    for ax, panel in zip(axes, panels):
        columns, label = panel[0], panel[1]
        if len(panel) > 2 and (data[columns[0]] > 0).any():
            ax.set_yscale(panel[2])
        for g in gs:
            rows = data[data["g"] == g].sort_values("c")
            for column, style in zip(columns, ("-o", "--s", ":^")):
                values = rows[["c", column]].replace([np.inf, -np.inf], np.nan).dropna()
                if len(values):
                    ax.plot(values["c"], values[column], style, color=col[g], ms=3,
                            label=f"g = {g:g}" if column == columns[0] else None)
        if len(columns) > 1:
            for column, style in zip(columns, ("-", "--", ":")):
                ax.plot([], [], "k" + style, label=column)
        ax.set_ylabel(label)
    return finish(fig, list(axes), info, path)


def plot_all(directory, tail, out):
    info, data, stat = read_results(directory, tail)
    stem = tail[:-4] if tail.endswith(".csv") else tail
    os.makedirs(out, exist_ok=True)

    def name(figure):
        return os.path.join(out, f"{figure}_{stem}.png" if stem else f"{figure}.png")

    written = [
        plot_traits(info, stat, name("traits")),
        plot_inactive(info, stat, name("inactive")),
        plot_data_columns(info, data, [(["Ftot"], "mean log-fitness Ftot"),
                                       (["FtotDiv"], "variance of log-fitness FtotDiv")],
                          name("fitness")),
        plot_data_columns(info, data, [(["Phi", "PhiSel", "PhiMut"],
                                        "fitness flux per generation")], name("flux")),
        plot_data_columns(info, data, [(["NoBene"], "beneficial mutations per generation"),
                                       (["MeanSb"], "mean gain of a beneficial mutation", "log"),
                                       (["DuplicationRate"], "gene copies per generation")],
                          name("mutations")),
    ]
    return written


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-f", "-F", dest="tail", default=".csv", help="file-name tail (default .csv)")
    parser.add_argument("--dir", default="steadystate", help="directory of the result files")
    parser.add_argument("--out", default=None, help="folder for the figures (default: --dir)")
    args = parser.parse_args(argv)
    try:
        written = plot_all(args.dir, args.tail, args.out or args.dir)
    except ResultError as e:
        print(f"Error in plot_results: {e}", file=sys.stderr)
        return 1
    for path in written:
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
