# Checks that the skin package is reproducible: every picture drawn again from its source gives the
# same bytes, and packing the same items again gives the same archive.
#   cmake -DRENDER=<render list> -DRSVG=<rsvg-convert> -DLIST=<package list> -DPACK=<pack_skin>
#         -DZIP=<skin.zip> -DWORK=<scratch folder> -P reproduce.cmake
# Each line of the render list is "<svg>\t<zoom>\t<png built from it>".
foreach(var RENDER RSVG LIST PACK ZIP WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "reproduce.cmake needs -D${var}=...")
  endif()
endforeach()
# Runs the command and fails unless it wrote the bytes of `built` into `again`.
function(expect_same_bytes again built what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot make ${what} again")
  endif()
  file(SHA256 "${again}" made)
  file(SHA256 "${built}" expected)
  if(NOT made STREQUAL expected)
    message(FATAL_ERROR "${what} made again does not give the bytes of ${built}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(STRINGS "${RENDER}" lines)
set(count 0)
foreach(line IN LISTS lines)
  string(REPLACE "\t" ";" parts "${line}")
  list(GET parts 0 svg)
  list(GET parts 1 zoom)
  list(GET parts 2 png)
  expect_same_bytes("${WORK}/again.png" "${png}" "${svg} at zoom ${zoom}"
                    "${RSVG}" --zoom=${zoom} --output=${WORK}/again.png ${svg})
  math(EXPR count "${count} + 1")
endforeach()
expect_same_bytes("${WORK}/skin.zip" "${ZIP}" "the package" "${PACK}" "${LIST}" "${WORK}/skin.zip")
file(REMOVE_RECURSE "${WORK}")
message(STATUS "${count} pictures and the package reproduced")
