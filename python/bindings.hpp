// What the parts of the Python module share: their registration, the hand-over of the model's
// result vectors to numpy, the keyword arguments of a point, and the check for Ctrl-C during
// long calls that run without the interpreter lock.
#ifndef BINDINGS_HPP
#define BINDINGS_HPP

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "point_arguments.hpp"

namespace py = pybind11;

void bindRunPoint(py::module_& module);
void bindModel(py::module_& module);

// A numpy array that takes over the vector's memory: no copy, nothing allocated but the array.
template <class T>
py::array_t<T> arrayOf(std::vector<T>&& values) {
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(static_cast<py::ssize_t>(owned->size()), owned->data(), owner);
}

// The keyword arguments of a point, with the program's constants as defaults.
PointArguments pointArguments(int fit_type, double dupRate, double frac_ess, int g, double c, int N,
                              int L, double mu, double rho, double v, int EffectDist, bool quick);

// A keyword of the module's one style (dup_rate, effect_dist) and its older spelling (dupRate,
// EffectDist), still taken so that existing notebooks keep working: the value given under either
// name, else `standard`. Both names at once raise TypeError.
template <class T>
T keywordOrOldName(const std::optional<T>& value, const std::optional<T>& old, T standard,
                   const char* name, const char* oldName) {
  if (value && old)
    throw py::type_error(std::string(name) + " given twice: as " + name +
                         " and as its older name " + oldName);
  return value ? *value : old ? *old : standard;
}

// Lets a long call without the interpreter lock notice Ctrl-C: a few times a second it takes
// the lock briefly and lets Python run its signal handlers. After true, the Python error is set:
// stop at a whole generation, take the lock back and throw py::error_already_set.
class InterruptCheck {
 public:
  bool interrupted() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next) return false;
    next = now + std::chrono::milliseconds(200);
    py::gil_scoped_acquire gil;
    return PyErr_CheckSignals() != 0;
  }

 private:
  std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();
};

#endif
