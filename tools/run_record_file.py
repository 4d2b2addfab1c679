"""Reading a run record (run_<tail>.json) and checking its layout.

The record is the program's account of a run: the program, the answers, the constants, the grid,
the schedule, the seeding, the run's state and one entry per point. Older records lack some of
the later fields; where a record has one, it is checked.
"""
import json
import os

from tool_frame import MAX_SMALL_BYTES, ResultError, as_written, read_text
import wftraits_schema as schema


def _reject_constant(name):
    raise ValueError(f"{name} is not a number JSON can hold")


def _field(container, key, types, label, path):
    """container[key], required and of one of the types (a bool is no number here)."""
    if not isinstance(container, dict) or key not in container:
        raise ResultError(f"{path}: the run record has no {label}")
    value = container[key]
    if not isinstance(value, types) or (isinstance(value, bool) and bool not in types):
        raise ResultError(f"{path}: {label} in the run record has the wrong type")
    return value


def read_run_record(path):
    """The run record as a dict, its layout checked; None when the run left none."""
    if not os.path.lexists(path):
        return None
    try:
        record = json.loads(read_text(path, MAX_SMALL_BYTES), parse_constant=_reject_constant)
    except ValueError as e:
        raise ResultError(f"{path}: not a valid run record ({str(e).splitlines()[0]})")
    if not isinstance(record, dict) or record.get("format") != schema.RUN_RECORD_FORMAT:
        raise ResultError(f"{path}: not a run record of the format {schema.RUN_RECORD_FORMAT}")
    number = (int, float)

    def field(section, key, types):
        container = record if section is None else record[section]
        return _field(container, key, types, key if section is None else f"{section}.{key}", path)

    for section in ("program", "answers", "constants", "grid", "schedule", "seeding"):
        field(None, section, (dict,))
    field(None, "command_line", (list,))
    field(None, "tail", (str,))
    field("answers", "fit_type", (int,))
    for key in ("dupRate", "frac_ess"):
        field("answers", key, number)
    field("schedule", "quick", (bool,))
    g_list = field("grid", "g_list", (list,))
    c_list = field("grid", "c_list", (list,))
    n_param = field("grid", "n_param", (int,))
    if (not g_list or not c_list or n_param != len(g_list) * len(c_list)
            or not all(isinstance(x, number) and not isinstance(x, bool) for x in g_list + c_list)):
        raise ResultError(f"{path}: the grid of the run record is malformed")
    field(None, "points_requested", (list,))
    field(None, "started", (str,))
    field(None, "ended", (str, type(None)))
    if field(None, "state", (str,)) not in schema.RUN_STATES:
        raise ResultError(f"{path}: the run record's state is {record['state']!r}, none of "
                          f"{', '.join(schema.RUN_STATES)}")
    seen = set()
    for k, entry in enumerate(field(None, "points", (list,))):
        if not isinstance(entry, dict):
            raise ResultError(f"{path}: points[{k}] of the run record is malformed")
        for key, types in (("i", (int,)), ("g", number), ("c", number), ("g_ess", (int,)),
                           ("n_measure", (int,)), ("seed", (int,)), ("state", (str,))):
            _field(entry, key, types, f"points[{k}].{key}", path)
        i = entry["i"]
        if i in seen:
            raise ResultError(f"{path}: point {i} is listed twice in the run record")
        seen.add(i)
        if i == schema.REFERENCE_INDEX:
            expected = (1, 0)
        elif 0 <= i < n_param:
            expected = (g_list[i // len(c_list)], c_list[i % len(c_list)])
        else:
            raise ResultError(f"{path}: point {i} of the run record lies outside its grid")
        if (as_written(entry["g"]), as_written(entry["c"])) != tuple(map(as_written, expected)):
            raise ResultError(f"{path}: point {i} of the run record has g = {entry['g']:g}, "
                              f"c = {entry['c']:g}, its grid g = {expected[0]:g}, "
                              f"c = {expected[1]:g}")
        if entry["n_measure"] < 1 or entry["state"] not in schema.RUN_STATES:
            raise ResultError(f"{path}: point {i} of the run record is malformed")
        _check_settling(entry, k, path)
        _check_replicates(record, entry, k, path)
    _check_schedule(record["schedule"], path)
    return record


def _check_replicates(record, entry, k, path):
    """A point's replicates (runs with --replicates R > 1): replicate r's seed and, once it has
    finished, its settling verdict."""
    if "replicates" in record:
        count = _field(record, "replicates", (int,), "replicates", path)
        if count < 2:
            raise ResultError(f"{path}: replicates in the run record is {count}")
    if "replicates" not in entry:
        return
    replicates = _field(entry, "replicates", (list,), f"points[{k}].replicates", path)
    if len(replicates) != record.get("replicates", 1):
        raise ResultError(f"{path}: point {entry['i']} of the run record has {len(replicates)} "
                          f"replicates, the run {record.get('replicates', 1)}")
    for r, replicate in enumerate(replicates):
        label = f"points[{k}].replicates[{r}]"
        if not isinstance(replicate, dict) or \
                _field(replicate, "replicate", (int,), f"{label}.replicate", path) != r:
            raise ResultError(f"{path}: {label} of the run record is malformed")
        _field(replicate, "seed", (int,), f"{label}.seed", path)
        _check_settling({**replicate, "i": entry["i"], "n_measure": entry["n_measure"]}, k, path)


def _check_schedule(schedule, path):
    """The schedule's later fields, where a record has them (older records lack them)."""
    for key in ("burn_in", "interval", "measurements"):
        if key in schedule:
            value = _field(schedule, key, (int, type(None)), f"schedule.{key}", path)
            if value is not None and value < (1 if key != "burn_in" else 0):
                raise ResultError(f"{path}: schedule.{key} in the run record is {value}")
    for key in ("settle", "series"):
        if key in schedule:
            _field(schedule, key, (bool,), f"schedule.{key}", path)


def _check_settling(entry, k, path):
    """A point's settling verdict and settle_generations, where the record has them."""
    label = f"points[{k}]"
    if "settle_generations" in entry:
        if _field(entry, "settle_generations", (int,), f"{label}.settle_generations", path) < 0:
            raise ResultError(f"{path}: {label}.settle_generations in the run record is negative")
    if "settling" not in entry:
        return
    settling = _field(entry, "settling", (dict,), f"{label}.settling", path)
    _field(settling, "settled", (bool,), f"{label}.settling.settled", path)
    if "decided" in settling:
        _field(settling, "decided", (bool,), f"{label}.settling.decided", path)
    transient = _field(settling, "k", (int,), f"{label}.settling.k", path)
    measurements = _field(settling, "measurements", (int,), f"{label}.settling.measurements", path)
    if measurements != entry["n_measure"] or not 0 <= transient <= measurements:
        raise ResultError(f"{path}: point {entry['i']} of the run record has a settling verdict "
                          f"of k = {transient} of {measurements} measurements, and "
                          f"n_measure = {entry['n_measure']}")
    unsettled = _field(settling, "unsettled_series", (list,), f"{label}.settling.unsettled_series",
                       path)
    for name in unsettled:
        if name not in schema.SETTLING_SERIES:
            raise ResultError(f"{path}: point {entry['i']} of the run record names the unknown "
                              f"series {name!r} as unsettled (known: "
                              f"{', '.join(schema.SETTLING_SERIES)})")
    if "series" in settling:
        _field(settling, "series", (dict,), f"{label}.settling.series", path)
