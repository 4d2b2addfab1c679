"""The example in docs/ still runs against the module (on the quick schedule)."""
import os
import subprocess
import sys

EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "point_trajectory.py")


def test_the_trajectory_example_draws_its_figure(tmp_path):
    figure = tmp_path / "trajectory.png"
    done = subprocess.run([sys.executable, EXAMPLE, "--quick", "--out", str(figure)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert figure.stat().st_size > 10000
