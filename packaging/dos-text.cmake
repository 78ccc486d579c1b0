# Writes OUT as a text file with CR LF line ends, from the file IN, or from
# the man page IN rendered as plain text when MAN is set (needs groff).
# Usage: cmake -DIN=... -DOUT=... [-DMAN=1] -P dos-text.cmake
if(MAN)
  find_program(GROFF groff REQUIRED)
  # Plain characters only: no overstrike for bold or underline, no escapes.
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${IN}
    OUTPUT_VARIABLE text RESULT_VARIABLE failed ERROR_VARIABLE warnings)
  if(failed OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff could not render ${IN}: ${warnings}")
  endif()
else()
  file(READ ${IN} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
