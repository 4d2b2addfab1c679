"""Tests of the Python tools and the workflow, run by ctest.

The program is named by the environment variable WFTRAITS_BIN; it runs in its quick mode.
"""
import os
import random
import resource
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

from run_record_fixture import (fixture_se, load_record, make_new, make_old, record_path,
                                save_record, set_settling, write_standard_errors)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAM = os.environ.get("WFTRAITS_BIN", os.path.join(ROOT, "build", "wftraits"))
MERGE = os.path.join(ROOT, "tools", "merge_results.py")
PLOT = os.path.join(ROOT, "tools", "plot_results.py")
REPLICATES = os.path.join(ROOT, "tools", "replicate_table.py")
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.dont_write_bytecode = True
FIGURES = ("traits", "inactive", "fitness", "flux", "mutations")
QUICK_MARK = "quick schedule: not at steady state"


def run_program(workdir, answers, *args):
    subprocess.run([PROGRAM, "--quick", *args], input=answers, text=True, cwd=workdir, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=dict(os.environ, OMP_NUM_THREADS="2"))


def run_with_record(workdir, answers, tail, *args):
    """A quick run of the program and its run record."""
    run_program(workdir, answers, "-f", tail, *args)
    if not os.path.exists(record_path(workdir, tail)):
        raise AssertionError(f"the program wrote no run record for {tail}")


def result_file(workdir, kind, tail):
    return os.path.join(workdir, "steadystate", f"{kind}_{tail}")


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def write_lines(path, lines):
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def records(workdir, kind, tail):
    """Records of a result file keyed by point (g, c), CPUTimeSec dropped from data records."""
    lines = read_lines(result_file(workdir, kind, tail))
    out = {}
    for line in lines[1:]:
        fields = line.split("\t")
        if kind == "data":
            fields = fields[:-1]
        out.setdefault((fields[0], fields[1]), []).append(fields)
    return lines[0], out


def snapshot(directory):
    """Every file below a directory with its contents: what a refused run must leave alone.

    A link is taken by its target, what is no regular file by its kind, and a file too large to
    read (a sparse one) by its size and time."""
    files = {}
    for base, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(base, name)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                files[os.path.relpath(path, directory)] = ("link", os.readlink(path))
            elif not stat.S_ISREG(info.st_mode):
                files[os.path.relpath(path, directory)] = ("kind", stat.S_IFMT(info.st_mode))
            elif info.st_size > 1 << 24:
                files[os.path.relpath(path, directory)] = ("size", info.st_size, info.st_mtime_ns)
            else:
                with open(path, "rb") as f:
                    files[os.path.relpath(path, directory)] = f.read()
    return files


class LiveRun:
    """The program on a tail whose files exist, held at its overwrite question: a run still going,
    holding the tail's lock until it is answered (no)."""

    def __init__(self, workdir, tail, *args):
        self.process = subprocess.Popen([PROGRAM, "--quick", "-f", tail, *args], cwd=workdir,
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        said = b""
        while b"Overwrite?" not in said:  # asked only once the lock is taken
            byte = self.process.stderr.read(1)
            if not byte:
                self.process.wait()
                raise AssertionError(f"the program did not ask to overwrite: {said!r}")
            said += byte
        self.pid = self.process.pid

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.communicate(b"0\n")


def png_text(path):
    """The text chunks of a PNG file."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    texts, p = {}, 8
    while p < len(data):
        length, kind = struct.unpack(">I4s", data[p:p + 8])
        if kind == b"tEXt":
            key, _, value = data[p + 8:p + 8 + length].partition(b"\0")
            texts[key.decode("latin-1")] = value.decode("latin-1")
        p += 12 + length
    return texts


def png_width(path):
    with open(path, "rb") as f:
        return struct.unpack(">I", f.read(24)[16:20])[0]


class LandscapeTableTest(unittest.TestCase):
    """The tools' names for the landscapes sit beside the program's table: the codes and what
    each takes must be the program's own."""

    def test_the_tools_know_the_programs_landscapes(self):
        import wftraits_schema as schema
        listed = subprocess.run([PROGRAM, "--list-landscapes"], capture_output=True, text=True,
                                check=True).stdout.splitlines()
        self.assertEqual(listed[0], "fit_type\tname\tduplication\tessential_fraction\t"
                                    "pushed_back")
        program = {}
        for line in listed[1:]:
            code, _name, duplication, _fraction, pushed_back = line.split("\t")
            program[int(code)] = (duplication == "1", pushed_back == "1")
        self.assertEqual(program, {code: (landscape.duplication, landscape.pushed_back)
                                   for code, landscape in schema.LANDSCAPES.items()})


class WorkDirTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wftraits_tools_")
        os.mkdir(os.path.join(self.dir, "steadystate"))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def tool(self, script, *args, **options):
        return subprocess.run([sys.executable, script, *args], cwd=self.dir, text=True,
                              capture_output=True, **options)

    def merge(self, *args, **options):
        return self.tool(MERGE, *args, **options)

    def plot(self, *args):
        return self.tool(PLOT, *args)

    def assert_refused(self, done, tool, message):
        """Status 1 and exactly one line: the tool's error, naming what is wrong."""
        self.assertEqual(done.returncode, 1, done.stderr)
        lines = done.stderr.splitlines()
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertTrue(lines[0].startswith(f"Error in {tool}: "), lines[0])
        self.assertIn(message, lines[0])


class MergeTest(WorkDirTest):
    def test_per_point_runs_merge_into_the_single_run(self):
        run_with_record(self.dir, "0\n7\n", "whole.csv", "--seed", "3")
        for i in (-1, 0, 1, 2, 3, 4):
            run_with_record(self.dir, "0\n7\n", f"p{i}.csv", "--points", str(i), "--seed", "3")
        done = self.merge(*[f"p{i}.csv" for i in (2, -1, 4, 0, 3, 1)], "--into", "merged.csv")
        self.assertEqual(done.returncode, 0, done.stderr)
        for kind in ("data", "stat"):
            self.assertEqual(records(self.dir, kind, "merged.csv"),
                             records(self.dir, kind, "whole.csv"))
        seeds = read_lines(result_file(self.dir, "seeds", "merged.csv"))[1:]
        self.assertEqual([line.split("\t")[0] for line in seeds], ["-1", "0", "1", "2", "3", "4"])
        data = read_lines(result_file(self.dir, "data", "merged.csv"))[1:]
        first_columns = [line.split("\t")[1] for line in data]
        self.assertEqual(first_columns, ["0", "2000", "200", "20", "2", "0.2"])
        merged = load_record(self.dir, "merged.csv")
        whole = load_record(self.dir, "whole.csv")
        self.assertEqual([p["i"] for p in merged["points"]], [-1, 0, 1, 2, 3, 4])
        self.assertEqual([p["seed"] for p in merged["points"]], [p["seed"] for p in whole["points"]])
        self.assertEqual((merged["tail"], merged["state"]), ("merged.csv", "finished"))
        self.assertEqual(len(merged["merged_from"]), 6)
        for key in ("program", "answers", "constants", "grid", "schedule"):
            self.assertEqual(merged[key], whole[key], key)

    def test_an_existing_set_is_replaced_only_with_force(self):
        run_with_record(self.dir, "0\n7\n", "a.csv", "--points", "-1,0-4")
        run_with_record(self.dir, "0\n7\n", "b.csv", "--points", "0")
        self.assertEqual(self.merge("a.csv", "--into", "whole.csv").returncode, 0)
        before = snapshot(self.dir)
        refused = self.merge("b.csv", "--into", "whole.csv")
        self.assert_refused(refused, "merge_results", "whole.csv exists")
        self.assertEqual(snapshot(self.dir), before)
        done = self.merge("b.csv", "--into", "whole.csv", "--force")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(len(read_lines(result_file(self.dir, "data", "whole.csv"))), 2)
        self.assertEqual([p["i"] for p in load_record(self.dir, "whole.csv")["points"]], [0])

    def test_result_files_with_windows_line_ends_merge_alike(self):
        # A file saved by a Windows editor ends its lines in CRLF; it was called "not a text file".
        run_with_record(self.dir, "0\n7\n", "a.csv", "--points", "-1,0-2", "--seed", "3")
        self.assertEqual(self.merge("a.csv", "--into", "lf.csv").returncode, 0)
        for kind in ("data", "stat", "info", "seeds", "dataSE", "statSE"):
            path = result_file(self.dir, kind, "a.csv")
            with open(path, "rb") as f:
                text = f.read()
            with open(path, "wb") as f:
                f.write(text.replace(b"\n", b"\r\n"))
        done = self.merge("a.csv", "--into", "crlf.csv")
        self.assertEqual(done.returncode, 0, done.stderr)
        for kind in ("data", "stat", "seeds", "dataSE", "statSE"):
            self.assertEqual(read_lines(result_file(self.dir, kind, "crlf.csv")),
                             read_lines(result_file(self.dir, kind, "lf.csv")), kind)
        # A carriage return inside a line is still no text.
        edit_lines(result_file(self.dir, "stat", "a.csv"), lambda lines: [lines[0] + "\rx"] + lines[1:])
        self.assert_refused(self.merge("a.csv", "--into", "cr.csv"), "merge_results",
                            "stat_a.csv: not a text file")

    def test_the_merged_run_is_finished_only_when_every_run_is(self):
        run_with_record(self.dir, "0\n7\n", "a.csv", "--points", "0,1")
        run_with_record(self.dir, "0\n7\n", "b.csv", "--points", "2")
        record = load_record(self.dir, "b.csv")
        record.update(state="running", ended=None, points_requested=[2, 3])
        save_record(self.dir, "b.csv", record)
        done = self.merge("a.csv", "b.csv", "--into", "m.csv")
        self.assertEqual(done.returncode, 0, done.stderr)
        merged = load_record(self.dir, "m.csv")
        self.assertEqual((merged["state"], merged["ended"]), ("running", None))
        self.assertEqual(merged["points_requested"], [0, 1, 2, 3])
        self.assertEqual([p["i"] for p in merged["points"]], [0, 1, 2])

    def test_a_merge_of_an_interrupted_run_is_interrupted(self):
        run_with_record(self.dir, "0\n7\n", "a.csv", "--points", "0")
        run_with_record(self.dir, "0\n7\n", "b.csv", "--points", "1")
        edit_record(self.dir, "b.csv", lambda r: r.update(state="interrupted"))
        done = self.merge("a.csv", "b.csv", "--into", "m.csv")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(load_record(self.dir, "m.csv")["state"], "interrupted")

    def test_runs_without_run_records_merge_only_when_asked(self):
        run_program(self.dir, "0\n7\n", "-f", "a.csv", "--points", "0")
        run_program(self.dir, "0\n7\n", "-f", "b.csv", "--points", "1")
        run_program(self.dir, "0\n0\n", "-f", "other_grid.csv", "--points", "0")
        for tail in ("a.csv", "b.csv", "other_grid.csv"):
            if os.path.exists(record_path(self.dir, tail)):
                os.remove(record_path(self.dir, tail))
        self.assert_refused(self.merge("a.csv", "b.csv", "--into", "m.csv"), "merge_results",
                            "has no run record")
        done = self.merge("a.csv", "b.csv", "--into", "m.csv", "--without-run-records")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(len(read_lines(result_file(self.dir, "data", "m.csv"))), 3)
        self.assertFalse(os.path.exists(record_path(self.dir, "m.csv")))
        self.assert_refused(self.merge("a.csv", "other_grid.csv", "--into", "n.csv",
                                       "--without-run-records"), "merge_results",
                            "number their points differently (point 0, g = 4, c = 2000)")

    def test_a_full_disk_leaves_nothing_behind(self):
        run_with_record(self.dir, "0\n0\n", "a.csv", "--points", "-1,0-9")
        run_with_record(self.dir, "0\n0\n", "b.csv", "--points", "10-14")
        before = snapshot(self.dir)
        limit = os.path.getsize(result_file(self.dir, "stat", "a.csv"))  # the merged stat is larger

        def small_disk():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        done = self.merge("a.csv", "b.csv", "--into", "m.csv", preexec_fn=small_disk)
        self.assert_refused(done, "merge_results", "nothing was changed")
        self.assertEqual(snapshot(self.dir), before)


class MergeOptionalFilesTest(WorkDirTest):
    def test_standard_errors_and_series_merge_point_by_point(self):
        run_with_record(self.dir, "0\n7\n", "whole.csv", "--seed", "5")
        make_new(self.dir, "whole.csv", unsettled={2})
        for i in (-1, 0, 1, 2, 3, 4):
            run_with_record(self.dir, "0\n7\n", f"p{i}.csv", "--points", str(i), "--seed", "5")
            make_new(self.dir, f"p{i}.csv", unsettled={2})
        done = self.merge(*[f"p{i}.csv" for i in (3, 1, -1, 4, 0, 2)], "--into", "m.csv")
        self.assertEqual(done.returncode, 0, done.stderr)
        for kind, keys in (("dataSE", 3), ("statSE", 5)):
            with self.subTest(kind):
                merged = read_lines(result_file(self.dir, kind, "m.csv"))
                values = read_lines(result_file(self.dir, kind[:4], "m.csv"))
                self.assertEqual(merged[0], values[0])
                # row for row with the merged data or stat file, and the whole run's rows
                self.assertEqual([line.split("\t")[:keys] for line in merged],
                                 [line.split("\t")[:keys] for line in values])
                self.assertEqual(sorted(merged),
                                 sorted(read_lines(result_file(self.dir, kind, "whole.csv"))))
        series = read_lines(result_file(self.dir, "series", "m.csv"))
        whole = read_lines(result_file(self.dir, "series", "whole.csv"))
        self.assertEqual(series, whole)  # both in the order of the point index
        points = load_record(self.dir, "m.csv")["points"]
        self.assertEqual([p["settling"]["settled"] for p in points],
                         [True, True, True, False, True, True])

    # A set with standard errors and one without: refused, or merged without them when asked.
    def test_runs_with_and_without_standard_errors(self):
        run_with_record(self.dir, "0\n7\n", "new.csv", "--points", "0")
        run_with_record(self.dir, "0\n7\n", "old.csv", "--points", "1")
        write_standard_errors(self.dir, "new.csv")
        for kind in ("dataSE", "statSE"):  # as a program before them left it, same record
            if os.path.exists(result_file(self.dir, kind, "old.csv")):
                os.remove(result_file(self.dir, kind, "old.csv"))
        before = snapshot(self.dir)
        self.assert_refused(self.merge("new.csv", "old.csv", "--into", "m.csv"), "merge_results",
                            "run new.csv has standard-error files (dataSE, statSE) and run "
                            "old.csv has none")
        self.assertEqual(snapshot(self.dir), before)
        done = self.merge("new.csv", "old.csv", "--into", "m.csv", "--without-standard-errors")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("Warning in merge_results: run old.csv has no standard-error files",
                      done.stderr)
        for kind in ("dataSE", "statSE"):
            self.assertFalse(os.path.exists(result_file(self.dir, kind, "m.csv")), kind)
        # Replacing a set with standard errors by one without leaves none of the old ones.
        self.assertEqual(self.merge("new.csv", "--into", "n.csv").returncode, 0)
        self.assertTrue(os.path.exists(result_file(self.dir, "dataSE", "n.csv")))
        done = self.merge("old.csv", "--into", "n.csv", "--force")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(os.path.exists(result_file(self.dir, "dataSE", "n.csv")))
        self.assertFalse(os.path.exists(result_file(self.dir, "statSE", "n.csv")))


def edit_lines(path, change):
    lines = read_lines(path)
    write_lines(path, change(lines))


def block_rows(lines, g, c):
    """Line numbers (0-based, header 0) of the stat records of point (g, c)."""
    return [n for n, line in enumerate(lines) if line.split("\t")[:2] == [g, c]]


def edit_record(workdir, tail, change):
    record = load_record(workdir, tail)
    change(record)
    save_record(workdir, tail, record)


def set_in(record, path, value):
    *parents, key = path
    for part in parents:
        record = record[part]
    record[key] = value


# A bad set each: what is done to the good runs a.csv (points 0, 1 of g = 7) and b.csv (point
# 2), the arguments, and what the error must name.
def _truncate_last_block(d):  # a killed run: its last stat block cut short
    edit_lines(result_file(d, "stat", "b.csv"), lambda lines: lines[:-3])


def _delete_stat_line(d):
    edit_lines(result_file(d, "stat", "a.csv"), lambda lines: lines[:3] + lines[4:])


def _repeat_stat_line(d):
    edit_lines(result_file(d, "stat", "a.csv"), lambda lines: lines[:4] + lines[3:])


# Points finish in any order: the edits below pick their records by g and c.
def _double_data_record(d):
    edit_lines(result_file(d, "data", "a.csv"),
               lambda lines: lines + [lines[n] for n in block_rows(lines, "7", "2000")])


def _drop_stat_block(d):
    def change(lines):
        rows = set(block_rows(lines, "7", "200"))
        return [line for n, line in enumerate(lines) if n not in rows]
    edit_lines(result_file(d, "stat", "a.csv"), change)


def _drop_data_record(d):
    def change(lines):
        rows = set(block_rows(lines, "7", "200"))
        return [line for n, line in enumerate(lines) if n not in rows]
    edit_lines(result_file(d, "data", "a.csv"), change)


def _binary_garbage(d):
    with open(result_file(d, "stat", "b.csv"), "wb") as f:
        f.write(random.Random(7).randbytes(4000))


def _nan_info(d):
    edit_lines(result_file(d, "info", "b.csv"), lambda lines: [lines[0], lines[1][:-1] + "nan"])


def _unfinished_line(d):
    path = result_file(d, "data", "b.csv")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    with open(path, "w", encoding="utf-8") as f:
        f.write(text[:-10])


def _directory_for_file(d):
    os.remove(result_file(d, "data", "b.csv"))
    os.mkdir(result_file(d, "data", "b.csv"))


def _other_fit_type(d):
    edit_record(d, "b.csv", lambda r: set_in(r, ("answers", "fit_type"), 5))


def _swap_se_rows(d):  # the standard errors of two points in the other order
    edit_lines(result_file(d, "dataSE", "a.csv"), lambda lines: [lines[0], lines[2], lines[1]])


def _negative_se(d):  # the column found by its name in the header, wherever it stands
    def change(lines):
        fields = lines[2].split("\t")
        fields[lines[0].split("\t").index("inactive_frac")] = "-0.5"
        return lines[:2] + ["\t".join(fields)] + lines[3:]
    edit_lines(result_file(d, "statSE", "b.csv"), change)


def _series_split(d):  # the last measurement of point 0 after those of point 1
    def change(lines):
        last = max(n for n, line in enumerate(lines) if line.startswith("0\t"))
        return lines[:last] + lines[last + 1:] + [lines[last]]
    edit_lines(result_file(d, "series", "a.csv"), change)


def _settling(change):
    return lambda d: edit_record(d, "b.csv", lambda r: change(r["points"][0]["settling"]))


BAD_SETS = [
    ("point twice", None, ["a.csv", "c.csv"],
     "point 1 (g = 7, c = 200) is present in run a.csv and in run c.csv"),
    ("existing set",
     lambda d: shutil.copy(result_file(d, "data", "a.csv"), result_file(d, "data", "m.csv")),
     ["a.csv", "b.csv"], "steadystate/data_m.csv exists"),
    ("other duplication rate", None, ["d0.csv", "d1.csv"],
     "not of one experiment: answers.dupRate is "),
    ("other grid of g", None, ["a.csv", "g0.csv"], "not of one experiment: "),
    ("quick and full schedule",
     lambda d: edit_record(d, "b.csv", lambda r: r["schedule"].update(
         quick=False, divisors={"intro": 1, "interval": 1, "measure": 1})),
     ["a.csv", "b.csv"], "schedule."),
    ("other program",
     lambda d: edit_record(d, "b.csv", lambda r: set_in(r, ("program", "commit"), "0ther")),
     ["a.csv", "b.csv"], "program.commit"),
    ("record of other files", _other_fit_type, ["a.csv", "b.csv"],
     "disagree on fit_type"),
    ("killed run's stat block", _truncate_last_block, ["a.csv", "b.csv"],
     "stat block of point g = 7, c = 20 holds 5 of 8 trait records"),
    ("deleted stat line", _delete_stat_line, ["a.csv", "b.csv"], "lines deleted or repeated"),
    ("repeated stat line", _repeat_stat_line, ["a.csv", "b.csv"], "lines deleted or repeated"),
    ("doubled data record", _double_data_record, ["a.csv", "b.csv"],
     "two data records of point g = 7, c = 2000"),
    ("data record without stat block", _drop_stat_block, ["a.csv", "b.csv"],
     "point g = 7, c = 200 has a data record but no stat block"),
    ("stat block without data record", _drop_data_record, ["a.csv", "b.csv"],
     "point g = 7, c = 200 has a stat block but no data record"),
    ("binary garbage", _binary_garbage, ["a.csv", "b.csv"], "stat_b.csv: not a text file"),
    ("NaN info record", _nan_info, ["a.csv", "b.csv"], "fracEss = nan is not a finite number"),
    ("unfinished last line", _unfinished_line, ["a.csv", "b.csv"], "the last line is unfinished"),
    ("unreadable file", _directory_for_file, ["a.csv", "b.csv"], "data_b.csv: cannot read it"),
    ("missing file", lambda d: os.remove(result_file(d, "seeds", "b.csv")), ["a.csv", "b.csv"],
     "seeds_b.csv: no such file"),
    ("missing run record", lambda d: os.remove(record_path(d, "b.csv")), ["a.csv", "b.csv"],
     "run b.csv has no run record"),
    ("malformed run record", lambda d: write_lines(record_path(d, "b.csv"), ["{"]),
     ["a.csv", "b.csv"], "run_b.csv.json: not a valid run record"),
    ("record point off its grid",
     lambda d: edit_record(d, "b.csv", lambda r: r["points"][0].update(c=0.2)),
     ["a.csv", "b.csv"], "point 2 of the run record has g = 7, c = 0.2, its grid g = 7, c = 20"),
    # The standard-error files: row for row with the data and stat files, under their headers.
    # (Which of the two points finished first, and so stands first, is the threads' choice.)
    ("standard errors out of order", _swap_se_rows, ["a.csv", "b.csv"],
     "dataSE_a.csv: line 2 is of point g = 7, c = 2"),
    ("standard error record missing",
     lambda d: edit_lines(result_file(d, "statSE", "a.csv"), lambda lines: lines[:-1]),
     ["a.csv", "b.csv"], "statSE_a.csv: 15 records, steadystate/stat_a.csv 16"),
    ("standard errors under another header",
     lambda d: edit_lines(result_file(d, "dataSE", "b.csv"),
                          lambda lines: [lines[0].replace("Ftot\t", "FtotSE\t")] + lines[1:]),
     ["a.csv", "b.csv"], "dataSE_b.csv: the header is not that of steadystate/data_b.csv"),
    ("negative standard error", _negative_se, ["a.csv", "b.csv"],
     "statSE_b.csv: line 3: inactive_frac = -0.5 is no standard error"),
    ("one standard-error file", lambda d: os.remove(result_file(d, "statSE", "b.csv")),
     ["a.csv", "b.csv"], "statSE_b.csv: no such file, but steadystate/dataSE_b.csv exists"),
    ("standard errors of one run only",
     lambda d: [os.remove(result_file(d, k, "b.csv")) for k in ("dataSE", "statSE")],
     ["a.csv", "b.csv"], "run a.csv has standard-error files (dataSE, statSE) and run b.csv "
     "has none"),
    # The series: one block per point of n_measure measurements, as the run record says.
    ("series in two blocks", _series_split, ["a.csv", "b.csv"],
     "the measurements of point 0 are not in one block"),
    ("series measurement deleted",
     lambda d: edit_lines(result_file(d, "series", "b.csv"), lambda lines: lines[:3] + lines[4:]),
     ["a.csv", "b.csv"], "series_b.csv: line 4: measurement 3 of point 2 at generation "),
    ("series cut short",
     lambda d: edit_lines(result_file(d, "series", "b.csv"), lambda lines: lines[:-1]),
     ["a.csv", "b.csv"], "series_b.csv: point 2 has 72 measurements, 73 in the run record"),
    ("series missing", lambda d: os.remove(result_file(d, "series", "b.csv")),
     ["a.csv", "b.csv"], "series_b.csv: no such file, but the run record "),
    ("series the record does not know",
     lambda d: edit_record(d, "b.csv", lambda r: r.update(series=False)),
     ["b.csv"], "series_b.csv: the run record steadystate/run_b.csv.json says the run wrote no "
     "series"),
    ("series under another header",
     lambda d: edit_lines(result_file(d, "series", "b.csv"),
                          lambda lines: [lines[0].replace("Ftot", "F")] + lines[1:]),
     ["a.csv", "b.csv"], "series_b.csv: the header is not that of a series file"),
    # The settling verdicts of the run record.
    ("transient longer than the measurements", _settling(lambda s: s.update(k=100)),
     ["a.csv", "b.csv"], "point 2 of the run record has a settling verdict of k = 100 of 73 "
     "measurements"),
    ("unknown unsettled series",
     _settling(lambda s: s.update(unsettled_series=["Ftot"])), ["a.csv", "b.csv"],
     "point 2 of the run record names the unknown series 'Ftot' as unsettled"),
    ("verdict not a bool", _settling(lambda s: s.update(settled="yes")), ["a.csv", "b.csv"],
     "points[0].settling.settled in the run record has the wrong type"),
]


def _replace(path, make):
    os.remove(path)
    make(path)


def _sparse(size):
    def make(path):
        with open(path, "wb") as f:
            f.truncate(size)
    return make


# Names that point at what is no result file, each refused by every tool before it reads (or
# waits) at all: what is put in the place of one of b.csv's files, and what the error names.
NOT_RESULT_FILES = [
    ("endless device", "data", lambda p: os.symlink("/dev/zero", p),
     "data_b.csv: cannot read it (a character device, not a regular file)"),
    ("FIFO", "stat", os.mkfifo, "stat_b.csv: cannot read it (a FIFO, not a regular file)"),
    ("FIFO for the run record", "record", os.mkfifo,
     "run_b.csv.json: cannot read it (a FIFO, not a regular file)"),
    ("FIFO for the lock", "lock", os.mkfifo,
     ".lock_b.csv: cannot read it (a FIFO, not a regular file)"),
    ("data file beyond its bound", "data", _sparse((4 << 30) + 1),
     "data_b.csv: 4 GiB, more than the 4 GiB a file of its kind may hold"),
    ("run record beyond its bound", "record", _sparse((64 << 20) + 1),
     "run_b.csv.json: 64 MiB, more than the 64 MiB a file of its kind may hold"),
]


def not_result_file_path(workdir, kind, tail):
    if kind == "record":
        return record_path(workdir, tail)
    if kind == "lock":
        return os.path.join(workdir, "steadystate", f".lock_{tail}")
    return result_file(workdir, kind, tail)


class BadSetTest(WorkDirTest):
    @classmethod
    def setUpClass(cls):
        cls.runs = tempfile.mkdtemp(prefix="wftraits_runs_")
        os.mkdir(os.path.join(cls.runs, "steadystate"))
        run_with_record(cls.runs, "0\n7\n", "a.csv", "--points", "0,1")
        run_with_record(cls.runs, "0\n7\n", "b.csv", "--points", "2")
        run_with_record(cls.runs, "0\n7\n", "c.csv", "--points", "1")
        run_with_record(cls.runs, "0\n0\n", "g0.csv", "--points", "2")
        run_with_record(cls.runs, "1\n-1\n7\n", "d0.csv", "--points", "0")
        run_with_record(cls.runs, "1\n0\n7\n", "d1.csv", "--points", "1")
        for tail in ("a.csv", "b.csv", "c.csv", "g0.csv", "d0.csv", "d1.csv"):
            make_new(cls.runs, tail)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.runs)

    # Each bad set is refused with one line naming the fault, and nothing is written.
    def test_bad_sets_are_refused_and_nothing_is_written(self):
        for name, spoil, tails, message in BAD_SETS:
            with self.subTest(name):
                shutil.rmtree(self.dir)
                shutil.copytree(self.runs, self.dir)
                if spoil:
                    spoil(self.dir)
                before = snapshot(self.dir)
                done = self.merge(*tails, "--into", "m.csv")
                self.assert_refused(done, "merge_results", message)
                self.assertEqual(snapshot(self.dir), before)

    def test_names_of_no_result_file_are_refused_by_merge_and_plot(self):
        for name, kind, make, message in NOT_RESULT_FILES:
            with self.subTest(name):
                shutil.rmtree(self.dir)
                shutil.copytree(self.runs, self.dir)
                _replace(not_result_file_path(self.dir, kind, "b.csv"), make)
                before = snapshot(self.dir)
                self.assert_refused(self.merge("a.csv", "b.csv", "--into", "m.csv"),
                                    "merge_results", message)
                if kind != "lock":  # drawing takes no lock
                    self.assert_refused(self.plot("-f", "b.csv"), "plot_results", message)
                self.assertEqual(snapshot(self.dir), before)

    # A run still going holds its tail's lock: neither merged (its last point may be half
    # written) nor merged into (the merge would rename its files away under it); drawn as far as
    # it goes.
    def test_a_run_still_going_is_neither_merged_nor_merged_into(self):
        shutil.rmtree(self.dir)
        shutil.copytree(self.runs, self.dir)
        with LiveRun(self.dir, "b.csv", "--fit-type", "0", "--g", "7", "--points", "2") as run:
            before = snapshot(self.dir)
            for args, message in (
                    (["a.csv", "b.csv", "--into", "m.csv"],
                     f"steadystate/data_b.csv belongs to a run that is still going (pid "
                     f"{run.pid}); wait for it or stop it"),
                    (["a.csv", "--into", "b.csv", "--force"],
                     f"the tail b.csv is in use by a run that is still going (pid {run.pid}")):
                with self.subTest(args=args):
                    self.assert_refused(self.merge(*args), "merge_results", message)
            self.assertEqual(snapshot(self.dir), before)
        # Ended, its lock is free: the merge takes it for its own set and leaves its pid there.
        done = self.merge("a.csv", "--into", "b2.csv")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(read_lines(os.path.join(self.dir, "steadystate", ".lock_b2.csv"))[0]
                        .isdigit())

    def test_bad_command_lines_are_refused(self):
        shutil.rmtree(self.dir)
        shutil.copytree(self.runs, self.dir)
        before = snapshot(self.dir)
        for args, message in ((["a.csv", "--into", "sub/x.csv"], "'sub/x.csv' is not a plain"),
                              (["../a.csv", "--into", "x.csv"], "'../a.csv' is not a plain"),
                              (["a.csv", "--into", "a.csv"], "must not be one of the runs"),
                              (["a.csv", "a.csv", "--into", "x.csv"], "a run is named twice"),
                              (["a.csv"], "the following arguments are required: --into"),
                              (["a.csv", "--into", "x.csv", "--dir", "nowhere"],
                               "nowhere is not a directory")):
            with self.subTest(args=args):
                self.assert_refused(self.merge(*args), "merge_results", message)
        self.assertEqual(snapshot(self.dir), before)


class PlotTest(WorkDirTest):
    def assert_figures(self, folder, stem, done):
        self.assertEqual(done.returncode, 0, done.stderr)
        paths = [os.path.join(folder, f"{figure}_{stem}.png") for figure in FIGURES]
        self.assertEqual(done.stdout.split(), paths)
        for path in paths:
            self.assertGreater(os.path.getsize(os.path.join(self.dir, path)), 20000, path)
        return [png_text(os.path.join(self.dir, path)) for path in paths]

    def test_figures_of_a_quick_sweep_carry_its_mark(self):
        run_with_record(self.dir, "0\n0\n", "q.csv")
        edit_record(self.dir, "q.csv", lambda r: r["schedule"].update(quick=True))
        texts = self.assert_figures("figures", "q", self.plot("-f", "q.csv", "--out", "figures"))
        for text in texts:
            self.assertIn(QUICK_MARK, text["Description"])
            self.assertIn("standard error", text["Description"])

    # The duplication panel appears only where genes are duplicated (a wider mutations figure);
    # a full schedule carries no quick mark.
    def test_figures_with_essential_genes_and_duplication(self):
        run_with_record(self.dir, "13\n-1\n0.3\n7\n", "dup.csv")
        run_with_record(self.dir, "0\n7\n", "nodup.csv")
        edit_record(self.dir, "nodup.csv", lambda r: r["schedule"].update(quick=False))
        self.assert_figures("steadystate", "dup", self.plot("-f", "dup.csv"))
        for text in self.assert_figures("steadystate", "nodup", self.plot("-f", "nodup.csv")):
            self.assertNotIn(QUICK_MARK, text["Description"])
        self.assertGreater(png_width(result_file(self.dir, "mutations", "dup.png")),
                           png_width(result_file(self.dir, "mutations", "nodup.png")))

    def test_a_sweep_still_running_is_drawn_so_far(self):
        run_with_record(self.dir, "0\n7\n", "part.csv")
        for kind, keep in (("data", 3), ("stat", 12)):
            path = result_file(self.dir, kind, "part.csv")
            lines = read_lines(path)
            with open(path, "w") as f:  # whole lines, then half a line still being written
                f.write("\n".join(lines[:keep]) + "\n" + lines[keep][:7])
        finished = {tuple(line.split("\t")[:2]) for line in
                    read_lines(result_file(self.dir, "stat", "part.csv"))[1:9]}

        def still_running(record):
            record.update(state="running", ended=None)
            for point in record["points"]:
                if (f"{point['g']:g}", f"{point['c']:g}") not in finished:
                    point.update(state="running", wall_seconds=None)
        edit_record(self.dir, "part.csv", still_running)
        done = self.plot("-f", "part.csv")
        self.assert_figures("steadystate", "part", done)
        self.assertIn("Warning in plot_results: ", done.stderr)

    def test_a_sweep_caught_between_a_stat_block_and_its_data_record_is_drawn_so_far(self):
        run_with_record(self.dir, "0\n7\n", "between.csv")
        path = result_file(self.dir, "data", "between.csv")
        lines = read_lines(path)
        last = tuple(lines[-1].split("\t")[:2])
        write_lines(path, lines[:-1])  # the last point's stat block is written, its data not yet

        def still_running(record):
            record.update(state="running", ended=None)
            for point in record["points"]:
                if (f"{point['g']:g}", f"{point['c']:g}") == last:
                    point.update(state="running", wall_seconds=None)
        edit_record(self.dir, "between.csv", still_running)
        done = self.plot("-f", "between.csv")
        self.assert_figures("steadystate", "between", done)
        self.assertIn("has no data record in", done.stderr)

    # A record mended without a point's verdict (its done file gone) never calls it settled.
    def test_a_point_without_a_verdict_is_not_drawn_as_settled(self):
        from sweep_tables import run_frames
        from result_set import ResultSet
        run_with_record(self.dir, "0\n7\n", "nov.csv")
        edit_record(self.dir, "nov.csv", lambda r: r["points"][1].pop("settling"))
        results = ResultSet(os.path.join(self.dir, "steadystate"), "nov.csv", lenient=True)
        data = run_frames(results)[0]
        lost = results.record["points"][1]
        row = data[(data["g"] == lost["g"]) & (data["c"] == lost["c"])]
        self.assertEqual(list(row["settled"]), [0.0])
        self.assertIn(f"point {lost['i']} has no settling verdict", " ".join(results.warnings))

    # A run that has not finished is marked by what its record says and whether a process still
    # holds its tail's lock; the figures are drawn all the same, and no lock is taken for them.
    def test_figures_of_a_run_not_finished_carry_its_state(self):
        from sweep_tables import SweepTables
        from result_set import ResultSet
        run_with_record(self.dir, "0\n7\n", "r.csv", "--points", "0,1")
        directory = os.path.join(self.dir, "steadystate")
        for state, mark in (("finished", None), ("interrupted", "incomplete run: interrupted"),
                            ("failed", "incomplete run: ended on an error"),
                            ("running", "incomplete run: killed or crashed")):
            with self.subTest(state):
                edit_record(self.dir, "r.csv", lambda r: r.update(state=state))
                marks = SweepTables([ResultSet(directory, "r.csv", lenient=True)]).marks
                self.assertEqual(marks, [QUICK_MARK] + ([mark] if mark else []))
        with LiveRun(self.dir, "r.csv", "--fit-type", "0", "--g", "7", "--points", "0,1"):
            done = self.plot("-f", "r.csv")
            self.assertIn('Warning in plot_results: the figures are marked "incomplete run: '
                          'still running"', done.stderr)
            for text in self.assert_figures("steadystate", "r", done):
                self.assertIn("incomplete run: still running", text["Description"])
        edit_record(self.dir, "r.csv", lambda r: r.update(state="interrupted"))
        make_new(self.dir, "r.csv")
        done = self.plot("-f", "r.csv", "--series")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("incomplete run: interrupted", description(self.dir, "series_r_p0.png"))

    def test_a_run_without_run_record_is_drawn_without_error_bars(self):
        run_program(self.dir, "0\n7\n", "-f", "old.csv")
        make_old(self.dir, "old.csv")
        if os.path.exists(record_path(self.dir, "old.csv")):
            os.remove(record_path(self.dir, "old.csv"))
        texts = self.assert_figures("steadystate", "old", self.plot("-f", "old.csv"))
        self.assertIn("no error bars", texts[0]["Description"])

    def test_only_the_reference_point_is_refused(self):
        run_with_record(self.dir, "0\n0\n", "ref.csv", "--points", "-1")
        before = snapshot(self.dir)
        self.assert_refused(self.plot("-f", "ref.csv"), "plot_results",
                            "nothing to plot: only the reference point")
        self.assertEqual(snapshot(self.dir), before)

    def test_bad_input_is_refused_without_figures(self):
        run_with_record(self.dir, "0\n7\n", "good.csv")
        run_with_record(self.dir, "0\n0\n", "other.csv", "--points", "0-4")

        def copy_set(tail):
            for kind in ("info", "data", "stat", "seeds"):
                shutil.copy(result_file(self.dir, kind, "good.csv"), result_file(self.dir, kind, tail))
            shutil.copy(record_path(self.dir, "good.csv"), record_path(self.dir, tail))

        def nan_filled(lines):
            width = len(lines[0].split("\t"))
            return lines[:1] + ["\t".join(line.split("\t")[:3] + ["nan"] * (width - 3))
                                for line in lines[1:]]

        def spoil(tail, kind, change):
            copy_set(tail)
            edit_lines(result_file(self.dir, kind, tail), change)

        spoil("nan.csv", "data", nan_filled)
        spoil("fields.csv", "data",
              lambda lines: lines[:2] + [lines[2].replace("\t", " ", 3)] + lines[3:])
        spoil("landscape.csv", "info", lambda lines: [lines[0], "\t".join(
            lines[1].split("\t")[:-2] + ["2", "0"])])
        copy_set("garbage.csv")
        with open(result_file(self.dir, "data", "garbage.csv"), "wb") as f:
            f.write(random.Random(3).randbytes(3000))
        copy_set("mixed.csv")
        shutil.copy(result_file(self.dir, "stat", "other.csv"),
                    result_file(self.dir, "stat", "mixed.csv"))
        before = snapshot(self.dir)
        for args, message in (
                (["-f", "none.csv"], "steadystate/info_none.csv: no such file"),
                (["-f", "garbage.csv"], "data_garbage.csv: not a text file"),
                (["-f", "nan.csv"], "nothing to plot in the fitness, flux and mutations figures"),
                (["-f", "fields.csv"], "data_fields.csv: line 3 has 17 fields, its header 20"),
                (["-f", "landscape.csv"], "fit_type 2 names no fitness landscape"),
                (["-f", "mixed.csv"], "has a stat block but no data record"),
                (["-f", "sub/good.csv"], "'sub/good.csv' is not a plain file-name part"),
                (["-f", "good.csv", "--colour"], "unrecognized arguments: --colour")):
            with self.subTest(args=args):
                self.assert_refused(self.plot(*args), "plot_results", message)
        self.assertEqual(snapshot(self.dir), before)


def sweep_tables(workdir, *tails):
    """The tables the figures are drawn from, of one run or of replicates."""
    from result_set import ResultSet
    from sweep_tables import SweepTables
    return SweepTables([ResultSet(os.path.join(workdir, "steadystate"), tail, lenient=True,
                                  with_seeds=True) for tail in tails])


def description(workdir, name):
    return png_text(os.path.join(workdir, "steadystate", name))["Description"]


class ErrorBarTest(WorkDirTest):
    # Standard errors of the standard-error files; sqrt(Var / M) for a run without them; none
    # without a run record.
    def test_error_bars_by_what_the_run_left(self):
        run_with_record(self.dir, "0\n7\n", "s.csv")
        write_standard_errors(self.dir, "s.csv")
        tables = sweep_tables(self.dir, "s.csv")
        self.assertEqual(tables.errors, "batch")
        for frame, column in (("data", "Ftot"), ("data", "PhiMut"), ("stat", "Distance"),
                              ("stat", "inactive_frac")):
            with self.subTest(column):
                rows = getattr(tables, frame)
                expected = [fixture_se(float(f"{x:.6g}")) for x in rows[column]]
                for got, want in zip(tables.standard_errors(rows, column), expected):
                    self.assertAlmostEqual(got, want, delta=1e-5 * want)
        self.assertIn("batch means", tables.footnote())
        make_old(self.dir, "s.csv")
        tables = sweep_tables(self.dir, "s.csv")
        self.assertEqual(tables.errors, "var")
        rows = tables.data
        for got, var, m in zip(tables.standard_errors(rows, "Ftot"), rows["FtotVar"], rows["M"]):
            self.assertAlmostEqual(got, (var / m) ** 0.5)
        self.assertIn("has no standard-error files", tables.footnote())
        os.remove(record_path(self.dir, "s.csv"))
        self.assertIsNone(sweep_tables(self.dir, "s.csv").errors)

    # Points still settling when measured are drawn hollow, and the figures say so; the
    # reference point is not drawn, so its verdict leaves no note.
    def test_points_still_settling_are_marked(self):
        run_with_record(self.dir, "0\n7\n", "s.csv")
        for unsettled, marked in (({-1}, False), ((), False), ({1}, True)):
            with self.subTest(unsettled=unsettled):
                set_settling(self.dir, "s.csv", unsettled)
                tables = sweep_tables(self.dir, "s.csv")
                self.assertEqual(tables.unsettled, marked)
                self.assertEqual(tables.notes(), ["hollow: still settling when measured"]
                                 if marked else [])
        done = self.plot("-f", "s.csv")
        self.assertEqual(done.returncode, 0, done.stderr)
        for figure in FIGURES:
            self.assertIn("hollow: still settling when measured",
                          description(self.dir, f"{figure}_s.png"))


class SeriesFigureTest(WorkDirTest):
    def test_one_figure_per_point_with_its_transient(self):
        run_with_record(self.dir, "0\n7\n", "s.csv", "--points", "-1,0,1")
        make_new(self.dir, "s.csv", unsettled={1})
        done = self.plot("-f", "s.csv", "--series")
        self.assertEqual(done.returncode, 0, done.stderr)
        names = [f"series_s_{p}.png" for p in ("reference", "p0", "p1")]
        self.assertEqual(sorted(done.stdout.split()),
                         sorted(os.path.join("steadystate", name) for name in names))
        for name, words in zip(names, ("settled; the first 3 of 512 measurements shaded",
                                       "settled; the first 3 of 73 measurements shaded",
                                       "still settling when measured (log_fitness)")):
            self.assertIn(words, description(self.dir, name))

    def test_series_without_verdicts_or_without_series(self):
        run_with_record(self.dir, "0\n7\n", "s.csv", "--points", "0")
        make_new(self.dir, "s.csv")
        edit_record(self.dir, "s.csv", lambda r: [p.pop("settling") for p in r["points"]])
        done = self.plot("-f", "s.csv", "--series")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("no settling verdicts in the run record: no measurements shaded",
                      done.stderr)
        self.assertIn("no settling verdict", description(self.dir, "series_s_p0.png"))
        make_old(self.dir, "s.csv")
        before = snapshot(self.dir)
        for args, message in ((["-f", "s.csv", "--series"],
                               "series_s.csv: no such file (the program writes its points' "
                               "series with --series)"),
                              (["-f", "s.csv", "-f", "t.csv", "--series"],
                               "--series draws the series of one run")):
            with self.subTest(args=args):
                self.assert_refused(self.plot(*args), "plot_results", message)
        self.assertEqual(snapshot(self.dir), before)


class ReplicateTest(WorkDirTest):
    @classmethod
    def setUpClass(cls):
        cls.runs = tempfile.mkdtemp(prefix="wftraits_replicates_")
        os.mkdir(os.path.join(cls.runs, "steadystate"))
        for seed in (1, 2, 3):
            run_with_record(cls.runs, "0\n7\n", f"r{seed}.csv", "--seed", str(seed))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.runs)

    def setUp(self):
        super().setUp()
        shutil.rmtree(self.dir)
        shutil.copytree(self.runs, self.dir)

    def test_replicates_are_drawn_as_their_mean(self):
        tables = sweep_tables(self.dir, "r1.csv", "r2.csv", "r3.csv")
        singles = [sweep_tables(self.dir, f"r{seed}.csv").data for seed in (1, 2, 3)]
        row = tables.data[tables.data["c"] == 20].iloc[0]
        values = [float(d[d["c"] == 20]["Ftot"].iloc[0]) for d in singles]
        mean = sum(values) / 3
        se = (sum((x - mean) ** 2 for x in values) / 2 / 3) ** 0.5
        self.assertAlmostEqual(row["Ftot"], mean)
        got = tables.standard_errors(tables.data[tables.data["c"] == 20], "Ftot")[0]
        self.assertAlmostEqual(got, se)
        done = self.plot("-f", "r1.csv", "-f", "r2.csv", "-f", "r3.csv")
        self.assertEqual(done.returncode, 0, done.stderr)
        text = description(self.dir, "traits_r1+r2+r3.png")
        self.assertIn("mean over 3 replicates", text)

    def test_replicate_table(self):
        done = self.tool(REPLICATES, "r1.csv", "r2.csv", "r3.csv", "--into", "t")
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = read_lines(os.path.join(self.dir, "steadystate", "replicates_data_t"))
        header = lines[0].split("\t")
        self.assertEqual(header[:6], ["g", "c", "g_ess", "n", "CovF1F2", "CovF1F2_SE"])
        self.assertEqual([line.split("\t")[1] for line in lines[1:]],
                         ["0", "2000", "200", "20", "2", "0.2"])
        values = [float(records(self.dir, "data", f"r{s}.csv")[1][("7", "20")][0][5])
                  for s in (1, 2, 3)]
        row = dict(zip(header, lines[4].split("\t")))
        mean = sum(values) / 3
        self.assertAlmostEqual(float(row["Ftot"]), mean, delta=1e-5 * abs(mean))
        stat = read_lines(os.path.join(self.dir, "steadystate", "replicates_stat_t"))
        self.assertEqual(len(stat), len(read_lines(result_file(self.dir, "stat", "r1.csv"))))

    # Runs that are no replicates of one experiment are refused by both tools.
    def test_runs_that_are_no_replicates_are_refused(self):
        run_with_record(self.dir, "0\n7\n", "same.csv", "--seed", "1")
        run_with_record(self.dir, "0\n0\n", "other.csv", "--seed", "4", "--points", "0-4")
        before = snapshot(self.dir)
        for tails, message in ((["r1.csv", "same.csv"], "give point -1 the same seed"),
                               (["r1.csv", "other.csv"], "not of one experiment: answers.g_m is 7 in r1.csv, 0 in other.csv"),
                               (["r1.csv", "r1.csv"], "a run is named twice")):
            with self.subTest(tails=tails):
                self.assert_refused(self.plot(*[a for t in tails for a in ("-f", t)]),
                                    "plot_results", message)
                self.assert_refused(self.tool(REPLICATES, *tails, "--into", "t"),
                                    "replicate_table", message)
        self.assert_refused(self.tool(REPLICATES, "r1.csv", "--into", "t"), "replicate_table",
                            "one run is no set of replicates")
        self.assertEqual(snapshot(self.dir), before)



class RunOfReplicatesTest(WorkDirTest):
    """A run made with --replicates: the tools read each replicate's own files."""

    @classmethod
    def setUpClass(cls):
        cls.runs = tempfile.mkdtemp(prefix="wftraits_run_of_replicates_")
        os.mkdir(os.path.join(cls.runs, "steadystate"))
        for tail, points in (("rep.csv", []), ("a.csv", ["--points", "-1,0-1"]),
                             ("b.csv", ["--points", "2-4"])):
            run_with_record(cls.runs, "0\n7\n", tail, "--replicates", "3", "--seed", "5", *points)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.runs)

    def setUp(self):
        super().setUp()
        shutil.rmtree(self.dir)
        shutil.copytree(self.runs, self.dir)

    def replicate_values(self, column, key=("7", "20")):
        values = []
        for r in range(3):
            header, rows = records(self.dir, f"data-r{r}", "rep.csv")
            values.append(float(rows[key][0][header.split("\t").index(column)]))
        return values

    def test_the_tools_read_each_replicates_files(self):
        from result_set import ResultSet, replicates_of
        from sweep_tables import SweepTables
        values = self.replicate_values("Ftot")
        mean = sum(values) / 3
        se = (sum((x - mean) ** 2 for x in values) / 2 / 3) ** 0.5
        scale = max(abs(x) for x in values)
        header, rows = records(self.dir, "dataSE", "rep.csv")
        self.assertAlmostEqual(float(rows[("7", "20")][0][header.split("\t").index("Ftot")]), se,
                               delta=2e-5 * scale)

        done = self.tool(REPLICATES, "rep.csv", "--into", "t")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("6 points of 3 replicates", done.stdout + done.stderr)
        lines = read_lines(os.path.join(self.dir, "steadystate", "replicates_data_t"))
        row = dict(zip(lines[0].split("\t"), lines[4].split("\t")))
        self.assertEqual((row["c"], row["n"]), ("20", "3"))
        self.assertAlmostEqual(float(row["Ftot"]), mean, delta=2e-5 * scale)
        self.assertAlmostEqual(float(row["Ftot_SE"]), se, delta=2e-5 * scale)

        run = ResultSet(os.path.join(self.dir, "steadystate"), "rep.csv")
        tables = SweepTables(replicates_of([run]))
        self.assertEqual((tables.replicates, tables.errors, tables.tails), (3, "replicates",
                                                                             ["rep.csv"]))
        rows20 = tables.data[tables.data["c"] == 20]
        self.assertAlmostEqual(float(rows20["Ftot"].iloc[0]), mean, delta=2e-5 * scale)
        self.assertAlmostEqual(tables.standard_errors(rows20, "Ftot")[0], se, delta=2e-5 * scale)
        done = self.plot("-f", "rep.csv")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("mean over 3 replicates", description(self.dir, "traits_rep.png"))

        # Two runs of a sweep's halves merge into the whole run, replicate by replicate.
        done = self.merge("b.csv", "a.csv", "--into", "ab.csv")
        self.assertEqual(done.returncode, 0, done.stderr)
        for kind in ("data", "stat", "dataSE", "statSE", "seeds"):
            for r in range(3):
                ours, theirs = (read_lines(result_file(self.dir, f"{kind}-r{r}", tail))
                                for tail in ("ab.csv", "rep.csv"))
                if kind == "data":  # CPUTimeSec aside
                    ours, theirs = ([line.rsplit("\t", 1)[0] for line in lines]
                                    for lines in (ours, theirs))
                self.assertEqual(sorted(ours), sorted(theirs), (kind, r))
        self.assertEqual(load_record(self.dir, "ab.csv")["replicates"], 3)
        done = self.tool(REPLICATES, "ab.csv", "--into", "t2")
        self.assertEqual(done.returncode, 0, done.stderr)

    # A replicate's files that do not fit its run, and runs of other numbers of replicates, are
    # refused by every tool, which writes nothing.
    def test_replicate_files_out_of_step_are_refused(self):
        path = lambda kind: result_file(self.dir, kind, "rep.csv")  # noqa: E731

        def changed_seed():
            lines = read_lines(path("seeds-r2"))
            fields = lines[1].split("\t")
            lines[1] = "\t".join(fields[:4] + [str(int(fields[4]) + 1)])
            write_lines(path("seeds-r2"), lines)

        def point_left_out():  # the records of point g = 7, c = 20 of replicate 1, gone
            for kind in ("data-r1", "stat-r1", "dataSE-r1", "statSE-r1"):
                write_lines(path(kind), [line for line in read_lines(path(kind))
                                         if line.split("\t")[:2] != ["7", "20"]])

        cases = (
            (lambda: os.remove(path("statSE-r1")), "rep.csv", "statSE-r1_rep.csv: no such file"),
            (changed_seed, "rep.csv", "is not the one"),
            (point_left_out, "rep.csv", "has no records of replicate 1"),
            (lambda: None, "plain.csv", "replicates is in the record of rep.csv only"),
        )
        for change, other, message in cases:
            with self.subTest(message=message):
                self.setUp()
                if other == "plain.csv":
                    run_with_record(self.dir, "0\n7\n", "plain.csv", "--seed", "9")
                change()
                before = snapshot(self.dir)
                tails = ["rep.csv"] + ([other] if other != "rep.csv" else [])
                self.assert_refused(self.tool(REPLICATES, *tails, "--into", "t"),
                                    "replicate_table", message)
                self.assert_refused(self.merge(*tails, *(["a.csv"] if len(tails) == 1 else []),
                                               "--into", "m.csv"), "merge_results", message)
                self.assert_refused(self.plot(*[a for t in tails for a in ("-f", t)]),
                                    "plot_results", message)
                self.assertEqual(snapshot(self.dir), before)


class SharedTablesTest(unittest.TestCase):
    """The schema's lists that the program also holds: its run-record keys and the series file's
    columns must be the program's own."""

    def test_the_free_run_record_keys_are_the_programs(self):
        import wftraits_schema as schema
        listed = subprocess.run([PROGRAM, "--list-record-keys"], capture_output=True, text=True,
                                check=True).stdout.splitlines()
        keys = dict(line.split("\t") for line in listed)
        self.assertEqual(set(keys.values()), {"shapes", "free"})
        self.assertEqual({key for key, kind in keys.items() if kind == "free"},
                         set(schema.RUN_FIELDS_FREE) & set(keys))
        self.assertFalse({key for key, kind in keys.items() if kind == "shapes"}
                         & set(schema.RUN_FIELDS_FREE))
        # The merge tool's own key is the only free key the program never writes.
        self.assertEqual(set(schema.RUN_FIELDS_FREE) - set(keys), {"merged_from"})

    def test_the_series_header_is_the_programs(self):
        import wftraits_schema as schema
        with tempfile.TemporaryDirectory() as workdir:
            os.mkdir(os.path.join(workdir, "steadystate"))
            run_program(workdir, "0\n7\n", "-f", "s.csv", "--series", "--points", "-1",
                        "--seed", "1")
            header = read_lines(result_file(workdir, "series", "s.csv"))[0]
        self.assertEqual(header, schema.SERIES_HEADER)


if __name__ == "__main__":
    unittest.main()
