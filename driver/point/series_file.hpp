// The measurement series of the points (--series), steadystate/series_<tail>: one line per
// measurement, the points in blocks in the order they finished, so that a point's trajectory
// can be drawn and its settling seen.
//
// Per measurement: the point, the measurement's number m (from 0), the generations since the
// founding population, the scalar columns of the data file as measured (NoBene, MeanSb, SbSq
// and DuplicationRate of the measured generation), and the means over the selected traits
// (every trait but the neutral trait 0) of the mean trait value, the trait variance and the
// distance to the optimum, and the neutral trait's mean.
#ifndef SERIES_FILE_HPP
#define SERIES_FILE_HPP

#include <string>
#include <vector>

#include "result_records.hpp"

// A column of the series file after point, m and generation: its name, its value in one
// measurement, and whether it is a count (written as a whole number). The file's header and
// lines and the Python module's series DataFrame all come from this one table.
struct SeriesColumn {
  const char* name;
  double (*value)(const Measurement&);
  bool count;
};
const std::vector<SeriesColumn>& seriesColumns();

// The selected traits' mean distance to their optima (traits 1 to G - 1; the neutral trait's
// own distance for a point of one trait).
double selectedTraitDistance(const Measurement& m);

std::string seriesHeader();
std::string seriesLine(int i, const Measurement& m);

#endif
