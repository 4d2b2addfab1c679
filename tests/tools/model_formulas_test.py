"""The formulas of docs/model.md against the model, through the Python module wftraits.

Run by ctest with the module's build directory on PYTHONPATH. Each test takes a formula of the
model page and evaluates it for populations laid out by hand (set_entries), fixed seeds and a
few thousand generations at most.
"""
import math
import unittest

import numpy as np

try:
    import wftraits
except ImportError:  # the build found no pybind11 and made no module
    raise unittest.SkipTest("the Python module wftraits is not built")

N, L = 1000, 100
# The landscapes that take a duplication rate and an essential fraction, from the program's table.
TAKES_DUP_RATE = {row["fit_type"] for row in wftraits.landscapes() if row["duplication"]}
TAKES_FRAC_ESS = {row["fit_type"] for row in wftraits.landscapes() if row["essential_fraction"]}


def landscape(kind, sigma, x, optimum):
    """A trait's contribution to the log-fitness as docs/model.md writes it."""
    if sigma == 0:
        return 0.0
    if kind == "quadratic":
        return -sigma * (x - optimum) ** 2
    if kind == "folding":
        return -sigma / (1 + math.exp(x - optimum))
    if kind == "exp":
        return -sigma * math.exp(optimum - x)
    if kind == "step":
        return -sigma if x < optimum else 0.0
    raise ValueError(kind)


def uniform_population(model, values):
    """Every individual carries the genome `values`."""
    model.set_entries(np.array([values], dtype=float), np.array([model.N]))


class LandscapeTest(unittest.TestCase):
    # fit_type, g, frac_ess: the landscape of trait 0, of the essential genes and of the others
    CASES = (
        (0, 4, 0.0, ("quadratic", "quadratic", "quadratic")),
        (1, 4, 0.0, ("folding", "folding", "folding")),
        (3, 4, 0.0, ("exp", "exp", "exp")),
        (5, 4, 0.0, ("step", "step", "step")),
        (13, 10, 0.2, ("quadratic", "exp", "folding")),
        (15, 4, 0.0, ("step", "step", "step")),
    )
    VALUES = (60.0, 68.5, 70.0, 71.0, 75.0, 95.0)

    def test_each_trait_contributes_its_landscape(self):
        c = 20.0
        for fit_type, g, frac_ess, kinds in self.CASES:
            with self.subTest(fit_type=fit_type):
                extra = {"dup_rate": 0.0} if fit_type in TAKES_DUP_RATE else {}
                if fit_type in TAKES_FRAC_ESS:
                    extra["frac_ess"] = frac_ess
                model = wftraits.Model(fit_type=fit_type, g=g, c=c, seed=3, **extra)
                G = model.n_traits
                self.assertEqual(G, g + 2 if fit_type == 15 else g + 1)
                g_ess = model.g_ess
                self.assertEqual(g_ess, 1 if fit_type == 15 else math.floor(frac_ess * g))
                # sigma_0 = 0, sigma = 10 c / N for the essential genes, c / N for the others
                sigma = [0.0] + [10 * c / N] * g_ess + [c / N] * (G - 1 - g_ess)
                np.testing.assert_allclose(model.selection(), [N * s for s in sigma])
                optima = model.optima()
                np.testing.assert_allclose(optima, 0.7 * L)  # v = 0: fixed at 0.7 L
                x = [self.VALUES[i % len(self.VALUES)] for i in range(G)]
                uniform_population(model, x)
                kind = [kinds[0]] + [kinds[1]] * g_ess + [kinds[2]] * (G - 1 - g_ess)
                expected = [landscape(kind[i], sigma[i], x[i], optima[i]) for i in range(G)]
                np.testing.assert_allclose(model.mean_fitness_phenotypes(), expected,
                                           rtol=1e-12, atol=1e-15)
                # log-fitness is the sum of the contributions
                self.assertAlmostEqual(model.mean_fitness(), sum(expected), places=12)

    def test_flat_limits(self):
        sigma = 0.02
        for kind, far_below, far_above in (("folding", -sigma, 0.0), ("exp", None, 0.0),
                                           ("step", -sigma, 0.0)):
            fit_type = {"folding": 1, "exp": 3, "step": 5}[kind]
            extra = {"dup_rate": 0.0} if fit_type in TAKES_DUP_RATE else {}
            model = wftraits.Model(fit_type=fit_type, g=2, c=N * sigma, seed=1, **extra)
            model.set_optima(np.array([50.0, 50.0, 50.0]))
            uniform_population(model, [0.0, 10.0, 90.0])  # 40 steps below, 40 above
            f = model.mean_fitness_phenotypes()
            with self.subTest(kind=kind):
                self.assertAlmostEqual(f[2], far_above, delta=sigma * 1e-15)
                if far_below is not None:
                    self.assertAlmostEqual(f[1], far_below, delta=sigma * 1e-15)


class MutationTest(unittest.TestCase):
    def beneficial_per_generation(self, g, value, optimum, generations, seed, mu=0.025):
        """Beneficial mutations of each of `generations` single generations, each from a
        population whose genes all stand at `value` with their optimum at `optimum`."""
        model = wftraits.Model(fit_type=0, g=g, c=20, mu=mu, seed=seed)
        G = model.n_traits
        model.set_optima(np.full(G, float(optimum)))
        counts, gains = [], []
        for _ in range(generations):
            uniform_population(model, [value] * G)
            model.run(1)
            number, mean_gain, _ = model.beneficial_mutations()
            counts.append(number)
            if number:
                gains.append(mean_gain)
        return np.array(counts), np.array(gains)

    def test_number_and_direction_of_mutations(self):
        # Mutations per trait and generation: Poisson(L mu / 2); a decrease with probability
        # x / (kappa1 L). Genes (not the neutral trait 0) count a mutation towards their optimum
        # as beneficial: the expected count is g L mu / 2 times the chance of that direction.
        g, mu = 16, 0.025
        per_generation = g * L * mu / 2  # 20
        cases = (  # value, optimum, the chance that a mutation goes towards the optimum
            (0.0, 70.0, 1.0),    # never down
            (25.0, 0.0, 0.25),   # down with 25/100
            (50.0, 0.0, 0.5),
            (75.0, 100.0, 0.25),  # up with 1 - 75/100
            (100.0, 70.0, 1.0),  # always down
        )
        generations = 1500
        for k, (value, optimum, towards) in enumerate(cases):
            with self.subTest(value=value, optimum=optimum):
                counts, gains = self.beneficial_per_generation(g, value, optimum, generations,
                                                               seed=11 + k, mu=mu)
                mean = per_generation * towards
                se = math.sqrt(mean / generations)  # a Poisson count
                self.assertLess(abs(counts.mean() - mean), 5 * se)
                if towards == 1.0:  # every mutation counted: a Poisson count of mean and variance
                    self.assertLess(abs(counts.var() - mean), 0.15 * mean)
                # the gain of one step towards the optimum under the quadratic landscape
                step = 1.0 if optimum > value else -1.0
                gain = landscape("quadratic", 20 / N, value + step, optimum) - \
                    landscape("quadratic", 20 / N, value, optimum)
                # (a generation whose mean gain differs holds a second hit of one individual's
                # trait, a step from a value one step off)
                exact = np.isclose(gains, gain, rtol=1e-9)
                self.assertGreater(exact.mean(), 0.95)


class OptimaTest(unittest.TestCase):
    def test_jump_rate_and_target(self):
        # Each optimum jumps with probability 2 v / (L N) per generation to Normal(0.7 L, L / 4).
        v, g, generations = 1000.0, 16, 1500
        model = wftraits.Model(fit_type=0, g=g, c=0.2, v=v, seed=5)
        G = model.n_traits
        before = model.optima()
        jumps, targets = 0, []
        for _ in range(generations):
            model.run(1)
            now = model.optima()
            moved = now != before
            jumps += int(moved.sum())
            targets.extend(now[moved])
            before = now
        p = 2 * v / (L * N)
        expected = p * G * generations  # 408
        self.assertLess(abs(jumps - expected), 5 * math.sqrt(expected))
        targets = np.array(targets)
        self.assertLess(abs(targets.mean() - 0.7 * L), 5 * math.sqrt(L / 4 / len(targets)))
        self.assertLess(abs(targets.var() - L / 4), 0.25 * L / 4)


class StatisticsTest(unittest.TestCase):
    def test_quadratic_load_is_lag_squared_plus_variance(self):
        model = wftraits.Model(fit_type=0, g=8, c=2, seed=21)
        model.run(3000)
        sigma = model.selection() / N
        lag = model.mean_phenotypes() - model.optima()
        expected = -sigma * (lag ** 2 + (N - 1) / N * model.var_phenotypes())
        np.testing.assert_allclose(model.mean_fitness_phenotypes(), expected, rtol=1e-9,
                                   atol=1e-15)
        self.assertAlmostEqual(model.mean_fitness(), model.mean_fitness_phenotypes().sum(),
                               places=10)

    def test_flux_parts_add_up(self):
        model = wftraits.Model(fit_type=0, g=8, c=20, seed=22)
        model.run(500, measured=False)
        model.run(1)
        total, by_selection, by_mutation = model.flux()
        self.assertAlmostEqual(total, by_selection + by_mutation, places=12)


class ScheduleTest(unittest.TestCase):
    CASES = (  # g, N, L, mu
        (4, 1000, 100, 0.025), (256, 1000, 100, 0.025), (4096, 1000, 100, 0.025),
        (16, 10000, 100, 0.025), (16, 1000, 50, 0.1),
    )

    def test_burn_in_interval_and_measurements(self):
        for g, n, length, mu in self.CASES:
            with self.subTest(g=g, N=n, L=length, mu=mu):
                s = wftraits.point_schedule(g=g, N=n, L=length, mu=mu)
                self.assertEqual(s["t_intro"], round(10 * n / mu / length))
                self.assertEqual(s["t_interval"], round(n / mu / length))
                self.assertEqual(s["n_measure"], round(512000 / min(g, 256)))
                q = wftraits.point_schedule(g=g, N=n, L=length, mu=mu, quick=True)
                self.assertEqual(q["t_intro"], max(1, s["t_intro"] // 100))
                self.assertEqual(q["t_interval"], max(1, s["t_interval"] // 100))
                self.assertEqual(q["n_measure"], max(1, s["n_measure"] // 1000))


if __name__ == "__main__":
    unittest.main()
