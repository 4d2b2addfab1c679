// The Python module wftraits: one parameter point run as the program runs it (run_point), and
// the population itself, driven generation by generation (Model).
#include <pybind11/stl.h>

#include "ModelMessages.hpp"
#include "bindings.hpp"
#include "build_info.hpp"

PointArguments pointArguments(int fit_type, double dupRate, double frac_ess, int g, double c, int N,
                              int L, double mu, double rho, double v, int EffectDist, bool quick) {
  PointArguments a;
  a.fit_type = fit_type;
  a.dupRate = dupRate;
  a.frac_ess = frac_ess;
  a.g = g;
  a.c = c;
  a.N = N;
  a.L = L;
  a.mu = mu;
  a.rho = rho;
  a.v = v;
  a.EffectDist = EffectDist;
  a.quick = quick;
  return a;
}

PYBIND11_MODULE(wftraits, m) {
  m.doc() =
      "A Wright-Fisher population of N haploid genomes with many quantitative traits under "
      "selection.\n\n"
      "run_point() runs one parameter point exactly as the program's measurement run does "
      "(its schedule given outright or settled on as the program's options do) and returns its "
      "records, their standard errors, its settling verdict and optionally its time series; "
      "Model is the population itself, driven generation by generation.";
  m.attr("__version__") = programVersion();
  // An error of the model's settings, with the model's message; other errors of the model
  // (an index out of range, a broken invariant) come as Python's IndexError, ValueError and
  // RuntimeError.
  py::register_exception<ModelError>(m, "ModelError", PyExc_RuntimeError);
  bindRunPoint(m);
  bindModel(m);
}
