"""Run records for the tool tests: the program's own, or a stand-in where it wrote none.

A stand-in describes a run of the test-sized program (the quick schedule) from its seeds file
and the dialog answers, in the layout the program writes.
"""
import json
import os

DEFAULT_G = [4, 16, 64, 256, 1024, 4096]
C_LIST = [2000, 200, 20, 2, 0.2]


def record_path(workdir, tail):
    return os.path.join(workdir, "steadystate", f"run_{tail}.json")


def load_record(workdir, tail):
    with open(record_path(workdir, tail), encoding="utf-8") as f:
        return json.load(f)


def save_record(workdir, tail, record):
    with open(record_path(workdir, tail), "w", encoding="utf-8") as f:
        json.dump(record, f, indent=2)


def _quick_point(i, g, c, g_ess, seed):
    measurements = round(512000 / min(g, 256))
    return {"i": i, "g": g, "c": c, "g_ess": g_ess, "t_intro": 40,
            "n_measure": max(1, measurements // 1000), "t_interval": 4, "seed": seed,
            "state": "finished", "wall_seconds": 0.01}


def dialog_answers(answers):
    """fit_type, dupRate, frac_ess and g_m as the program takes them from the dialog's answers."""
    lines = answers.split()
    fit_type = max(0, int(lines[0]))
    dupRate = float(lines[1]) if fit_type in (1, 13, 15) else 0.0
    frac_ess = float(lines[2]) if fit_type == 13 else 0.0
    return fit_type, -1.0 if dupRate < 0 else dupRate, 0.1 if frac_ess < 0 else frac_ess, \
        int(lines[-1])


def ensure_record(workdir, tail, answers, args=()):
    """Writes a stand-in record for a finished run of the test-sized program if it has none."""
    if os.path.exists(record_path(workdir, tail)):
        return
    fit_type, dupRate, frac_ess, g_m = dialog_answers(answers)
    with open(os.path.join(workdir, "steadystate", f"seeds_{tail}"), encoding="utf-8") as f:
        lines = f.read().splitlines()[1:]
    points = []
    for line in lines:
        i, g, c, g_ess, seed = line.split("\t")
        points.append(_quick_point(int(i), int(g), float(c) if "." in c else int(c), int(g_ess),
                                   int(seed)))
    points.sort(key=lambda p: p["i"])
    g_list = [g_m] if g_m > 0 else DEFAULT_G
    record = {
        "format": "wftraits-run/1",
        "program": {"name": "wftraits", "version": "1.1.0", "commit": "test",
                    "build_type": "Release", "compiler": "GNU 12.2.0"},
        "command_line": ["build/wftraits_testsized", "-f", tail, *args],
        "tail": tail,
        "answers": {"fit_type": fit_type, "dupRate": dupRate, "frac_ess": frac_ess, "g_m": g_m},
        "constants": {"N": 1000, "L": 100, "mu": 0.025, "rho": 0.0, "v": 0.0, "EffectDist": 0,
                      "VarEstar": 25.0, "EstarBar": 70.0, "duplicationEdge": 70.0},
        "grid": {"g_list": g_list, "c_list": C_LIST, "n_param": len(g_list) * len(C_LIST)},
        "schedule": {"quick": True, "divisors": {"intro": 100, "interval": 100, "measure": 1000},
                     "t_intro": 40, "t_interval": 4},
        "seeding": {"mode": "entropy"},
        "points_requested": [p["i"] for p in points],
        "threads": 2,
        "host": "testhost",
        "started": "2026-12-22T09:40:00Z",
        "ended": "2026-12-22T09:40:01Z",
        "state": "finished",
        "points": points,
    }
    save_record(workdir, tail, record)
