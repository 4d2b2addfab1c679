#!/usr/bin/python3
"""Figures from the result files of a sweep.

    tools/plot_results.py [-f TAIL] [--dir steadystate] [--out FOLDER]

Reads <dir>/info_TAIL, data_TAIL, stat_TAIL and the run record <dir>/run_TAIL.json (TAIL as the
program takes it: ".csv" when no -f is given) and writes PNG figures next to them, or into
FOLDER, each against the selection strength c:

  traits_*.png      one panel per number of traits g: the distance to the optimum (the lag
                    of the mean trait value behind it) of the non-essential genes (line: mean
                    over the genes, band: their range), of the essential genes and of the
                    neutral trait 0
  inactive_*.png    fraction of measurements with the mean trait beyond its optimum
  fitness_*.png     load (minus the mean log-fitness, Ftot) and variance of log-fitness
  flux_*.png        fitness flux per generation: total, selection part, mutation part
  mutations_*.png   beneficial mutations per generation, their mean effect and, where genes
                    are duplicated, the duplication rate

Error bars are the standard errors of the time averages, from the Var columns and the number of
measurements in the run record (measurements taken as independent). Axes whose values span
decades are logarithmic (symmetric-logarithmic where signs differ). Figures of a run on the quick
schedule carry the mark "quick schedule: not at steady state".

A sweep still running is fine: only the points finished so far are drawn. The reference point
(c = 0) has no place on the logarithmic c axis and is left out; a run of only the reference
point has nothing to plot. Bad input ends with one "Error in plot_results: ..." line, status 1,
and no figure written.
"""
import argparse
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches
from result_files import ResultError, ResultSet  # noqa: E402
import wftraits_schema as schema  # noqa: E402

TOOL = "plot_results"


def figure_names(tail, out):
    stem = tail[:-4] if tail.endswith(".csv") else tail
    return {figure: os.path.join(out, f"{figure}_{stem}.png" if stem else f"{figure}.png")
            for figure in ("traits", "inactive", "fitness", "flux", "mutations")}


def plot_all(directory, tail, out):
    if not schema.is_plain_tail(tail):
        raise ResultError(f"the tail {tail!r} is not a plain file-name part (no path separators)")
    results = ResultSet(directory, tail, lenient=True, with_seeds=False)
    try:  # after the files are checked: the plotting libraries take a while to load
        from sweep_tables import SweepTables
        import figures as drawing
        import figure_style as style
    except ImportError as e:
        raise ResultError(f"{e.name} is missing: the figures need Debian's python3-matplotlib, "
                          "python3-pandas and python3-numpy (scripts/setup.sh installs them)")
    tables = SweepTables(results)
    names = figure_names(tail, out)
    figures = drawing.draw_all(tables)
    empty = [name for name, (_, drawn) in figures.items() if not drawn]
    try:
        if empty:
            listed = empty[0] if len(empty) == 1 else f"{', '.join(empty[:-1])} and {empty[-1]}"
            raise ResultError(f"nothing to plot in the {listed} figure"
                              f"{'s' if len(empty) > 1 else ''}: no finite values (NaN-filled "
                              "files?)")
        os.makedirs(out, exist_ok=True)
        for name, (fig, _) in figures.items():
            style.save(fig, names[name], tables)
    except OSError as e:
        raise ResultError(f"cannot write the figures into {out} ({e.strerror})")
    finally:
        drawing.close_all(figures)
    return results.warnings, list(names.values())


class ArgumentParser(argparse.ArgumentParser):
    def error(self, message):
        raise ResultError(message)


def main(argv):
    parser = ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-f", "-F", dest="tail", default=".csv",
                        help="file-name tail (default .csv)")
    parser.add_argument("--dir", default="steadystate", help="directory of the result files")
    parser.add_argument("--out", default=None, help="folder for the figures (default: --dir)")
    try:
        args = parser.parse_args(argv)
        warnings, written = plot_all(args.dir, args.tail, args.out or args.dir)
    except ResultError as e:
        print(f"Error in {TOOL}: {e}", file=sys.stderr)
        return 1
    except Exception as e:  # a fault of this tool: still one line, never a traceback
        print(f"Error in {TOOL}: unexpected failure ({type(e).__name__}: {e})", file=sys.stderr)
        return 1
    for warning in warnings:
        print(f"Warning in {TOOL}: {warning}", file=sys.stderr)
    for path in written:
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
