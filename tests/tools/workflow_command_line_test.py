"""The workflow's settings given on Snakemake's command line (--config key=value), run by ctest.

Snakemake keeps every such word but numbers, True and False a string; the workflow reads them as
its config file would. Dry runs only: the jobs' names say which settings they were given.

The program is named by the environment variable WFTRAITS_BIN.
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAM = os.environ.get("WFTRAITS_BIN", os.path.join(ROOT, "build", "wftraits"))
SNAKEFILE = os.path.join(ROOT, "workflow", "Snakefile")


@unittest.skipUnless(shutil.which("snakemake"), "snakemake is not installed")
class CommandLineConfigTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wftraits_workflow_cli_")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def dry_run(self, file_settings, *words):
        """The point tails a dry run would make, and the run itself."""
        config = os.path.join(self.dir, "config.yaml")
        with open(config, "w", encoding="utf-8") as f:
            for key, value in {"program": PROGRAM, "points": "-1,0", "seed": 3,
                               **file_settings}.items():
                f.write(f"{key}: {value}\n")
        done = subprocess.run(["snakemake", "-s", SNAKEFILE, "--configfile", config, "-n", "-p",
                               "--cores", "1", *(["--config", *words] if words else [])],
                              cwd=self.dir, capture_output=True, text=True)
        return set(re.findall(r"\bp-?\d+_[0-9a-f]{16}\.csv", done.stdout)), done

    def test_command_line_words_mean_what_they_mean_in_the_config_file(self):
        for key, file_value, words in (("quick", "true", ("quick=true", "quick=True")),
                                       ("quick", "false", ("quick=false", "quick=False")),
                                       ("seed", "null", ("seed=null",)),
                                       ("g_list", "[4, 16]", ("g_list=[4,16]",))):
            expected, done = self.dry_run({key: file_value})
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertTrue(expected, done.stdout)
            for word in words:
                with self.subTest(word=word):
                    got, done = self.dry_run({}, word)
                    self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                    self.assertEqual(got, expected)
        quick, _ = self.dry_run({"quick": "true"})
        full, _ = self.dry_run({"quick": "false"})
        self.assertFalse(quick & full)  # the schedule shapes every point's name

    def test_words_of_the_wrong_kind_and_quoted_file_values_are_still_refused(self):
        for settings, words, message in (
                ({}, ("quick=maybe",), "config key 'quick' = 'maybe' is not true or false"),
                ({}, ("g_list=[4,x]",), "config key 'g_list' = [4, 'x'] is not null or a list"),
                ({"quick": '"true"'}, (), "config key 'quick' = 'true' is not true or false")):
            with self.subTest(words=words, settings=settings):
                _, done = self.dry_run(settings, *words)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn(message, done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
