"""Model: the population of a point driven from Python. Its getters against the measurement
run's own reads, against a hand-laid population, its settings between runs, and its errors."""
import os
import signal
import threading

import numpy as np
import pytest

import wftraits


def same_population(a, b):
    for x, y in zip(a.entries(), b.entries()):
        np.testing.assert_array_equal(x, y)


@pytest.mark.parametrize("kwargs", [
    dict(fit_type=0, g=4, c=20),
    dict(fit_type=13, dup_rate=-1, frac_ess=0.5, g=16, c=200),
    dict(fit_type=15, dup_rate=-1, g=4, c=2),
])
def test_driven_through_the_schedule_it_reads_what_the_measurement_run_reads(kwargs):
    point = wftraits.run_point(seed=21, quick=True, series=True, **kwargs)
    schedule = wftraits.point_schedule(g=kwargs["g"], quick=True)
    model = wftraits.Model(seed=21, **kwargs)
    model.run(schedule["t_intro"], measured=False)
    G = model.n_traits
    for m in range(schedule["n_measure"]):
        model.run(schedule["t_interval"])
        row = point.series.iloc[m]
        traits = point.traits.iloc[m * G:(m + 1) * G]
        assert model.generation == row.generation
        np.testing.assert_array_equal(model.mean_phenotypes(), traits.Gamma)
        np.testing.assert_array_equal(model.var_phenotypes(), traits.Delta)
        np.testing.assert_array_equal(model.mean_fitness_phenotypes(), traits.F)
        np.testing.assert_array_equal(model.var_fitness_phenotypes(), traits.FDiv)
        np.testing.assert_array_equal(model.optima(), traits.optimum)
        assert model.mean_fitness() == row.Ftot and model.var_fitness() == row.FtotDiv
        assert model.flux() == (row.Phi, row.PhiSel, row.PhiMut)
        number, mean, square = model.beneficial_mutations()
        assert number == row.NoBene
        np.testing.assert_array_equal([mean, square], [row.MeanSb, row.SbSq])
        assert model.duplications() == row.DuplicationRate
    np.testing.assert_array_equal(model.selection(), point.stat.c_i)


def test_runs_in_pieces_and_in_either_form_make_the_same_population():
    whole = wftraits.Model(g=8, c=2, seed=4)
    whole.run(1200)
    pieces = wftraits.Model(g=8, c=2, seed=4)
    pieces.run(500, measured=False)
    pieces.run(0)
    pieces.run(700)
    assert pieces.generation == whole.generation == 1200
    same_population(whole, pieces)


@pytest.fixture
def laid_out():
    """N = 1000 under the quadratic landscape, every trait at its optimum 70 but trait 2: one
    individual at 0, the others at 1."""
    model = wftraits.Model(g=4, c=20, seed=1)
    values = np.full((2, model.n_traits), 70.0)
    values[:, 2] = [0.0, 1.0]
    model.set_entries(values, [1, 999])
    return model


def test_statistics_of_a_hand_laid_population(laid_out):
    m = laid_out
    values, counts, fitness = m.entries()
    np.testing.assert_array_equal(values[:, 2], [0.0, 1.0])
    np.testing.assert_array_equal(counts, [1, 999])
    np.testing.assert_allclose(m.mean_phenotypes(), [70, 70, 0.999, 70, 70], rtol=1e-14)
    np.testing.assert_allclose(m.var_phenotypes(), [0, 0, 0.001, 0, 0], rtol=1e-12, atol=1e-12)
    assert m.mean_phenotype(2) == m.mean_phenotypes()[2]
    assert m.var_phenotype(2) == m.var_phenotypes()[2]
    np.testing.assert_array_equal(m.min_phenotypes(), [70, 70, 0, 70, 70])
    np.testing.assert_array_equal(m.max_phenotypes(), [70, 70, 1, 70, 70])

    # Quadratic contributions -sigma (x - optimum)^2, sigma = c_i / N; trait 0 is neutral.
    sigma = m.selection() / m.N
    np.testing.assert_array_equal(m.selection(), [0, 20, 20, 20, 20])
    contributions = -sigma * (values - m.optima()) ** 2
    np.testing.assert_allclose(fitness, contributions.sum(axis=1), rtol=1e-14)
    weights = counts / m.N
    np.testing.assert_allclose(m.mean_fitness_phenotypes(), weights @ contributions, rtol=1e-14)
    np.testing.assert_allclose(m.mean_fitness(), weights @ fitness, rtol=1e-14)
    assert m.var_fitness() == pytest.approx(np.cov(np.repeat(fitness, counts)), rel=1e-9)
    assert m.var_fitness_phenotypes()[2] == pytest.approx(m.var_fitness(), rel=1e-9)

    # Trait 2 lies farther than sqrt(0.5) from its optimum in every individual: lost.
    assert m.perfectly_adapted() == 0
    assert m.fittest() == (1000, 1)


def test_selection_and_optima_set_between_runs_score_the_population_afresh(laid_out):
    m = laid_out
    m.set_optimum(2, 1.0)
    m.set_selection(3, 0.0)
    assert m.optima()[2] == 1.0 and m.selection()[3] == 0.0
    values, counts, fitness = m.entries()
    np.testing.assert_allclose(m.mean_fitness_phenotypes()[2], -0.02 * 1 * 1 / m.N, rtol=1e-14)
    np.testing.assert_allclose(fitness, [-0.02, 0.0], atol=1e-15)

    m.set_optima(np.full(m.n_traits, 71.0))
    m.set_selections([0, 0, 0, 0, 1000])
    np.testing.assert_array_equal(m.optima(), np.full(m.n_traits, 71.0))
    np.testing.assert_array_equal(m.selection(), [0, 0, 0, 0, 1000])
    np.testing.assert_allclose(m.entries()[2], [-1.0, -1.0], rtol=1e-14)


def test_a_model_without_the_set_up_keeps_one_shared_strength_until_one_is_set():
    m = wftraits.Model(g=4, c=20, seed=1, setup=False)
    np.testing.assert_array_equal(m.selection(), np.full(5, 20.0))
    m.set_selection(3, 5.0)
    np.testing.assert_array_equal(m.selection(), [20, 20, 20, 5, 20])


def test_a_moved_optimum_pulls_its_trait_along():
    m = wftraits.Model(g=4, c=20, seed=8)
    m.run(4000)
    m.set_optimum(1, 85.0)
    m.run(4000)
    x = m.mean_phenotypes()
    # Selection holds every other trait near 70; trait 1 follows its optimum up.
    assert x[1] > 78 and all(abs(x[t] - 70) < 5 for t in (2, 3, 4))


@pytest.mark.parametrize("kwargs,trait,value,check", [
    # A gene lost in the whole population is replaced by a copy of an essential gene (at L).
    (dict(fit_type=13, dup_rate=-1, frac_ess=0.5, g=16), 10, 50.0,
     lambda m: m.duplications() == m.N and m.min_phenotypes()[10] > 90),
    # Without duplication it stays lost.
    (dict(fit_type=13, dup_rate=0, frac_ess=0.5, g=16), 10, 50.0,
     lambda m: m.duplications() == 0 and m.max_phenotypes()[10] < 70),
    # Under the step landscape the essential gene is pushed back to the duplication edge.
    (dict(fit_type=15, dup_rate=-1, g=4), 1, 60.0, lambda m: m.min_phenotypes()[1] == 70.0),
])
def test_loss_duplication_and_push_back_in_one_generation(kwargs, trait, value, check):
    m = wftraits.Model(c=20, seed=2, **kwargs)
    values = np.full((1, m.n_traits), 100.0)
    values[0, trait] = value
    m.set_entries(values, [m.N])
    m.run(1)
    assert check(m)


def test_errors_become_exceptions_with_their_message(laid_out):
    m = laid_out
    # The model's own bounds check.
    with pytest.raises(IndexError, match="trait index outside the genome"):
        m.mean_phenotype(99)
    with pytest.raises(IndexError, match="trait 5 outside the model's traits 0 .. 4"):
        m.set_optimum(5, 1.0)
    with pytest.raises(ValueError, match="needs one value per trait, 5 values"):
        m.set_optima([1.0, 2.0])
    bad_layouts = [
        (np.full((2, 5), 1.0), [1, 998], "the counts add up to 999, not to N = 1000"),
        (np.full((2, 5), 1.0), [1001, -1], "count -1 of entry 1"),
        (np.full((2, 5), 1.0), [500.0, 500.0], "counts must be integers"),
        (np.full((2, 4), 1.0), [500, 500], "entries x 5 traits"),
        (np.full((2, 5), 1.0), [1000], "one number per entry"),
    ]
    for values, counts, message in bad_layouts:
        with pytest.raises(ValueError, match=message):
            m.set_entries(values, counts)
    # A refused layout leaves the population as it was.
    np.testing.assert_array_equal(m.entries()[1], [1, 999])


def test_reads_from_another_thread_wait_for_a_run():
    m = wftraits.Model(g=16, c=20, seed=6)
    twin = wftraits.Model(g=16, c=20, seed=6)
    started = threading.Event()

    def run():
        started.set()
        m.run(3000)

    worker = threading.Thread(target=run)
    worker.start()
    started.wait()
    while worker.is_alive():
        x = m.mean_phenotypes()
        assert x.shape == (17,) and np.all(np.isfinite(x))
    worker.join()
    twin.run(3000)
    same_population(m, twin)


@pytest.mark.parametrize("call", [
    lambda: wftraits.Model(g=4, c=20, seed=1).run(10**12),
    lambda: wftraits.run_point(g=4, c=20, seed=1),  # the whole schedule: minutes
])
def test_ctrl_c_stops_a_long_call(call):
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
    finally:
        timer.cancel()


def test_an_interrupted_model_stops_at_a_whole_generation_and_goes_on():
    m = wftraits.Model(g=4, c=20, seed=1)
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        m.run(10**12)
    twin = wftraits.Model(g=4, c=20, seed=1)
    twin.run(m.generation)
    same_population(m, twin)
    m.run(10)
    twin.run(10)
    same_population(m, twin)


def reads(model):
    return (model.entries(), model.mean_phenotypes(), model.var_fitness_phenotypes(),
            model.optima(), model.mean_fitness(), model.flux(), model.generation)


def assert_same_reads(a, b):
    assert_reads_are(a, reads(b))


def assert_reads_are(model, expected):
    for x, y in zip(reads(model), expected):
        if isinstance(x, tuple) and x and isinstance(x[0], np.ndarray):
            for u, v in zip(x, y):
                np.testing.assert_array_equal(u, v)
        elif isinstance(x, np.ndarray):
            np.testing.assert_array_equal(x, y)
        else:
            assert x == y


@pytest.mark.parametrize("kwargs", [
    dict(fit_type=0, g=4, c=20),
    dict(fit_type=13, dup_rate=-1, frac_ess=0.5, g=16, c=200, rho=0.5),
    dict(fit_type=15, dup_rate=-1, g=4, c=2),
    dict(fit_type=0, g=8, c=2, v=2.0, effect_dist=1),
])
def test_a_saved_or_pickled_model_continues_bit_for_bit(kwargs, tmp_path):
    import pickle
    original = wftraits.Model(seed=5, N=200, **kwargs)
    original.run(150, measured=False)
    original.run(7)
    path = str(tmp_path / "model.ckpt")
    original.save(path)
    loaded = wftraits.Model.load(path)
    pickled = pickle.loads(pickle.dumps(original))
    assert loaded.seed == original.seed and loaded.g == original.g
    for copy in (loaded, pickled):
        assert_same_reads(original, copy)
    for _ in range(3):
        for model in (original, loaded, pickled):
            model.run(11)
        assert_same_reads(original, loaded)
        assert_same_reads(original, pickled)


def test_a_damaged_or_foreign_model_file_is_refused(tmp_path):
    model = wftraits.Model(seed=5, N=100, g=4, c=20)
    model.run(20)
    path = tmp_path / "model.ckpt"
    model.save(str(path))
    data = bytearray(path.read_bytes())
    data[len(data) // 2] ^= 1
    (tmp_path / "changed").write_bytes(bytes(data))
    (tmp_path / "cut").write_bytes(bytes(data[:100]))
    (tmp_path / "text").write_text("hello")
    for name, message in [("changed", "checksum does not match"), ("cut", "checksum"),
                          ("text", "is not a checkpoint of wftraits")]:
        with pytest.raises(RuntimeError, match=message):
            wftraits.Model.load(str(tmp_path / name))
    with pytest.raises(RuntimeError, match="cannot read"):
        wftraits.Model.load(str(tmp_path / "none"))


def test_a_model_made_without_init_is_refused_until_pickle_sets_its_state():
    # Model.__new__(Model) once ran its methods on unbuilt memory: aborts, crashes, hangs.
    calls = [lambda m: m.run(1), lambda m: m.mean_fitness(), lambda m: m.N, repr,
             lambda m: m.set_selection(1, 1.0), lambda m: m.entries(), lambda m: m.save("x"),
             lambda m: m.__getstate__()]
    for call in calls:
        with pytest.raises(TypeError, match=r"made without __init__ \(Model.__new__\)"):
            call(wftraits.Model.__new__(wftraits.Model))
    # Pickle makes its object that way and then sets its state.
    original = wftraits.Model(g=4, c=20, seed=3, N=100)
    original.run(5)
    blank = wftraits.Model.__new__(wftraits.Model)
    blank.__setstate__(original.__getstate__())
    assert_same_reads(original, blank)


def test_setstate_refuses_garbage_and_replaces_a_live_model_only_by_a_saved_one():
    m = wftraits.Model(g=4, c=20, seed=3, N=100)
    m.run(5)
    before = reads(m)
    # A live Model once returned None for any bytes and kept its state.
    for garbage in (b"garbage", b"", m.__getstate__()[:-3]):
        with pytest.raises(RuntimeError, match="the checkpoint the pickled Model"):
            m.__setstate__(garbage)
        assert_reads_are(m, before)
    other = wftraits.Model(g=8, c=2, seed=4, N=100)
    other.run(7)
    m.__setstate__(other.__getstate__())
    assert (m.g, m.generation) == (8, 7)
    assert_same_reads(m, other)


def test_setters_apply_the_bounds_of_a_point(laid_out):
    m = laid_out
    before = reads(m)
    refused = [
        (lambda: m.set_selection(1, float("nan")), "set_selection: trait 1: c_i = nan is not a "
                                                     "finite number"),
        (lambda: m.set_selection(1, float("inf")), "c_i = inf is not a finite number"),
        (lambda: m.set_selection(2, -1.0), "set_selection: trait 2: c_i = -1 must be at least 0"),
        # Once taken: the mean fitness reached +2.9e281 after 50 generations.
        (lambda: m.set_selection(1, 1e300), "set_selection: selection strengths c_i adding up "
                                            "to 1e\\+300 give log-fitness values up to"),
        (lambda: m.set_selections([0, 0, 0, -2, 0]), "set_selections: trait 3: c_i = -2"),
        (lambda: m.set_selections([0, 1e160, 0, 0, 0]), "beyond what the sums of a point hold"),
        (lambda: m.set_optimum(1, float("nan")), "set_optimum: optimum = nan lies outside "
                                                 "-L .. 2 L = -100 .. 200"),
        (lambda: m.set_optimum(1, 1e300), "optimum = 1e\\+300 lies outside"),
        (lambda: m.set_optima(np.full(5, float("inf"))), "set_optima: the optimum of trait 0"),
        (lambda: m.set_entries(np.full((1, 5), float("nan")), [1000]),
         "set_entries: the value of trait 0 of entry 0 = nan lies outside"),
        (lambda: m.set_entries(np.full((1, 5), 1e9), [1000]), "lies outside -L .. 2 L"),
    ]
    for call, message in refused:
        with pytest.raises(ValueError, match=message):
            call()
        assert_reads_are(m, before)
    # Values within the bounds are taken, the edges included.
    m.set_selections([0, 0, 0, 0, 1000])
    m.set_optimum(1, 200.0)
    m.set_entries(np.full((1, 5), -100.0), [1000])


def test_negative_counts_wrapped_around_are_named():
    m = wftraits.Model(g=4, c=20, seed=1)
    values, counts, _ = m.entries()
    counts -= np.uint32(1001)  # an unsigned array wraps the negative count around
    # Once: "the counts add up to 4294967295, not to N = 1000".
    with pytest.raises(ValueError, match="set_entries: count 4294967295 of entry 0 is more than "
                                         "N = 1000 individuals"):
        m.set_entries(values, counts)


def test_save_replaces_only_a_regular_file_and_refuses_a_nul(tmp_path):
    m = wftraits.Model(g=4, c=20, seed=1, N=100)
    victim = tmp_path / "victim"
    victim.write_text("precious")
    (tmp_path / "link").symlink_to(victim)
    os.mkfifo(tmp_path / "fifo")
    (tmp_path / "folder").mkdir()
    for name, kind in [("link", "a symbolic link"), ("fifo", "a FIFO"), ("folder", "a directory")]:
        with pytest.raises(ValueError, match=f"Model.save: .*{name} is {kind}, not a regular "
                                             "file; it is left as it is"):
            m.save(str(tmp_path / name))
    assert victim.read_text() == "precious" and (tmp_path / "link").is_symlink()
    # "a\0b" once wrote a file named "a".
    for call in (m.save, wftraits.Model.load):
        with pytest.raises(ValueError, match="the path holds a NUL character"):
            call(str(tmp_path / "a\0b"))
    assert not (tmp_path / "a").exists()
    # A link planted at the temporary file's name is not written through.
    (tmp_path / "m.ckpt.new").symlink_to(victim)
    with pytest.raises(RuntimeError, match=r"m.ckpt.new is in the way \(a symbolic link"):
        m.save(str(tmp_path / "m.ckpt"))
    assert victim.read_text() == "precious"
    # An existing regular file is replaced.
    (tmp_path / "m.ckpt.new").unlink()
    m.save(str(tmp_path / "m.ckpt"))
    m.save(str(tmp_path / "m.ckpt"))
    assert wftraits.Model.load(str(tmp_path / "m.ckpt")).generation == 0
