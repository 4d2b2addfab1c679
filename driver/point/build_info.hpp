// What the running program was built from, for --version and the provenance record.
#ifndef BUILD_INFO_HPP
#define BUILD_INFO_HPP

const char* programVersion();    // the CMake project version
const char* programCommit();     // git describe of the source tree, "unknown" outside git
const char* programBuildType();  // Release, RelWithDebInfo, ...
const char* programCompiler();   // compiler id and version

#endif
