# Run by `cmake --install`: writes the desktop entry for the installation
# folder being installed (the install prefix, known only now) and installs it
# beside the starter script. Expects LAUNCHER_DESKTOP_TEMPLATE and
# LAUNCHER_DESKTOP_STAGE, set by the install rules in CMakeLists.txt.

# A string value of a desktop entry escapes its backslashes.
function(desktop_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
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

set(root "${CMAKE_INSTALL_PREFIX}")
desktop_exec(DESKTOP_EXEC "${root}/varkona-zelthar.sh")
desktop_string(DESKTOP_PATH "${root}")
desktop_string(DESKTOP_ICON "${root}/varkona-zelthar.png")
configure_file("${LAUNCHER_DESKTOP_TEMPLATE}" "${LAUNCHER_DESKTOP_STAGE}/varkona-zelthar.desktop" @ONLY)
file(INSTALL DESTINATION "${root}" TYPE FILE FILES "${LAUNCHER_DESKTOP_STAGE}/varkona-zelthar.desktop")
