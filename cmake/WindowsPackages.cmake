# What Windows users install, built with the plug-in: a zip of the VST3 bundle, to unpack into
# C:\Program Files\Common Files\VST3 by hand, and an installer (NSIS, Debian's makensis) that
# puts it there and registers an uninstaller.
set(packageName "VELMIK-TAPE-Free-${PROJECT_VERSION}-windows-x64")
set(VELMIK_ZIP "${CMAKE_BINARY_DIR}/${packageName}.zip")
set(VELMIK_INSTALLER "${CMAKE_BINARY_DIR}/${packageName}-setup.exe")

add_custom_command(OUTPUT "${VELMIK_ZIP}"
    COMMAND ${CMAKE_COMMAND} -E rm -f "${VELMIK_ZIP}"
    COMMAND ${CMAKE_COMMAND} -E tar cf "${VELMIK_ZIP}" --format=zip "${VELMIK_PRODUCT_NAME}.vst3"
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/VST3"
    DEPENDS VelmikTape_VST3 "$<TARGET_FILE:VelmikTape_VST3>"
    COMMENT "Zipping the VST3 bundle"
    VERBATIM)

find_program(VELMIK_MAKENSIS makensis REQUIRED)
configure_file("${CMAKE_CURRENT_LIST_DIR}/windows/installer.nsi.in" "${CMAKE_BINARY_DIR}/installer.nsi" @ONLY)
add_custom_command(OUTPUT "${VELMIK_INSTALLER}"
    COMMAND "${VELMIK_MAKENSIS}" -V2 -NOCD "${CMAKE_BINARY_DIR}/installer.nsi"
    DEPENDS VelmikTape_VST3 "$<TARGET_FILE:VelmikTape_VST3>" "${CMAKE_BINARY_DIR}/installer.nsi"
    COMMENT "Building the installer"
    VERBATIM)

add_custom_target(velmik_windows_packages ALL DEPENDS "${VELMIK_ZIP}" "${VELMIK_INSTALLER}")
