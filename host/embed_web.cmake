# Writes OUT, an assembler file that embeds every file under WEB_DIR (the sources) and GEN_DIR
# (what the build generates or copies from packages) with .incbin and a table of (name offset,
# data offset, size) triples, all relative to one base symbol so that the table needs no
# relocations. The two trees are one served tree: a name in both is an error. Run at every
# build; OUT changes only when the tree does.
set(entries "")
foreach(dir IN ITEMS ${WEB_DIR} ${GEN_DIR})
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/*)
  # web/package.json only tells node and the checkers that the tree is ES modules.
  list(FILTER found EXCLUDE REGEX "^package\\.json$")
  foreach(rel IN LISTS found)
    list(FIND names_seen "${rel}" seen)
    if(NOT seen EQUAL -1)
      message(FATAL_ERROR "${rel} is both in ${WEB_DIR} and in ${GEN_DIR}")
    endif()
    list(APPEND names_seen "${rel}")
    list(APPEND entries "${rel}|${dir}")
  endforeach()
endforeach()
list(SORT entries)

set(data "")
set(names "")
set(table "")
set(stamp "")
set(i 0)
foreach(entry IN LISTS entries)
  string(FIND "${entry}" "|" bar REVERSE)
  string(SUBSTRING "${entry}" 0 ${bar} rel)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${entry}" ${from} -1 dir)
  set(abs ${dir}/${rel})
  file(SIZE ${abs} size)  # in the stamp only; the table takes sizes from the assembler
  file(TIMESTAMP ${abs} mtime "%Y%m%d%H%M%S.%f" UTC)
  string(REPLACE "\\" "\\\\" quoted "${abs}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" qname "${rel}")
  string(REPLACE "\"" "\\\"" qname "${qname}")
  string(APPEND stamp "// ${size} ${mtime} ${i}\n")
  string(APPEND data "  .balign 16\nF${i}:\n  .incbin \"${quoted}\"\nE${i}:\n")
  string(APPEND names "N${i}:\n  .asciz \"${qname}\"\n")
  # The size comes from the assembler, so it always matches the bytes it read.
  string(APPEND table "  .quad N${i} - BASE, F${i} - BASE, E${i} - F${i}\n")
  math(EXPR i "${i} + 1")
endforeach()

set(text "// Generated from the web tree by host/embed_web.cmake; do not edit.
${stamp}
#if defined(__APPLE__)
#define BASE _ombrel_web_base
#define TABLE _ombrel_web_table
#define COUNT _ombrel_web_count
  .section __TEXT,__const
#else
#define BASE ombrel_web_base
#define TABLE ombrel_web_table
#define COUNT ombrel_web_count
  .section .rodata
#endif
  .globl BASE
  .globl TABLE
  .globl COUNT
  .balign 16
BASE:
${data}${names}
  .balign 8
TABLE:
${table}
  .balign 8
COUNT:
  .quad ${i}
#if !defined(__APPLE__)
  .section .note.GNU-stack,\"\",@progbits
#endif
")

if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUT} "${text}")
