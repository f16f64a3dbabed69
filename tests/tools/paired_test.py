#!/usr/bin/env python3
"""bench/paired.py pairs each round's runs: under a load that drifts from
round to round the rounds' ratios stay what the sides really differ by,
the order rotates so neither side always runs first, and a failing command
stops the bench instead of being timed.

    paired_test.py PAIRED_PY
"""
import importlib.util
import sys
import unittest

paired = None


class Rounds(unittest.TestCase):
    def test_ratios_pair_runs_of_one_round_under_a_drifting_load(self):
        order = []

        def side(name, cost):
            def run():
                order.append(name)
                return cost * 3 ** ((len(order) - 1) // 2)  # each round three times slower than the last
            return run

        result = paired.rounds([("a", side("a", 1.0)), ("b", side("b", 2.0))], runs=4, warmup=1)
        self.assertEqual(order, ["a", "b", "b", "a", "a", "b", "b", "a", "a", "b"])
        self.assertEqual(result["times"]["a"], [3.0, 9.0, 27.0, 81.0])  # the warm-up round left out
        b = result["variants"][0]
        # Within a round the load is shared, so every ratio is the sides' own;
        # a side that ran second in its round still pairs with its own round.
        self.assertEqual([round(r, 9) for r in b["ratios"]], [2.0, 2.0, 2.0, 2.0])
        self.assertEqual((b["median_ratio"], b["min"], b["max"]), (2.0, 2.0, 2.0))

    def test_wall_time_counts_when_a_run_answers_none(self):
        result = paired.rounds([("a", lambda: 0.5), ("b", lambda: None)], runs=2, warmup=0)
        self.assertEqual(result["times"]["a"], [0.5, 0.5])
        self.assertTrue(all(0 <= t < 0.5 for t in result["times"]["b"]))

    def test_a_failing_command_stops_the_bench(self):
        with self.assertRaises(SystemExit) as stopped:
            paired.main(["--runs", "1", "--warmup", "0", "-n", "ok", "true", "-n", "broken", "sh -c 'exit 3'"])
        self.assertIn("status 3", str(stopped.exception))


if __name__ == "__main__":
    spec = importlib.util.spec_from_file_location("paired", sys.argv[1])
    paired = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(paired)
    unittest.main(argv=sys.argv[:1])
