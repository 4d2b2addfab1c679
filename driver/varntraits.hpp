// The measurement run of one parameter point as the program's single call: it writes the
// point's records to the data and stat streams and ends the process on an error.
#ifndef VARNTRAITS_HPP
#define VARNTRAITS_HPP

#include <fstream>
#include <string>

// Set until the first call of varntraits has written the headers of the data and stat files.
extern bool printOutHeader;

// The measurement run (measurePoint) as one call that also writes its records to the two
// streams under the critical section, with a seed from the system's entropy source.
void varntraits(std::ofstream& dataOut, std::ofstream& statOut, unsigned long t_intro,
                unsigned long n_measure, unsigned long t_interval, int g, int N, int L, double mu,
                double rho, double c, double w, double EstarBar, double v, double VarEstar,
                int EffectDist, int fit_type, double duplicationEdge, int g_ess, double dupRate,
                double param1, std::string name1, double param2, std::string name2);

#endif
