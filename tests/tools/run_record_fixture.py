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


# Hand-made files of the later program for runs of any program: standard errors, series and
# settling verdicts, with values that follow from the run's own records, so that the files of a
# point are the same whichever run holds it.
def _result(workdir, kind, tail):
    return os.path.join(workdir, "steadystate", f"{kind}_{tail}")


def _read(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def _write(path, lines):
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


SE_KEYS = {"data": 3, "stat": 5}  # g, c, g_ess; and i, c_i
SE_SCALE = 0.01  # a standard error of 1 % of the value, plus 0.001


def fixture_se(value):
    return abs(float(value)) * SE_SCALE + 0.001


def write_standard_errors(workdir, tail):
    """dataSE_ and statSE_ files of a run: per record, its key columns, then fixture_se of each
    value (CPUTimeSec 0)."""
    for kind, keys in SE_KEYS.items():
        lines = _read(_result(workdir, kind, tail))
        header = lines[0].split("\t")
        out = [lines[0]]
        for line in lines[1:]:
            fields = line.split("\t")
            out.append("\t".join(fields[:keys] + [
                "0" if name == "CPUTimeSec" else f"{fixture_se(x):.6g}"
                for name, x in zip(header[keys:], fields[keys:])]))
        _write(_result(workdir, f"{kind}SE", tail), out)


SERIES_HEADER = ("point\tm\tgeneration\tFtot\tFtotDiv\tPhi\tPhiSel\tPhiMut\tNoBene\tMeanSb\tSbSq\t"
                 "DuplicationRate\tGammaSelected\tDeltaSelected\tDistanceSelected\tGammaNeutral")


def series_rows(entry):
    """A point's measurements: a transient decaying onto a plateau."""
    rows = []
    for m in range(entry["n_measure"]):
        generation = entry.get("t_intro", 10) + m * entry.get("t_interval", 2)
        ftot = -10.0 - 5.0 * 0.5 ** m
        rows.append("\t".join([str(entry["i"]), str(m), str(generation), f"{ftot:g}"] +
                              ["0.5"] * 8 + [f"{70 + 3 * 0.5 ** m:g}", "0.1",
                                             f"{3 * 0.5 ** m:g}", "100"]))
    return rows


def write_series(workdir, tail):
    """A series file of the run's points in the order of the record, and the record's series."""
    record = load_record(workdir, tail)
    lines = [SERIES_HEADER]
    for entry in record["points"]:
        if entry["state"] == "finished":
            lines += series_rows(entry)
    _write(_result(workdir, "series", tail), lines)
    record["series"] = True
    save_record(workdir, tail, record)


def set_settling(workdir, tail, unsettled=(), k=3):
    """Settling verdicts for every point: those with an index in unsettled still settling."""
    record = load_record(workdir, tail)
    for entry in record["points"]:
        ok = entry["i"] not in unsettled
        entry["settling"] = {
            "settled": ok, "k": min(k, entry["n_measure"]), "measurements": entry["n_measure"],
            "unsettled_series": [] if ok else ["log_fitness"],
            "series": {"log_fitness": {"settled": ok, "k": min(k, entry["n_measure"]),
                                       "statistic": "mser", "transient_z": 0.5,
                                       "drift_z": 0.5 if ok else 4.0, "mser_k": 2,
                                       "truncated_mean": -10.0, "rest_mean": -10.0,
                                       "rest_se": 0.1}}}
    for key, value in (("burn_in", None), ("interval", None), ("measurements", None),
                       ("settle", False)):
        record["schedule"].setdefault(key, value)
    save_record(workdir, tail, record)


def make_old(workdir, tail):
    """The run as a program before standard errors, series and settling verdicts left it."""
    for kind in ("dataSE", "statSE", "series"):
        if os.path.exists(_result(workdir, kind, tail)):
            os.remove(_result(workdir, kind, tail))
    if os.path.exists(record_path(workdir, tail)):
        record = load_record(workdir, tail)
        for entry in record["points"]:
            entry.pop("settling", None)
            entry.pop("settle_generations", None)
        for key in ("burn_in", "interval", "measurements", "settle", "series"):
            record["schedule"].pop(key, None)
        save_record(workdir, tail, record)


def make_new(workdir, tail, unsettled=()):
    """The run as the later program leaves it with --series."""
    write_standard_errors(workdir, tail)
    set_settling(workdir, tail, unsettled)
    write_series(workdir, tail)


def sorted_records(path, drop_last=False):
    """The records of a result file in sorted order, without their last column if drop_last
    (a data record's CPUTimeSec)."""
    with open(path, encoding="utf-8") as f:
        rows = [line.split("\t") for line in f.read().splitlines()]
    return sorted("\t".join(r[:-1] if drop_last else r) for r in rows)


def write_fault_wrapper(directory, program, point=1, after=3):
    """A program that runs `program`, but kills the run of the point (--points N) right after
    its checkpoint number `after`, unless the run resumes: a job killed half-way. The killed run
    is the tests' build with the checkpoint faults (WFTRAITS_FAULT_BIN, else the file
    wftraits_fault_hooks in tests/ beside `program`)."""
    faulty = os.environ.get("WFTRAITS_FAULT_BIN") or os.path.join(
        os.path.dirname(program), "tests", "wftraits_fault_hooks")
    wrapper = os.path.join(directory, "wftraits_wrapper")
    with open(wrapper, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\n"
                'case " $* " in\n'
                '  *" --resume "*) ;;\n'
                f'  *" --points {point} "*) export WFTRAITS_CHECKPOINT_FAULT=kill-after:{after}\n'
                f'    exec "{faulty}" "$@";;\n'
                "esac\n"
                f'exec "{program}" "$@"\n')
    os.chmod(wrapper, 0o755)
    return wrapper
