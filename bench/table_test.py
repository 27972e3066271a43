#!/usr/bin/env python3
"""How bench/table.py labels its rows: threads, peers' threads, same work and whole processes.

Runs no benchmark: the rows are given as a run's minima would be."""

import os
import sys
import unittest

# table.py stands beside this file, whichever folder the test is run from.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import table  # noqa: E402

CORES = 4


def rows_of(best, counters=None):
    """The table's rows of one program, by (kernel, peer)."""
    rows = table.build_rows({"bench_x": (best, 1.0, counters or {})}, CORES)
    return {(r["kernel"], r["peer"]): r for r in rows}


class ThreadLabels(unittest.TestCase):
    def test_only_a_named_argument_is_a_thread_count(self):
        cases = [
            ("BM_border_mask/1", "4"),  # softness
            ("BM_mask_feather_20/1/1", "4"),  # style and corners
            ("BM_convert16/1", "4"),  # a conversion index
            ("BM_rank_filter_median/radius:1/threads:0", "4"),
            ("BM_rank_filter_median/radius:1/threads:1", "1"),
            ("BM_blend_add/threads:1", "1"),
            ("BM_blend_add/threads:2/rgb24", "2"),
            ("BM_copy/max_threads:1", "4"),
        ]
        for name, label in cases:
            with self.subTest(name=name):
                self.assertEqual(table.thread_label(name, CORES), label)

    def test_the_library_names_no_thread_argument(self):
        self.assertEqual(table.run_name("BM_a/threads:1/iterations:3/repeats:2/manual_time"), "BM_a/threads:1")


class PeerThreads(unittest.TestCase):
    def test_every_peer_says_its_threads(self):
        rows = rows_of({
            "BM_png_decode": 400.0, "BM_libpng_png_decode_warm": 410.0,
            "BM_lines/rgb24": 30.0, "BM_lines_cairo_warm/rgb24": 18.0,
            "BM_sharpen/8": 13.0, "BM_sharpen_opencv/8": 60.0, "BM_sharpen_opencv_warm/8": 50.0,
            "BM_border_mask/1": 600.0, "BM_border_mask_opencv_warm/1": 500.0,
            "BM_median/threads:0": 3.0, "BM_median/threads:1": 9.0, "BM_median_opencv_warm": 12.0,
            "BM_blend/threads:0": 2.0, "BM_blend/threads:1": 6.0,
            "BM_blend_opencv_warm/threads:0": 7.0, "BM_blend_opencv_warm/threads:1": 5.0,
            "BM_spiral": 150.0, "BM_spiral_numpy": 1000.0,
            "BM_warp": 150.0, "BM_warp_numpy": 1000.0,
            "BM_split": 1700.0, "BM_split_python": 1400.0,
            "BM_rotate/threads:0": 2.0, "BM_rotate/threads:1": 5.0, "BM_rotate_vips": 300.0,
        }, {"BM_warp_numpy": {"peer_threads": 0}})
        expected = {
            ("BM_png_decode", "libpng"): "4 (peer 1)",
            ("BM_lines/rgb24", "cairo"): "4 (peer 1)",
            ("BM_sharpen/8", "opencv"): "4 (peer 4)",
            ("BM_border_mask/1", "opencv"): "4 (peer 4)",
            ("BM_median/threads:0", "opencv"): "4 (peer 1)",
            ("BM_median/threads:1", "opencv"): "1 (peer 1)",
            ("BM_blend/threads:0", "opencv"): "4 (peer 4)",
            ("BM_blend/threads:1", "opencv"): "1 (peer 1)",
            ("BM_spiral", "numpy"): "4 (peer 1)",
            ("BM_warp", "numpy"): "4 (peer 4)",
            ("BM_split", "python"): "4 (peer 4)",
            # A child program without the argument runs on the cores given.
            ("BM_rotate/threads:0", "vips"): "4 (peer 4)",
            ("BM_rotate/threads:1", "vips"): "1 (peer 4)",
        }
        self.assertEqual({key: r["threads"] for key, r in rows.items()}, expected)

    def test_a_peer_pairs_by_the_threads_argument_only(self):
        rows = rows_of({"BM_border_mask/1": 600.0, "BM_border_mask/10": 800.0, "BM_border_mask_opencv_warm": 1.0})
        self.assertEqual(rows, {})
        inside, children = table.paired_filters(["BM_median/threads:0", "BM_median/threads:1", "BM_median_opencv_warm",
                                                 "BM_median_vips/threads:1", "BM_other/1", "BM_other_opencv"])
        self.assertEqual(inside, "^(BM_median/threads:0|BM_median/threads:1|BM_median_opencv_warm)$")
        self.assertEqual(children, "^(BM_median_vips/threads:1)$")


class SameWork(unittest.TestCase):
    def test_ratios_only_where_the_work_and_its_timing_are_the_same(self):
        rows = rows_of({
            "BM_chart": 1.0, "BM_chart_numpy_unlike": 26000.0,
            "BM_calendar": 26.0, "BM_calendar_vips_unlike": 200.0,
            "BM_remap": 700.0, "BM_remap_numpy": 2100.0,
            "BM_gradient": 10.0, "BM_gradient_magick": 4000.0,
            "BM_median/threads:0": 5.0, "BM_median_vips/threads:0": 1500.0,
            "BM_resample/threads:0": 2.0, "BM_resample_vips/threads:0": 400.0,
            "BM_invert/threads:0": 2.0, "BM_invert_opencv/threads:0": 200.0, "BM_invert_opencv_warm/threads:0": 3.0,
            "BM_dab": 1.0, "BM_dab_opencv": 0.5,
        }, {"BM_median_vips/threads:0": {"floor_ms": 1400.0}, "BM_resample_vips/threads:0": {"floor_ms": 450.0},
            "BM_invert_opencv_warm/threads:0": {"floor_ms": 100.0}})
        cases = [
            (("BM_chart", "numpy"), False, None, "- (other work)"),
            (("BM_calendar", "vips"), False, None, "- (other work)"),
            (("BM_remap", "numpy"), True, 3.0, "3.00 (inside child)"),
            (("BM_gradient", "magick"), True, None, "- (whole process, no floor)"),
            (("BM_median/threads:0", "vips"), True, 20.0, "20.00 (process less 1400.0 ms floor)"),
            # A floor above the whole run leaves nothing to compare.
            (("BM_resample/threads:0", "vips"), True, None, "- (process less 450.0 ms floor)"),
            # The warmed form, and no floor taken from a peer in this process.
            (("BM_invert/threads:0", "opencv"), True, 1.5, "1.50"),
            (("BM_dab", "opencv"), True, 0.5, "**0.50 (fresh) behind**"),
        ]
        for key, same_work, ratio, cell in cases:
            with self.subTest(row=key):
                r = rows[key]
                self.assertEqual(r["same_work"], same_work)
                self.assertEqual(r["ratio"], ratio)
                self.assertEqual(table.ratio_cell(r), cell)

    def test_counters_are_kept_at_their_minima(self):
        run = {"benchmarks": [
            {"run_type": "iteration", "name": "BM_m_vips/threads:0/manual_time", "real_time": 900.0,
             "time_unit": "ms", "floor_ms": 700.0},
            {"run_type": "iteration", "name": "BM_m_vips/threads:0/manual_time", "real_time": 800.0,
             "time_unit": "ms", "floor_ms": 650.0},
            {"run_type": "aggregate", "name": "BM_m_vips/threads:0/manual_time_mean", "real_time": 1.0,
             "time_unit": "ms", "floor_ms": 1.0},
        ]}
        best, counters = table.minima(run)
        self.assertEqual(best, {"BM_m_vips/threads:0": 800.0})
        self.assertEqual(counters, {"BM_m_vips/threads:0": {"floor_ms": 650.0}})


if __name__ == "__main__":
    unittest.main()
