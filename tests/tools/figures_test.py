"""The figures for a paper and the settling verdicts they draw, run by ctest.

The program is named by the environment variable WFTRAITS_BIN; it runs in its quick mode or on a
short schedule of its own.
"""
import os
import re
import shutil
import subprocess
import unittest

from run_record_fixture import load_record, make_old, save_record
from tools_test import WorkDirTest, png_text, run_program, run_with_record, sweep_tables

FIGURES = ("traits", "inactive", "fitness", "flux", "mutations")


def pdf_font_types(path):
    """The types of the fonts a PDF embeds: pdffonts' column where poppler-utils is installed,
    else the /Subtype of each font dictionary (matplotlib writes them uncompressed)."""
    if shutil.which("pdffonts"):
        lines = subprocess.run(["pdffonts", path], check=True, capture_output=True,
                               text=True).stdout.splitlines()
        rule = lines[1]  # the dashes under the header mark the columns
        spans = [(m.start(), m.end()) for m in re.finditer(r"-+", rule)]
        return {line[spans[1][0]:spans[1][1]].strip() for line in lines[2:]}
    with open(path, "rb") as f:
        data = f.read()
    return {m.decode() for m in re.findall(rb"/Subtype\s*/(Type3|TrueType|CIDFontType2|Type1)",
                                           data)}


def pdf_width_points(path):
    with open(path, "rb") as f:
        box = re.search(rb"/MediaBox\s*\[\s*0\s+0\s+([\d.]+)\s+([\d.]+)", f.read())
    return float(box.group(1))


class PaperFigureTest(WorkDirTest):
    def setUp(self):
        super().setUp()
        run_with_record(self.dir, "0\n0\n", "q.csv", "--seed", "3")

    def tearDown(self):
        import figure_style
        figure_style.set_look(figure_style.SCREEN)
        super().tearDown()

    # Every PDF embeds TrueType fonts, in either look; the paper look's page is as wide as asked
    # and carries no title, mark or footer, which stay in the metadata.
    def test_pdfs_embed_truetype_and_the_paper_look_has_its_width(self):
        for args, folder, width in ((("--format", "pdf,png"), "screen", None),
                                    (("--format", "pdf,png", "--style", "paper", "--width",
                                      "3.5"), "one", 3.5),
                                    (("--format", "pdf", "--style", "paper"), "two", 7.0)):
            with self.subTest(args=args):
                done = self.plot("-f", "q.csv", "--out", folder, *args)
                self.assertEqual(done.returncode, 0, done.stderr)
                for figure in FIGURES:
                    path = os.path.join(self.dir, folder, f"{figure}_q.pdf")
                    types = pdf_font_types(path)
                    self.assertTrue(types, path)
                    self.assertFalse({"Type 3", "Type3"} & types, (path, types))
                    if width:
                        self.assertAlmostEqual(pdf_width_points(path), width * 72, delta=0.5)
                if width:
                    self.assertIn('leave out the mark "quick schedule: not at steady state"',
                                  done.stderr)
        text = png_text(os.path.join(self.dir, "one", "traits_q.png"))["Description"]
        for words in ("quick schedule: not at steady state", "fitness landscape: quadratic",
                      "seeding: --seed 3", "schedule: burn-in 40", "bars: standard error"):
            self.assertIn(words, text)

    # At one column's width no text is smaller than 7 pt, and none of the screen look's title,
    # marks or footer is drawn.
    def test_paper_text_is_large_enough_and_leaves_out_titles(self):
        import figure_style
        import figures
        from matplotlib.text import Text
        tables = sweep_tables(self.dir, "q.csv")
        banner = [*tables.title(), tables.footnote(), figure_style.provenance(tables),
                  *tables.marks]
        for look in (figure_style.Look(True, 3.5), figure_style.SCREEN):
            figure_style.set_look(look)
            drawn = figures.draw_all(tables)
            try:
                for name, (fig, _) in drawn.items():
                    fig.canvas.draw()  # the tick labels are made at drawing
                    texts = [t for t in fig.findobj(Text) if t.get_text().strip()]
                    shown = {t.get_text() for t in texts}
                    if look.paper:
                        self.assertAlmostEqual(fig.get_size_inches()[0], 3.5, msg=name)
                        small = [(t.get_text(), t.get_fontsize()) for t in texts
                                 if t.get_fontsize() < 7]
                        self.assertEqual(small, [], name)
                        self.assertFalse(set(banner) & shown, name)
                    else:
                        self.assertTrue(set(banner) <= shown, name)
            finally:
                figures.close_all(drawn)

    def test_bad_paper_options_are_refused(self):
        for args, message in ((("--width", "3.5"), "--width sets the width of a --style paper"),
                              (("--style", "paper", "--width", "1"), "from 2.5 to 10"),
                              (("--style", "paper", "--width", "wide"), "from 2.5 to 10"),
                              (("--style", "print"), "invalid choice: 'print'"),
                              (("--series", "--style", "paper"), "no --format, --x or --style")):
            with self.subTest(args=args):
                self.assert_refused(self.plot("-f", "q.csv", "--out", "bad", *args),
                                    "plot_results", message)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "bad")))


def half_filled(fig):
    """The points drawn half-filled (undecided or without a verdict), and their edge colours."""
    lines = [line for ax in fig.axes for line in ax.get_lines()
             if line.get_fillstyle() == "bottom"]
    return sum(len(line.get_xdata()) for line in lines), [line.get_mec() for line in lines]


def hollow_edges(fig):
    return [line.get_mec() for ax in fig.axes for line in ax.get_lines()
            if line.get_fillstyle() == "full" and line.get_mfc() == "white"]


def luminance(colour):
    import matplotlib.colors
    r, g, b = matplotlib.colors.to_rgb(colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


class VerdictTest(WorkDirTest):
    def test_a_verdict_that_decided_nothing_is_undecided_whatever_it_says_settled(self):
        from sweep_tables import NO_VERDICT, SETTLED, UNDECIDED, UNSETTLED, verdict_code
        for settling, code in (({"settled": True, "decided": False}, UNDECIDED),
                               ({"settled": False, "decided": False}, UNDECIDED),
                               ({"settled": True, "decided": True}, SETTLED),
                               ({"settled": True}, SETTLED),  # a record before "decided"
                               ({"settled": False, "decided": True}, UNSETTLED),
                               (None, NO_VERDICT)):
            with self.subTest(settling=settling):
                entry = {"n_measure": 10} if settling is None else {"settling": settling}
                self.assertEqual(verdict_code(entry), code)
        self.assertEqual(verdict_code(None), NO_VERDICT)

    def test_a_point_of_replicates_has_the_least_of_its_replicates_verdicts(self):
        from result_set import settled, undecided
        from sweep_tables import NO_VERDICT, SETTLED, UNDECIDED, UNSETTLED, verdict_code
        kinds = {"settled": {"settled": True, "decided": True},
                 "unsettled": {"settled": False, "decided": True},
                 "undecided": {"settled": False, "decided": False},
                 "none": None}
        # still settling < no verdict < undecided < settled
        for replicates, code in ((("settled", "settled"), SETTLED),
                                 (("settled", "undecided"), UNDECIDED),
                                 (("undecided", "unsettled"), UNSETTLED),
                                 (("settled", "unsettled"), UNSETTLED),
                                 (("undecided", "none"), NO_VERDICT),
                                 (("none", "unsettled"), UNSETTLED),
                                 (("undecided", "undecided"), UNDECIDED)):
            with self.subTest(replicates=replicates):
                entry = {"replicates": [
                    {"replicate": r, "seed": r + 1} | ({} if kinds[k] is None else
                                                       {"settling": kinds[k]})
                    for r, k in enumerate(replicates)]}
                self.assertEqual(verdict_code(entry), code)
                self.assertEqual(undecided(entry), code == UNDECIDED)
                self.assertEqual(settled(entry), {SETTLED: True, UNSETTLED: False}.get(code))

    # A quick sweep: the points of g >= 16 have too few measurements to test (32 or fewer), and
    # are drawn half-filled, apart from the hollow ones still settling and the filled settled
    # ones; every hollow or half-filled marker has a dark edge.
    def test_undecided_points_are_drawn_apart_from_settled_and_unsettled_ones(self):
        import figures
        from sweep_tables import UNDECIDED, UNDECIDED_NOTE, NO_VERDICT_NOTE
        run_with_record(self.dir, "0\n0\n", "q.csv", "--seed", "3")
        record = load_record(self.dir, "q.csv")
        undecided = sum(1 for p in record["points"] if p["c"] > 0 and
                        p["settling"]["decided"] is False)
        self.assertGreater(undecided, 0)
        # Recorded as neither settled nor still settling.
        self.assertFalse(any(p["settling"]["settled"] or p["settling"]["unsettled_series"]
                             for p in record["points"]
                             if p["c"] > 0 and p["settling"]["decided"] is False))
        tables = sweep_tables(self.dir, "q.csv")
        self.assertEqual(int((tables.data["settled"] == UNDECIDED).sum()), undecided)
        self.assertIn(UNDECIDED_NOTE, tables.notes())
        self.assertNotIn(NO_VERDICT_NOTE, tables.notes())
        drawn = figures.draw_all(tables)
        try:
            fig = drawn["fitness"][0]  # two panels, a marker per point in each
            count, edges = half_filled(fig)
            self.assertEqual(count, 2 * undecided)
            legend = [t.get_text() for t in fig.legends[0].get_texts()]
            self.assertIn("half-filled: undecided\n(too few measurements)", legend)
            for name, (fig, _) in drawn.items():
                for colour in half_filled(fig)[1] + hollow_edges(fig):
                    self.assertLess(luminance(colour), 0.35, name)
        finally:
            figures.close_all(drawn)
        done = self.plot("-f", "q.csv")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(UNDECIDED_NOTE, png_text(os.path.join(
            self.dir, "steadystate", "traits_q.png"))["Description"])

    # A run whose record has no verdicts (an older program's) draws no point as settled.
    def test_points_without_a_verdict_are_not_drawn_as_settled(self):
        import figures
        from sweep_tables import NO_VERDICT_NOTE
        run_with_record(self.dir, "0\n7\n", "old.csv")
        make_old(self.dir, "old.csv")
        tables = sweep_tables(self.dir, "old.csv")
        self.assertEqual(tables.notes(), [NO_VERDICT_NOTE])
        drawn = figures.draw_all(tables)
        try:
            self.assertEqual(half_filled(drawn["fitness"][0])[0], 2 * len(tables.data))
        finally:
            figures.close_all(drawn)


class SeriesFooterTest(WorkDirTest):
    def series(self, tail, *schedule):
        run_program(self.dir, "", "--fit-type", "0", "--g", "4", "--points", "0", "--series",
                    "--seed", "1", "-f", tail, *schedule)

    # Generations past 10^5 in thousands, the footer and metadata of the sweep's figures, and
    # no word of shading where nothing is shaded: a settled point without transient, and an
    # undecided one.
    def test_series_figures_carry_the_footer_and_readable_ticks(self):
        import series_figures
        from result_set import ResultSet
        import matplotlib.pyplot as plt
        self.series("long.csv", "--burn-in", "100000", "--interval", "1000", "--measurements",
                    "40")
        self.series("short.csv", "--burn-in", "100000", "--interval", "1000", "--measurements",
                    "30")
        record = load_record(self.dir, "long.csv")
        record["points"][0]["settling"].update(settled=True, decided=True, k=0)
        save_record(self.dir, "long.csv", record)
        for tail, words in (("long.csv", "settled; no measurement counted as transient"),
                            ("short.csv", "undecided: 30 measurements are too few to test")):
            with self.subTest(tail):
                done = self.plot("-f", tail, "--series")
                self.assertEqual(done.returncode, 0, done.stderr)
                stem = tail[:-4]
                text = png_text(os.path.join(self.dir, "steadystate", f"series_{stem}_p0.png"))
                self.assertIn(words, text["Description"])
                self.assertNotIn("shaded", text["Description"])
                self.assertIn("seeding: --seed 1", text["Description"])
                self.assertIn("schedule: burn-in 100000", text["Description"])
                self.assertEqual(text["Software"], "wftraits plot_results")
                results = ResultSet(os.path.join(self.dir, "steadystate"), tail, lenient=True,
                                    with_seeds=False)
                entry = next(iter(results.entries.values()))
                fig, _ = series_figures.plot_point(results, 0, entry)
                try:
                    fig.canvas.draw()
                    for ax in fig.axes:
                        self.assertEqual(len(ax.patches), 0)  # nothing shaded
                        self.assertIn("(thousands)", ax.get_xlabel())
                        labels = [t.get_text() for t in ax.get_xticklabels() if t.get_text()]
                        self.assertTrue(labels)
                        self.assertTrue(all(len(label) <= 4 for label in labels), labels)
                    self.assertTrue(any("seeding: --seed 1" in t.get_text() for t in fig.texts))
                finally:
                    plt.close(fig)


if __name__ == "__main__":
    unittest.main()
