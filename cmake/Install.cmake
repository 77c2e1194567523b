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

# The bundles are folders the JUCE build assembles; they are copied whole.
install(CODE "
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
" COMPONENT plugins)

install(PROGRAMS "${divova_artefacts}/Standalone/${divova_bundle_name}" DESTINATION bin COMPONENT app)
install(FILES packaging/divova-tovel-library.desktop DESTINATION share/applications COMPONENT app)
install(FILES packaging/divova-tovel-library.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT app)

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
set(CPACK_STRIP_FILES ON)
include(CPack)
