# Run by `cmake --install` for a system-wide install: fills the desktop
# entry's template for the installation folder (LAUNCHER_ROOT, such as
# /opt/varkona-zelthar) and installs it in the prefix's share/applications,
# beside the icon in the prefix's hicolor theme. The per-player entry is
# written by the starter script instead (--install-desktop-entry).

# A string value of a desktop entry escapes its backslashes, tabs and carriage
# returns; a line break would end the line, and what follows could add keys.
function(desktop_string out text)
  if(text MATCHES "\n")
    message(FATAL_ERROR "A desktop entry cannot hold a path with a line break: ${text}")
  endif()
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Exec= quotes the program: inside the quotes ", `, $ and \ take a backslash,
# % is doubled (field codes), and the result is escaped like any string.
function(desktop_exec out program)
  foreach(special "\\" "\"" "`" "$")
    string(REPLACE "${special}" "\\${special}" program "${program}")
  endforeach()
  string(REPLACE "%" "%%" program "${program}")
  desktop_string(program "\"${program}\"")
  set(${out} "${program}" PARENT_SCOPE)
endfunction()

desktop_exec(DESKTOP_EXEC "${LAUNCHER_ROOT}/varkona-zelthar.sh")
desktop_string(DESKTOP_PATH "${LAUNCHER_ROOT}")
desktop_string(DESKTOP_ICON "${CMAKE_INSTALL_PREFIX}/${LAUNCHER_ICON_DIR}/varkona-zelthar.png")
configure_file("${LAUNCHER_DESKTOP_TEMPLATE}" "${LAUNCHER_DESKTOP_STAGE}/${LAUNCHER_APP_ID}.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${LAUNCHER_DESKTOP_STAGE}/${LAUNCHER_APP_ID}.desktop")
