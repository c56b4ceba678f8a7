# Installs the build tree into a staging DESTDIR, checks that every installed file is
# where the agent, the desktop and polkit look for it, then runs the package's postinst
# against that tree (DPKG_ROOT) and checks the modes it sets.
#   cmake -DBUILD_DIR=<build> -DSTAGE_DIR=<scratch> -DPOSTINST=<postinst> -P CheckInstall.cmake

# The staging tree holds a set-user-ID copy of the helper (owned by root when the test
# runs as root); it never outlives the check, whatever the outcome.
function(fail text)
  file(REMOVE_RECURSE ${STAGE_DIR})
  message(FATAL_ERROR "${text}")
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("${ARGN}\n failed (${status}):\n${out}${err}")
  endif()
endfunction()

function(mode_of path result)
  execute_process(COMMAND stat -c %a ${path} OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${result} "${mode}" PARENT_SCOPE)
endfunction()

function(expect_mode path expected)
  mode_of(${path} mode)
  if(NOT mode STREQUAL expected)
    fail("${path}: mode ${mode}, expected ${expected}")
  endif()
endfunction()

file(REMOVE_RECURSE ${STAGE_DIR})
run(${CMAKE_COMMAND} -E env DESTDIR=${STAGE_DIR} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr)

set(executables usr/bin/kepagent usr/bin/kepagent-logpackager usr/bin/gardsim usr/bin/keplog sbin/leasekick
    usr/share/kepagent/restartapp.sh)
set(files usr/share/applications/kepagent.desktop etc/xdg/autostart/kepagent.desktop
    usr/share/polkit-1/actions/com.orvane.kepagent.leasekick.policy)
foreach(path IN LISTS executables files)
  if(NOT EXISTS ${STAGE_DIR}/${path})
    fail("not installed: /${path}")
  endif()
endforeach()
foreach(path IN LISTS executables)
  execute_process(COMMAND test -x ${STAGE_DIR}/${path} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("not executable: /${path}")
  endif()
endforeach()
file(READ ${STAGE_DIR}/etc/xdg/autostart/kepagent.desktop autostart)
if(NOT autostart MATCHES "X-GNOME-Autostart-enabled=true")
  fail("/etc/xdg/autostart/kepagent.desktop is not the log-in entry")
endif()

# The maintainer script changes owners, so it runs as root: directly, or as the root of
# a new user namespace.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(as_root)
if(NOT uid STREQUAL "0")
  execute_process(COMMAND unshare -r true RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    file(REMOVE_RECURSE ${STAGE_DIR})
    message("SKIPPED: the postinst check needs root or a user namespace")
    return()
  endif()
  set(as_root unshare -r)
endif()
set(zel ${STAGE_DIR}/opt/orvane/zel)

# A fresh install: the helper becomes set-user-ID, the shared folder appears writable by all.
file(CHMOD ${STAGE_DIR}/sbin/leasekick PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
run(${CMAKE_COMMAND} -E env DPKG_ROOT=${STAGE_DIR} ${as_root} sh ${POSTINST} configure)
expect_mode(${STAGE_DIR}/sbin/leasekick 4755)
expect_mode(${zel} 777)

# A folder left sticky (by hand, or a tmpfiles rule) would make saves fail: the bit goes.
file(CHMOD ${zel} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
run(chmod 1777 ${zel})
run(${CMAKE_COMMAND} -E env DPKG_ROOT=${STAGE_DIR} ${as_root} sh ${POSTINST} configure "4.9.5.2")
expect_mode(${zel} 777)

# An administrator's shared-group folder keeps its mode; only a sticky bit is removed.
run(chmod 3770 ${zel})
run(${CMAKE_COMMAND} -E env DPKG_ROOT=${STAGE_DIR} ${as_root} sh ${POSTINST} configure "4.9.5.2")
expect_mode(${zel} 2770)

file(REMOVE_RECURSE ${STAGE_DIR})
