# Script mode: writes the uninstaller's part of the setup program (OUT), removing each file
# and folder under FOLDER by name, deepest first, so that nothing else in the install
# folder (the user may have chosen one that holds other files) is ever touched.
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${FOLDER} ${FOLDER}/*)
file(GLOB_RECURSE dirs LIST_DIRECTORIES true RELATIVE ${FOLDER} ${FOLDER}/*)
list(REMOVE_ITEM dirs ${files})
list(SORT dirs ORDER DESCENDING)
set(text "")
foreach(f ${files})
  string(REPLACE "/" "\\" f "${f}")
  string(APPEND text "Delete \"$INSTDIR\\${f}\"\n")
endforeach()
foreach(d ${dirs})
  string(REPLACE "/" "\\" d "${d}")
  string(APPEND text "RMDir \"$INSTDIR\\${d}\"\n")
endforeach()
file(WRITE ${OUT} "${text}")
