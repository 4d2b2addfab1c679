#!/usr/bin/python3
"""Figures from the result files of a sweep.

    tools/plot_results.py [-f TAIL] [--dir steadystate] [--out FOLDER] [--format png,pdf,svg]
                          [--x c|g] [--style screen|paper] [--width INCHES]
    tools/plot_results.py -f TAIL -f TAIL... [--name STEM] [--dir steadystate] [--out FOLDER]
    tools/plot_results.py -f TAIL --series [--dir steadystate] [--out FOLDER]

Reads <dir>/info_TAIL, data_TAIL, stat_TAIL, the standard errors dataSE_TAIL and statSE_TAIL
and the run record <dir>/run_TAIL.json (TAIL as the program takes it: ".csv" when no -f is
given) and writes PNG figures next to them, or into FOLDER, each against the selection
strength c:

  traits_*.png      one panel per number of traits g: the distance to the optimum (the lag
                    of the mean trait value behind it) of the non-essential genes (line: mean
                    over the genes, band: their range), of the essential genes and of the
                    neutral trait 0
  inactive_*.png    fraction of measurements with the mean trait beyond its optimum
  fitness_*.png     load (minus the mean log-fitness, Ftot) and variance of log-fitness
  flux_*.png        fitness flux per generation: total, selection part, mutation part
  mutations_*.png   beneficial mutations per generation, their mean effect and, where genes
                    are duplicated, the duplication rate

--x g draws the same figures against the number of genes g instead, one line (and, in the traits
figure, one panel) per selection strength c; their names are <figure>_vs_g_STEM.png. --format
takes a comma-separated list of png (the default), pdf and svg: each figure in each format.
PDFs embed TrueType (Type 42) fonts, as journals ask.

--style paper draws figures for a journal: --width INCHES wide (7, two columns, by default; 3.5
for one), the legend below the panels, no text smaller than 7 pt, panels wrapped into rows where
the width holds fewer, and no title, subtitle, mark or footer: what they say (the landscape, the
run, the marks, the error bars, the program's version, the seeding and the schedule) stays in
the file's metadata. --style screen (the default) draws them as described here.

Every column has an axis type of its own, whatever its values: the lag behind the optimum, the
load, the variance of log-fitness, the beneficial mutations and their gain on logarithmic axes
(a panel says how many values are not positive and so not drawn), the fluxes and the
duplication rate on symmetric-logarithmic ones, the inactive fraction on a linear one. Each
figure's footer and metadata (PNG text, PDF info, SVG metadata) name the error bars, the program
with its version and commit, the seeding and the schedule of its runs.

Error bars are the standard errors of the time averages from the standard-error files (batch
means). A run of a program that wrote none has bars from the Var columns and the number of
measurements in the run record (measurements taken as independent), a run without run record
none; the figures say which. Points whose run record says they were still settling when they were
measured are drawn hollow; points whose verdict decided nothing (their series too short to
test, as on the quick schedule or with a few --measurements) or that have no verdict are drawn
half-filled; the legend says which. Figures of a run on the quick schedule carry the mark "quick
schedule: not at steady state".

Several -f name replicates: runs of one experiment that differ only in their seeds (the check of
merge_results.py). Their figures, <figure>_STEM.png (STEM: the tails' stems joined by "+"),
show the mean over the replicates of every point finished in all of them, with its standard
error between the replicates as error bars.
A run made with --replicates R > 1 is drawn from its replicates' own files (<kind>-r<r>_TAIL)
in the same way: the mean over its R replicates, with their between-replicate standard error.

--series draws instead one figure per point, series_STEM_p<i>.png (series_STEM_reference.png
for the reference point), from <dir>/series_TAIL (runs with --series): the mean log-fitness,
the selected traits' mean and their distance to the optimum against the generation, the first
measurements the run record counts as transient (its settling.k) shaded, with the same footer
and metadata as the sweep's figures.

A sweep still running is fine: only the points finished so far are drawn (the tool takes no lock,
so the run goes on undisturbed). Figures of a run that has not finished carry the mark
"incomplete run: still running" (a process holds the tail's lock <dir>/.lock_TAIL),
"incomplete run: interrupted" (the run record says it ended on SIGINT or SIGTERM) or
"incomplete run: killed or crashed" (the record says running, but nothing holds the lock). The reference point
(c = 0) has no place on the logarithmic c axis and is left out; a run of only the reference
point has nothing to plot. Bad input ends with one "Error in plot_results: ..." line, status 1,
and no figure written.
"""
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches
from tool_frame import ResultError, ToolArgumentParser, Outcome, run_tool  # noqa: E402
from result_set import (ResultSet, check_one_experiment, check_replicates,  # noqa: E402
                        replicates_of)
import wftraits_schema as schema  # noqa: E402

TOOL = "plot_results"
FIGURES = ("traits", "inactive", "fitness", "flux", "mutations")
FORMATS = ("png", "pdf", "svg")
PAPER_WIDTHS = (2.5, 10.0)  # inches: a narrow column to a landscape page


def stem_of(tail):
    return tail[:-4] if tail.endswith(".csv") else tail


def figure_names(stem, out, formats=("png",), x="c"):
    """Figure -> its paths, one per format."""
    names = {}
    for figure in FIGURES:
        base = figure if x == "c" else f"{figure}_vs_{x}"
        base = f"{base}_{stem}" if stem else base
        names[figure] = [os.path.join(out, f"{base}.{form}") for form in formats]
    return names


def parse_formats(text):
    formats = [f.strip().lower() for f in text.split(",") if f.strip()]
    unknown = [f for f in formats if f not in FORMATS]
    if unknown or not formats:
        raise ResultError(f"--format {text!r}: the formats are png, pdf and svg, comma-separated")
    return list(dict.fromkeys(formats))


def check_tail(tail):
    if not schema.is_plain_tail(tail):
        raise ResultError(f"the tail {tail!r} is not a plain file-name part (no path separators)")


def load_libraries():
    try:  # after the files are checked: the plotting libraries take a while to load
        import sweep_tables
        import figures
        import figure_style
    except ImportError as e:
        raise ResultError(f"{e.name} is missing: the figures need Debian's python3-matplotlib, "
                          "python3-pandas and python3-numpy (bash scripts/test.sh installs "
                          "them)")
    return sweep_tables, figures, figure_style


def read_runs(directory, tails):
    """The runs of the figures, checked; several must be replicates of one experiment."""
    for tail in tails:
        check_tail(tail)
    if len(set(tails)) != len(tails):
        raise ResultError("a run is named twice")
    runs = [ResultSet(directory, tail, lenient=True, with_seeds=len(tails) > 1) for tail in tails]
    if len(runs) > 1:
        check_one_experiment(runs, without_records=True)
    if len(replicates_of(runs)) > 1:
        check_replicates(replicates_of(runs))
    return runs


def parse_width(style, width):
    """The paper look's width in inches, checked."""
    if width is None:
        return None
    if style != "paper":
        raise ResultError("--width sets the width of a --style paper figure")
    low, high = PAPER_WIDTHS
    try:
        inches = float(width)
    except ValueError:
        inches = float("nan")
    if not low <= inches <= high:
        raise ResultError(f"--width {width!r}: a figure's width in inches, from {low:g} to "
                          f"{high:g} (3.5 for one column, 7 for two)")
    return inches


def plot_all(directory, tails, out, name=None, formats=("png",), x="c", paper=False,
             width=None):
    runs = read_runs(directory, tails)
    sweep_tables, drawing, style = load_libraries()
    style.set_look(style.Look(True, width or style.PAPER_WIDTH) if paper else style.SCREEN)
    # A run of several populations per point is drawn from its replicates' own files.
    tables = sweep_tables.SweepTables(replicates_of(runs))
    tables.records = [run.record for run in runs]  # every replicate's seeding, for the footer
    names = figure_names(name if name is not None else "+".join(map(stem_of, tails)), out,
                         formats, x)
    figures = drawing.draw_all(tables, x)
    empty = [name for name, (_, drawn) in figures.items() if not drawn]
    try:
        if empty:
            listed = empty[0] if len(empty) == 1 else f"{', '.join(empty[:-1])} and {empty[-1]}"
            raise ResultError(f"nothing to plot in the {listed} figure"
                              f"{'s' if len(empty) > 1 else ''}: no finite values (NaN-filled "
                              "files?)")
        os.makedirs(out, exist_ok=True)
        for name, (fig, _) in figures.items():
            for path in names[name]:
                style.save(fig, path, tables)
    except OSError as e:
        raise ResultError(f"cannot write the figures into {out} ({e.strerror})")
    finally:
        drawing.close_all(figures)
    warnings = [w for run in runs for w in run.warnings] + tables.warnings + \
        [f"the figures are marked \"{mark}\"" for mark in tables.marks
         if mark.startswith("incomplete run") and not paper] + \
        [f"the figures leave out the mark \"{mark}\" (it is in their metadata)"
         for mark in tables.marks if paper]
    return warnings, [path for paths in names.values() for path in paths]


def plot_series(directory, tail, out):
    check_tail(tail)
    results = ResultSet(directory, tail, lenient=True, with_seeds=False)
    if results.series is None:
        raise ResultError(f"{results.series_path}: no such file (the program writes its points' "
                          "series with --series)")
    if not results.series_blocks:
        raise ResultError(f"{results.series_path}: no point's series is complete yet")
    load_libraries()
    import series_figures
    notes = []
    if results.record is None or not any("settling" in e for e in results.record["points"]):
        notes.append("no settling verdicts in the run record: no measurements shaded")
    try:
        os.makedirs(out, exist_ok=True)
        written = series_figures.draw_series(results, out, stem_of(tail))
    except OSError as e:
        raise ResultError(f"cannot write the figures into {out} ({e.strerror})")
    return results.warnings + notes, written


def main(argv):
    parser = ToolArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-f", "-F", dest="tails", action="append", metavar="TAIL",
                        help="file-name tail (default .csv); several: replicates")
    parser.add_argument("--dir", default="steadystate", help="directory of the result files")
    parser.add_argument("--out", default=None, help="folder for the figures (default: --dir)")
    parser.add_argument("--name", default=None, metavar="STEM",
                        help="stem of the figures' names (default: the tails' stems joined by +)")
    parser.add_argument("--series", action="store_true",
                        help="one figure per point from its series of measurements")
    parser.add_argument("--format", default="png", metavar="FORMATS",
                        help="comma-separated formats of the figures: png (default), pdf, svg")
    parser.add_argument("--x", default="c", choices=("c", "g"),
                        help="draw against the selection strength c (default; a line per g) "
                             "or the number of genes g (a line per c)")
    parser.add_argument("--style", default="screen", choices=("screen", "paper"),
                        help="screen (default): titles, marks and footers; paper: for a "
                             "journal, without them (they stay in the metadata)")
    parser.add_argument("--width", default=None, metavar="INCHES",
                        help="the width of a --style paper figure: 3.5 (one column) to 7 "
                             "(two, the default)")

    def action():
        args = parser.parse_args(argv)
        tails = args.tails or [".csv"]
        out = args.out or args.dir
        formats = parse_formats(args.format)
        width = parse_width(args.style, args.width)
        if args.series:
            if args.format != "png" or args.x != "c" or args.style != "screen":
                raise ResultError("--series draws PNG figures against the generation: no "
                                  "--format, --x or --style")
            if len(tails) > 1:
                raise ResultError("--series draws the series of one run: give one -f")
            warnings, written = plot_series(args.dir, tails[0], out)
        else:
            if args.name is not None and not schema.is_plain_tail(args.name):
                raise ResultError(f"the name {args.name!r} is not a plain file-name part")
            warnings, written = plot_all(args.dir, tails, out, args.name, formats, args.x,
                                         args.style == "paper", width)
        return Outcome(warnings, [], written)
    return run_tool(TOOL, action)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
