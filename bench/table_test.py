#!/usr/bin/env python3
"""How bench/table.py labels its rows: measured threads, medians with their spread, same work and
whole processes.

Runs no benchmark: the rows are given as a run's repetitions would be, or read from a recorded run
(bench/recorded_peer_run.json, Google Benchmark's output of real runs pinned to four cores)."""

import json
import os
import sys
import unittest

# table.py stands beside this file, whichever folder the test is run from.
sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import table  # noqa: E402


def rows_of(times, counters=None):
    """The table's rows of one program, by (kernel, peer)."""
    rows = table.build_rows({"bench_x": (times, 1.0, counters or {})})
    return {(r["kernel"], r["peer"]): r for r in rows}


def peer_threads(r):
    """The peer's figure in a row's threads cell, `3.8 (peer 1.0)`."""
    return float(r["threads"].split("(peer ")[1].rstrip(")"))


def our_threads(r):
    return float(r["threads"].split(" (peer")[0])


class RecordedRun(unittest.TestCase):
    """The labels of a real run: the peers that run one thread whatever they are given say one, a
    peer that uses the cores says so, each side as its CPU time over its real time says."""

    @classmethod
    def setUpClass(cls):
        with open(os.path.join(HERE, "recorded_peer_run.json")) as f:
            cls.recorded = json.load(f)
        cls.results = {}
        for program, run in cls.recorded.items():
            times, counters = table.read_repetitions(run)
            cls.results[program] = (times, 1.0, counters)
        cls.rows = {(r["kernel"], r["peer"]): r for r in table.build_rows(cls.results)}

    def test_a_single_threaded_peer_is_labelled_one_thread_beside_our_cores(self):
        # OpenCV's box blur of an 8-bit mask and its Sobel run one thread on four cores.
        for key in [("BM_border_mask/1", "opencv"), ("BM_edge_sobel/8", "opencv")]:
            with self.subTest(row=key):
                self.assertLess(peer_threads(self.rows[key]), 1.3)
                self.assertGreater(our_threads(self.rows[key]), 1.3)

    def test_a_peer_on_every_core_is_labelled_so(self):
        # warpPerspective given four cores and given one, on a machine loaded by other work.
        every = self.rows[("BM_table_warp_perspective/threads:0", "opencv")]
        one = self.rows[("BM_table_warp_perspective/threads:1", "opencv")]
        self.assertGreater(peer_threads(every), 1.3)
        self.assertGreater(peer_threads(every), peer_threads(one) + 0.3)
        self.assertLess(peer_threads(one), 1.3)
        self.assertLess(our_threads(one), 1.3)

    def test_a_child_program_is_measured_by_its_own_cpu_time(self):
        # vips asked for one thread, and a numpy script that times its own work.
        r = self.rows[("BM_blur_more/threads:1", "vips")]
        self.assertLess(peer_threads(r), 1.3)
        numpy = [r for (kernel, peer), r in self.rows.items() if peer == "numpy"]
        self.assertTrue(numpy)
        for r in numpy:
            self.assertLess(peer_threads(r), 1.6)

    def test_every_label_is_the_median_of_its_repetitions(self):
        def measured(name):
            values = []
            for run in self.recorded.values():
                for b in run["benchmarks"]:
                    if b["run_type"] == "iteration" and table.run_name(b["run_name"]) == name:
                        values.append((b["cpu_ms"] if "cpu_ms" in b else b["cpu_time"]) / b["real_time"])
            return table.median(values)
        for (kernel, peer), r in self.rows.items():
            with self.subTest(row=(kernel, peer)):
                self.assertEqual(our_threads(r), float("%.1f" % measured(kernel)))
                self.assertEqual(peer_threads(r), float("%.1f" % measured(r["peer_row"])))


class Repetitions(unittest.TestCase):
    def test_a_row_is_its_median_and_the_spread_of_its_repetitions(self):
        rows = rows_of({"BM_a": [10.0, 12.0, 30.0], "BM_a_opencv_warm": [20.0, 24.0, 22.0]})
        r = rows[("BM_a", "opencv")]
        self.assertEqual((r["lumora"], r["warm"], r["ratio"]), (12.0, 22.0, 22.0 / 12.0))
        self.assertEqual(r["spread"], (20.0 / 30.0, 24.0 / 10.0))

    def test_behind_only_when_the_whole_spread_is_below_one(self):
        cases = [
            ({"BM_a": [10.0, 11.0], "BM_a_opencv_warm": [5.0, 6.0]}, "**0.52 [0.45-0.60] behind**"),
            # The 3x3 median's kind of row: slower at the median, but the repetitions overlap.
            ({"BM_a": [10.0, 14.0], "BM_a_opencv_warm": [9.0, 13.0]}, "0.92 [0.64-1.30], within spread of 1"),
            ({"BM_a": [10.0, 12.0], "BM_a_opencv_warm": [11.0, 14.0]}, "1.14 [0.92-1.40], within spread of 1"),
            ({"BM_a": [10.0, 10.0], "BM_a_opencv_warm": [20.0, 30.0]}, "2.50 [2.00-3.00]"),
        ]
        for times, cell in cases:
            with self.subTest(cell=cell):
                self.assertEqual(table.ratio_cell(rows_of(times)[("BM_a", "opencv")]), cell)

    def test_figures_of_an_older_run_read_as_one_repetition(self):
        r = rows_of({"BM_a": 10.0, "BM_a_opencv_warm": 20.0})[("BM_a", "opencv")]
        self.assertEqual((r["ratio"], r["threads"]), (2.0, "? (peer ?)"))

    def test_the_run_keeps_every_repetition_and_its_measured_threads(self):
        run = {"benchmarks": [
            {"run_type": "iteration", "run_name": "BM_m_vips/threads:0/manual_time", "real_time": 900.0,
             "cpu_time": 1.0, "time_unit": "ms", "floor_ms": 700.0, "cpu_ms": 1800.0},
            {"run_type": "iteration", "run_name": "BM_m_vips/threads:0/manual_time", "real_time": 800.0,
             "cpu_time": 1.0, "time_unit": "ms", "floor_ms": 650.0, "cpu_ms": 800.0},
            {"run_type": "iteration", "run_name": "BM_m/threads:0", "real_time": 2000.0,
             "cpu_time": 7000.0, "time_unit": "us"},
            {"run_type": "aggregate", "run_name": "BM_m_vips/threads:0/manual_time", "real_time": 1.0,
             "time_unit": "ms", "floor_ms": 1.0},
        ]}
        times, counters = table.read_repetitions(run)
        self.assertEqual(times, {"BM_m_vips/threads:0": [900.0, 800.0], "BM_m/threads:0": [2.0]})
        self.assertEqual(counters, {"BM_m_vips/threads:0": {"floor_ms": [700.0, 650.0], "threads": [2.0, 1.0]},
                                    "BM_m/threads:0": {"threads": [3.5]}})


class Pairing(unittest.TestCase):
    def test_only_a_named_argument_is_a_thread_count(self):
        cases = [
            ("BM_border_mask/1", None),  # softness
            ("BM_mask_feather_20/1/1", None),  # style and corners
            ("BM_rank_filter_median/radius:1/threads:0", 0),
            ("BM_blend_add/threads:2/rgb24", 2),
            ("BM_copy/max_threads:1", None),
        ]
        for name, threads in cases:
            with self.subTest(name=name):
                self.assertEqual(table.threads_of(name), threads)
        self.assertEqual(table.run_name("BM_a/threads:1/iterations:3/repeats:2/manual_time"), "BM_a/threads:1")

    def test_a_peer_pairs_by_the_threads_argument_only(self):
        rows = rows_of({"BM_border_mask/1": 600.0, "BM_border_mask/10": 800.0, "BM_border_mask_opencv_warm": 1.0})
        self.assertEqual(rows, {})
        rows = rows_of({"BM_median/threads:0": 3.0, "BM_median/threads:1": 9.0, "BM_median_opencv_warm": 12.0})
        self.assertEqual(set(rows), {("BM_median/threads:0", "opencv"), ("BM_median/threads:1", "opencv")})
        inside, children = table.paired_filters(["BM_median/threads:0", "BM_median/threads:1", "BM_median_opencv_warm",
                                                 "BM_median_vips/threads:1", "BM_other/1", "BM_other_opencv"])
        self.assertEqual(inside, "^(BM_median/threads:0|BM_median/threads:1|BM_median_opencv_warm)$")
        self.assertEqual(children, "^(BM_median_vips/threads:1)$")


class SameWork(unittest.TestCase):
    def test_ratios_only_where_the_work_and_its_timing_are_the_same(self):
        rows = rows_of({
            "BM_chart": 1.0, "BM_chart_numpy_unlike": 26000.0,
            "BM_border_mask/1": 400.0, "BM_border_mask_opencv_unlike_warm/1": 30.0,
            "BM_remap": 700.0, "BM_remap_numpy": 2100.0,
            "BM_gradient": 10.0, "BM_gradient_magick": 4000.0,
            "BM_median/threads:0": [5.0, 5.0], "BM_median_vips/threads:0": [1500.0, 1600.0],
            "BM_resample/threads:0": 2.0, "BM_resample_vips/threads:0": 400.0,
            "BM_invert/threads:0": 2.0, "BM_invert_opencv/threads:0": 200.0, "BM_invert_opencv_warm/threads:0": 3.0,
            "BM_dab": 1.0, "BM_dab_opencv": 0.5,
        }, {"BM_median_vips/threads:0": {"floor_ms": [1400.0, 1450.0]},
            "BM_resample_vips/threads:0": {"floor_ms": [450.0]},
            "BM_invert_opencv_warm/threads:0": {"floor_ms": [100.0]}})
        cases = [
            (("BM_chart", "numpy"), False, None, "- (other work)"),
            (("BM_border_mask/1", "opencv"), False, None, "- (other work)"),
            (("BM_remap", "numpy"), True, 3.0, "3.00 [3.00-3.00] (inside child)"),
            (("BM_gradient", "magick"), True, None, "- (whole process, no floor)"),
            # Each repetition less the floor of its own rounds: 100 and 150 ms.
            (("BM_median/threads:0", "vips"), True, 25.0, "25.00 [20.00-30.00] (process less 1425.0 ms floor)"),
            # A floor above the whole run leaves nothing to compare.
            (("BM_resample/threads:0", "vips"), True, None, "- (process less 450.0 ms floor)"),
            # The warmed form, and no floor taken from a peer in this process.
            (("BM_invert/threads:0", "opencv"), True, 1.5, "1.50 [1.50-1.50]"),
            (("BM_dab", "opencv"), True, 0.5, "**0.50 [0.50-0.50] (fresh) behind**"),
        ]
        for key, same_work, ratio, cell in cases:
            with self.subTest(row=key):
                r = rows[key]
                self.assertEqual(r["same_work"], same_work)
                self.assertEqual(r["ratio"], ratio)
                self.assertEqual(table.ratio_cell(r), cell)

    def test_other_work_of_a_library_stands_beside_its_same_work(self):
        # The other work has no threads argument and so stands beside both rows; the same work
        # keeps its ratio on each.
        rows = table.build_rows({"bench_x": ({
            "BM_match/threads:0": 2.0, "BM_match/threads:1": 6.0,
            "BM_match_opencv_warm/threads:0": 4.0, "BM_match_opencv_warm/threads:1": 12.0,
            "BM_match_opencv_unlike_warm": 1.0}, 1.0, {})})
        cells = [(r["kernel"], r["peer"], table.ratio_cell(r)) for r in rows]
        self.assertEqual(cells, [("BM_match/threads:0", "opencv", "2.00 [2.00-2.00]"),
                                 ("BM_match/threads:0", "opencv", "- (other work)"),
                                 ("BM_match/threads:1", "opencv", "2.00 [2.00-2.00]"),
                                 ("BM_match/threads:1", "opencv", "- (other work)")])
        kept = table.render(rows)
        self.assertEqual(table.merge(kept, rows[:1]), kept)

    def test_a_same_work_peer_and_an_other_work_one_of_one_library_stand_apart(self):
        rows = table.build_rows({"bench_x": ({
            "BM_denoise/threads:0": 100.0,
            "BM_denoise_opencv_fresh/threads:0": 400.0, "BM_denoise_opencv_warm/threads:0": 300.0,
            "BM_denoise_opencv_unlike_fresh/threads:0": 20.0, "BM_denoise_opencv_unlike_warm/threads:0": 10.0,
        }, 1.0, {})})
        cells = sorted((r["same_work"], r["fresh"], r["warm"], table.ratio_cell(r)) for r in rows)
        self.assertEqual(cells, [(False, 20.0, 10.0, "- (other work)"), (True, 400.0, 300.0, "3.00 [3.00-3.00]")])


if __name__ == "__main__":
    unittest.main()
