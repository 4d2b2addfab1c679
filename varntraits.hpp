// The measurement run of one parameter point: build a model, let it settle, sample it many
// times and write the time averages as one data record and one stat record per trait.
#ifndef VARNTRAITS_HPP
#define VARNTRAITS_HPP

#include <fstream>
#include <string>

// Set until the first run has written the headers of the data and stat files.
extern bool printOutHeader;

// The seed of a point: processor time times calendar time, a wrapping 64-bit product.
unsigned long clockSeed();

void varntraits(std::ofstream& dataOut, std::ofstream& statOut, unsigned long t_intro,
                unsigned long n_measure, unsigned long t_interval, int g, int N, int L, double mu,
                double rho, double c, double w, double EstarBar, double v, double VarEstar,
                int EffectDist, int fit_type, double duplicationEdge, int g_ess, double dupRate,
                double param1, std::string name1, double param2, std::string name2);

class WrightFisherTraitsHap;

// Number of traits of the model for a point with g genes: a neutral trait 0 in front, and one
// more under fit_type 15.
int modelTraitCount(int g, int fit_type);

// Sets up a freshly built model for a point: selection strengths, duplication edge and rate,
// the essential genes 1 to g_ess (gene 1 alone under fit_type 15), and the optima.
void configureModel(WrightFisherTraitsHap& model, int fit_type, double c, int N,
                    double duplicationEdge, int g_ess, double dupRate);

// The same run with a given seed.
void varntraitsWithSeed(std::ofstream& dataOut, std::ofstream& statOut, unsigned long t_intro,
                        unsigned long n_measure, unsigned long t_interval, int g, int N, int L,
                        double mu, double rho, double c, double w, double EstarBar, double v,
                        double VarEstar, int EffectDist, int fit_type, double duplicationEdge,
                        int g_ess, double dupRate, double param1, const std::string& name1,
                        double param2, const std::string& name2, unsigned long seed);

#endif
