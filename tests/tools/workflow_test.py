"""The Snakemake workflow on a few quick points, run by ctest.

The program is named by the environment variable WFTRAITS_BIN.
"""
import glob
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from run_record_fixture import sorted_records, write_fault_wrapper

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAM = os.environ.get("WFTRAITS_BIN", os.path.join(ROOT, "build", "wftraits"))
SNAKEFILE = os.path.join(ROOT, "workflow", "Snakefile")


@unittest.skipUnless(shutil.which("snakemake"), "snakemake is not installed")
class WorkflowTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wftraits_workflow_")
        self.settings = {"program": PROGRAM, "fit_type": 13, "dupRate": -1, "frac_ess": 0.3,
                         "g_m": 7, "tail": "tiny.csv", "points": "-1,0-1", "seed": 11,
                         "quick": "true", "series": "true"}

    def tearDown(self):
        shutil.rmtree(self.dir)

    def snakemake(self, *options, **changes):
        self.settings.update(changes)
        config = os.path.join(self.dir, "config.yaml")
        with open(config, "w", encoding="utf-8") as f:
            for key, value in self.settings.items():
                f.write(f"{key}: {value}\n")
        return subprocess.run(["snakemake", "-s", SNAKEFILE, "--configfile", config,
                               "--cores", "2", "-q", *options],
                              cwd=self.dir, capture_output=True, text=True)

    def point_files(self):
        """The per-point files: name -> modification time."""
        return {os.path.basename(p): os.stat(p).st_mtime_ns
                for p in glob.glob(os.path.join(self.dir, "steadystate", "data_p*"))}

    def test_changed_settings_rerun_exactly_the_points_they_shape(self):
        done = self.snakemake()
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        first = self.point_files()
        self.assertEqual(len(first), 3)
        # The merge holds what one run of the program writes.
        subprocess.run([PROGRAM, "--quick", "-f", "single.csv", "--fit-type", "13", "--dup-rate",
                        "-1", "--frac-ess", "0.3", "--g", "7", "--points", "-1,0-1", "--seed",
                        "11", "--series"], cwd=self.dir, check=True, capture_output=True)
        out = os.path.join(self.dir, "steadystate")
        for kind in ("data", "stat", "dataSE", "statSE", "series"):  # series: rows keyed by point
            self.assertEqual(
                sorted_records(os.path.join(out, f"{kind}_tiny.csv"), kind == "data"),
                sorted_records(os.path.join(out, f"{kind}_single.csv"), kind == "data"), kind)
        for name in os.listdir(os.path.join(self.dir, "logs")):
            self.assertTrue(name.endswith(".log"))

        # One more point: only it runs.
        done = self.snakemake(points="-1,0-2")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        second = self.point_files()
        self.assertEqual(len(second), 4)
        for name, mtime in first.items():
            self.assertEqual(second[name], mtime, f"{name} ran again")

        # Nothing changed: nothing runs.
        done = self.snakemake()
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(self.point_files(), second)

        # A changed seed (or answer, option, program) shapes every point: all run again, under
        # new names, and the merged set is rebuilt from them.
        for change in ({"seed": 12}, {"frac_ess": 0.5},
                       {"burn_in": 30, "interval": 2, "measurements": 20},
                       {"quick": "false", "N": 50}, {"precision": 0.5, "max_generations": 800}):
            before = self.point_files()
            done = self.snakemake(**change)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            after = self.point_files()
            self.assertEqual(len(set(after) - set(before)), 4, change)
        # The schedule given outright and the precision reached every point's run: checks at
        # 200 and 400 measurements 2 generations apart.
        with open(os.path.join(out, "run_tiny.csv.json"), encoding="utf-8") as f:
            record = json.load(f)
        schedule = record["schedule"]
        self.assertEqual((schedule["burn_in"], schedule["interval"], schedule["measurements"]),
                         (30, 2, 20))
        self.assertEqual(schedule["precision"], {"target": 0.5, "max_generations": 800,
                                                 "columns": ["Ftot", "DistanceSelected"]})
        for point in record["points"]:
            self.assertIn(point["precision"]["measurements"], (200, 400))
            self.assertEqual(point["n_measure"], point["precision"]["measurements"])

    # A sweep of replicates: each point's job runs its populations, the merge holds what one
    # run of the program writes, the replicates' own files among them.
    def test_replicates_reach_every_point_and_the_merge(self):
        done = self.snakemake(series="false", replicates=3, points="-1,0")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        subprocess.run([PROGRAM, "--quick", "-f", "single.csv", "--fit-type", "13", "--dup-rate",
                        "-1", "--frac-ess", "0.3", "--g", "7", "--points", "-1,0", "--seed",
                        "11", "--replicates", "3"], cwd=self.dir, check=True, capture_output=True)
        out = os.path.join(self.dir, "steadystate")
        kinds = ["data", "stat", "dataSE", "statSE"] + [f"{kind}-r{r}" for r in range(3) for kind
                                                        in ("data", "stat", "dataSE", "statSE")]
        for kind in kinds:
            self.assertEqual(
                sorted_records(os.path.join(out, f"{kind}_tiny.csv"), kind.startswith("data-")
                               or kind == "data"),
                sorted_records(os.path.join(out, f"{kind}_single.csv"), kind.startswith("data-")
                               or kind == "data"), kind)
        with open(os.path.join(out, "run_tiny.csv.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["replicates"], 3)
        self.assert_refused(self.snakemake(checkpoint=5),
                            "config key 'checkpoint' does not go with replicates > 1")

    # A point killed half-way keeps its run record and checkpoint in its own folder, whatever
    # Snakemake deletes of a failed job; the rerun continues it from there.
    def test_a_killed_point_continues_from_its_checkpoint_on_the_rerun(self):
        wrapper = write_fault_wrapper(self.dir, PROGRAM)
        self.settings.update(program=wrapper, checkpoint=0, series="false")
        out = os.path.join(self.dir, "steadystate")
        done = self.snakemake()
        self.assertNotEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(glob.glob(os.path.join(out, "data_p1_*")), [])
        self.assertEqual(len(glob.glob(os.path.join(out, "data_p-1_*"))), 1)
        work = glob.glob(os.path.join(out, ".work_p1_*"))
        self.assertEqual(len(work), 1, os.listdir(out))
        tail = os.path.basename(work[0])[len(".work_"):]
        self.assertTrue(os.path.exists(os.path.join(work[0], "steadystate", f"ckpt_{tail}_p1")))
        self.assertTrue(os.path.exists(os.path.join(work[0], "steadystate",
                                                    f"run_{tail}.json")))

        done = self.snakemake()
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(os.path.join(self.dir, "logs", f"point_{tail}.log"), encoding="utf-8") as f:
            self.assertIn(f"Point 1 continues from its checkpoint steadystate/ckpt_{tail}_p1",
                          f.read())
        self.assertEqual(glob.glob(os.path.join(out, ".work_*")), [])
        subprocess.run([PROGRAM, "--quick", "-f", "single.csv", "--fit-type", "13", "--dup-rate",
                        "-1", "--frac-ess", "0.3", "--g", "7", "--points", "-1,0-1", "--seed",
                        "11"], cwd=self.dir, check=True, capture_output=True)
        for kind in ("data", "stat", "dataSE", "statSE"):
            self.assertEqual(
                sorted_records(os.path.join(out, f"{kind}_tiny.csv"), kind == "data"),
                sorted_records(os.path.join(out, f"{kind}_single.csv"), kind == "data"), kind)

        # The checkpoint interval does not shape the records: none of the points runs again.
        before = self.point_files()
        for minutes in (30, "null"):
            done = self.snakemake(checkpoint=minutes)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertEqual(self.point_files(), before, minutes)

    def assert_refused(self, done, message):
        """Status 1 and one line, the workflow's error: no traceback, no job, no file."""
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        lines = [line for line in (done.stdout + done.stderr).splitlines() if line.strip()]
        self.assertEqual(len(lines), 1, done.stdout + done.stderr)
        self.assertTrue(lines[0].startswith("Error in workflow: "), lines[0])
        self.assertIn(message, lines[0])

    # Every value is taken as what it is, never coerced into what the program wants.
    def test_config_values_of_the_wrong_kind_stop_before_any_job(self):
        for key, value, message in (
                ("g_m", "1.5", "config key 'g_m' = 1.5 is not an integer"),
                ("seed", "1.9", "config key 'seed' = 1.9 is not null or an integer"),
                ("quick", '"false"', "config key 'quick' = 'false' is not true or false"),
                ("frac_ess", ".nan", "config key 'frac_ess' = nan is not a number of at most 1"),
                ("c_list", "[20, two]", "config key 'c_list' = [20, 'two'] is not null or a "
                                        "list of finite numbers"),
                ("program", "no/wftraits", "config key 'program' = 'no/wftraits': no such file"),
                ("qiuck", "true", "config key 'qiuck' is not known"),
                ("checkpoint", "-1", "config key 'checkpoint' = -1 is not null or a number of "
                                     "minutes of at least 0"),
                ("checkpoint", "true", "config key 'checkpoint' = True is not null or a number"),
                ("replicates", "0", "config key 'replicates' = 0 is not an integer from 1 to "
                                    "1000"),
                ("burn_in", "1.5", "config key 'burn_in' = 1.5 is not null or a whole number of "
                                   "generations of at least 0"),
                ("interval", "0", "config key 'interval' = 0 is not null or a whole number of "
                                  "generations of at least 1"),
                ("N", "1", "the program refuses the configuration (")):
            with self.subTest(key=key, value=value):
                settings = dict(self.settings)
                done = self.snakemake(**{key: value})
                self.settings = settings
                self.assert_refused(done, message)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "steadystate")))

    # A set under the configured tail that this workflow did not merge is never replaced; one it
    # merged for other settings is merged again, even where Snakemake goes by times alone.
    def test_a_set_of_a_direct_run_is_refused_one_of_other_settings_merged_again(self):
        self.settings.update(program=os.path.relpath(PROGRAM, self.dir), points="-1",
                             series="false")
        os.mkdir(os.path.join(self.dir, "steadystate"))
        direct = [PROGRAM, "--quick", "-f", "tiny.csv", "--fit-type", "13", "--dup-rate", "-1",
                  "--frac-ess", "0.3", "--points", "-1", "--seed", "11"]
        for g, message in (("5", "of other settings: answers.g_m is 5 there, the configuration "
                                 "asks 7"),
                           ("7", "its settings agree with the configuration")):
            with self.subTest(g=g):
                subprocess.run(direct + ["--g", g, "--overwrite"], cwd=self.dir, check=True,
                               capture_output=True)
                data = os.path.join(self.dir, "steadystate", "data_tiny.csv")
                with open(data, "rb") as f:
                    before = f.read()
                self.assert_refused(self.snakemake(), "run_tiny.csv.json holds a set made by a "
                                    f"direct run of the program, not by this workflow ({message}")
                with open(data, "rb") as f:
                    self.assertEqual(f.read(), before)
        for name in os.listdir(os.path.join(self.dir, "steadystate")):
            if "tiny.csv" in name:
                os.remove(os.path.join(self.dir, "steadystate", name))
        for seed, options in ((11, ()), (12, ()), (11, ("--rerun-triggers", "mtime"))):
            done = self.snakemake(*options, seed=seed)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            with open(os.path.join(self.dir, "steadystate", "run_tiny.csv.json")) as f:
                self.assertEqual(json.load(f)["seeding"], {"mode": "seed", "seed": seed})

    def test_points_outside_the_grid_stop_before_any_job(self):
        done = self.snakemake(points="0,9")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("point 9 lies outside the grid", done.stdout + done.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "steadystate")))


if __name__ == "__main__":
    unittest.main()
