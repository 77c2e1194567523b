# Installing the plug-in and the app, and the Debian package.
#
#   cmake --install build                       one user: ~/.vst3, ~/.lv2, ~/.local/bin, ~/.local/share
#   cmake --install build --prefix /usr/local   every user: <prefix>/lib/vst3, <prefix>/lib/lv2, ...
#   cpack --config build/CPackConfig.cmake      a .deb with the system layout under /usr
#
# A prefix inside the home folder means one user: plug-ins then go where hosts look for a user's
# plug-ins (~/.vst3, ~/.lv2) rather than under the prefix. Staged installs (DESTDIR, the package)
# always take the system layout.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Where to install" FORCE)
endif()

set(divova_artefacts "${CMAKE_BINARY_DIR}/DivovaLibrary_artefacts/${CMAKE_BUILD_TYPE}")
set(divova_bundle_name "divova-tovel-library")

# The bundles are folders the JUCE build assembles; they are copied whole. A binary that was never
# built (a build folder where only some targets were made) stops the install instead of leaving an
# empty plug-in folder. Installed binaries are stripped; their debug information goes apart into
# <build>/debug-symbols/<file>.debug, which the stripped file names (GNU debuglink) for gdb.
find_program(DIVOVA_OBJCOPY NAMES objcopy)
set(divova_debug_folder "${CMAKE_BINARY_DIR}/debug-symbols")
install(CODE "
    function(divova_expect_built file)
        if(NOT EXISTS \"\${file}\")
            message(FATAL_ERROR \"\${file} was not built: build every target first (cmake --build ${CMAKE_BINARY_DIR})\")
        endif()
    endfunction()
    # Splits an installed binary's debug information into the debug folder and strips the binary.
    function(divova_strip installed)
        if(\"${DIVOVA_OBJCOPY}\" STREQUAL \"\" OR \"${CMAKE_STRIP}\" STREQUAL \"\")
            message(WARNING \"no objcopy or strip: \${installed} keeps its debug information\")
            return()
        endif()
        get_filename_component(base \"\${installed}\" NAME)
        file(MAKE_DIRECTORY \"${divova_debug_folder}\")
        set(debug \"${divova_debug_folder}/\${base}.debug\")
        execute_process(COMMAND \"${DIVOVA_OBJCOPY}\" --only-keep-debug \"\${installed}\" \"\${debug}\" RESULT_VARIABLE r1)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --strip-unneeded \"\${installed}\" RESULT_VARIABLE r2)
        execute_process(COMMAND \"${DIVOVA_OBJCOPY}\" --add-gnu-debuglink=\${debug} \"\${installed}\" RESULT_VARIABLE r3)
        if(r1 OR r2 OR r3)
            message(FATAL_ERROR \"could not strip \${installed}\")
        endif()
    endfunction()

    divova_expect_built(\"${divova_artefacts}/VST3/${divova_bundle_name}.vst3/Contents/x86_64-linux/${divova_bundle_name}.so\")
    divova_expect_built(\"${divova_artefacts}/LV2/${divova_bundle_name}.lv2/lib${divova_bundle_name}.so\")
    divova_expect_built(\"${divova_artefacts}/LV2/${divova_bundle_name}.lv2/manifest.ttl\")
    divova_expect_built(\"${divova_artefacts}/Standalone/${divova_bundle_name}\")

    set(home \"\$ENV{HOME}\")
    string(LENGTH \"\${home}/\" home_length)
    string(SUBSTRING \"\${CMAKE_INSTALL_PREFIX}/\" 0 \${home_length} prefix_start)
    if(home AND prefix_start STREQUAL \"\${home}/\" AND NOT DEFINED ENV{DESTDIR})
        set(vst3_folder \"\${home}/.vst3\")
        set(lv2_folder \"\${home}/.lv2\")
    else()
        set(vst3_folder \"\${CMAKE_INSTALL_PREFIX}/lib/vst3\")
        set(lv2_folder \"\${CMAKE_INSTALL_PREFIX}/lib/lv2\")
    endif()
    file(INSTALL DESTINATION \"\${vst3_folder}\" TYPE DIRECTORY FILES \"${divova_artefacts}/VST3/${divova_bundle_name}.vst3\" USE_SOURCE_PERMISSIONS)
    file(INSTALL DESTINATION \"\${lv2_folder}\" TYPE DIRECTORY FILES \"${divova_artefacts}/LV2/${divova_bundle_name}.lv2\" USE_SOURCE_PERMISSIONS)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/bin\" TYPE PROGRAM FILES \"${divova_artefacts}/Standalone/${divova_bundle_name}\")
    divova_strip(\"\$ENV{DESTDIR}\${vst3_folder}/${divova_bundle_name}.vst3/Contents/x86_64-linux/${divova_bundle_name}.so\")
    divova_strip(\"\$ENV{DESTDIR}\${lv2_folder}/${divova_bundle_name}.lv2/lib${divova_bundle_name}.so\")
    divova_strip(\"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${divova_bundle_name}\")
" COMPONENT plugins)

install(FILES packaging/divova-tovel-library.desktop DESTINATION share/applications COMPONENT app)
install(FILES packaging/divova-tovel-library.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT app)
# Debian's place for the licence: a machine-readable copyright file ending in the licence's text.
# The licence's lines are indented by one space, its empty lines written as " .".
execute_process(COMMAND sed -e "s/^[[:space:]]*$/./" -e "s/^/ /" "${CMAKE_SOURCE_DIR}/LICENSE"
    OUTPUT_VARIABLE DIVOVA_LICENCE_TEXT COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/LICENSE" "${CMAKE_SOURCE_DIR}/packaging/copyright.in")
configure_file(packaging/copyright.in "${CMAKE_BINARY_DIR}/packaging/copyright" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/packaging/copyright" DESTINATION share/doc/${divova_bundle_name} COMPONENT app)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "divova-tovel-library")
set(CPACK_PACKAGE_VENDOR "divova.tovel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "divova.tovél library: vocal sample packs in your DAW (VST3, LV2, standalone)")
set(CPACK_PACKAGE_CONTACT "contact@divova-tovel.example")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, gnome-keyring")
# The binaries are stripped by the install itself (above), their debug information kept apart.
set(CPACK_STRIP_FILES OFF)
include(CPack)
