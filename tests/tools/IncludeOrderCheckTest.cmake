# The include order check on a small tree of its own: a tree whose includes only go down passes, and each kind of
# upward include makes it fail with a message naming the file and the header.
#   cmake -DCHECK=<tools/check-include-order.cmake> -DWORK_DIR=<empty folder> -P IncludeOrderCheckTest.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/CheckCases.cmake)

# The tree: lib/low and src/base build first, src/top last; lib/high sits between them.
function(make_tree root)
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/CMakeLists.txt "set(VANTREL_SUBDIRS\n  lib/low\n  src/base\n  lib/high\n  src/top\n)\n")
  file(WRITE ${root}/lib/low/include/low/Low.h "#pragma once\n#include \"Detail.h\"\n#include <vector>\n")
  file(WRITE ${root}/lib/low/include/low/Detail.h "#pragma once\n")
  file(WRITE ${root}/lib/low/src/Low.cpp "#include \"low/Low.h\"\n#include \"zlib.h\"\n")
  file(WRITE ${root}/src/base/Base.h "#pragma once\n#include <low/Low.h>\n")
  file(WRITE ${root}/lib/high/src/high/High.h "#pragma once\n#include \"base/Base.h\"\n")
  file(WRITE ${root}/src/top/Top.cpp "#include \"high/High.h\"\n#include \"base/Base.h\"\n#include \"Top.h\"\n")
  file(WRITE ${root}/src/top/Top.h "#pragma once\n")
  # A header beside the including file is found there, though a folder built later has one of the same name.
  file(WRITE ${root}/lib/high/src/high/Names.h "#pragma once\n")
  file(WRITE ${root}/src/base/Names.h "#pragma once\n")
  file(WRITE ${root}/src/base/Base.cpp "#include \"Names.h\"\n")
endfunction()

# Each case: the file written into the clean tree, its text, and what the check must say about it.
set(cases
  "src/base/Up.cpp|#include \"top/Top.h\"|src/base/Up.cpp: \"top/Top.h\" is in src/top, which builds after src/base"
  "src/top/Climb.cpp|#include \"../base/Base.h\"|src/top/Climb.cpp: \"../base/Base.h\" climbs the folder tree"
  "lib/low/src/Up.cpp|#include \"base/Base.h\"|lib/low/src/Up.cpp: \"base/Base.h\" is in src/base, which builds after lib/low"
  "src/base/UpToLib.cpp|#include \"high/High.h\"|src/base/UpToLib.cpp: \"high/High.h\" is in lib/high, which builds after src/base"
  "lib/low/src/Angle.cpp|#include <base/Base.h>|lib/low/src/Angle.cpp: \"base/Base.h\" is in src/base, which builds after lib/low"
)
check_tree_cases(make_tree "a tree that includes only downwards" "${cases}" "include order check")
