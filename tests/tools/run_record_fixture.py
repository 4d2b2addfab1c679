"""Run records for the tool tests: reading, writing and finding the program's own."""
import json
import os


def record_path(workdir, tail):
    return os.path.join(workdir, "steadystate", f"run_{tail}.json")


def load_record(workdir, tail):
    with open(record_path(workdir, tail), encoding="utf-8") as f:
        return json.load(f)


def save_record(workdir, tail, record):
    with open(record_path(workdir, tail), "w", encoding="utf-8") as f:
        json.dump(record, f, indent=2)
