# Read by CPack before it packs (CPACK_PROJECT_CONFIG_FILE): the Depends
# field, computed by dpkg-shlibdeps from the binaries the package ships, with
# the libraries that Debian 13 and Ubuntu 24.04 renamed in their 64-bit time
# transition given under both names, so that one package installs on Debian
# 12 and 13 and on Ubuntu 22.04 and 24.04.
#
# The configured file that includes this one sets kestrane_binaries (the
# binaries, in the build folder), kestrane_run_time_depends (the libraries the
# framework opens at run time, which dpkg-shlibdeps cannot see) and, in a
# cross build, ENV{DEB_HOST_ARCH}.

# Old name, new name: the run-time packages of the libraries our binaries
# link that were renamed (the soname stayed; only the package name changed).
set(kestrane_time64_renames
    "libasound2 libasound2t64")

set(work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(REMOVE_RECURSE "${work}")
file(WRITE "${work}/debian/control" "Source: kestrane\n\nPackage: kestrane\nArchitecture: any\n")
execute_process(COMMAND dpkg-shlibdeps -O --warnings=0 ${kestrane_binaries}
    WORKING_DIRECTORY "${work}"
    OUTPUT_VARIABLE substvars
    ERROR_VARIABLE shlibdeps_errors
    RESULT_VARIABLE shlibdeps_result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT shlibdeps_result EQUAL 0 OR NOT substvars MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${shlibdeps_errors}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" computed "${substvars}")
string(REPLACE ", " ";" computed "${computed}")

set(depends)
foreach(dependency IN LISTS computed)
    foreach(rename IN LISTS kestrane_time64_renames)
        string(REPLACE " " ";" rename "${rename}")
        list(GET rename 0 old_name)
        list(GET rename 1 new_name)
        # Built on Debian 12 the old name comes, on Debian 13 the new one.
        if(dependency MATCHES "^${old_name}( |$)")
            string(REGEX REPLACE "^${old_name}" "${new_name}" renamed "${dependency}")
            set(dependency "${renamed} | ${dependency}")
        elseif(dependency MATCHES "^${new_name}( |$)")
            string(REGEX REPLACE "^${new_name}" "${old_name}" renamed "${dependency}")
            set(dependency "${dependency} | ${renamed}")
        endif()
    endforeach()
    list(APPEND depends "${dependency}")
endforeach()
list(APPEND depends ${kestrane_run_time_depends})
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
