// What the running program was built from, for --version and the provenance record.
#ifndef BUILD_INFO_HPP
#define BUILD_INFO_HPP

const char* programVersion();    // the CMake project version
const char* programCommit();     // git describe of the source tree, "unknown" outside git
const char* programBuildType();  // Release, RelWithDebInfo, ...
const char* programCompiler();   // compiler id and version

// The version of the model's seeded trajectories, raised whenever they change (the golden
// traces recorded anew). A checkpoint, and a run to resume, of one model version continue under
// any build of it: a rebuild of another commit leaves the trajectories as they were.
constexpr int kModelVersion = 1;

#endif
