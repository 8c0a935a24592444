# Fails when a source of a layer reaches a header it may not see through a
# path with "..". The include roots of each library (top-level CMakeLists.txt)
# keep includes spelled from the top ("engine/ecma_type.h") within the layers,
# but a quoted name is looked up beside the including file first, and a ".."
# after a root climbs out of it, so "../objects/x.h" or "engine/../objects/x.h"
# would reach any folder.
#   -DSOURCE_DIR=<tree> -DLAYERS=<file that the top-level CMakeLists.txt writes>
# The layers file sets JVS_LAYERS (the libraries) and, for each library L,
# JVS_FILES_L (its sources and headers, relative to the tree) and JVS_SEES_L
# (the folders and single headers it may include, relative to the tree).
include(${LAYERS})

# Whether the path (relative to the tree) lies in one of the visible roots.
function(jvs_visible path roots result)
  foreach(root ${roots})
    string(LENGTH "${root}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(path STREQUAL root OR head STREQUAL "${root}/")
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} FALSE PARENT_SCOPE)
endfunction()

set(faults 0)
foreach(layer ${JVS_LAYERS})
  foreach(file ${JVS_FILES_${layer}})
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include")
    get_filename_component(dir ${SOURCE_DIR}/${file} DIRECTORY)
    foreach(line ${lines})
      if(NOT line MATCHES "#[ \t]*include[ \t]*([\"<])([^\">]*)[\">]")
        continue()
      endif()
      set(open "${CMAKE_MATCH_1}")
      set(name "${CMAKE_MATCH_2}")
      if(NOT name MATCHES "(^|/)\\.\\.(/|$)")
        continue()
      endif()
      if(open STREQUAL "<")
        message(NOTICE "${file}: #include <${name}> climbs out of the include roots")
        math(EXPR faults "${faults} + 1")
        continue()
      endif()
      # Beside the including file, and after a root named as the tree's folder.
      foreach(base ${dir} ${SOURCE_DIR})
        cmake_path(SET target NORMALIZE "${base}/${name}")
        if(NOT EXISTS ${target})
          continue()
        endif()
        file(RELATIVE_PATH relative ${SOURCE_DIR} ${target})
        jvs_visible("${relative}" "${JVS_SEES_${layer}}" visible)
        if(NOT visible)
          message(NOTICE "${file}: #include \"${name}\" reaches ${relative}, which ${layer} may not see")
          math(EXPR faults "${faults} + 1")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) cross the layers")
endif()
