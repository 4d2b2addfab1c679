"""What the tests of the wftraits module share: a run of one point by the program (its quick
schedule), whose records, standard errors, series and settling verdict the module must
reproduce."""
import csv
import json
import os
import subprocess

import pytest

PROGRAM = os.environ.get("WFTRAITS_BIN", "")


def read_table(path):
    """The header and the rows of a tab-separated result file, as text."""
    with open(path, newline="") as f:
        rows = list(csv.reader(f, delimiter="\t"))
    return rows[0], rows[1:]


def run_program(directory, point, seed, g, fit_type, dup_rate=None, frac_ess=None, options=()):
    """Runs one point of the program (quick schedule, and the further options given) in
    `directory` and returns its seed, g and c and the directory of its files."""
    assert os.access(PROGRAM, os.X_OK), "WFTRAITS_BIN must name the program"
    (directory / "steadystate").mkdir(exist_ok=True)
    args = [PROGRAM, "--quick", "--fit-type", str(fit_type), "--g", str(g),
            f"--points={point}", "--seed", str(seed), "-f", "t.csv", "--overwrite", *options]
    if dup_rate is not None:
        args += ["--dup-rate", str(dup_rate)]
    if frac_ess is not None:
        args += ["--frac-ess", str(frac_ess)]
    done = subprocess.run(args, cwd=directory, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    ss = directory / "steadystate"
    _, seeds = read_table(ss / "seeds_t.csv")
    [(i, g_text, c_text, _, seed_text)] = seeds
    assert int(i) == point
    return int(seed_text), int(g_text), float(c_text), ss


@pytest.fixture
def program_point(tmp_path):
    """Runs one point of the program (quick schedule) in a directory of its own and
    returns its seed, data and stat files as text: (seed, g, c, data, stat), data and stat each
    (header, rows)."""

    def run(point, seed, g, fit_type, dup_rate=None, frac_ess=None):
        point_seed, point_g, c, ss = run_program(tmp_path, point, seed, g, fit_type, dup_rate,
                                                 frac_ess)
        return (point_seed, point_g, c, read_table(ss / "data_t.csv"),
                read_table(ss / "stat_t.csv"))

    return run


@pytest.fixture
def program_findings(tmp_path):
    """Runs one point of the program (quick schedule, further options given, --series always)
    and returns (seed, g, c, files, point): files maps dataSE, statSE and series to their
    (header, rows) as text, point is the point's entry of the run record."""

    def run(point, seed, g, fit_type, dup_rate=None, frac_ess=None, options=()):
        point_seed, point_g, c, ss = run_program(tmp_path, point, seed, g, fit_type, dup_rate,
                                                 frac_ess, ["--series", *options])
        files = {name: read_table(ss / f"{name}_t.csv") for name in ("dataSE", "statSE", "series")}
        with open(ss / "run_t.csv.json") as f:
            [entry] = json.load(f)["points"]
        return point_seed, point_g, c, files, entry

    return run
