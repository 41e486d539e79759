# cmake -DCHECK=IncludeCheck.cmake -DWORK=folder -P includes.cmake
# Each case is a file of a small tree of layers, checked on its own: what
# the check must say about it, or "" when it must pass.
cmake_minimum_required(VERSION 3.25)
set(layers
    "layer portable|portable|"
    "layer db|db|portable"
    "layer common|common|portable"
    "layer data|data|db,common,portable")
# case name | file | its include lines (\n between) | what the refusal says
set(cases
    "up_into_unused|data/A.cpp|#include \"../platform/Memory.h\"|platform/ is not a layer data may use. The data layer (data/) includes its own folders and the layers it may use (db/, common/, portable/)"
    "up_into_used|data/A.cpp|#  include \"../db/Database.h\"|write it as \"db/Database.h\""
    "through_a_root|data/A.h|#include <data/../platform/Memory.h>|platform/ is not a layer data may use"
    "sibling_in_own_layer|portable/posix/A.cpp|#include \"../Text.h\"|name it by its folder from the tree's root. The portable layer (portable/) includes its own folders and the layers it may use (none)"
    "deep|data/A.cpp|#include \"db/x/../../platform/Memory.h\"|platform/ is not a layer data may use"
    "clean|data/A.cpp|#include \"db/Database.h\"\\n#include <QString>\\n// \"../platform/Memory.h\"\\nconst char *p = \"../x\"|")
set(failed "")
foreach(c IN LISTS cases)
    string(REPLACE "|" ";" fields "${c}")
    list(GET fields 0 name)
    list(GET fields 1 file)
    list(GET fields 2 text)
    list(GET fields 3 expect)
    string(REPLACE "\\n" "\n" text "${text}")
    set(root ${WORK}/${name})
    file(REMOVE_RECURSE ${root})
    file(WRITE ${root}/${file} "${text}\n")
    string(REGEX MATCH "^[^/]+" layer "${file}")
    string(REPLACE ";" "\n" manifest "${layers}")
    file(WRITE ${root}/manifest.txt "${manifest}\nfile ${layer}|${root}|${file}\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -DMANIFEST=${root}/manifest.txt -P ${CHECK}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    # CMake wraps a long message; compare it unwrapped.
    string(REGEX REPLACE "[ \n]+" " " out "${out}")
    if(expect STREQUAL "")
        if(NOT rc EQUAL 0)
            string(APPEND failed "${name}: refused a clean file:\n${out}\n")
        endif()
    elseif(rc EQUAL 0)
        string(APPEND failed "${name}: ${file} with ${text} passed the check\n")
    else()
        string(FIND "${out}" "${expect}" at)
        if(at EQUAL -1)
            string(APPEND failed "${name}: the refusal does not say \"${expect}\":\n${out}\n")
        endif()
    endif()
endforeach()
if(NOT failed STREQUAL "")
    message(FATAL_ERROR "${failed}")
endif()
