# The install into a fresh prefix: what ships is there and works from there (the program, zt-sim and
# both commands, the Designer folder's data, libraries and interface, the documentation); what a run
# leaves in the build tree's Designer folder (working copies, generated code) is not.
#   cmake -DBUILD_DIR=... -DDESIGNER_DIR=... -DLIBDIR=lib -DBINDIR=bin -P InstallCheck.cmake
set(prefix ${BUILD_DIR}/install-check)
file(REMOVE_RECURSE ${prefix})

# What a run of scripts/run and of code generation leaves beside the shipped files.
set(strays ${DESIGNER_DIR}/Work/InstallCheck/Stray.zts ${DESIGNER_DIR}/Platforms/KoralEval/ZTGenerated/InstallCheck.c)
foreach(f IN LISTS strays)
  file(WRITE ${f} "left by a run\n")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
foreach(f IN LISTS strays)
  file(REMOVE ${f})
endforeach()
file(REMOVE ${DESIGNER_DIR}/Work/InstallCheck)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${out}\n${err}")
endif()

set(program ${prefix}/${LIBDIR}/zenthra)
set(failures "")
foreach(f Zenthra zt-sim zt-initial-values Docs/README.md Docs/simulator.md
          Designer/libzt_tuning_hxl.so Designer/libzt_tuning_spi.so Designer/libi2cbrdg.so
          Designer/org.zenthra.IZenthraDesigner_26.xml Designer/QMX.xsd Designer/Modules/QMX.xsd
          Designer/Platforms/KoralEval/KoralEval.xml Designer/Systems/SampleSystem/SampleSystem.zts
          Designer/Systems/SampleSystem/SampleSystem.ztl)
  if(NOT EXISTS ${program}/${f})
    string(APPEND failures "missing: ${LIBDIR}/zenthra/${f}\n")
  endif()
endforeach()
foreach(command zenthra zt-sim)
  if(NOT IS_SYMLINK ${prefix}/${BINDIR}/${command} OR NOT EXISTS ${prefix}/${BINDIR}/${command})
    string(APPEND failures "missing or dangling: ${BINDIR}/${command}\n")
  endif()
endforeach()
file(GLOB_RECURSE installed LIST_DIRECTORIES true RELATIVE ${program}/Designer ${program}/Designer/*)
set(junk ${installed})
list(FILTER junk INCLUDE REGEX "(^|/)(Work|ZTGenerated)(/|$)|InstallCheck")
if(junk)
  string(APPEND failures "installed what a run left behind: ${junk}\n")
endif()

# The installed libraries find what they link against from where they lie.
find_program(LDD ldd)
if(LDD)
  foreach(lib libzt_tuning_spi.so libzt_tuning_hxl.so)
    execute_process(COMMAND ${LDD} ${program}/Designer/${lib} OUTPUT_VARIABLE deps ERROR_VARIABLE deps)
    if(deps MATCHES "not found")
      string(APPEND failures "${lib} does not find its libraries where it is installed:\n${deps}\n")
    endif()
  endforeach()
endif()
# The installed zt-sim runs.
execute_process(COMMAND ${prefix}/${BINDIR}/zt-sim --help RESULT_VARIABLE sim OUTPUT_VARIABLE simout ERROR_VARIABLE simout)
if(NOT sim EQUAL 0)
  string(APPEND failures "the installed zt-sim --help answered ${sim}:\n${simout}\n")
endif()
# The installed zt-initial-values (what zt-sim --system runs) reads the installed sample system.
execute_process(COMMAND ${program}/zt-initial-values ${program}/Designer/Systems/SampleSystem/SampleSystem.zts
  RESULT_VARIABLE values OUTPUT_VARIABLE valuesout ERROR_VARIABLE valueserr)
if(NOT values EQUAL 0 OR NOT valuesout MATCHES "&Layout1_AnalogTrimL.gain 32 3f800000")
  string(APPEND failures "the installed zt-initial-values answered ${values}:\n${valuesout}${valueserr}\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
file(REMOVE_RECURSE ${prefix})
message(STATUS "install into a fresh prefix: complete, nothing left by a run")
