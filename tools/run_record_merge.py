"""Run records of several runs of one experiment: whether they may merge, and their merge.

Two runs are of one experiment when their records agree in everything that shapes the results:
the program, the answers, the constants, the grid, the schedule and whatever field a later
format adds. Seeds, seeding, threads, host, times, command line and the points held are free.
"""
import json

import wftraits_schema as schema


def _differences(a, b, where, names):
    if isinstance(a, dict) and isinstance(b, dict):
        for key in sorted(set(a) | set(b)):
            if key not in a or key not in b:
                yield f"{where}{key} is in the record of {names[0] if key in a else names[1]} only"
            else:
                yield from _differences(a[key], b[key], f"{where}{key}.", names)
    elif a != b:
        yield (f"{where.rstrip('.')} is {json.dumps(a)} in {names[0]}, {json.dumps(b)} in "
               f"{names[1]}")


def first_difference(a, b, names):
    """The first field in which the records of two runs differ beyond the free fields, or None."""
    shaping_a = {k: v for k, v in a.items() if k not in schema.RUN_FIELDS_FREE}
    shaping_b = {k: v for k, v in b.items() if k not in schema.RUN_FIELDS_FREE}
    return next(_differences(shaping_a, shaping_b, "", names), None)


def _common(values, mixed):
    return values[0] if all(v == values[0] for v in values) else mixed


def _sources(record):
    """The original runs behind a record: itself, or the runs a merge was made of."""
    if "merged_from" in record:
        return list(record["merged_from"])
    return [{key: record.get(key) for key in ("tail", "command_line", "seeding", "points_requested",
                                          "threads", "host", "started", "ended", "state")}]


def merge_run_records(records, entries, into, command_line):
    """The merged record as JSON text: one experiment's fields, the points' entries in index order.

    It is finished only when every run merged is; then it ended when the last of them did. It is
    interrupted when one of them was.
    """
    merged = dict(records[0])
    finished = all(r["state"] == "finished" for r in records)
    merged.update({
        "command_line": list(command_line),
        "tail": into,
        "seeding": _common([r["seeding"] for r in records], {"mode": "mixed"}),
        "points_requested": sorted({i for r in records for i in r["points_requested"]}),
        "threads": _common([r.get("threads") for r in records], None),
        "host": _common([r.get("host") for r in records], None),
        "started": min(r["started"] for r in records),
        "ended": max(r["ended"] for r in records) if finished and all(
            isinstance(r["ended"], str) for r in records) else None,
        "state": "finished" if finished else
                 ("interrupted" if any(r["state"] in ("interrupted", "failed") for r in records)
                  else "running"),
        "points": sorted(entries, key=lambda e: e["i"]),
        "merged_from": [source for r in records for source in _sources(r)],
    })
    return json.dumps(merged, indent=2) + "\n"
