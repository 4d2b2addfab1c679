"""The layers of driver/: no unit of driver/point includes a header of driver/ above it, and no
two units of driver/ include each other, directly or through others (a unit is a header with
its source file).

    python3 include_layers_test.py DRIVER_DIR
"""
import pathlib
import re
import sys
import unittest

DRIVER = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else "driver")
INCLUDE = re.compile(r'^#include "([^"]+)"', re.M)


def units():
    """Each unit of driver/ and driver/point by name: its folder and the headers it includes."""
    found = {}
    for folder in (DRIVER, DRIVER / "point"):
        for path in sorted(folder.glob("*.[ch]pp")):
            unit = found.setdefault(path.stem, {"folder": folder, "includes": set()})
            for header in INCLUDE.findall(path.read_text()):
                if pathlib.Path(header).stem != path.stem:
                    unit["includes"].add(pathlib.Path(header).stem)
    return found


def cycle(graph):
    """One include cycle among the units as a list of names, or None."""
    state = {}

    def visit(name, trail):
        state[name] = "open"
        for other in sorted(graph[name]["includes"]):
            if other not in graph:
                continue  # lib/ or a system header
            if state.get(other) == "open":
                return trail[trail.index(other):] + [other]
            if other not in state:
                found = visit(other, trail + [other])
                if found:
                    return found
        state[name] = "done"
        return None

    for name in sorted(graph):
        if name not in state:
            found = visit(name, [name])
            if found:
                return found
    return None


class IncludeLayers(unittest.TestCase):
    def test_point_includes_nothing_above_it(self):
        graph = units()
        for name, unit in graph.items():
            if unit["folder"] != DRIVER / "point":
                continue
            above = sorted(h for h in unit["includes"]
                           if h in graph and graph[h]["folder"] == DRIVER)
            self.assertEqual(above, [], f"driver/point/{name} includes units of driver/")

    def test_no_include_cycle(self):
        self.assertIsNone(cycle(units()))

    def test_a_cycle_is_found(self):
        graph = {"a": {"includes": {"b"}}, "b": {"includes": {"c"}}, "c": {"includes": {"a"}},
                 "d": {"includes": {"a"}}}
        self.assertEqual(cycle(graph), ["a", "b", "c", "a"])


if __name__ == "__main__":
    unittest.main()
