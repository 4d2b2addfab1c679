"""run_point against the program: the same records for the same point and seed, the time
series behind them, and the arguments the program refuses."""
import math

import numpy as np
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
    # fit_type, dupRate, frac_ess, g, point, seed
    (0, None, None, 4, 2, 11),
    (1, 0, None, 8, 4, 2),
    (3, None, None, 64, 0, 9),
    (5, None, None, 4, -1, 3),
    (13, -1, 0.5, 16, 1, 7),
    (15, -1, None, 4, 3, 5),
]


@pytest.mark.parametrize("fit_type,dupRate,frac_ess,g,point,seed", POINTS)
def test_records_equal_the_programs(program_point, fit_type, dupRate, frac_ess, g, point, seed):
    point_seed, point_g, c, data, stat = program_point(point, seed, g, fit_type, dupRate, frac_ess)
    kwargs = dict(fit_type=fit_type, g=point_g, c=c, seed=point_seed, quick=True)
    if dupRate is not None:
        kwargs["dupRate"] = dupRate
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


@pytest.mark.parametrize("fit_type,dupRate,frac_ess,g", [(0, 0, 0, 4), (13, -1, 0.5, 16),
                                                          (15, -1, 0, 4)])
def test_series_are_the_measurements_behind_the_averages(fit_type, dupRate, frac_ess, g):
    kwargs = dict(fit_type=fit_type, dupRate=dupRate, frac_ess=frac_ess, g=g, c=20, seed=5,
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
    assert len(series) == n and len(traits) == n * G
    np.testing.assert_array_equal(series.measurement, np.arange(n))
    assert series.generation.iloc[-1] == schedule["t_intro"] + n * schedule["t_interval"]
    np.testing.assert_array_equal(traits.i, np.tile(np.arange(G), n))

    data = result.data.iloc[0]
    for column in ("Ftot", "FtotDiv", "Phi", "PhiSel", "PhiMut"):
        assert sequential_mean(series[column]) == data[column], column
    assert sequential_mean(series.NoBene) == data.NoBene
    assert sequential_mean(series.Duplications) == data.DuplicationRate
    for t in range(G):
        trait, row = traits[traits.i == t], result.stat.iloc[t]
        for column in ("Gamma", "Delta", "F", "FDiv"):
            assert sequential_mean(trait[column]) == row[column], (column, t)
        assert sequential_mean(trait.Gamma - trait.optimum) == row.Distance


def test_a_seed_repeats_a_point_and_none_draws_one():
    first = wftraits.run_point(g=4, c=2, quick=True)
    again = wftraits.run_point(g=4, c=2, quick=True, seed=first.seed)
    np.testing.assert_array_equal(first.stat, again.stat)
    assert 0 <= first.seed < 2**32


@pytest.mark.parametrize("kwargs,message", [
    (dict(fit_type=2), "fit_type = 2 has no fitness landscape"),
    (dict(fit_type=0, dupRate=-1), "dupRate applies only to fit_type 1, 13 and 15, not to 0"),
    (dict(fit_type=1, dupRate=0.5), "dupRate = 0.5 is not possible"),
    (dict(fit_type=0, frac_ess=0.2), "frac_ess applies only to fit_type 13, not to 0"),
    (dict(fit_type=13, frac_ess=1.25), "frac_ess = 1.25 is above 1"),
    (dict(g=0), "g = 0 must lie between 1 and 100000"),
    (dict(N=1), "N = 1 must lie between 2 and 10000000"),
    (dict(L=0), "L = 0 must lie between 1 and 1000000"),
    (dict(N=100000, L=100000), "L = 100000 and N = 100000 give L N = 10000000000 mutable sites"),
    (dict(mu=0), "mu = 0 must be above 0"),
    (dict(mu=1e-9), "a burn-in of 10 N / mu / L = 1e\\+11 generations is longer"),
    (dict(rho=-1), "rho = -1 must be at least 0"),
    (dict(c=-1), "c = -1 must be at least 0"),
    (dict(c=float("nan")), "c = nan is not a finite number"),
    (dict(v=-0.5), "v = -0.5 must be at least 0"),
    (dict(EffectDist=3), "EffectDist = 3 must lie between 0 and 2"),
])
def test_arguments_the_program_refuses(kwargs, message):
    args = dict(g=4, c=20)
    args.update(kwargs)
    with pytest.raises(ValueError, match=message):
        wftraits.run_point(quick=True, **args)
    with pytest.raises(ValueError, match=message):
        wftraits.Model(**args)
