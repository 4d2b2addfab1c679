"""What the program's result files mean, in one place for every tool.

The column names of the info, data and stat files are read from their header lines; this
module holds only what a header cannot say: the fitness landscapes behind the fit_type codes,
how many trait records a point has, which columns identify a point, and the layout of the
seeds file and the run record (steadystate/run_<tail>.json).
"""
from collections import namedtuple
import os

# The program's landscape table (`wftraits --list-landscapes`) in the tools' words; a test holds
# the codes and flags to the program's.
# duplication: genes lost in the whole population are replaced by copies of essential genes
# (when the run's dupRate is not 0); pushed_back: one more trait per point, the essential gene
# whose value is pushed back every generation.
Landscape = namedtuple("Landscape", "name duplication pushed_back")

LANDSCAPES = {
    0: Landscape("quadratic", False, False),
    1: Landscape("folding (logistic)", True, False),
    3: Landscape("exponential approximation", False, False),
    5: Landscape("step function", False, False),
    13: Landscape("folding, exponential essential genes", True, False),
    15: Landscape("step function, essential genes pushed back", True, True),
}

RESULT_KINDS = ("info", "data", "stat", "seeds")  # steadystate/<kind>_<tail>
# Standard errors of the data and stat records (batch means over the measurements), one row per
# row of data_<tail> and stat_<tail>, in their order, under their headers; the key columns hold
# the point, every other column the standard error of that column's value. Runs of a program
# before these files have none.
SE_KINDS = {"dataSE": "data", "statSE": "stat"}
SE_KEYS = {"dataSE": ("g", "c", "g_ess"), "statSE": ("g", "c", "g_ess", "i", "c_i")}
# Runs with --replicates R > 1 (the run record's "replicates"; absent: 1): the data, stat and
# standard-error files hold the means over a point's R populations and their between-replicate
# standard errors, and each replicate r = 0 .. R - 1 has files of its own in the layouts of a
# single-population run, <kind>-r<r>_<tail>, its seeds file one that --seeds-from replays.
REPLICATE_KINDS = ("data", "stat", "dataSE", "statSE", "seeds")
# The measurements of each point one by one (runs with --series): points in blocks.
SERIES_KIND = "series"
SERIES_HEADER = ("point\tm\tgeneration\tFtot\tFtotDiv\tPhi\tPhiSel\tPhiMut\tNoBene\tMeanSb\t"
                 "SbSq\tDuplicationRate\tGammaSelected\tDeltaSelected\tDistanceSelected\t"
                 "GammaNeutral")
# The series a point's settling verdict looks at (the run record's points[].settling).
SETTLING_SERIES = ("log_fitness", "selected_trait_mean", "selected_trait_variance",
                   "neutral_trait_mean")
DATA_KEYS = ("g", "c", "g_ess")  # a data record's point
STAT_KEYS = ("g", "c", "g_ess", "i")  # a stat record's point and trait
SEEDS_HEADER = "i\tg\tc\tg_ess\tseed"
REFERENCE_INDEX = -1  # the reference point: g = 1, c = 0, before the grid's points

RUN_RECORD_FORMAT = "wftraits-run/1"
# A run's state: running (or killed: then no process holds the tail's lock), interrupted (it
# ended on SIGINT or SIGTERM before all its points were done), failed (it ended on an error) or
# finished. A point's state is one of these but failed.
RUN_STATES = ("running", "interrupted", "failed", "finished")
LOCK_PREFIX = ".lock_"  # <dir>/.lock_<tail>: flock()ed by the run of the tail, holds its pid
# Fields of a run record that differ between runs of one experiment; every other field shapes
# the results and must agree before runs are merged.
RUN_FIELDS_FREE = ("command_line", "seeding", "points_requested", "threads", "host", "started",
                   "ended", "state", "tail", "points", "merged_from", "resumed", "end_reason",
                   "checkpoint_minutes", "series")
POINT_FIELDS_FREE = ("seed", "state", "wall_seconds")
# Where the info record's values stand in a run record.
INFO_IN_RUN_RECORD = {"N": ("constants", "N"), "L": ("constants", "L"), "mu": ("constants", "mu"),
                      "rho": ("constants", "rho"), "VarEstar": ("constants", "VarEstar"),
                      "EstarBar": ("constants", "EstarBar"),
                      "duplicationEdge": ("constants", "duplicationEdge"),
                      "v": ("constants", "v"), "EffectDist": ("constants", "EffectDist"),
                      "fit_type": ("answers", "fit_type"), "fracEss": ("answers", "frac_ess")}


def result_path(directory, kind, tail):
    return os.path.join(directory, f"{kind}_{tail}")


def replicate_path(directory, kind, r, tail):
    return os.path.join(directory, f"{kind}-r{r}_{tail}")


def replicate_files(directory, tail):
    """The replicate files of a tail that exist in the directory (any replicate)."""
    found = []
    for name in sorted(os.listdir(directory)):
        for kind in REPLICATE_KINDS:
            head, end = f"{kind}-r", f"_{tail}"
            middle = name[len(head):len(name) - len(end)]
            if name.startswith(head) and name.endswith(end) and middle.isdigit() and \
                    middle.isascii():
                found.append(os.path.join(directory, name))
    return found


def replicate_count(record):
    """The populations per point of a run (1 for a record without the key, or no record)."""
    return 1 if record is None else record.get("replicates", 1)


def run_record_path(directory, tail):
    return os.path.join(directory, f"run_{tail}.json")


def lock_path(directory, tail):
    return os.path.join(directory, f"{LOCK_PREFIX}{tail}")


def landscape_of(fit_type):
    """The landscape of a code, or None for a code that names none."""
    return LANDSCAPES.get(fit_type)


def traits_per_point(g, fit_type):
    """Trait records of a point: the neutral trait 0, then g genes (one more when pushed back)."""
    return g + 1 + (1 if LANDSCAPES[fit_type].pushed_back else 0)


def describe_codes():
    return ", ".join(f"{code} {landscape.name}" for code, landscape in LANDSCAPES.items())


def is_plain_tail(tail):
    """A tail names files inside the result directory: no separators, nothing empty."""
    separators = {"/", os.sep} | ({os.altsep} if os.altsep else set())
    return tail != "" and "\0" not in tail and not any(s in tail for s in separators)
