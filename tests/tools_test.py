"""Tests of the Python tools and the workflow, run by ctest.

The program is named by the environment variable WFTRAITS_BIN; it runs in its quick mode.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = os.environ.get("WFTRAITS_BIN", os.path.join(ROOT, "build", "wftraits"))
MERGE = os.path.join(ROOT, "tools", "merge_results.py")
PLOT = os.path.join(ROOT, "tools", "plot_results.py")
FIGURES = ("traits", "inactive", "fitness", "flux", "mutations")


def run_program(workdir, answers, *args):
    subprocess.run([PROGRAM, "--quick", *args], input=answers, text=True, cwd=workdir, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=dict(os.environ, OMP_NUM_THREADS="2"))


def records(workdir, kind, tail):
    """Records of a result file keyed by point (g, c), CPUTimeSec dropped from data records."""
    with open(os.path.join(workdir, "steadystate", f"{kind}_{tail}"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    out = {}
    for line in lines[1:]:
        fields = line.split("\t")
        if kind == "data":
            fields = fields[:-1]
        out.setdefault((fields[0], fields[1]), []).append(fields)
    return lines[0], out


class WorkDirTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wftraits_tools_")
        os.mkdir(os.path.join(self.dir, "steadystate"))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def merge(self, *args):
        return subprocess.run([sys.executable, MERGE, *args], cwd=self.dir, text=True,
                              capture_output=True)


class MergeTest(WorkDirTest):
    def test_per_point_runs_merge_into_the_single_run(self):
        run_program(self.dir, "0\n7\n", "-f", "whole.csv", "--seed", "3")
        for i in (-1, 0, 1, 2, 3, 4):
            run_program(self.dir, "0\n7\n", "-f", f"p{i}.csv", "--points", str(i), "--seed", "3")
        done = self.merge(*[f"p{i}.csv" for i in (2, -1, 4, 0, 3, 1)], "--into", "merged.csv")
        self.assertEqual(done.returncode, 0, done.stderr)
        for kind in ("data", "stat"):
            self.assertEqual(records(self.dir, kind, "merged.csv"), records(self.dir, kind, "whole.csv"))
        with open(os.path.join(self.dir, "steadystate", "seeds_merged.csv")) as f:
            indices = [line.split("\t")[0] for line in f.read().splitlines()[1:]]
        self.assertEqual(indices, ["-1", "0", "1", "2", "3", "4"])
        with open(os.path.join(self.dir, "steadystate", "data_merged.csv")) as f:
            first_columns = [line.split("\t")[1] for line in f.read().splitlines()[1:]]
        self.assertEqual(first_columns, ["0", "2000", "200", "20", "2", "0.2"])

    def test_refuses_a_point_twice_and_differing_info(self):
        run_program(self.dir, "0\n7\n", "-f", "a.csv", "--points", "0,1")
        run_program(self.dir, "0\n7\n", "-f", "b.csv", "--points", "1")
        twice = self.merge("a.csv", "b.csv", "--into", "m.csv")
        self.assertEqual(twice.returncode, 1)
        self.assertIn("Error in merge_results: point 1 is present in run a.csv and in run b.csv",
                      twice.stderr)
        run_program(self.dir, "5\n7\n", "-f", "c.csv", "--points", "2")
        differing = self.merge("a.csv", "c.csv", "--into", "m.csv")
        self.assertEqual(differing.returncode, 1)
        self.assertIn("info record of run c.csv differs", differing.stderr)
        missing = self.merge("a.csv", "nothing.csv", "--into", "m.csv")
        self.assertEqual(missing.returncode, 1)
        self.assertIn("cannot read", missing.stderr)


class PlotTest(WorkDirTest):
    def plot(self, *args):
        return subprocess.run([sys.executable, PLOT, *args], cwd=self.dir, text=True,
                              capture_output=True)

    def assert_figures(self, folder, stem):
        for figure in FIGURES:
            with open(os.path.join(self.dir, folder, f"{figure}_{stem}.png"), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n", figure)

    def test_figures_from_a_sweep_with_essential_genes(self):
        run_program(self.dir, "13\n-1\n0.3\n7\n", "-f", "mixed.csv")
        done = self.plot("-f", "mixed.csv")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_figures("steadystate", "mixed")
        done = self.plot("-f", "mixed.csv", "--out", "figures")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_figures("figures", "mixed")

    def test_a_sweep_still_running_is_drawn_so_far(self):
        run_program(self.dir, "0\n7\n", "-f", "part.csv")
        for kind, keep in (("data", 3), ("stat", 12)):
            path = os.path.join(self.dir, "steadystate", f"{kind}_part.csv")
            with open(path) as f:
                lines = f.read().splitlines()
            with open(path, "w") as f:  # whole lines, then half a line still being written
                f.write("\n".join(lines[:keep]) + "\n" + lines[keep][:7])
        done = self.plot("-f", "part.csv")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_figures("steadystate", "part")

    def test_missing_or_malformed_files_are_reported(self):
        missing = self.plot("-f", "none.csv")
        self.assertEqual(missing.returncode, 1)
        self.assertIn("Error in plot_results: steadystate/info_none.csv: cannot read it", missing.stderr)
        run_program(self.dir, "0\n7\n")
        path = os.path.join(self.dir, "steadystate", "data_.csv")
        with open(path) as f:
            lines = f.read().splitlines()
        lines[2] = lines[2].replace("\t", " ", 3)
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        malformed = self.plot()
        self.assertEqual(malformed.returncode, 1)
        self.assertIn("data_.csv: line 3 has 17 fields instead of 20", malformed.stderr)


if __name__ == "__main__":
    unittest.main()
