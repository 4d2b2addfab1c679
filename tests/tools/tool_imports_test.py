"""The tools' modules import each other without a cycle: each layer uses only those below it.

A cycle works or fails by the order in which the modules happen to be loaded first, so it is
looked for in the sources (every import statement, those inside functions too), not by loading.
"""
import ast
import os
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                     "tools")


def import_graph(directory):
    """module -> the set of modules of the directory that it imports."""
    modules = {name[:-3] for name in os.listdir(directory) if name.endswith(".py")}
    graph = {}
    for module in sorted(modules):
        with open(os.path.join(directory, module + ".py"), encoding="utf-8") as f:
            tree = ast.parse(f.read(), filename=module + ".py")
        imported = set()
        for node in ast.walk(tree):
            if isinstance(node, ast.Import):
                imported.update(alias.name.split(".")[0] for alias in node.names)
            elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
                imported.add(node.module.split(".")[0])
        graph[module] = imported & modules
    return graph


def find_cycle(graph):
    """One cycle of the graph as a list of modules (its first repeated at its end), or None."""
    done, path = set(), []

    def visit(module):
        if module in path:
            return path[path.index(module):] + [module]
        if module in done:
            return None
        path.append(module)
        for other in sorted(graph[module]):
            cycle = visit(other)
            if cycle:
                return cycle
        path.pop()
        done.add(module)
        return None

    for module in sorted(graph):
        cycle = visit(module)
        if cycle:
            return cycle
    return None


class ToolImports(unittest.TestCase):
    def test_the_tools_import_each_other_without_a_cycle(self):
        graph = import_graph(TOOLS)
        self.assertIn("result_set", graph["merge_results"])  # the graph is read at all
        cycle = find_cycle(graph)
        self.assertIsNone(cycle, "the tools import in a cycle: " + " -> ".join(cycle or []))

    def test_a_cycle_is_found_wherever_it_closes(self):
        for graph, expected in (
                ({"a": {"b"}, "b": {"c"}, "c": set()}, None),
                ({"a": {"b", "c"}, "b": {"c"}, "c": set()}, None),  # shared, not a cycle
                ({"a": {"a"}}, ["a", "a"]),
                ({"a": {"b"}, "b": {"c"}, "c": {"b"}}, ["b", "c", "b"]),
                ({"a": set(), "b": {"c"}, "c": {"d"}, "d": {"b"}}, ["b", "c", "d", "b"])):
            with self.subTest(graph=graph):
                self.assertEqual(find_cycle(graph), expected)


if __name__ == "__main__":
    unittest.main()
