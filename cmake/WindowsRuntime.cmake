# Script mode (cmake -P): lays out the DLLs a Windows program needs beside it, as a
# deployment tool would. Copies the Qt plugins named in PLUGINS (kind/name, from
# PLUGIN_DIR) into DEST/kind/ and the files in EXTRA into DEST, then follows the import
# tables of FILES, of those plugins and extras and of every DLL copied: each import found
# in one of DIRS is copied into DEST, every other one is the system's. With STRIP (a
# strip program), the copies lose their symbols (the mingw runtime comes with them).
#   cmake -DDEST=dir -DFILES=a.exe|b.dll -DPLUGINS=platforms/qwindows -DPLUGIN_DIR=dir
#         -DEXTRA=SDL2.dll -DDIRS=dir1|dir2 -DOBJDUMP=x86_64-w64-mingw32-objdump
#         [-DSTRIP=x86_64-w64-mingw32-strip] -P ...
cmake_minimum_required(VERSION 3.25)
foreach(list FILES PLUGINS EXTRA DIRS)
  string(REPLACE "|" ";" ${list} "${${list}}")
endforeach()

set(queue ${FILES})
foreach(plugin ${PLUGINS})
  get_filename_component(kind ${plugin} DIRECTORY)
  file(MAKE_DIRECTORY ${DEST}/${kind})
  file(COPY_FILE ${PLUGIN_DIR}/${plugin}.dll ${DEST}/${plugin}.dll ONLY_IF_DIFFERENT)
  list(APPEND queue ${DEST}/${plugin}.dll)
endforeach()
foreach(extra ${EXTRA})
  get_filename_component(name ${extra} NAME)
  file(COPY_FILE ${extra} ${DEST}/${name} ONLY_IF_DIFFERENT)
  list(APPEND queue ${DEST}/${name})
endforeach()

set(seen "")
while(queue)
  list(POP_FRONT queue file)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read the imports of ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
  foreach(import ${imports})
    string(REPLACE "DLL Name: " "" name "${import}")
    string(TOLOWER "${name}" key)
    if(key IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${key})
    foreach(dir ${DIRS})
      if(EXISTS ${dir}/${name})
        file(COPY_FILE ${dir}/${name} ${DEST}/${name} ONLY_IF_DIFFERENT)
        if(STRIP)
          execute_process(COMMAND ${STRIP} --strip-unneeded ${DEST}/${name}
            COMMAND_ERROR_IS_FATAL ANY)
        endif()
        list(APPEND queue ${DEST}/${name})
        break()
      endif()
    endforeach()
  endforeach()
endwhile()
