"""One parameter point with its time series: the trajectory of a trait's mean against its
optimum, and the fitness flux of the population, one value per measurement.

    PYTHONPATH=build/python /usr/bin/python3 docs/point_trajectory.py

runs the point g = 256, c = 2 of the quadratic landscape through the program's whole schedule
(about two minutes) and writes docs/point_trajectory.png. --quick takes the program's
quick schedule (a moment), --out another file name.
"""
import argparse
import os

import matplotlib
import numpy as np

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import wftraits  # noqa: E402

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("--quick", action="store_true", help="the quick schedule")
parser.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "point_trajectory.png"))
args = parser.parse_args()

g, c, trait = 256, 2.0, 1
point = wftraits.run_point(fit_type=0, g=g, c=c, seed=2024, quick=args.quick, series=True)
series, traits = point.series, point.traits
one = traits[traits.i == trait]
neutral = traits[traits.i == 0]
kilo = 1e-3  # generations in thousands

fig, (top, bottom) = plt.subplots(2, 1, figsize=(9, 6.5), sharex=True, constrained_layout=True)
top.plot(one.generation * kilo, one.Gamma, color="C0", lw=1, label=f"mean of trait {trait}")
top.plot(neutral.generation * kilo, neutral.Gamma, color="0.55", lw=1, ls=":",
         label="mean of the neutral trait 0")
top.plot(one.generation * kilo, one.optimum, color="k", lw=1.5, ls="--", label="optimum")
top.set_ylabel("trait value (mutational steps)")
top.legend(loc="upper right", frameon=False)
top.set_title(f"quadratic landscape, g = {g}, c = {c:g}, N = 1000: one measurement every "
              f"{int(series.generation.diff().iloc[-1])} generations", fontsize=11)

window = max(1, len(series) // 50)  # a running mean shows the balance under the noise
for column, colour, label in [("PhiSel", "C2", "selection"), ("PhiMut", "C3", "mutation"),
                              ("Phi", "k", "total")]:
    bottom.plot(series.generation * kilo, series[column], color=colour, lw=0.4, alpha=0.35)
    bottom.plot(series.generation * kilo, series[column].rolling(window, center=True).mean(),
                color=colour, lw=1.8, label=label)
bottom.axhline(0, color="0.3", lw=0.6)
# The scale of the steady state; the first relaxation from the founders runs off the top.
settled = series.iloc[len(series) // 10:][["Phi", "PhiSel", "PhiMut"]].to_numpy()
low, high = np.percentile(settled, [0.5, 99.5])
bottom.set_ylim(low - 0.3 * (high - low), high + 0.5 * (high - low))
bottom.set_ylabel("fitness flux per generation")
bottom.set_xlabel("generation (thousands)")
bottom.legend(loc="upper right", frameon=False, ncol=3,
              title=f"fitness flux by (running means of {window} measurements)")
fig.savefig(args.out, dpi=110)
print(f"wrote {args.out}")
