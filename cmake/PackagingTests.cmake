# Tests of the installed tree and of the Debian package. Each tree is made
# once per test run, by a fixture, into the build folder (never into the
# machine's own /usr); the checks that read it depend on that fixture.

set(install_prefix "${CMAKE_BINARY_DIR}/install-test")
set(package_out "${CMAKE_BINARY_DIR}/package-test")
set(package_root "${package_out}/root")
set(install_table "${PROJECT_SOURCE_DIR}/tests/packaging/install-table.txt")

# `cmake --install` into a temporary prefix: the install table, exactly.
add_test(NAME InstallTreeIsTheInstallTable
    COMMAND bash "${PROJECT_SOURCE_DIR}/tests/packaging/check-install-tree.sh"
            "${CMAKE_BINARY_DIR}" "${install_prefix}" "${install_table}" "${PROJECT_VERSION}")
add_test(NAME InstalledDesktopEntryAndMetainfoValidate
    COMMAND bash "${PROJECT_SOURCE_DIR}/tests/packaging/check-desktop-files.sh" "${install_prefix}")
add_test(NAME InstalledManualPagesFormatWithoutWarnings
    COMMAND bash "${PROJECT_SOURCE_DIR}/tests/packaging/check-manual-pages.sh" "${install_prefix}")
# Every installed binary needs only libraries every current distribution has.
add_test(NAME InstalledBinariesNeedOnlyPortableLibraries
    COMMAND bash "${PROJECT_SOURCE_DIR}/tests/packaging/check-needed-libraries.sh"
            "${install_prefix}" "${PROJECT_SOURCE_DIR}/tests/packaging/portable-sonames.txt")
set_tests_properties(InstallTreeIsTheInstallTable PROPERTIES FIXTURES_SETUP installTree RESOURCE_LOCK installRules)
set_tests_properties(InstalledDesktopEntryAndMetainfoValidate InstalledManualPagesFormatWithoutWarnings
    InstalledBinariesNeedOnlyPortableLibraries PROPERTIES FIXTURES_REQUIRED installTree)

# The Debian package: CPack runs once, in the fixture; the checks read its output.
set(check_package bash "${PROJECT_SOURCE_DIR}/tests/packaging/check-debian-package.sh")
add_test(NAME DebianPackageBuilds
    COMMAND ${check_package} build "${CMAKE_BINARY_DIR}" "${package_out}" "${PROJECT_VERSION}")
add_test(NAME DebianPackageFilesAndControlFields
    COMMAND ${check_package} contents "${package_out}" "${install_table}" "${PROJECT_VERSION}")
add_test(NAME DebianPackageRendersTheTestSignalLikeTheBuild
    COMMAND ${check_package} render "${package_out}" "${CMAKE_BINARY_DIR}" "${PROJECT_SOURCE_DIR}/examples/click-and-tone.wav")
add_test(NAME DebianPackageLintian
    COMMAND ${check_package} lintian "${package_out}")

# The host-level tests on the package's plug-ins and app, with a HOME of their
# own so that no other copy is in the LV2 host's world.
set(package_home "${package_out}/home")
add_test(NAME DebianPackageLoadsInTheHostTests
    COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && exec \"$2\" --gtest_filter='Host.*:Lv2Bundle.*:Standalone.*'"
            sh "${package_home}" "$<TARGET_FILE:KestraneHostTests>")
set_tests_properties(DebianPackageLoadsInTheHostTests PROPERTIES ENVIRONMENT
    "HOME=${package_home};KESTRANE_VST3=${package_root}/usr/lib/vst3/Kestrane.vst3;KESTRANE_LV2=${package_root}/usr/lib/lv2/Kestrane.lv2;KESTRANE_STANDALONE=${package_root}/usr/bin/kestrane")
add_test(NAME DebianPackageLv2BundleAsLilvSeesIt
    COMMAND bash "${PROJECT_SOURCE_DIR}/tests/packaging/check-lv2-bundle.sh" "${package_root}/usr/lib/lv2/Kestrane.lv2")

set_tests_properties(DebianPackageBuilds PROPERTIES FIXTURES_SETUP debianPackage RESOURCE_LOCK installRules)
set_tests_properties(DebianPackageFilesAndControlFields DebianPackageRendersTheTestSignalLikeTheBuild
    DebianPackageLintian DebianPackageLoadsInTheHostTests DebianPackageLv2BundleAsLilvSeesIt
    PROPERTIES FIXTURES_REQUIRED debianPackage)

# The portable archive, installed and uninstalled by its own script.
add_test(NAME PortableArchiveInstallsAndUninstalls
    COMMAND bash "${PROJECT_SOURCE_DIR}/tests/packaging/check-portable-archive.sh"
            "${CMAKE_BINARY_DIR}" "${CMAKE_BINARY_DIR}/archive-test" "${PROJECT_SOURCE_DIR}/examples/click-and-tone.wav")
set_tests_properties(PortableArchiveInstallsAndUninstalls PROPERTIES RESOURCE_LOCK installRules)
