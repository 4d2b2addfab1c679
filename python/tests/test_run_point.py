"""run_point against the program: the same records, standard errors, series and settling
verdict for the same point and seed, the time series behind the records, the schedule given
outright, and the arguments the program refuses."""
import math
import os
import subprocess

import numpy as np
import pandas as pd
import pytest

import wftraits


def as_written(x):
    """A number as the program writes it: the stream's default notation, 6 significant
    digits."""
    return "%g" % x


def assert_same_records(frame, header, rows, skip=("CPUTimeSec",)):
    assert list(frame.columns) == header
    assert len(frame) == len(rows)
    for r, row in enumerate(rows):
        for name, text in zip(header, row):
            if name in skip:
                continue
            value = frame[name].iloc[r]
            if text in ("nan", "-nan"):
                assert math.isnan(value), (name, r)
            else:
                assert as_written(value) == text, (name, r, value, text)


# Points of the program's grid (c = 2000, 200, 20, 2, 0.2 for i = 0 .. 4; -1 is the
# reference point g = 1, c = 0), reaching every landscape and set-up branch: essential genes
# with duplication, the pushed-back step landscape's extra trait, covariances (g > 1) and none.
POINTS = [
    # fit_type, dup_rate, frac_ess, g, point, seed
    (0, None, None, 4, 2, 11),
    (1, 0, None, 8, 4, 2),
    (3, None, None, 64, 0, 9),
    (5, None, None, 4, -1, 3),
    (13, -1, 0.5, 16, 1, 7),
    (15, -1, None, 4, 3, 5),
]


@pytest.mark.parametrize("fit_type,dup_rate,frac_ess,g,point,seed", POINTS)
def test_records_equal_the_programs(program_point, fit_type, dup_rate, frac_ess, g, point, seed):
    point_seed, point_g, c, data, stat = program_point(point, seed, g, fit_type, dup_rate, frac_ess)
    kwargs = dict(fit_type=fit_type, g=point_g, c=c, seed=point_seed, quick=True)
    if dup_rate is not None:
        kwargs["dup_rate"] = dup_rate
    if frac_ess is not None:
        kwargs["frac_ess"] = frac_ess
    result = wftraits.run_point(**kwargs)
    assert result.seed == point_seed
    assert_same_records(result.data, *data)
    assert_same_records(result.stat, *stat)
    assert result.series is None and result.traits is None


def sequential_mean(values):
    """The mean as the measurement run forms it: a sum in measurement order, then one
    division."""
    return np.cumsum(np.asarray(values))[-1] / len(values)


@pytest.mark.parametrize("fit_type,dup_rate,frac_ess,g", [(0, 0, 0, 4), (13, -1, 0.5, 16),
                                                          (15, -1, 0, 4)])
def test_series_are_the_measurements_behind_the_averages(fit_type, dup_rate, frac_ess, g):
    kwargs = dict(fit_type=fit_type, dup_rate=dup_rate, frac_ess=frac_ess, g=g, c=20, seed=5,
                  quick=True)
    plain = wftraits.run_point(**kwargs)
    result = wftraits.run_point(series=True, **kwargs)
    schedule = wftraits.point_schedule(g=g, quick=True)
    n, G = schedule["n_measure"], len(result.stat)

    # Watching the run changes none of its numbers.
    for name in result.data.columns.drop("CPUTimeSec"):
        np.testing.assert_array_equal(result.data[name], plain.data[name], err_msg=name)
    np.testing.assert_array_equal(result.stat, plain.stat)

    series, traits = result.series, result.traits
    assert list(series.columns) == SERIES_COLUMNS
    assert len(series) == n and len(traits) == n * G
    np.testing.assert_array_equal(series.measurement, np.arange(n))
    assert series.generation.iloc[-1] == schedule["t_intro"] + n * schedule["t_interval"]
    np.testing.assert_array_equal(traits.i, np.tile(np.arange(G), n))

    data = result.data.iloc[0]
    for column in ("Ftot", "FtotDiv", "Phi", "PhiSel", "PhiMut"):
        assert sequential_mean(series[column]) == data[column], column
    assert sequential_mean(series.NoBene) == data.NoBene
    assert sequential_mean(series.DuplicationRate) == data.DuplicationRate
    for t in range(G):
        trait, row = traits[traits.i == t], result.stat.iloc[t]
        for column in ("Gamma", "Delta", "F", "FDiv"):
            assert sequential_mean(trait[column]) == row[column], (column, t)
        assert sequential_mean(trait.Gamma - trait.optimum) == row.Distance


    # The series file's summaries of the traits: the selected traits 1 .. G - 1 and trait 0.
    by_measurement = traits.groupby("measurement")
    selected = traits[traits.i > 0].groupby("measurement")
    np.testing.assert_allclose(series.GammaSelected, selected.Gamma.mean(), rtol=1e-13)
    np.testing.assert_allclose(series.DeltaSelected, selected.Delta.mean(), rtol=1e-13)
    distance = (traits.Gamma - traits.optimum)[traits.i > 0].groupby(traits.measurement).mean()
    np.testing.assert_allclose(series.DistanceSelected, distance, rtol=1e-12, atol=1e-12)
    np.testing.assert_array_equal(series.GammaNeutral, by_measurement.Gamma.first())


SERIES_COLUMNS = ["measurement", "generation", "Ftot", "FtotDiv", "Phi", "PhiSel", "PhiMut",
                  "NoBene", "MeanSb", "SbSq", "DuplicationRate", "GammaSelected", "DeltaSelected",
                  "DistanceSelected", "GammaNeutral"]
# The series file's name of a column of the series frame, where they differ.
SERIES_FILE_NAMES = {"measurement": "m"}


def test_a_seed_repeats_a_point_and_none_draws_one():
    first = wftraits.run_point(g=4, c=2, quick=True)
    again = wftraits.run_point(g=4, c=2, quick=True, seed=first.seed)
    np.testing.assert_array_equal(first.stat, again.stat)
    assert 0 <= first.seed < 2**32


@pytest.mark.parametrize("kwargs,message", [
    (dict(fit_type=2), "fit_type = 2 has no fitness landscape"),
    (dict(fit_type=0, dup_rate=-1), "dup_rate applies only to fit_type 1, 13 and 15, not to 0"),
    (dict(fit_type=0, dupRate=-1), "dup_rate applies only to fit_type 1, 13 and 15, not to 0"),
    (dict(fit_type=1, dup_rate=0.5), "dup_rate = 0.5 is not possible"),
    (dict(fit_type=0, frac_ess=0.2), "frac_ess applies only to fit_type 13, not to 0"),
    (dict(fit_type=13, frac_ess=1.25), "frac_ess = 1.25 is above 1"),
    (dict(g=0), "g = 0 must lie between 1 and 68376"),
    (dict(N=1), "N = 1 must lie between 2 and 10000000"),
    (dict(L=0), "L = 0 must lie between 1 and 1000000"),
    (dict(N=100000, L=100000), "L = 100000 and N = 100000 give L N = 10000000000 mutable sites"),
    (dict(mu=0), "mu = 0 must be above 0"),
    (dict(mu=1e-9), "a burn-in of 10 N / mu / L = 1e\\+11 generations is longer"),
    (dict(rho=-1), "rho = -1 must be at least 0"),
    (dict(c=-1), "c = -1 must be at least 0"),
    (dict(c=float("nan")), "c = nan is not a finite number"),
    (dict(v=-0.5), "v = -0.5 must be at least 0"),
    (dict(effect_dist=3), "effect_dist = 3 must lie between 0 and 2"),
    (dict(EffectDist=3), "effect_dist = 3 must lie between 0 and 2"),
])
def test_arguments_the_program_refuses(kwargs, message):
    args = dict(g=4, c=20)
    args.update(kwargs)
    with pytest.raises(ValueError, match=message):
        wftraits.run_point(quick=True, **args)
    with pytest.raises(ValueError, match=message):
        wftraits.Model(**args)


@pytest.mark.parametrize("fit_type,dup_rate,frac_ess,g,point,seed,options", [
    (0, None, None, 4, 2, 11, []),
    (13, -1, 0.5, 16, 1, 7, ["--burn-in", "50", "--interval", "7", "--measurements", "30"]),
    (15, -1, None, 4, 3, 5, ["--burn-in", "50", "--measurements", "300", "--settle"]),
    (0, None, None, 16, 1, 9, ["--burn-in", "50", "--interval", "3", "--precision", "0.001",
                               "--max-generations", "4800", "--precision-columns", "Ftot,Phi"]),
])
def test_errors_series_and_verdict_equal_the_programs(program_findings, fit_type, dup_rate,
                                                      frac_ess, g, point, seed, options):
    point_seed, point_g, c, files, entry = program_findings(point, seed, g, fit_type, dup_rate,
                                                            frac_ess, options)
    schedule = {"--burn-in": ("burn_in", int), "--interval": ("interval", int),
                "--measurements": ("measurements", int), "--precision": ("precision", float),
                "--max-generations": ("max_generations", int),
                "--precision-columns": ("precision_columns", lambda x: x.split(","))}
    kwargs = dict(fit_type=fit_type, g=point_g, c=c, seed=point_seed, quick=True, series=True,
                  settle="--settle" in options)
    kwargs.update({schedule[o][0]: schedule[o][1](x)
                   for o, x in zip(options, options[1:]) if o in schedule})
    if dup_rate is not None:
        kwargs["dup_rate"] = dup_rate
    if frac_ess is not None:
        kwargs["frac_ess"] = frac_ess
    result = wftraits.run_point(**kwargs)

    assert_same_records(result.data_se, *files["dataSE"], skip=())
    assert_same_records(result.stat_se, *files["statSE"], skip=())
    header, rows = files["series"]
    assert header == ["point"] + [SERIES_FILE_NAMES.get(name, name) for name in SERIES_COLUMNS]
    assert_same_records(result.series, SERIES_COLUMNS, [row[1:] for row in rows], skip=())
    assert result.settling == entry["settling"]
    assert result.settle_generations == entry.get("settle_generations", 0)
    assert result.settle_limit_reached == entry.get("settle_limit_reached", False)
    assert result.precision == entry.get("precision")
    assert len(result.series) == entry["n_measure"]


def test_precision_stops_at_its_target_or_its_cap_and_is_refused_as_the_program_refuses_it():
    # Intervals of N / mu / L generations: Ftot's relative error at 200 measurements is a few
    # per cent, DistanceSelected's about 0.1.
    point = dict(g=4, c=20, N=200, seed=6, quick=True, burn_in=800, interval=80)
    loose = wftraits.run_point(precision=0.1, max_generations=80 * 200 * 2 ** 6, **point)
    assert loose.precision["reached"] and not loose.precision["limit_reached"]
    assert all(c["relative_error"] <= 0.1 for c in loose.precision["columns"].values())
    assert loose.precision["measurements"] == loose.settling["measurements"]
    tight = wftraits.run_point(precision=1e-9, max_generations=80 * 400 * 2 - 1, **point)
    assert tight.precision["limit_reached"] and not tight.precision["reached"]
    assert tight.precision["measurements"] == tight.settling["measurements"] == 400
    assert set(tight.precision["columns"]) == {"Ftot", "DistanceSelected"}
    assert wftraits.run_point(**point).precision is None
    for kwargs, message in [
        (dict(precision=0.0), "precision 0 is not a relative standard error above 0"),
        (dict(max_generations=4000), "max_generations applies only with precision"),
        (dict(precision=0.1, max_generations=15999), "max_generations 15999 is not a whole number"),
        (dict(precision=0.1, precision_columns=["SbSq"]),
         "precision_columns: 'SbSq' is not a column whose precision can be asked for"),
    ]:
        with pytest.raises(ValueError, match=message):
            wftraits.run_point(**point, **kwargs)


VERDICT_KEYS = {"settled", "decided", "k", "statistic", "transient_z", "drift_z", "mser_k",
                "truncated_mean", "rest_mean", "rest_se"}
WATCHED_SERIES = {"log_fitness", "selected_trait_mean", "selected_trait_variance",
                  "neutral_trait_mean"}


@pytest.mark.parametrize("measurements", [None, 1])
def test_errors_are_laid_out_as_the_records_and_the_verdict_as_the_run_record(measurements):
    result = wftraits.run_point(g=4, c=20, seed=3, quick=True, measurements=measurements)
    n = wftraits.point_schedule(g=4, quick=True, measurements=measurements)["n_measure"]
    data, stat, data_se, stat_se = result.data, result.stat, result.data_se, result.stat_se
    assert list(data_se.columns) == list(data.columns) == wftraits.data_columns()
    assert list(stat_se.columns) == list(stat.columns) == wftraits.stat_columns()
    assert len(data_se) == 1 and len(stat_se) == len(stat)
    for frame, errors, keys in [(data, data_se, ["g", "c", "g_ess"]),
                                (stat, stat_se, ["g", "c", "g_ess", "i", "c_i"])]:
        for key in keys:
            np.testing.assert_array_equal(errors[key], frame[key], err_msg=key)
            assert errors[key].dtype == frame[key].dtype, key
    assert data_se.CPUTimeSec.iloc[0] == 0
    errors = pd.concat([data_se.drop(columns=["g", "c", "g_ess", "CPUTimeSec"]).stack(),
                        stat_se.drop(columns=["g", "c", "g_ess", "i", "c_i"]).stack()])
    if n < 2:
        assert errors.isna().all()
    else:
        assert errors.notna().all() and (errors >= 0).all()
        assert stat_se.Gamma.iloc[1:].gt(0).all()

    verdict = result.settling
    assert set(verdict) == {"settled", "decided", "k", "measurements", "unsettled_series",
                            "series"}
    assert verdict["measurements"] == n
    assert set(verdict["series"]) == WATCHED_SERIES
    assert all(set(v) == VERDICT_KEYS for v in verdict["series"].values())
    assert set(verdict["unsettled_series"]) <= WATCHED_SERIES
    # Fewer than 40 measurements are too few to test: the point is undecided, not settled.
    assert verdict["decided"] == (n >= 40)
    if verdict["decided"]:
        assert verdict["settled"] == (not verdict["unsettled_series"])
    else:
        assert verdict["settled"] is False and verdict["unsettled_series"] == []
    assert result.settle_generations == 0 and result.settle_limit_reached is False


@pytest.mark.parametrize("quick,given", [
    (True, dict(burn_in=50)),
    (True, dict(burn_in=0)),
    (True, dict(interval=7)),
    (True, dict(measurements=30)),
    (True, dict(burn_in=50, interval=7, measurements=30)),
    # Given outright without quick, each value as it is, the others from the formulas.
    (False, dict(burn_in=0, interval=3, measurements=20)),
    (False, dict(burn_in=3000, interval=1, measurements=5)),
])
def test_a_schedule_given_outright_is_applied(quick, given):
    names = dict(burn_in="t_intro", interval="t_interval", measurements="n_measure")
    expected = wftraits.point_schedule(g=4, quick=quick)
    expected.update({names[k]: v for k, v in given.items()})
    assert wftraits.point_schedule(g=4, quick=quick, **given) == expected

    result = wftraits.run_point(g=4, c=20, seed=8, quick=quick, series=True, **given)
    n = expected["n_measure"]
    assert len(result.series) == n == result.settling["measurements"]
    np.testing.assert_array_equal(
        result.series.generation,
        expected["t_intro"] + expected["t_interval"] * np.arange(1, n + 1))


def test_the_schedule_arguments_at_their_defaults_change_nothing():
    point = dict(fit_type=13, dup_rate=-1, frac_ess=0.5, g=16, c=200, seed=12, quick=True)
    plain = wftraits.run_point(**point)
    schedule = wftraits.point_schedule(g=16, quick=True)
    defaults = wftraits.run_point(burn_in=None, interval=None, measurements=None, settle=False,
                                  **point)
    outright = wftraits.run_point(burn_in=schedule["t_intro"], interval=schedule["t_interval"],
                                  measurements=schedule["n_measure"], **point)
    for other in (defaults, outright):
        for field in ("data", "data_se"):
            frame, expected = getattr(other, field), getattr(plain, field)
            pd.testing.assert_frame_equal(frame.drop(columns="CPUTimeSec"),
                                          expected.drop(columns="CPUTimeSec"))
        for field in ("stat", "stat_se"):
            pd.testing.assert_frame_equal(getattr(other, field), getattr(plain, field))
        assert other.settling == plain.settling
        assert other.settle_generations == 0


def test_settling_runs_on_in_whole_windows_before_the_measurements():
    result = wftraits.run_point(g=4, c=20, seed=4, quick=True, series=True, settle=True)
    schedule = wftraits.point_schedule(g=4, quick=True)
    window = 200 * schedule["t_interval"]  # 200 measurements' intervals
    windows, rest = divmod(result.settle_generations, window)
    assert result.settle_generations > 0 and rest == 0
    # A window is settled only after the one before it: at least two, at most 25.
    assert 2 <= windows <= 25
    assert not result.settle_limit_reached or windows == 25
    assert len(result.series) == schedule["n_measure"]
    assert result.series.generation.iloc[0] == (schedule["t_intro"] + result.settle_generations
                                                + schedule["t_interval"])
    # Without settle the same seed measures from the end of the burn-in.
    plain = wftraits.run_point(g=4, c=20, seed=4, quick=True, series=True)
    assert plain.series.generation.iloc[0] == schedule["t_intro"] + schedule["t_interval"]


@pytest.mark.parametrize("given,message", [
    (dict(burn_in=-1), "burn_in -1 is not a whole number of generations from 0 to 2147483647"),
    (dict(burn_in=1.5), "burn_in 1.5 is not a whole number of generations"),
    (dict(burn_in=2**31), "burn_in 2147483648 is not a whole number of generations"),
    (dict(interval=0), "interval 0 is not a whole number of generations from 1"),
    (dict(interval=float("nan")), "interval nan is not a whole number of generations"),
    (dict(measurements=0), "measurements 0 is not a whole number of measurements from 1"),
    (dict(measurements=float("inf")), "measurements inf is not a whole number of measurements"),
    (dict(interval=2**31 - 1, measurements=2**31 - 1),
     "a burn-in of 4000 generations and 2147483647 measurements 2147483647 generations apart "
     "make .* more than a point can count"),
])
def test_schedules_the_program_refuses(given, message):
    with pytest.raises(ValueError, match=message):
        wftraits.run_point(g=4, c=20, quick=True, **given)
    with pytest.raises(ValueError, match=message):
        wftraits.point_schedule(g=4, quick=True, **given)


def test_replicates_are_independent_populations_whose_means_are_the_records():
    result = wftraits.run_point(g=4, c=20, quick=True, seed=5, replicates=3, settle=True,
                                burn_in=40, measurements=60)
    own = result.replicates
    assert [r.seed for r in own][0] == 5 and len({r.seed for r in own}) == 3
    for frame, se, part in ((result.data, result.data_se, "data"),
                            (result.stat, result.stat_se, "stat")):
        values = np.stack([getattr(r, part).to_numpy(dtype=float) for r in own])
        keys = ["g", "c", "g_ess"] + (["i", "c_i"] if part == "stat" else [])
        for k, name in enumerate(frame.columns):
            column = values[:, :, k]
            if name in keys:
                np.testing.assert_array_equal(frame[name], column[0], err_msg=name)
                continue
            if name == "CPUTimeSec":
                np.testing.assert_allclose(frame[name], column.sum(axis=0))
                assert (se[name] == 0).all()
                continue
            np.testing.assert_allclose(frame[name], column.mean(axis=0), rtol=1e-12,
                                       err_msg=name)
            np.testing.assert_allclose(se[name], column.std(axis=0, ddof=1) / np.sqrt(3),
                                       rtol=1e-9, atol=1e-300, err_msg=name)
    assert result.settling["settled"] == all(r.settling["settled"] for r in own)
    # The least of the replicates' verdicts: undecided only if none is still settling.
    still = any(not r.settling["settled"] and r.settling["decided"] for r in own)
    assert result.settling["decided"] == (still or all(r.settling["decided"] for r in own))
    assert result.settle_generations == max(r.settle_generations for r in own)
    # Each replicate is an ordinary run from its seed, and the set repeats from the first seed.
    alone = wftraits.run_point(g=4, c=20, quick=True, seed=own[2].seed, settle=True,
                               burn_in=40, measurements=60)
    assert alone.replicates is None
    pd.testing.assert_frame_equal(alone.stat, own[2].stat)
    again = wftraits.run_point(g=4, c=20, quick=True, seed=5, replicates=3, settle=True,
                               burn_in=40, measurements=60)
    pd.testing.assert_frame_equal(again.stat, result.stat)
    pd.testing.assert_frame_equal(again.stat_se, result.stat_se)


def test_replicates_measure_to_their_own_precision():
    result = wftraits.run_point(g=4, c=20, quick=True, seed=3, replicates=2, precision=0.3)
    assert result.precision is None
    for own in result.replicates:
        assert own.precision["measurements"] == own.settling["measurements"]
        alone = wftraits.run_point(g=4, c=20, quick=True, seed=own.seed, precision=0.3)
        assert alone.precision == own.precision
        pd.testing.assert_frame_equal(alone.stat, own.stat)


@pytest.mark.parametrize("kwargs,message", [
    (dict(replicates=0), "replicates = 0 is not an integer from 1 to 1000"),
    (dict(replicates=1001), "replicates = 1001 is not an integer from 1 to 1000"),
    (dict(replicates=2, series=True), "series=True does not go with replicates > 1"),
])
def test_replicates_the_module_refuses(kwargs, message):
    with pytest.raises(ValueError, match=message):
        wftraits.run_point(g=4, c=20, quick=True, **kwargs)


def test_the_older_keyword_names_are_still_taken():
    """dupRate and EffectDist, the names of notebooks written before the keywords had one style,
    mean what dup_rate and effect_dist mean; one setting under both names is refused."""
    new = dict(fit_type=13, dup_rate=-1, frac_ess=0.5, effect_dist=1, g=8, c=20, seed=4)
    old = dict(fit_type=13, dupRate=-1, frac_ess=0.5, EffectDist=1, g=8, c=20, seed=4)
    pd.testing.assert_frame_equal(wftraits.run_point(quick=True, **new).stat,
                                  wftraits.run_point(quick=True, **old).stat)
    models = wftraits.Model(**new), wftraits.Model(**old)
    for model in models:
        model.run(200)
    for x, y in zip(models[0].entries(), models[1].entries()):
        np.testing.assert_array_equal(x, y)
    for make in (wftraits.run_point, wftraits.Model):
        for both in (dict(dup_rate=-1, dupRate=-1), dict(effect_dist=1, EffectDist=0)):
            with pytest.raises(TypeError, match="given twice: as (dup_rate|effect_dist) and as "
                                                "its older name (dupRate|EffectDist)"):
                make(fit_type=13, g=4, c=20, **both)


def test_the_landscape_table_is_the_programs():
    listed = subprocess.run([os.environ["WFTRAITS_BIN"], "--list-landscapes"], check=True,
                            capture_output=True, text=True).stdout.splitlines()
    assert listed[0] == "fit_type\tname\tduplication\tessential_fraction\tpushed_back"
    rows = [line.split("\t") for line in listed[1:]]
    assert wftraits.landscapes() == [
        dict(fit_type=int(code), name=name, duplication=dup == "1",
             essential_fraction=ess == "1", pushed_back=pushed == "1")
        for code, name, dup, ess, pushed in rows]
    # The docstring names the landscapes that take each setting as the refusals do.
    takes = [str(row["fit_type"]) for row in wftraits.landscapes() if row["duplication"]]
    assert f"dup_rate (fit_type {', '.join(takes[:-1])} and {takes[-1]})" in \
        wftraits.run_point.__doc__
