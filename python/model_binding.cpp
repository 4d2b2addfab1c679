// Model: one population of the trait model in Python, set up as the measurement run sets it
// up, run generation by generation without the interpreter lock, its statistics read as numpy
// arrays and its selection, optima and entries changed between runs.
#include <pybind11/stl.h>
#include <sys/stat.h>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "PopulationState.hpp"
#include "WrightFisherTraitsHap.hpp"
#include "bindings.hpp"
#include "checkpoint.hpp"
#include "point_rules.hpp"
#include "text_files.hpp"

namespace {

// A path passed on to the C library ends at its first NUL: "a\0b" would name "a".
void requireFileName(const std::string& path, const char* call) {
  // The search covers the string's full stored length, so a NUL in the middle is found, where
  // `c_str()` would hand the C library only the part before it. `call` opens the message, and
  // pybind11 turns `std::invalid_argument` into a Python ValueError.
  if (path.find('\0') != std::string::npos)
    throw std::invalid_argument(std::string(call) +
                                ": the path holds a NUL character, which no file name can hold");
}

// Wraps one WrightFisherTraitsHap for Python. Two locks matter here: the interpreter lock and the
// mutex `busy`. Methods that touch the population go through access(), which takes `busy` and
// refuses a model marked broken. The point and the seed are read without `busy`, which works
// because replaceWith, which overwrites them, runs holding the interpreter lock. `generation` is
// atomic because a run advances it with the interpreter lock released.
class PyModel {
 public:
  // The seed is fixed in the member first and makeModel gets that stored value, so the `seed`
  // property reports the number the population was built from even when the caller gave none.
  // `this->` is needed because the parameter has the same name and is still an optional.
  PyModel(const PointArguments& a, std::optional<std::uint64_t> seed, bool setup)
      : run(pointRunFor(a)), seed(seedOrFresh(seed)) {
    // Built and set up as measurePoint builds the model of a point.
    model = makeModel(run, this->seed, setup);
  }

  // A model of the point `r` and seed, in the state of a saved one (save()).
  PyModel(const PointRun& r, std::uint64_t seed_, const std::string& state) : run(r), seed(seed_) {
    // The run's set-up is skipped (`false`) because the saved state is read into this model right
    // after.
    model = makeModel(run, seed, false);
    StateReader in(state);
    // The read order mirrors the write order in checkpointOf: first the generation count as 64
    // bits, then the population. Changing one side without the other makes the population start at
    // the wrong byte.
    generation = in.u64();
    PopulationState::read(*model, in);
    // Leftover bytes mean that the state and this reader disagree about the layout, so the object
    // is not built at all rather than built from a partial match.
    if (!in.atEnd()) throw StateFormatError("bytes after the saved population");
  }

  // The whole model as the bytes of a checkpoint file: its point, its seed, the generations run
  // and the population's state (PopulationState); a model made from them continues bit for bit.
  std::string saveBytes() {
    // The Access stays alive until the encoding is done, because the checkpoint source refers to
    // it and reads the population only when its state function is called.
    Access a = access();
    return encodeCheckpoint(checkpointOf(a));
  }
  // Shared by load() and by unpickling; `name` serves only for the messages, a path in one case
  // and a description in the other.
  static std::unique_ptr<PyModel> fromBytes(const std::string& bytes, const std::string& name) {
    const Checkpoint c = decodeCheckpoint(bytes, name);
    // Sweep checkpoints carry the index of their grid point in this field, saved Models the marker
    // kModelCheckpoint. Without this test the file of a sweep point would go on to be read as a
    // Model's state.
    if (c.point != kModelCheckpoint)
      throw CheckpointError("the checkpoint " + name + " is one of point " +
                            std::to_string(c.point) + " of a sweep, not a saved Model");
    // Building the model reads the state, so content that decodes as a checkpoint but does not fit
    // the model fails here. Errors derived from std::runtime_error are rethrown with the
    // checkpoint's name in front; others pass through unchanged.
    try {
      return std::make_unique<PyModel>(c.run, c.seed, c.state);
    } catch (const std::runtime_error& e) {
      throw CheckpointError("the checkpoint " + name + " is damaged: " + e.what());
    }
  }
  void save(const std::string& path) {
    // Must precede lstat: with an embedded NUL the check below would look at a different, shorter
    // path than the one the caller gave.
    requireFileName(path, "Model.save");
    // Only a regular file is replaced: a link, a device or a FIFO at the path stays as it is.
    struct stat there;
    // lstat, unlike stat, describes a link itself and not its target, which is how a link gets
    // refused. If lstat fails, for instance because nothing is there yet, the save goes on and the
    // write reports its own cause.
    if (lstat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode))
      throw std::invalid_argument("Model.save: " + path + " is " + kindOfFile(there.st_mode) +
                                  ", not a regular file; it is left as it is");
    // Taken only after the path checks, so a refused path is reported at once instead of after a
    // long run in another thread.
    Access a = access();
    std::string cause;
    if (!writeCheckpointFile(path, checkpointOf(a), cause))
      throw std::runtime_error("Model.save: writing " + path + " failed: " + cause);
  }
  static std::unique_ptr<PyModel> load(const std::string& path) {
    requireFileName(path, "Model.load");
    // Loading follows links although save() refuses to replace one: reading through a link changes
    // nothing at the path.
    const std::optional<std::string> bytes = readCheckpointFile(path, Links::follow);
    if (!bytes) throw std::runtime_error("Model.load: cannot read " + path);
    return fromBytes(*bytes, path);
  }

  // Access to the model for one call. A call waits without the interpreter lock while a run in
  // another thread holds the model.
  struct Access {
    // Holds `busy` for as long as the Access lives. In a one-line getter such as
    // `p.access().model.getMeanFitness()` the temporary lasts to the end of the full expression,
    // so the statistic is computed under the lock.
    std::unique_lock<std::mutex> lock;
    WrightFisherTraitsHap& model;
  };
  std::unique_lock<std::mutex> lockModel() {
    // Tries without waiting first, so the usual uncontended call never gives up the interpreter
    // lock. When the mutex is taken, the interpreter lock must be released before blocking: the
    // running thread holds `busy` and needs the interpreter lock for its Ctrl-C check and at its
    // end, so waiting with it held would leave both threads stuck.
    std::unique_lock<std::mutex> lock(busy, std::try_to_lock);
    if (!lock.owns_lock()) {
      py::gil_scoped_release released;
      lock.lock();
    }
    return lock;
  }
  // Gives out the model only when no earlier run failed partway. The flag is tested after the lock
  // is held, so a call that waited for a run sees whether that run broke the model.
  Access access() {
    std::unique_lock<std::mutex> lock = lockModel();
    if (broken)
      throw std::runtime_error(
          "the model raised an error in the middle of a generation; its population may be "
          "inconsistent: build a new Model");
    return Access{std::move(lock), *model};
  }
  // The checkpoint of the model held by `a`, its state written while `a` holds it.
  CheckpointSource checkpointOf(const Access& a) const {
    // The count is read once, while `a` keeps runs out, so it belongs to the same moment as the
    // population written after it. The lambda keeps a reference to `a`: the returned source must
    // be used up before the caller's Access goes away.
    const std::uint64_t done = generation.load();
    const StateSource state = [done, &a](StateWriter& out) {
      out.u64(done);
      PopulationState::write(a.model, out);
    };
    return CheckpointSource{kModelCheckpoint, run, seed, state, {}};
  }

  // Takes the whole state of another model (__setstate__ on a live one). Done holding the
  // interpreter lock, so that no getter of the point meets half of it.
  void replaceWith(PyModel& other) {
    // Uses lockModel and not access(), so a broken model can be replaced as well; that is the one
    // way `broken` is cleared. `other` is not locked, so it must be a model no other thread can
    // reach, as the fresh one made in setState is.
    std::unique_lock<std::mutex> lock = lockModel();
    model = std::move(other.model);
    run = other.run;
    seed = other.seed;
    generation = other.generation.load();
    broken = false;
  }

  // Advances the population under `busy` with the interpreter lock released, so other Python
  // threads go on while calls that need this model wait. With `generations` = 0 the loop body is
  // never entered: nothing changes and no signal is checked.
  void runGenerations(unsigned long generations, bool measured) {
    Access a = access();
    bool interrupted = false;
    {
      // The inner block ends before the interrupt is raised: leaving it takes the interpreter lock
      // back, which py::error_already_set needs to fetch the pending Python error. `a` is declared
      // outside, so `busy` is still held at that moment.
      py::gil_scoped_release released;
      InterruptCheck check;
      try {
        // One generation at a time repeats runGenerations(t) exactly, and lets Ctrl-C stop
        // between two generations.
        for (unsigned long s = 0; s < generations && !interrupted; ++s) {
          if (measured)
            a.model.runGenerations(1);
          else
            a.model.runGenerationsIntro(1);
          // Counted only after the generation returned, so one that throws is not included. If
          // Ctrl-C arrives during the third generation of run(10) and is noticed right after it,
          // the count has grown by 3 and the model stays usable.
          ++generation;
          interrupted = check.interrupted();
        }
      } catch (...) {
        // Set while `busy` is still held, so the next caller to get the mutex finds the mark.
        // Ctrl-C does not come through here, since it ends the loop by a flag and not by an
        // exception.
        broken = true;
        throw;
      }
    }
    if (interrupted) throw py::error_already_set();
  }

  // Derived from the point and not stored, so it follows `run` when replaceWith changes it. Array
  // lengths and index checks in this class rest on it.
  int traitCount() const { return modelTraitCount(run.g, run.fit_type); }

  // Negative indices are refused and do not count from the end as in Python lists: with 5 traits,
  // 0 to 4 pass while -1 and 5 raise IndexError, which is what pybind11 makes of
  // std::out_of_range.
  void checkTrait(int i) const {
    if (i < 0 || i >= traitCount())
      throw std::out_of_range("trait " + std::to_string(i) + " outside the model's traits 0 .. " +
                              std::to_string(traitCount() - 1));
  }
  // Has to run before an `unchecked` view is read, because such a view tests no index. A
  // two-dimensional array is refused even if it holds the right number of values.
  void checkLength(const py::array_t<double>& values, const char* what) const {
    if (values.ndim() != 1 || values.shape(0) != traitCount())
      throw std::invalid_argument(std::string(what) + " needs one value per trait, " +
                                  std::to_string(traitCount()) + " values");
  }

  // Rebuilt from `run` at each call, so the checks below use the rules of the point the object
  // holds now, also after replaceWith.
  ModelConstants constants() const {
    return ModelConstants::from(run.N, run.L, run.mu, run.rho, run.v, run.EffectDist);
  }
  // The strengths the model would have, as c_i, within the rules of a point.
  void checkSelections(const char* call, const std::vector<double>& c_i) const {
    // A Refusal that tests true carries the reason, which becomes the text of a ValueError behind
    // the method's name. The strengths are passed as one complete set, so a caller that changes a
    // single trait must supply the others too.
    if (const Refusal why = checkTraitSelections(constants(), run.fit_type, c_i))
      throw std::invalid_argument(std::string(call) + ": " + *why);
  }
  void checkValue(const char* call, double x, const std::string& name) const {
    if (const Refusal why = checkTraitValue(constants(), x, name.c_str()))
      throw std::invalid_argument(std::string(call) + ": " + *why);
  }
  // Converts the stored per-individual strengths back to the scale users give: with N = 1000, a
  // stored 0.01 reads as c_i = 10.
  std::vector<double> selectionsAsGiven(WrightFisherTraitsHap& m) const {
    std::vector<double> c_i(static_cast<std::size_t>(traitCount()));
    for (int t = 0; t < traitCount(); ++t) c_i[t] = m.getN() * m.getSelection(t);
    return c_i;
  }

  // Checks the full set of strengths as it would be after the change, then stores only the new
  // one, divided by N: c_i = 10 with N = 1000 is stored as 0.01.
  void setSelection(int i, double c_i) {
    Access a = access();
    checkTrait(i);
    std::vector<double> all = selectionsAsGiven(a.model);
    all[static_cast<std::size_t>(i)] = c_i;
    checkSelections("set_selection", all);
    // Comes after the checks, so a refused strength leaves the model in its identical-selection
    // mode. It must come before setSelection, which here gives one trait a strength of its own.
    if (a.model.hasIdenticalSel()) a.model.makeUnidenticalSel();
    a.model.setSelection(c_i / a.model.getN(), i);
  }
  // The given values are checked on the c_i scale and only then divided by N into a second vector,
  // so the rules see the caller's own numbers without rounding from a round trip.
  void setSelections(const py::array_t<double>& c_i) {
    Access a = access();
    checkLength(c_i, "set_selections");
    auto values = c_i.unchecked<1>();
    std::vector<double> given(static_cast<std::size_t>(traitCount()));
    for (int i = 0; i < traitCount(); ++i) given[i] = values(i);
    checkSelections("set_selections", given);
    std::vector<double> s(given.size());
    for (int i = 0; i < traitCount(); ++i) s[i] = given[i] / a.model.getN();
    a.model.setSelections(s);
  }
  void setOptimum(int i, double x) {
    Access a = access();
    checkTrait(i);
    checkValue("set_optimum", x, "optimum");
    // The optima are read, changed in one place and set back as a whole, which leaves the other
    // traits' optima at their current values.
    std::vector<double> optima = a.model.getEstars();
    optima.at(static_cast<std::size_t>(i)) = x;
    a.model.setEstars(optima);
  }
  void setOptima(const py::array_t<double>& x) {
    Access a = access();
    checkLength(x, "set_optima");
    auto values = x.unchecked<1>();
    std::vector<double> optima(static_cast<std::size_t>(traitCount()));
    // Values are collected in a local vector and handed over after the loop, so a bad optimum at
    // trait 3 leaves those of traits 0 to 2 unchanged too.
    for (int i = 0; i < traitCount(); ++i) {
      checkValue("set_optima", values(i), "the optimum of trait " + std::to_string(i));
      optima[i] = values(i);
    }
    a.model.setEstars(optima);
  }

  // Per trait, from a statistic of one trait; allocates only the returned array.
  template <class Statistic>
  py::array_t<double> perTrait(Statistic statistic) {
    // One Access spans the whole loop, so the values for different traits come from the same
    // generation even if another thread is waiting to run the model.
    Access a = access();
    py::array_t<double> out(traitCount());
    auto values = out.mutable_unchecked<1>();
    for (int i = 0; i < traitCount(); ++i) values(i) = statistic(a.model, i);
    return out;
  }

  py::tuple entries() {
    // The records are held in a local vector and the lock ends with this statement; the arrays are
    // filled from that vector. Later runs therefore do not alter the arrays returned, and writing
    // to them does not alter the population.
    std::vector<Haplotype> records = access().model.getHaplotypes();
    const py::ssize_t n = static_cast<py::ssize_t>(records.size());
    py::array_t<double> values({n, static_cast<py::ssize_t>(traitCount())});
    py::array_t<std::uint32_t> counts(n);
    py::array_t<double> fitness(n);
    auto v = values.mutable_unchecked<2>();
    auto k = counts.mutable_unchecked<1>();
    auto f = fitness.mutable_unchecked<1>();
    for (py::ssize_t e = 0; e < n; ++e) {
      for (int i = 0; i < traitCount(); ++i) v(e, i) = records[e].phenotypes[i];
      k(e) = records[e].count;
      f(e) = records[e].fitness;
    }
    return py::make_tuple(values, counts, fitness);
  }

  // Checks the complete layout before touching the model, so a refused call leaves the old
  // population in place. `c_style` makes numpy deliver the values row by row without gaps, which
  // the row copy below relies on.
  void setEntries(const py::array_t<double, py::array::c_style | py::array::forcecast>& values,
                  const py::object& givenCounts) {
    // The type is inspected before the conversion to long long, because `forcecast` would silently
    // cut 2.7 down to 2. ensure() yields an empty handle for something that is no array, hence the
    // first test. An empty list is refused too, as numpy makes it an array of floats.
    const py::array anyCounts = py::array::ensure(givenCounts);
    if (!anyCounts || (anyCounts.dtype().kind() != 'i' && anyCounts.dtype().kind() != 'u'))
      throw std::invalid_argument("set_entries: counts must be integers");
    const auto counts =
        py::array_t<long long, py::array::c_style | py::array::forcecast>::ensure(anyCounts);
    // Taken after the counts are converted, so that numpy work does not hold up other users of the
    // model; the shape checks that follow need the trait count and come under the lock.
    Access a = access();
    if (values.ndim() != 2 || values.shape(1) != traitCount())
      throw std::invalid_argument("set_entries: values must be an array of entries x " +
                                  std::to_string(traitCount()) + " traits");
    if (counts.ndim() != 1 || counts.shape(0) != values.shape(0))
      throw std::invalid_argument("set_entries: counts must hold one number per entry");
    auto v = values.unchecked<2>();
    auto k = counts.unchecked<1>();
    std::vector<Haplotype> records(static_cast<std::size_t>(values.shape(0)));
    long long total = 0;
    for (py::ssize_t e = 0; e < values.shape(0); ++e) {
      // Keeps the later cast to 32 bits exact: 4294967296 would otherwise become 0. Unsigned
      // 64-bit numbers too large for long long turn negative in the conversion above and are
      // refused here as well. A count of 0 passes.
      if (k(e) < 0 || k(e) > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("set_entries: count " + std::to_string(k(e)) + " of entry " +
                                    std::to_string(e) + " is not a number of individuals");
      for (int t = 0; t < traitCount(); ++t)
        checkValue("set_entries", v(e, t),
                   "the value of trait " + std::to_string(t) + " of entry " + std::to_string(e));
      total += k(e);
      records[e].phenotypes.assign(v.data(e, 0), v.data(e, 0) + traitCount());
      records[e].count = static_cast<std::uint32_t>(k(e));
      records[e].fitness = 0.0;
    }
    // Searches for a culprit only when the sum is off. No count is negative at this point, so a
    // count above N always makes the total exceed N. With N = 1000, a -1 stored as unsigned 32-bit
    // arrives as 4294967295, passes the range test above and is named here, which tells the user
    // more than a wrong sum.
    for (py::ssize_t e = 0; e < values.shape(0) && total != a.model.getN(); ++e)
      // A count above N is most often a negative one wrapped around in an unsigned array.
      if (k(e) > a.model.getN())
        throw std::invalid_argument("set_entries: count " + std::to_string(k(e)) + " of entry " +
                                    std::to_string(e) +
                                    " is more than N = " + std::to_string(a.model.getN()) +
                                    " individuals (a negative count wrapped around?)");
    if (total != a.model.getN())
      throw std::invalid_argument("set_entries: the counts add up to " + std::to_string(total) +
                                  ", not to N = " + std::to_string(a.model.getN()));
    // The records carry 0.0 as a placeholder fitness, so the recomputation must follow directly,
    // before the lock is released and another call can read or run the population.
    a.model.setHaplotypes(records);
    a.model.fitnessUpdateGlobal();
  }

  // The point the model was built for and its seed; replaced only by replaceWith.
  PointRun run;
  std::uint64_t seed;
  std::atomic<unsigned long long> generation{0};  // generations run since the founding population

 private:
  std::unique_ptr<WrightFisherTraitsHap> model;
  std::mutex busy;      // held by the call that uses the model
  bool broken = false;  // a run ended by an error of the model
};

}  // namespace

// Every method reaches its Model through this caster. Model.__new__(Model) makes an object
// whose model was never built (pickle then calls __setstate__); any other use of it is refused
// here instead of running on unbuilt memory.
namespace pybind11::detail {
template <>
class type_caster<PyModel> : public type_caster_base<PyModel> {
 public:
  // Refuses an instance of the bound class, or of a subclass, whose holder was never constructed.
  // None and objects of other types skip the test and go to the base caster, which keeps
  // pybind11's usual conversion and error messages.
  bool load(handle src, bool convert) {
    const type_info* model = get_type_info(typeid(PyModel));
    if (src && model && PyObject_TypeCheck(src.ptr(), model->type) &&
        !reinterpret_cast<instance*>(src.ptr())->get_value_and_holder(model).holder_constructed())
      throw type_error(
          "this Model was made without __init__ (Model.__new__) and holds no population; build "
          "one with wftraits.Model(...) or Model.load(path)");
    return type_caster_base<PyModel>::load(src, convert);
  }
};
}  // namespace pybind11::detail

namespace {

// Pickle's __setstate__: on an object of Model.__new__ it builds the model, on a live one it
// replaces its state. Bytes that are no saved Model are refused before anything changes.
void setState(py::handle self, const py::bytes& state) {
  // Looks up pybind11's record of the class, which exists by then because bindModel registers the
  // class before it attaches __setstate__. `self` arrives as a plain handle and not as a PyModel&,
  // since the caster above would refuse the very objects that pickle creates.
  const py::detail::type_info* type = py::detail::get_type_info(typeid(PyModel));
  if (!PyObject_TypeCheck(self.ptr(), type->type))
    throw py::type_error("Model.__setstate__ needs a Model");
  // Decoding and building happen on a separate object first. If either throws, `self` has not been
  // touched: a live model keeps its population and an unbuilt one stays unbuilt.
  std::unique_ptr<PyModel> fresh = PyModel::fromBytes(std::string(state), "the pickled Model");
  py::detail::value_and_holder place =
      reinterpret_cast<py::detail::instance*>(self.ptr())->get_value_and_holder(type);
  // A live object keeps its C++ instance and only has its contents exchanged, so references to it
  // stay valid; replaceWith also waits for a run in progress. Otherwise the fresh model becomes
  // the instance itself and its ownership moves into the Python object.
  if (place.holder_constructed())
    static_cast<PyModel*>(place.value_ptr())->replaceWith(*fresh);
  else
    py::detail::initimpl::construct<py::class_<PyModel>>(place, std::move(fresh), false);
}

// A getter that returns the model's result vector as an array without a copy.
template <std::vector<double> (WrightFisherTraitsHap::*getter)()>
py::array_t<double> vectorStatistic(PyModel& m) {
  // The temporary Access lives until the full expression ends, so the getter runs under the lock.
  // Its result is a temporary vector whose memory passes to the array.
  return arrayOf((m.access().model.*getter)());
}

}  // namespace

void bindModel(py::module_& m) {
  py::class_<PyModel> model(m, "Model", R"(The population of one parameter point.

Built as the measurement run builds it: N genomes with g + 1 traits (g + 2 under fit_type 15),
all at L, and by default (setup=True) the run's set-up: trait 0 neutral, traits 1 .. g_ess
essential with ten times the strength, the duplication settings, the optima drawn. Arguments as
for run_point (dupRate and EffectDist, the older names of dup_rate and effect_dist, still
taken); the same seed gives the same population as run_point's.

Statistics come per trait as numpy arrays (one value per model trait, trait 0 first). Selection
strengths are given and read as the stat file's c_i, N times the per-individual strength.
Errors of the model raise Python exceptions with its message.)");
  model
      .def(py::init([](int fit_type, std::optional<double> dup_rate, double frac_ess, int g,
                       double c, int N, int L, double mu, double rho, double v,
                       std::optional<int> effect_dist, std::optional<std::uint64_t> seed,
                       bool setup, std::optional<double> dupRate, std::optional<int> EffectDist) {
             // A default-constructed set of arguments supplies the fallback for the two keywords
             // that have an older spelling. They arrive as optionals because None has to mean "not
             // given": dup_rate=0.1 alone gives 0.1, dupRate=0.1 alone gives the same, and both
             // together raise TypeError even when they agree.
             const PointArguments standard;
             const double rate =
                 keywordOrOldName(dup_rate, dupRate, standard.dupRate, "dup_rate", "dupRate");
             const int effects = keywordOrOldName(effect_dist, EffectDist, standard.EffectDist,
                                                  "effect_dist", "EffectDist");
             return std::make_unique<PyModel>(
                 pointArguments(fit_type, rate, frac_ess, g, c, N, L, mu, rho, v, effects, false),
                 seed, setup);
           }),
           py::kw_only(), py::arg("fit_type") = 0, py::arg_v("dup_rate", py::none(), "0.0"),
           py::arg("frac_ess") = 0.0, py::arg("g"), py::arg("c"), py::arg("N") = 1000,
           py::arg("L") = 100, py::arg("mu") = 0.025, py::arg("rho") = 0.0, py::arg("v") = 0.0,
           py::arg_v("effect_dist", py::none(), "0"), py::arg("seed") = py::none(),
           py::arg("setup") = true, py::arg("dupRate") = py::none(),
           py::arg("EffectDist") = py::none())
      .def("run", &PyModel::runGenerations, py::arg("generations"), py::arg("measured") = true,
           "Runs that many generations without the interpreter lock. measured=True keeps the "
           "fitness flux of the last one (flux()); measured=False is the burn-in form. Ctrl-C "
           "stops after a whole generation.")
      .def_property_readonly("N", [](PyModel& p) { return p.run.N; })
      .def_property_readonly(
          "g", [](PyModel& p) { return p.run.g; }, "The point's number of traits.")
      .def_property_readonly("n_traits", &PyModel::traitCount,
                             "The model's number of traits: g + 1, or g + 2 under fit_type 15.")
      .def_property_readonly("g_ess", [](PyModel& p) { return p.run.g_ess; })
      .def_property_readonly("fit_type", [](PyModel& p) { return p.run.fit_type; })
      .def_property_readonly("seed", [](PyModel& p) { return p.seed; })
      .def_property_readonly(
          "generation", [](PyModel& p) { return p.generation.load(); },
          "Generations run since the founding population.")
      .def_property_readonly(
          "n_entries", [](PyModel& p) { return p.access().model.getNoOfHaplotypes(); },
          "Number of entries (lineages of identical genomes) in the population.")
      .def(
          "mean_phenotype", [](PyModel& p, int i) { return p.access().model.getMeanPhenotype(i); },
          py::arg("trait"), "Mean value of one trait.")
      .def(
          "var_phenotype", [](PyModel& p, int i) { return p.access().model.getVarPhenotype(i); },
          py::arg("trait"), "Variance (N - 1) of one trait in the population.")
      .def("mean_phenotypes", &vectorStatistic<&WrightFisherTraitsHap::getMeanPhenotypes>,
           "Mean value of every trait.")
      .def("var_phenotypes", &vectorStatistic<&WrightFisherTraitsHap::getVarPhenotypes>,
           "Variance (N - 1) of every trait in the population.")
      .def(
          "min_phenotypes",
          [](PyModel& p) {
            return p.perTrait([](WrightFisherTraitsHap& m, int i) { return m.getMinPhenotype(i); });
          },
          "Smallest value of every trait over the entries, at most kappa_1 L (the mean effect of "
          "a mutation times L: L itself for constant effects, effect_dist 0).")
      .def(
          "max_phenotypes",
          [](PyModel& p) {
            return p.perTrait([](WrightFisherTraitsHap& m, int i) { return m.getMaxPhenotype(i); });
          },
          "Largest value of every trait over the entries, at least 0.")
      .def("mean_fitness_phenotypes",
           &vectorStatistic<&WrightFisherTraitsHap::getMeanFitnessPhenotypes>,
           "Mean fitness contribution of every trait.")
      .def("var_fitness_phenotypes",
           &vectorStatistic<&WrightFisherTraitsHap::getVarFitnessPhenotypes>,
           "Variance of every trait's fitness contribution.")
      .def("optima", &vectorStatistic<&WrightFisherTraitsHap::getEstars>,
           "The current optimum of every trait.")
      .def(
          "selection",
          [](PyModel& p) {
            // Multiplies by N as selectionsAsGiven does, so what set_selection was given reads
            // back on the same scale, up to rounding.
            return p.perTrait(
                [](WrightFisherTraitsHap& m, int i) { return m.getN() * m.getSelection(i); });
          },
          "Selection strength of every trait as c_i (N times the per-individual strength).")
      .def(
          "mean_fitness", [](PyModel& p) { return p.access().model.getMeanFitness(); },
          "Mean log-fitness of the population.")
      .def(
          "var_fitness", [](PyModel& p) { return p.access().model.getVarFitness(); },
          "Variance of log-fitness in the population.")
      .def(
          "flux",
          [](PyModel& p) {
            WrightFisherTraitsHap& m = p.access().model;
            return std::make_tuple(m.getFlux_last(), m.getFlux_sel(), m.getFlux_mut());
          },
          "The fitness flux of the last measured generation: (total, by selection and "
          "recombination, by mutation and duplication).")
      .def(
          "beneficial_mutations",
          [](PyModel& p) {
            WrightFisherTraitsHap& m = p.access().model;
            return std::make_tuple(m.get_NoOfBeneficialMutations(), m.get_MeanBeneficialSelection(),
                                   m.get_SqBeneficialSelection());
          },
          "Beneficial mutations of the last generation: (number, mean gain, mean squared gain).")
      .def(
          "duplications", [](PyModel& p) { return p.access().model.counterDup(); },
          "Gene copies made by duplication in the last generation (N per duplicated gene).")
      .def(
          "perfectly_adapted",
          [](PyModel& p) { return p.access().model.getNoPerfectlyAdaptedPhenotypes(); },
          "Number of individuals without a lost gene.")
      .def(
          "fittest",
          [](PyModel& p) {
            const std::vector<int> r = p.access().model.getNoFittestPhenotypes();
            return std::make_tuple(r.at(0), r.at(1));
          },
          "(individuals with the fewest lost genes, that number); writes 'lost' on the error "
          "stream for every lost gene of an entry.")
      .def("set_selection", &PyModel::setSelection, py::arg("trait"), py::arg("c_i"),
           "Sets one trait's selection strength, given as c_i.")
      .def("set_selections", &PyModel::setSelections, py::arg("c_i"),
           "Sets every trait's selection strength, given as c_i (one value per trait).")
      .def("set_optimum", &PyModel::setOptimum, py::arg("trait"), py::arg("optimum"),
           "Sets one trait's optimum.")
      .def("set_optima", &PyModel::setOptima, py::arg("optima"),
           "Sets every trait's optimum (one value per trait).")
      .def("entries", &PyModel::entries,
           "The population's entries in list order: (values, an entries x traits array; counts; "
           "stored log-fitness).")
      .def("set_entries", &PyModel::setEntries, py::arg("values"), py::arg("counts"),
           "Lays out the population: one entry per row of values (entries x traits) with its "
           "number of individuals; the counts must add up to N. Fitness is computed afresh.")
      .def("save", &PyModel::save, py::arg("path"),
           "Saves the whole model (its point, seed, generations and population with the state of "
           "its random engine) to a file, through a temporary file and a rename.")
      .def_static("load", &PyModel::load, py::arg("path"),
                  "The model saved in the file: it continues bit for bit as the saved one would "
                  "have.")
      .def("__getstate__", [](PyModel& p) { return py::bytes(p.saveBytes()); })
      .def("__repr__", [](PyModel& p) {
        // Uses only the point and the atomic count and does not call access(), so printing a model
        // neither waits for a run in another thread nor fails on a broken one.
        return "<wftraits.Model g=" + std::to_string(p.run.g) +
               " fit_type=" + std::to_string(p.run.fit_type) + " N=" + std::to_string(p.run.N) +
               " generation=" + std::to_string(p.generation.load()) + ">";
      });
  // pybind11 takes any function named __setstate__ for a constructor and skips it on a live
  // object; made under another name, it also refuses garbage there.
  model.attr("__setstate__") =
      py::cpp_function(&setState, py::name("setstate"), py::is_method(model), py::arg("state"));
}
