# Writes the program's build description (version, git commit, build type, compiler) into OUT,
# rewriting the file only when its text changes, so a build after every commit knows its commit
# without recompiling anything else.
execute_process(
  COMMAND git describe --always --dirty --abbrev=12
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE commit
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR commit STREQUAL "")
  set(commit "unknown")
endif()
set(text "// Generated at build time; do not edit.
#include \"build_info.hpp\"
const char* programVersion() { return \"${VERSION}\"; }
const char* programCommit() { return \"${commit}\"; }
const char* programBuildType() { return \"${BUILD_TYPE}\"; }
const char* programCompiler() { return \"${COMPILER}\"; }
")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
