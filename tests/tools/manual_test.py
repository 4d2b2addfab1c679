"""Tests of the manual: the tutorial's commands in quick mode, and the figure options.

The program is named by the environment variable WFTRAITS_BIN; the Python module is taken from
the directory python/ next to it.
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAM = os.path.abspath(os.environ.get("WFTRAITS_BIN", os.path.join(ROOT, "build", "wftraits")))
MODULE = os.path.join(os.path.dirname(os.path.abspath(PROGRAM)), "python")
TUTORIAL = os.path.join(ROOT, "docs", "tutorial.md")
PLOT = os.path.join(ROOT, "tools", "plot_results.py")
FIGURES = ("traits", "inactive", "fitness", "flux", "mutations")


def tutorial_blocks(text):
    """The fenced blocks marked for the test: (language, code)."""
    return re.findall(r"^```(sh|python) tutorial\n(.*?)^```", text, re.S | re.M)


def quick(line):
    """A command of the tutorial for its quick mode: the program on its quick schedule (the
    schedule options dropped), the tools from the source tree."""
    words = shlex.split(line)
    if not words:
        return line
    if words[0] == "build/wftraits":
        kept, skip = [PROGRAM], False
        for word in words[1:]:
            if skip:
                skip = False
            elif word in ("--burn-in", "--measurements", "--interval"):
                skip = True
            else:
                kept.append(word)
        if "--quick" not in kept and "--list-points" not in kept:
            kept.insert(1, "--quick")
        words = kept
    words = [os.path.join(ROOT, w) if w.startswith("tools/") else w for w in words]
    return " ".join(shlex.quote(w) if "$" not in w else w for w in words)


def quick_script(code):
    """The shell block with continuations joined, each command made quick."""
    lines = code.replace("\\\n", " ").splitlines()
    return "set -e\n" + "\n".join(quick(line.strip()) if not line.strip().startswith(
        ("for ", "do", "done")) else line for line in lines)


def png_text(path):
    with open(path, "rb") as f:
        data = f.read()
    texts, at = {}, 8
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        if kind == b"tEXt":
            key, _, value = data[at + 8:at + 8 + length].partition(b"\0")
            texts[key.decode("latin-1")] = value.decode("latin-1")
        at += 12 + length
    return texts


class TutorialTest(unittest.TestCase):
    def test_the_tutorial_runs_in_quick_mode(self):
        with open(TUTORIAL, encoding="utf-8") as f:
            blocks = tutorial_blocks(f.read())
        self.assertGreaterEqual(len([b for b in blocks if b[0] == "sh"]), 4)
        env = dict(os.environ, OMP_NUM_THREADS="2", PYTHONDONTWRITEBYTECODE="1",
                   PYTHONPATH=MODULE)
        with tempfile.TemporaryDirectory() as work:
            for language, code in blocks:
                if language == "sh":
                    command = ["bash", "-c", quick_script(code)]
                else:
                    command = ["/usr/bin/python3", "-c", code]
                done = subprocess.run(command, cwd=work, env=env, capture_output=True,
                                      text=True)
                self.assertEqual(done.returncode, 0, f"{code}\n{done.stderr[-2000:]}")
            # what the tutorial shows it made
            for s in (1, 2, 3):
                self.assertTrue(os.path.exists(os.path.join(work, "steadystate",
                                                            f"data_rep{s}.csv")))
            for kind in ("data", "stat"):
                self.assertTrue(os.path.exists(os.path.join(
                    work, "steadystate", f"replicates_{kind}_reps.csv")))
            for figure in FIGURES:
                for form in ("png", "pdf"):
                    path = os.path.join(work, "figs", f"{figure}_vs_g_reps.{form}")
                    self.assertTrue(os.path.exists(path), path)
        # the figures the tutorial shows are in the tree
        for name in ("fitness_vs_g_reps.png", "traits_vs_g_reps.png"):
            self.assertTrue(os.path.exists(os.path.join(ROOT, "docs", "tutorial", name)))


class FigureOptionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        os.makedirs(os.path.join(cls.work.name, "steadystate"))
        subprocess.run([PROGRAM, "--quick", "--fit-type", "0", "--g", "0", "--g-list", "4,16",
                        "--c-list", "200,2", "--points", "0-3", "--seed", "9", "-f", "a.csv"],
                       cwd=cls.work.name, check=True, capture_output=True,
                       env=dict(os.environ, OMP_NUM_THREADS="2"))

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def plot(self, *args):
        return subprocess.run([sys.executable, PLOT, "-f", "a.csv", *args], cwd=self.work.name,
                              capture_output=True, text=True)

    def test_formats_and_x_axes(self):
        cases = (  # arguments, the names written
            (("--out", "p"), [f"p/{f}_a.png" for f in FIGURES]),
            (("--out", "q", "--format", "svg,pdf"),
             [f"q/{f}_a.{e}" for f in FIGURES for e in ("svg", "pdf")]),
            (("--out", "r", "--x", "g", "--format", "png"), [f"r/{f}_vs_g_a.png" for f in FIGURES]),
        )
        for args, names in cases:
            with self.subTest(args=args):
                done = self.plot(*args)
                self.assertEqual(done.returncode, 0, done.stderr)
                written = sorted(os.path.relpath(os.path.join(root, n), self.work.name)
                                 for root, _, files in os.walk(os.path.join(self.work.name,
                                                                            args[1]))
                                 for n in files)
                self.assertEqual(written, sorted(names))

    def test_bad_options_are_refused_without_figures(self):
        for args in (("--format", "jpg"), ("--format", ""), ("--x", "N"),
                     ("--series", "--format", "pdf")):
            with self.subTest(args=args):
                done = self.plot("--out", "bad", *args)
                self.assertNotEqual(done.returncode, 0)
                self.assertFalse(os.path.exists(os.path.join(self.work.name, "bad")))

    def test_metadata_name_the_version_seeding_and_schedule(self):
        done = self.plot("--out", "m", "--format", "png,svg")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(self.work.name, "steadystate", "run_a.csv.json")) as f:
            record = json.load(f)
        version = f"{record['program']['version']} (commit {record['program']['commit']})"
        for figure in FIGURES:
            description = png_text(os.path.join(self.work.name, "m", f"{figure}_a.png"))[
                "Description"]
            with open(os.path.join(self.work.name, "m", f"{figure}_a.svg"),
                      encoding="utf-8") as f:
                svg = f.read()
            for text in (version, "--seed 9", "burn-in 40, interval 4"):
                with self.subTest(figure=figure, text=text):
                    self.assertIn(text, description)
                    self.assertIn(text, svg)

    def test_axis_types_are_fixed_per_column(self):
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        import numpy as np
        import figure_style as style
        cases = (  # column, values, scale, sign
            ("Ftot", np.array([-0.01, -0.011]), "log", -1),   # a narrow range stays log
            ("Ftot", np.array([-1e-4, -10.0]), "log", -1),
            ("FtotDiv", np.array([2.0, 2.1]), "log", 1),
            ("Distance", np.array([-0.02, -0.021]), "symlog", -1),
            ("Distance", np.array([-3.0, 30.0]), "symlog", -1),
            ("Phi", np.array([1e-6, -1e-6]), "symlog", 1),
            ("inactive_frac", np.array([0.0, 1.0]), "linear", 1),
        )
        for column, values, scale, sign in cases:
            with self.subTest(column=column, values=values):
                axis = style.column_axis(column, values)
                self.assertEqual((axis.scale, axis.sign), (scale, sign))


if __name__ == "__main__":
    unittest.main()
