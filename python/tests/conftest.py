"""What the tests of the wftraits module share: a run of one point by the program (its quick
schedule), whose records the module must reproduce."""
import csv
import os
import subprocess

import pytest

PROGRAM = os.environ.get("WFTRAITS_BIN", "")


def read_table(path):
    """The header and the rows of a tab-separated result file, as text."""
    with open(path, newline="") as f:
        rows = list(csv.reader(f, delimiter="\t"))
    return rows[0], rows[1:]


@pytest.fixture
def program_point(tmp_path):
    """Runs one point of the program (quick schedule) in a directory of its own and
    returns its seed, data and stat files as text: (seed, g, c, data, stat), data and stat each
    (header, rows)."""
    assert os.access(PROGRAM, os.X_OK), "WFTRAITS_BIN must name the program"

    def run(point, seed, g, fit_type, dupRate=None, frac_ess=None):
        (tmp_path / "steadystate").mkdir(exist_ok=True)
        args = [PROGRAM, "--quick", "--fit-type", str(fit_type), "--g", str(g),
                f"--points={point}", "--seed", str(seed), "-f", "t.csv", "--overwrite"]
        if dupRate is not None:
            args += ["--dup-rate", str(dupRate)]
        if frac_ess is not None:
            args += ["--frac-ess", str(frac_ess)]
        done = subprocess.run(args, cwd=tmp_path, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        ss = tmp_path / "steadystate"
        _, seeds = read_table(ss / "seeds_t.csv")
        [(i, g_text, c_text, _, seed_text)] = seeds
        assert int(i) == point
        return (int(seed_text), int(g_text), float(c_text), read_table(ss / "data_t.csv"),
                read_table(ss / "stat_t.csv"))

    return run
