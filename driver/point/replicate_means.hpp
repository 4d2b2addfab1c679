// A point measured as several independent populations (replicates): each column of its records
// is the mean over the replicates of that column's value in their own records, and its standard
// error comes from their spread, sd / sqrt(R) with the sample standard deviation of the R values.
//
// Independent populations make the between-replicate error free of any assumption about the
// correlation of consecutive measurements (the method of independent replications), where a
// single population's error rests on batches being long enough (point_errors.hpp).
#ifndef REPLICATE_MEANS_HPP
#define REPLICATE_MEANS_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "point_errors.hpp"
#include "result_records.hpp"

// The most replicates a point may have.
constexpr int kMaxReplicates = 1000;

// The means and their errors, each laid out as PointErrors (data columns in the order of
// dataColumns(), stat[t] in the order of statColumns()). The key columns are not averaged:
// c_i is the first replicate's (every replicate has the same), with error 0, and CPUTimeSec
// is the sum over the replicates (the point's cost), with error 0. With fewer than two
// replicates every other error is NaN.
struct ReplicateMeans {
  PointErrors means, errors;
};

// The replicates' time averages (after averageOver), in replicate order; at least one, all of
// one point.
ReplicateMeans replicateMeans(const std::vector<const PointSums*>& replicates);

// The seeds of R replicates when only the first is given (the Python module): `seed` itself,
// then for r >= 1 the low 32 bits of splitmix64(splitmix64(seed) + r), a value whose low 32
// bits (all the engine takes) an earlier replicate has replaced by splitmix64 of itself until
// it is new.
std::vector<std::uint64_t> replicateSeeds(std::uint64_t seed, int R);

// The point's data record and stat block of the means, in the layouts of dataRecord and
// statBlock; `first` is the first replicate's averages (its c_i).
std::string meanDataRecord(double param1, double param2, int g_ess, const ReplicateMeans& m);
std::string meanStatBlock(double param1, double param2, int g_ess, const PointSums& first,
                          const ReplicateMeans& m);

#endif
