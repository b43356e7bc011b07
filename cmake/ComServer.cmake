# COM servers and the application manifest that lists them for activation.
#
# vireola_com_server(<target> [TEST] [LOCAL] CLASSES <clsid> <threadingModel> <progid> [...])
#   Records the classes a shared-object target serves (clsid with or without braces; threading
#   model Apartment, Free, Both or Neutral). The target is built with hidden visibility and without
#   unique symbols, so only its exported entry points (VIREOLA_COM_EXPORT) are seen and it can
#   really be unloaded; static libraries linked into it need the same settings for that.
#   LOCAL marks an executable target that serves its classes out of process (server="local").
#   TEST servers are listed in the build's manifest only, never in the installed one.
#
# vireola_write_manifest() (called once, at the end of the top-level CMakeLists.txt) writes
#   <build>/bin/vireola.manifest, read by the program and every test run from the build, and
#   <build>/manifest/vireola.manifest, the installed copy without test servers.

set(VIREOLA_INSTALL_DIR "lib/vireola" CACHE STRING "Folder of the program, its shared objects and its manifest")

function(vireola_com_server target)
  cmake_parse_arguments(ARG "TEST;LOCAL" "" "CLASSES" ${ARGN})
  list(LENGTH ARG_CLASSES count)
  math(EXPR rest "${count} % 3")
  if(count EQUAL 0 OR NOT rest EQUAL 0)
    message(FATAL_ERROR "vireola_com_server(${target}): CLASSES takes triples <clsid> <threadingModel> <progid>")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY VIREOLA_COM_CLASSES ${ARG_CLASSES})
  if(ARG_LOCAL)
    set_property(TARGET ${target} PROPERTY VIREOLA_COM_LOCAL ON)
  else()
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  endif()
  if(ARG_TEST)
    set_property(GLOBAL APPEND PROPERTY VIREOLA_COM_TEST_SERVERS ${target})
  else()
    set_property(GLOBAL APPEND PROPERTY VIREOLA_COM_SERVERS ${target})
  endif()
endfunction()

function(_vireola_manifest_files out_var)
  set(body "")
  foreach(target IN LISTS ARGN)
    get_target_property(classes ${target} VIREOLA_COM_CLASSES)
    get_target_property(local ${target} VIREOLA_COM_LOCAL)
    if(local)
      string(APPEND body "  <file name=\"$<TARGET_FILE_NAME:${target}>\" server=\"local\">\n")
    else()
      string(APPEND body "  <file name=\"$<TARGET_FILE_NAME:${target}>\">\n")
    endif()
    while(classes)
      list(POP_FRONT classes clsid model progid)
      string(REGEX REPLACE "[{}]" "" clsid "${clsid}")
      string(TOUPPER "${clsid}" clsid)
      string(APPEND body "    <comClass clsid=\"{${clsid}}\" threadingModel=\"${model}\" progid=\"${progid}\"/>\n")
    endwhile()
    string(APPEND body "  </file>\n")
  endforeach()
  set(${out_var} "${body}" PARENT_SCOPE)
endfunction()

function(vireola_write_manifest)
  get_property(servers GLOBAL PROPERTY VIREOLA_COM_SERVERS)
  get_property(test_servers GLOBAL PROPERTY VIREOLA_COM_TEST_SERVERS)
  _vireola_manifest_files(installed ${servers})
  _vireola_manifest_files(tests ${test_servers})
  set(head "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<assembly manifestVersion=\"1.0\">\n  <assemblyIdentity name=\"vireola\" version=\"${PROJECT_VERSION}.0\"/>\n")
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/bin/vireola.manifest
       CONTENT "${head}${installed}${tests}</assembly>\n")
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/manifest/vireola.manifest
       CONTENT "${head}${installed}</assembly>\n")
  install(FILES ${PROJECT_BINARY_DIR}/manifest/vireola.manifest DESTINATION ${VIREOLA_INSTALL_DIR})
  install(TARGETS ${servers} DESTINATION ${VIREOLA_INSTALL_DIR})
endfunction()
