# Run by `cmake --install` for a system install: fills the desktop entry's
# template for the varkona-zelthar command (LAUNCHER_COMMAND, under the
# prefix) and the installation folder (LAUNCHER_ROOT, under the prefix unless
# absolute, such as /opt/varkona-zelthar) and installs it in the prefix's
# share/applications; its icon is the hicolor theme's, by name. The
# per-player entry is written by the starter script instead
# (--install-desktop-entry), which refuses the same paths.

foreach(path LAUNCHER_ROOT LAUNCHER_COMMAND)
  if(NOT IS_ABSOLUTE "${${path}}")
    set(${path} "${CMAKE_INSTALL_PREFIX}/${${path}}")
  endif()
endforeach()

# A desktop entry cannot hold a line break (it would end the key's line, and
# what follows could add keys of its own), nor another control character than
# tab and carriage return (which have escapes), nor bytes that are not UTF-8.
function(desktop_can_hold what text)
  string(ASCII 10 line_break)
  set(controls "")
  foreach(code RANGE 1 31)
    if(NOT code EQUAL 9 AND NOT code EQUAL 13)
      string(ASCII ${code} c)
      string(APPEND controls "${c}")
    endif()
  endforeach()
  string(ASCII 127 c)
  string(APPEND controls "${c}")
  string(FIND "${text}" "${line_break}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "A desktop entry cannot hold ${what}, which has a line break: ${text}")
  endif()
  string(LENGTH "${text}" length)
  if(length GREATER 0)
    math(EXPR last "${length} - 1")
    foreach(i RANGE ${last})
      string(SUBSTRING "${text}" ${i} 1 c)
      string(FIND "${controls}" "${c}" at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "A desktop entry cannot hold ${what}, which has a control character: ${text}")
      endif()
    endforeach()
  endif()
  set(probe "${LAUNCHER_DESKTOP_STAGE}/utf8-probe")
  file(WRITE "${probe}" "${text}")
  execute_process(COMMAND iconv -f UTF-8 -t UTF-8 "${probe}" RESULT_VARIABLE bad OUTPUT_QUIET ERROR_QUIET)
  file(REMOVE "${probe}")
  if(NOT bad EQUAL 0)
    message(FATAL_ERROR "A desktop entry cannot hold ${what}, which has bytes that are not UTF-8: ${text}")
  endif()
endfunction()

# A string value of a desktop entry escapes its backslashes, tabs and carriage
# returns.
function(desktop_string out text)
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

desktop_can_hold("the command's path" "${LAUNCHER_COMMAND}")
desktop_can_hold("the installation folder's path" "${LAUNCHER_ROOT}")
desktop_exec(DESKTOP_EXEC "${LAUNCHER_COMMAND}")
desktop_string(DESKTOP_PATH "${LAUNCHER_ROOT}")
set(DESKTOP_ICON "${LAUNCHER_APP_ID}")
configure_file("${LAUNCHER_DESKTOP_TEMPLATE}" "${LAUNCHER_DESKTOP_STAGE}/${LAUNCHER_APP_ID}.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${LAUNCHER_DATADIR}/applications" TYPE FILE
     FILES "${LAUNCHER_DESKTOP_STAGE}/${LAUNCHER_APP_ID}.desktop")
